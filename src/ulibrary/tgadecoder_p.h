// TGA pictures, read by stb_image's TGA decoder alone: no other decoder of that library is built.
// Internal to the library.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tgadecoder {

struct Header
{
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
};

// What the 18-byte header says, reading nothing else; none when it describes no TGA picture the
// decoder can read.
std::optional<Header> readHeader(const unsigned char *data, std::size_t size);

struct Pixels
{
    Header header;
    // Rows from top to bottom, 8 bits a channel, packed without padding.
    std::unique_ptr<unsigned char, void (*)(void *)> data { nullptr, nullptr };
};

// Decodes a whole TGA file. A file that ends before its pixels do is refused (the decoder itself
// would hand out black for the missing part). The caller checks the header's size first: this
// allocates width x height x channels bytes. Throws std::runtime_error.
Pixels decode(const unsigned char *data, std::size_t size);

// Frees pixels taken out of a Pixels.
void release(void *pixels);

} // namespace tgadecoder
