#include "ulibrary/picturework_p.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using vips::VImage;

namespace picturework {

namespace {

void releaseBytes(VipsImage *, gpointer data)
{
    delete static_cast<QByteArray *>(data);
}

QByteArray takeBuffer(void *buffer, size_t length)
{
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

QByteArray takeBlob(VipsBlob *blob)
{
    auto *area = reinterpret_cast<VipsArea *>(blob);
    QByteArray bytes(static_cast<const char *>(area->data), qsizetype(area->length));
    vips_area_unref(area);
    return bytes;
}

// 8-bit sRGB with 3 or 4 bands, whatever the picture was stored as (grey, 16 bits, CMYK, a
// palette that the loader expanded).
VImage toSrgb8(const VImage &image)
{
    VImage out = image;
    const VipsInterpretation space = image.guess_interpretation();
    if (space != VIPS_INTERPRETATION_sRGB)
        out = out.colourspace(
            VIPS_INTERPRETATION_sRGB, VImage::option()->set("source_space", space));
    if (out.format() != VIPS_FORMAT_UCHAR)
        out = out.cast(VIPS_FORMAT_UCHAR);
    if (out.bands() > 4)
        out = out.extract_band(0, VImage::option()->set("n", 4));
    return out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

VImage openBytes(const QByteArray &bytes)
{
    // libvips reads the buffer lazily, so the bytes must live as long as the picture does.
    auto *kept = new QByteArray(bytes);
    VImage image;
    try {
        // By default libvips pads a cut-off picture with grey and carries on; a damaged
        // result must fail rather than be saved as if it were whole.
        image = VImage::new_from_buffer(kept->constData(), size_t(kept->size()), "",
            VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    } catch (...) {
        delete kept;
        throw;
    }
    g_signal_connect(image.get_image(), "postclose", G_CALLBACK(releaseBytes), kept);
    return image;
}

VImage resizeTo(const VImage &image, int width, int height)
{
    if (width <= 0 || height <= 0)
        throw vips::VError(QStringLiteral("cannot resize the picture to %1x%2")
                               .arg(width)
                               .arg(height)
                               .toStdString());
    const bool alpha = image.has_alpha();
    const VipsBandFormat format = image.format();
    VImage out = alpha ? image.premultiply() : image;
    out = out.resize(double(width) / image.width(),
        VImage::option()
            ->set("vscale", double(height) / image.height())
            ->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (alpha)
        out = out.unpremultiply().rint().cast(format);
    // The scales round to the requested size; a pixel's difference from rounding is mended so
    // the caller always gets exactly what was asked.
    if (out.width() != width || out.height() != height) {
        if (std::abs(out.width() - width) > 2 || std::abs(out.height() - height) > 2)
            throw vips::VError(QStringLiteral("resize gave %1x%2 instead of %3x%4")
                                   .arg(out.width())
                                   .arg(out.height())
                                   .arg(width)
                                   .arg(height)
                                   .toStdString());
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return out;
}

VImage fillBackground(const VImage &image, int red, int green, int blue, int alpha)
{
    VImage picture = toSrgb8(image);
    if (picture.bands() == 3) // no transparency: the picture covers the fill everywhere
        picture = picture.bandjoin_const({ 255 });
    const VImage canvas
        = picture.new_from_image({ double(red), double(green), double(blue), double(alpha) })
              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VImage out = canvas.composite2(picture, VIPS_BLEND_MODE_OVER);
    if (out.format() != VIPS_FORMAT_UCHAR)
        out = out.rint().cast(VIPS_FORMAT_UCHAR);
    return out;
}

VImage toRgb(const VImage &image)
{
    VImage out = toSrgb8(image);
    if (out.bands() == 4)
        out = out.extract_band(0, VImage::option()->set("n", 3));
    return out;
}

QByteArray encode(const VImage &image, const QString &format)
{
    const QString name = format.toLower();
    // The name reaches libvips' option parser: anything but a plain extension names no format.
    const bool plain = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit();
    });
    if (!plain)
        throw vips::VError(QStringLiteral("unknown picture format '%1'").arg(format).toStdString());
    if (name == QLatin1String("jpg") || name == QLatin1String("jpeg")) {
        if (image.has_alpha())
            throw vips::VError("cannot write a picture with transparency as JPEG");
        void *buffer = nullptr;
        size_t length = 0;
        image.write_to_buffer(".jpg", &buffer, &length);
        return takeBuffer(buffer, length);
    }
    // libvips writes these two through ImageMagick, which its suffix lookup does not reach.
    if (name == QLatin1String("bmp"))
        return takeBlob(image.magicksave_buffer(VImage::option()->set("format", "bmp")));
    if (name == QLatin1String("ico")) {
        VImage icon = image;
        constexpr int largest = 256;
        if (icon.width() > largest || icon.height() > largest) {
            const double scale
                = std::min(double(largest) / icon.width(), double(largest) / icon.height());
            icon = resizeTo(icon, std::max(1, int(std::lround(icon.width() * scale))),
                std::max(1, int(std::lround(icon.height() * scale))));
        }
        return takeBlob(icon.magicksave_buffer(VImage::option()->set("format", "ico")));
    }
    void *buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(("." + name).toUtf8().constData(), &buffer, &length);
    return takeBuffer(buffer, length);
}

} // namespace picturework
