// Picture work of the removal client on libvips: open, resize, fill, convert, encode.
// Internal to the library; the window never sees libvips.
#pragma once

#include <QByteArray>
#include <QString>

#include <vips/vips8>

#include <memory>

namespace picturework {

// The largest picture the tool works on, well above any real photograph: a larger one (or a
// resize to a larger size) is refused before a single pixel is decoded.
constexpr qint64 MAX_PIXELS = 100'000'000;
constexpr int MAX_SIDE = 30'000;

// Throws vips::VError when a picture of width x height would pass the limits above.
void checkSize(qint64 width, qint64 height);

// One call's use of libvips. Its error buffer is process-wide and keeps what earlier or
// concurrent calls left in it, so calls that can fail take turns: each one's failure text then
// holds its own reasons only. Waiting gives up (throwing vips::VError) once the calling thread
// is asked to stop.
class ExclusiveUse final
{
public:
    enum Wait { WaitForTurn, SkipWhenBusy };
    // SkipWhenBusy is for quick reads on the window's thread, which must never wait for a job's
    // picture work: when another call holds the turn, this one goes on without it (its own
    // messages may then reach that call's text, which is better than a frozen window).
    explicit ExclusiveUse(Wait wait = WaitForTurn);
    ~ExclusiveUse();
    ExclusiveUse(const ExclusiveUse &) = delete;
    ExclusiveUse &operator=(const ExclusiveUse &) = delete;

private:
    bool m_held = false;
};

// While this lives, every pool libvips starts has one thread, and the earlier count comes back
// after. A picture decoded in order is read through the library's sequential line caches, and
// the one over its vertical shrink computes everything beneath it (decoding, flattening, the
// shrink itself) under its own lock: only the horizontal shrink and the encoding are left to a
// pool. Measured on 4000x3000 pictures, eight threads were no faster than one, and their
// buffers took up to twice the memory. The count is process-wide, so this is only made under
// ExclusiveUse, which all picture work takes.
class SingleThreaded final
{
public:
    SingleThreaded();
    ~SingleThreaded();
    SingleThreaded(const SingleThreaded &) = delete;
    SingleThreaded &operator=(const SingleThreaded &) = delete;

private:
    int m_saved = 0; // the count to restore; 0 when this changed nothing
};

// Opens encoded picture bytes of an accepted format (syscomm::openPictureBuffer). Only the header
// is read here (the size limits are checked on it); the pixels are decoded top to bottom while the
// result is computed, and the decoding stops once the opening thread is asked to stop. Whether
// the decoding went through whole is known only after that: see ensureWhole.
vips::VImage openBytes(const QByteArray &bytes);

// Throws vips::VError when a picture from openBytes was found damaged or cut off, or was
// stopped, while its pixels were computed. libvips' thread pool can lose a decoding error and
// hand out black pixels instead, so a computed result counts only after this check.
void ensureWhole(const vips::VImage &opened);

// Lanczos-3 resize to exactly width x height, shrinking or enlarging each side (alpha is
// premultiplied meanwhile, so edges keep their colour). Throws on a zero or negative side.
vips::VImage resizeTo(const vips::VImage &image, int width, int height);

// The picture composited over a canvas of the colour ("over"): on an opaque colour the result
// is opaque (flattenOver does that case in one pass). A picture without alpha counts as opaque.
// Always 4 bands, 8 bits, sRGB.
vips::VImage fillBackground(const vips::VImage &image, int red, int green, int blue, int alpha);

// The picture as it shows over an opaque colour: plain 8-bit RGB in one integer pass, what
// fillBackground gives for that colour (to rounding) less its alpha band of 255. A picture
// without alpha is only brought to 8-bit sRGB.
vips::VImage flattenOver(const vips::VImage &image, int red, int green, int blue);

// The picture with an alpha band of 255 added, when it has none.
vips::VImage withOpaqueAlpha(const vips::VImage &image);

// 8-bit sRGB with 3 bands, or 4 when the picture has alpha, whatever it was stored as.
vips::VImage toSrgb(const vips::VImage &image);

// Plain 8-bit RGB: the alpha band is dropped, the colour values stay as they are.
vips::VImage toRgb(const vips::VImage &image);

// Encodes in the format named by a file extension (without the dot, any case; "jpg" and
// "jpeg" are JPEG). JPEG refuses a picture with transparency; an icon larger than ICON_SIDE
// pixels is scaled down to fit, the largest size the format holds. Throws vips::VError on
// failure.
constexpr int ICON_SIDE = 256;

// Encoded bytes, kept in the buffer the encoder wrote them to: a large picture's bytes are not
// copied once more on their way to the file. bytes() views them for as long as this lives, so
// it is refused on a temporary, whose view would outlive the buffer.
class Encoded final
{
public:
    Encoded(void *buffer, size_t length); // a buffer of g_malloc, now owned
    explicit Encoded(VipsBlob *blob); // a blob reference, now owned
    explicit Encoded(QByteArray bytes);
    QByteArray bytes() const &;
    QByteArray bytes() const && = delete;

private:
    std::shared_ptr<void> m_owner;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
};

Encoded encode(const vips::VImage &image, const QString &format);

} // namespace picturework
