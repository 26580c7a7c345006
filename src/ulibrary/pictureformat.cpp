#include "ulibrary/pictureformat.h"

#include "ulibrary/picturecodecs_p.h"
#include "ulibrary/syscomm_picture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QtGlobal>

namespace syscomm {

namespace {

// libvips' decoder of each format it reads here, by the name of its operation; the other three
// are read by picturecodecs.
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
    return nullptr;
}

quint32 little32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 big16(const uchar *p)
{
    return quint32(p[0]) << 8 | quint32(p[1]);
}

quint32 big32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint64 big64(const uchar *p)
{
    return quint64(big32(p)) << 32 | big32(p + 4);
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
    const std::size_t box = std::min<std::size_t>({ big32(p), size, PICTURE_HEAD_SIZE });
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

// Calls visit(type, body, bodySize) for each box that lies in p[0, size); false as soon as a
// box does not fit there, or visit says so.
template <typename Visit> bool eachBox(const uchar *p, std::size_t size, Visit visit)
{
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 8)
            return false;
        quint64 length = big32(p + at);
        std::size_t header = 8;
        if (length == 1) {
            if (size - at < 16)
                return false;
            length = big64(p + at + 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at)
            return false;
        if (!visit(p + at + 4, p + at + header, std::size_t(length) - header))
            return false;
        at += std::size_t(length);
    }
    return true;
}

bool isType(const uchar *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

// The larger part of a meta box is its item locations and properties; a picture's own bytes
// lie elsewhere. A box past this is no picture's.
constexpr std::uint64_t MAX_META_BOX = 16 * 1024 * 1024;

// AV1 pictures and what is made of them, and metadata; anything else is coded in another way.
constexpr const char *AVIF_ITEM_TYPES[]
    = { "av01", "grid", "iovl", "iden", "tmap", "Exif", "mime", "uri " };
constexpr const char *AVIF_PICTURE_TYPES[] = { "av01", "grid", "iovl", "iden", "tmap" };

template <std::size_t N> bool typeAmong(const uchar *type, const char *const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
        [type](const char *name) { return isType(type, name); });
}

// The body of a meta box (a full box: version and flags first).
bool metaPicturesAreAv1(const uchar *p, std::size_t size)
{
    if (size < 4)
        return false;
    std::optional<quint32> primary;
    std::vector<std::pair<quint32, const uchar *>> items;
    const bool whole
        = eachBox(p + 4, size - 4, [&](const uchar *type, const uchar *b, std::size_t n) {
              if (isType(type, "pitm")) {
                  if (n < 6 || (b[0] != 0 && n < 8))
                      return false;
                  primary = b[0] == 0 ? big16(b + 4) : big32(b + 4);
              } else if (isType(type, "iinf")) {
                  const std::size_t entries = n >= 4 && b[0] == 0 ? 6 : 8;
                  if (n < entries)
                      return false;
                  return eachBox(b + entries, n - entries,
                      [&items](const uchar *infeType, const uchar *e, std::size_t m) {
                          // Versions before 2 carry no item type.
                          if (!isType(infeType, "infe") || m < 4 || e[0] < 2)
                              return false;
                          const std::size_t typeAt = e[0] == 2 ? 8 : 10;
                          if (m < typeAt + 4)
                              return false;
                          items.emplace_back(e[0] == 2 ? big16(e + 4) : big32(e + 4), e + typeAt);
                          return true;
                      });
              }
              return true;
          });
    if (!whole || !primary || items.empty())
        return false;
    bool primaryIsPicture = false;
    bool hasAv1 = false;
    for (const auto &[id, type] : items) {
        if (!typeAmong(type, AVIF_ITEM_TYPES))
            return false;
        hasAv1 = hasAv1 || isType(type, "av01");
        primaryIsPicture
            = primaryIsPicture || (id == *primary && typeAmong(type, AVIF_PICTURE_TYPES));
    }
    return hasAv1 && primaryIsPicture;
}

// A picture library that did not start is not confined to the decoders above either.
void startedOrThrow()
{
    if (QString reason; !initLibraries(&reason))
        throw vips::VError(reason.toStdString());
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

bool avifPicturesAreAv1(const ReadAt &read, std::uint64_t fileSize)
{
    // The top-level boxes, by their headers alone, up to the meta box.
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < 1024 && fileSize - at >= 8; ++boxes) {
        uchar head[16];
        if (read(at, reinterpret_cast<char *>(head), 8) != 8)
            return false;
        std::uint64_t length = big32(head);
        std::uint64_t header = 8;
        if (length == 1) {
            if (fileSize - at < 16 || read(at + 8, reinterpret_cast<char *>(head + 8), 8) != 8)
                return false;
            length = big64(head + 8);
            header = 16;
        } else if (length == 0) {
            length = fileSize - at;
        }
        if (length < header || length > fileSize - at)
            return false;
        if (isType(head + 4, "meta")) {
            if (length - header > MAX_META_BOX)
                return false;
            std::vector<uchar> meta(std::size_t(length - header));
            return read(at + header, reinterpret_cast<char *>(meta.data()), meta.size())
                == meta.size()
                && metaPicturesAreAv1(meta.data(), meta.size());
        }
        at += length;
    }
    return false;
}

vips::VImage openPictureBuffer(const void *data, std::size_t size, vips::VOption *options)
{
    // Until handed to libvips, which frees them with the call.
    std::unique_ptr<vips::VOption> ownOptions(options);
    const auto *bytes = static_cast<const char *>(data);
    const std::optional<PictureFormat> format = pictureFormatOf(bytes, size);
    if (!format)
        throw vips::VError("the picture is not in a known format (JPEG, PNG, BMP, WEBP, ICO, TGA, "
                           "TIFF or AVIF)");
    startedOrThrow();
    if (picturecodecs::handles(*format))
        return picturecodecs::decode(*format, bytes, size);
    if (*format == PictureFormat::Avif) {
        const ReadAt fromBytes = [bytes, size](std::uint64_t offset, char *out, std::size_t n) {
            if (offset >= size)
                return std::size_t(0);
            n = std::min<std::size_t>(n, size - std::size_t(offset));
            std::memcpy(out, bytes + offset, n);
            return n;
        };
        if (!avifPicturesAreAv1(fromBytes, size))
            throw vips::VError("the AVIF picture is not coded in AV1");
    }
    const std::string operation = std::string(loaderOf(*format)) + "_buffer";
    VipsBlob *blob = vips_blob_new(nullptr, data, size);
    vips::VImage out;
    try {
        vips::VOption *given = ownOptions ? ownOptions.release() : vips::VImage::option();
        vips::VImage::call(operation.c_str(), given->set("buffer", blob)->set("out", &out));
    } catch (...) {
        vips_area_unref(reinterpret_cast<VipsArea *>(blob));
        throw;
    }
    vips_area_unref(reinterpret_cast<VipsArea *>(blob));
    return out;
}

vips::VImage openPictureSource(PictureFormat format, const vips::VSource &source)
{
    if (picturecodecs::handles(format))
        throw vips::VError("this picture format is not read through libvips");
    startedOrThrow();
    const std::string operation = std::string(loaderOf(format)) + "_source";
    vips::VImage out;
    vips::VImage::call(
        operation.c_str(), vips::VImage::option()->set("source", source)->set("out", &out));
    return out;
}

} // namespace syscomm
