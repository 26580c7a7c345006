// BMP, ICO and TGA, the accepted formats that libvips does not read here: BMP and ICO through
// Qt's own image handlers, always told their format (never guessing it from the content), TGA
// through its own decoder alone. Internal to the library.
#pragma once

#include "ulibrary/pictureformat.h"

#include <QByteArray>
#include <QSize>

#include <vips/vips8>

#include <cstddef>
#include <optional>

class QIODevice;

namespace picturecodecs {

// Whether the format is one of the three read here rather than by libvips.
bool handles(syscomm::PictureFormat format);

// The size the picture's header gives, read from the device's current position without
// decoding a pixel; none when the header is no picture of the format.
std::optional<QSize> headerSize(syscomm::PictureFormat format, QIODevice &device);

// Decodes a whole BMP, ICO (its first picture) or TGA into an 8-bit picture in memory: grey,
// grey with alpha, RGB or RGBA. The header's size must pass the tool's limits before any pixel
// is decoded; a damaged or cut-off picture is refused. Throws vips::VError.
vips::VImage decode(syscomm::PictureFormat format, const char *data, std::size_t size);

// A BMP of the picture: 24 bits a pixel, or 32 with its alpha when it has one.
QByteArray encodeBmp(const vips::VImage &image);

// An icon of the picture, 32 bits a pixel with its alpha; at most 256 pixels a side, which the
// caller sees to.
QByteArray encodeIco(const vips::VImage &image);

} // namespace picturecodecs
