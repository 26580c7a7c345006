#include "ulibrary/tgadecoder_p.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

// Only the TGA decoder, reading from memory or callbacks, with its functions private to this
// unit: no other format of the library can be reached through it.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tgadecoder {

namespace {

constexpr std::size_t HEADER_SIZE = 18;

// Feeds the decoder from memory and notes whether it ever asked for bytes past the end. Its
// run-length reader asks one byte at a time and only for bytes it needs, so a request once
// nothing is left means the file was cut off.
struct Feed
{
    const unsigned char *data;
    std::size_t size;
    std::size_t at = 0;
    bool ranOut = false;

    static int read(void *user, char *out, int wanted)
    {
        auto *feed = static_cast<Feed *>(user);
        const std::size_t left = feed->size - feed->at;
        if (left == 0 && wanted > 0) {
            feed->ranOut = true;
            return 0;
        }
        const std::size_t n = std::min(left, std::size_t(std::max(wanted, 0)));
        std::memcpy(out, feed->data + feed->at, n);
        feed->at += n;
        return int(n);
    }
    static void skip(void *user, int n)
    {
        auto *feed = static_cast<Feed *>(user);
        const std::size_t left = feed->size - feed->at;
        if (n > 0 && std::size_t(n) > left)
            feed->ranOut = true;
        feed->at += std::min(left, std::size_t(std::max(n, 0)));
    }
    static int eof(void *user)
    {
        const auto *feed = static_cast<const Feed *>(user);
        return feed->at >= feed->size;
    }
};

const stbi_io_callbacks CALLBACKS = { Feed::read, Feed::skip, Feed::eof };

int little16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

// The bytes a file must hold before its pixels: the header, the picture's identification and
// the colour map.
std::size_t bytesBeforePixels(const unsigned char *p)
{
    const std::size_t mapEntries = p[1] == 1 ? std::size_t(little16(p + 5)) : 0;
    const std::size_t entryBytes = (std::size_t(p[7]) + 7) / 8;
    return HEADER_SIZE + p[0] + mapEntries * entryBytes;
}

} // namespace

std::optional<Header> readHeader(const unsigned char *data, std::size_t size)
{
    if (size < HEADER_SIZE || size > std::size_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    Header header;
    if (!stbi_info_from_memory(data, int(std::min(size, HEADER_SIZE)), &header.width,
            &header.height, &header.channels))
        return std::nullopt;
    return header;
}

Pixels decode(const unsigned char *data, std::size_t size)
{
    const std::optional<Header> header = readHeader(data, size);
    if (!header)
        throw std::runtime_error("the TGA header describes no picture");
    // Uncompressed pixels have a known size, and a run-length packet covers 128 pixels at most
    // with a byte and a pixel at least: a file too short for them is cut off. The decoder would
    // read past the end into rows it never fills, going through every pixel the header names.
    const bool runLength = data[2] >= 8;
    const std::size_t pixelBytes = (std::size_t(data[16]) + 7) / 8;
    const std::size_t count = std::size_t(header->width) * std::size_t(header->height);
    const std::size_t needed = bytesBeforePixels(data)
        + (runLength ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes);
    if (size < needed)
        throw std::runtime_error("the TGA picture is cut off");

    Feed feed { data, size };
    Pixels pixels;
    pixels.data = { stbi_load_from_callbacks(&CALLBACKS, &feed, &pixels.header.width,
                        &pixels.header.height, &pixels.header.channels, 0),
        stbi_image_free };
    if (!pixels.data)
        throw std::runtime_error(std::string("the TGA picture cannot be read: ")
            + (stbi_failure_reason() ? stbi_failure_reason() : "unknown fault"));
    if (feed.ranOut)
        throw std::runtime_error("the TGA picture is cut off");
    if (pixels.header.width != header->width || pixels.header.height != header->height
        || pixels.header.channels != header->channels)
        throw std::runtime_error("the TGA picture does not match its header");
    return pixels;
}

void release(void *pixels)
{
    stbi_image_free(pixels);
}

} // namespace tgadecoder
