// Small pictures made by the tests themselves, encoded in memory, with known pixels.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace netpictures {

// Three columns of equal width: opaque red, half-transparent green (alpha 128) and fully
// transparent pixels that still store blue.
QImage threeColumnsRgba(int width, int height);

// The picture's pixels in another stored mode.
QImage asRgb(const QImage &image); // plain RGB, no alpha
QImage asGrey(const QImage &image); // 8-bit grey
QImage asPalette(const QImage &image); // indexed colours; transparency kept in the palette

// PNG bytes of the picture (RGBA, RGB, grey or palette as the picture is stored).
QByteArray pngBytes(const QImage &image);

// A plain picture of one colour and the given size, in RGBA.
QImage filled(int width, int height, QColor colour);

} // namespace netpictures
