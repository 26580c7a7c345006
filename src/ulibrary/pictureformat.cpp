#include "ulibrary/pictureformat.h"

#include "ulibrary/syscomm_picture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QtGlobal>

namespace syscomm {

namespace {

// The decoder of each accepted format, by the name libvips gives its operation.
const char *loaderOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
        return "jpegload";
    case PictureFormat::Png:
        return "pngload";
    case PictureFormat::Webp:
        return "webpload";
    case PictureFormat::Tiff:
        return "tiffload";
    case PictureFormat::Avif:
        return "heifload";
    case PictureFormat::Bmp:
    case PictureFormat::Ico:
    case PictureFormat::Tga:
        break;
    }
    return "magickload";
}

quint32 little32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 big32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

bool startsWith(const uchar *p, std::size_t size, const char *magic, std::size_t length)
{
    return size >= length && std::memcmp(p, magic, length) == 0;
}

bool isBmp(const uchar *p, std::size_t size)
{
    if (size < 26 || p[0] != 'B' || p[1] != 'M')
        return false;
    // The size of the header that follows the file header, one of the known versions.
    switch (little32(p + 14)) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

bool isIco(const uchar *p, std::size_t size)
{
    // Reserved 0, type 1 (an icon), at least one picture, and that picture's directory entry.
    return size >= 22 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0 && (p[4] | p[5]) != 0;
}

// A TGA file has no signature: its 18-byte header must describe a picture the format can hold.
bool isTga(const uchar *p, std::size_t size)
{
    if (size < 18)
        return false;
    const int mapType = p[1];
    const int type = p[2];
    const bool mapped = type == 1 || type == 9;
    const bool colour = type == 2 || type == 10;
    const bool grey = type == 3 || type == 11;
    if (!mapped && !colour && !grey)
        return false;
    if (mapType > 1 || (mapped && mapType != 1))
        return false;
    const int entryBits = p[7];
    if (mapType == 1 && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
        return false;
    const int width = p[12] | p[13] << 8;
    const int height = p[14] | p[15] << 8;
    if (width == 0 || height == 0)
        return false;
    const int depth = p[16];
    const bool depthFits = mapped ? depth == 8 || depth == 16
        : colour                  ? depth == 15 || depth == 16 || depth == 24 || depth == 32
                                  : depth == 8 || depth == 16;
    // The two top bits of the descriptor (interleaving) are unused in any real file.
    return depthFits && (p[17] & 0xc0) == 0;
}

// An ISO media file whose type box names AVIF among its brands.
bool isAvif(const uchar *p, std::size_t size)
{
    if (size < 16 || std::memcmp(p + 4, "ftyp", 4) != 0)
        return false;
    const std::size_t box = std::min<std::size_t>(big32(p), size);
    const auto isAvifBrand = [p](std::size_t at) {
        return !std::memcmp(p + at, "avif", 4) || !std::memcmp(p + at, "avis", 4);
    };
    if (isAvifBrand(8))
        return true;
    // The minor version (at 12) is followed by the compatible brands.
    for (std::size_t at = 16; at + 4 <= box; at += 4) {
        if (isAvifBrand(at))
            return true;
    }
    return false;
}

} // namespace

std::optional<PictureFormat> pictureFormatOf(const char *data, std::size_t size)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    if (startsWith(p, size, "\xff\xd8\xff", 3))
        return PictureFormat::Jpeg;
    if (startsWith(p, size, "\x89PNG\r\n\x1a\n", 8))
        return PictureFormat::Png;
    if (size >= 12 && startsWith(p, size, "RIFF", 4) && std::memcmp(p + 8, "WEBP", 4) == 0)
        return PictureFormat::Webp;
    // Classic and big TIFF, in either byte order.
    if (startsWith(p, size, "II*\0", 4) || startsWith(p, size, "MM\0*", 4)
        || startsWith(p, size, "II+\0", 4) || startsWith(p, size, "MM\0+", 4))
        return PictureFormat::Tiff;
    if (isAvif(p, size))
        return PictureFormat::Avif;
    if (isBmp(p, size))
        return PictureFormat::Bmp;
    if (isIco(p, size))
        return PictureFormat::Ico;
    if (isTga(p, size))
        return PictureFormat::Tga;
    return std::nullopt;
}

vips::VImage openPictureBuffer(const void *data, std::size_t size, vips::VOption *options)
{
    const std::optional<PictureFormat> format
        = pictureFormatOf(static_cast<const char *>(data), size);
    if (!format) {
        delete options;
        throw vips::VError("the picture is not in a known format (JPEG, PNG, BMP, WEBP, ICO, TGA, "
                           "TIFF or AVIF)");
    }
    initLibraries();
    const std::string operation = std::string(loaderOf(*format)) + "_buffer";
    VipsBlob *blob = vips_blob_new(nullptr, data, size);
    vips::VImage out;
    try {
        vips::VImage::call(operation.c_str(),
            (options ? options : vips::VImage::option())->set("buffer", blob)->set("out", &out));
    } catch (...) {
        vips_area_unref(reinterpret_cast<VipsArea *>(blob));
        throw;
    }
    vips_area_unref(reinterpret_cast<VipsArea *>(blob));
    return out;
}

bool decodedFromMemory(PictureFormat format)
{
    return std::strcmp(loaderOf(format), "magickload") == 0;
}

vips::VImage openPictureSource(PictureFormat format, const vips::VSource &source)
{
    if (decodedFromMemory(format))
        throw vips::VError("this picture format is read from memory only");
    initLibraries();
    const std::string operation = std::string(loaderOf(format)) + "_source";
    vips::VImage out;
    vips::VImage::call(
        operation.c_str(), vips::VImage::option()->set("source", source)->set("out", &out));
    return out;
}

} // namespace syscomm
