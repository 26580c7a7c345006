// Small pictures made by the tests themselves, encoded in memory, with known pixels.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace testpictures {

// Three columns of equal width: opaque red, half-transparent green (alpha 128) and fully
// transparent pixels that still store blue.
QImage threeColumnsRgba(int width, int height);

// The picture's pixels in another stored mode.
QImage asRgb(const QImage &image); // plain RGB, no alpha
QImage asGrey(const QImage &image); // 8-bit grey
QImage asPalette(const QImage &image); // indexed colours; transparency kept in the palette

// PNG bytes of the picture (RGBA, RGB, grey or palette as the picture is stored).
QByteArray pngBytes(const QImage &image);

// BMP or ICO bytes of the picture as Qt's own writer makes them (format "bmp" or "ico").
QByteArray qtBytes(const QImage &image, const char *format);

// TGA bytes of the picture, written here: true colour with alpha (32 bits) or without (24), or
// grey (8 bits), uncompressed or run-length coded, rows from the top or from the bottom.
enum class TgaKind { Rgba, Rgb, Grey };
QByteArray tgaBytes(const QImage &image, TgaKind kind, bool runLength = false, bool topDown = true);

// An icon of count directory entries that all point at one PNG picture of side x side pixels.
QByteArray iconOfOnePng(int count, const QByteArray &png, int side);

// A grey run-length TGA of width x height whose every packet is a run of 128 pixels (of shade
// packet number % 200): a few bytes for a large picture.
QByteArray greyRunLengthTga(int width, int height);

// A plain picture of one colour and the given size, in RGBA.
QImage filled(int width, int height, QColor colour);

// Opaque green with one transparent pixel in the top-left corner, so the alpha channel
// matters: what the scripted service hands out as a result.
QImage greenWithClearCorner(int width, int height);

// A white picture with a red block in the middle: the background touches every border, as
// the stand-in's keying expects.
QImage framed(int width, int height);

} // namespace testpictures
