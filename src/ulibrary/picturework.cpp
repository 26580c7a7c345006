#include "ulibrary/picturework_p.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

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

std::timed_mutex &exclusiveLock()
{
    static std::timed_mutex lock;
    return lock;
}

// Stands between a decoder and everything that reads its pixels. The threaded line caches of
// libvips 8.14 turn a tile whose decoding failed into a black tile for every other thread that
// waited for it, and the save then ends as a success; one reader at a time gets the decoder's
// error every time, and the sticky flag keeps it even when the pool downstream loses it.
struct DecodeGuard
{
    std::mutex lock;
    std::atomic<bool> failed { false };
    std::atomic<bool> stopped { false };
    QThread *owner = nullptr; // the thread that opened the picture; its stop request counts
};

constexpr const char *GUARD_KEY = "ulibrary-decode-guard";

int guardedGenerate(VipsRegion *out, void *seq, void *, void *data, gboolean *)
{
    auto *guard = static_cast<DecodeGuard *>(data);
    auto *in = static_cast<VipsRegion *>(seq);
    const std::lock_guard<std::mutex> hold(guard->lock);
    if (!guard->failed && guard->owner && guard->owner->isInterruptionRequested()) {
        guard->stopped = true;
        guard->failed = true;
    }
    if (guard->failed) {
        vips_error("picture", "%s",
            guard->stopped ? "the picture work was stopped" : "the picture is damaged");
        return -1;
    }
    if (vips_region_prepare(in, &out->valid)
        || vips_region_region(out, in, &out->valid, out->valid.left, out->valid.top)) {
        guard->failed = true;
        return -1;
    }
    return 0;
}

void deleteGuard(gpointer data)
{
    delete static_cast<DecodeGuard *>(data);
}

void releaseImage(VipsImage *, gpointer data)
{
    g_object_unref(data);
}

VImage guarded(const VImage &image)
{
    VipsImage *in = image.get_image();
    VipsImage *out = vips_image_new();
    auto *guard = new DecodeGuard;
    guard->owner = QThread::currentThread();
    g_object_set_data_full(G_OBJECT(out), GUARD_KEY, guard, deleteGuard);
    g_object_ref(in);
    g_signal_connect(out, "postclose", G_CALLBACK(releaseImage), in);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)
        || vips_image_generate(out, vips_start_one, guardedGenerate, vips_stop_one, in, guard)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return VImage(out);
}

} // namespace

void checkSize(qint64 width, qint64 height)
{
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS)
        throw vips::VError(QStringLiteral("the picture of %1x%2 pixels is larger than allowed")
                               .arg(width)
                               .arg(height)
                               .toStdString());
}

ExclusiveUse::ExclusiveUse()
{
    QThread *self = QThread::currentThread();
    while (!exclusiveLock().try_lock_for(std::chrono::milliseconds(50))) {
        if (self->isInterruptionRequested())
            throw vips::VError("the picture work was stopped");
    }
    vips_error_clear();
}

ExclusiveUse::~ExclusiveUse()
{
    vips_error_clear();
    exclusiveLock().unlock();
}

VImage openBytes(const QByteArray &bytes)
{
    // libvips reads the buffer lazily, so the bytes must live as long as the picture does.
    auto *kept = new QByteArray(bytes);
    VImage image;
    try {
        // By default libvips pads a cut-off picture with grey and carries on; a damaged
        // result must fail rather than be saved as if it were whole. Sequential access decodes
        // while the result is computed instead of into memory first.
        image = VImage::new_from_buffer(kept->constData(), size_t(kept->size()), "",
            VImage::option()
                ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                ->set("access", VIPS_ACCESS_SEQUENTIAL));
    } catch (...) {
        delete kept;
        throw;
    }
    g_signal_connect(image.get_image(), "postclose", G_CALLBACK(releaseBytes), kept);
    checkSize(image.width(), image.height());
    return guarded(image);
}

void ensureWhole(const VImage &opened)
{
    const auto *guard
        = static_cast<DecodeGuard *>(g_object_get_data(G_OBJECT(opened.get_image()), GUARD_KEY));
    if (!guard || !guard->failed)
        return;
    throw vips::VError(
        guard->stopped ? "the picture work was stopped" : "the picture is damaged or cut off");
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
        constexpr int largest = ICON_SIDE;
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
