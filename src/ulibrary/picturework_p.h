// Picture work of the removal client on libvips: open, resize, fill, convert, encode.
// Internal to the library; the window never sees libvips.
#pragma once

#include <QByteArray>
#include <QString>

#include <vips/vips8>

namespace picturework {

// Opens encoded picture bytes; the format is recognised from the content. A picture cut off
// part-way fails when its pixels are read.
vips::VImage openBytes(const QByteArray &bytes);

// Lanczos-3 resize to exactly width x height, shrinking or enlarging each side (alpha is
// premultiplied meanwhile, so edges keep their colour). opaque: the caller knows the alpha band
// is 255 everywhere, so it is left out of the work and comes back as 255. Throws on a zero or
// negative side.
vips::VImage resizeTo(const vips::VImage &image, int width, int height, bool opaque = false);

// The picture composited over a canvas of the colour ("over"): on an opaque colour the result
// is opaque. A picture without alpha counts as opaque. Always 4 bands, 8 bits, sRGB.
vips::VImage fillBackground(const vips::VImage &image, int red, int green, int blue, int alpha);

// Plain 8-bit RGB: the alpha band is dropped, the colour values stay as they are.
vips::VImage toRgb(const vips::VImage &image);

// Encodes in the format named by a file extension (without the dot, any case; "jpg" and
// "jpeg" are JPEG). JPEG refuses a picture with transparency; an icon larger than 256 pixels
// is scaled down to fit, the largest size the format holds. Throws vips::VError on failure.
QByteArray encode(const vips::VImage &image, const QString &format);

} // namespace picturework
