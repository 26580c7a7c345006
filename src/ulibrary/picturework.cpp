#include "ulibrary/picturework_p.h"

#include "ulibrary/picturecodecs_p.h"
#include "ulibrary/pictureformat.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>

using vips::VImage;

namespace picturework {

namespace {

void releaseBytes(VipsImage *, gpointer data)
{
    delete static_cast<QByteArray *>(data);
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

// Lanczos-3 weights of one output axis, centres aligned as the library's own reduce does:
// output pixel i samples the input at (i + 0.5) * in / out - 0.5. Taps past the edges repeat
// the edge pixel.
struct Taps
{
    std::vector<int> first; // per output pixel: the first of its TAPS input pixels
    std::vector<float> weights; // TAPS per output pixel, summing to 1
    static constexpr int TAPS = 6;
};

Taps enlargeTaps(int in, int out)
{
    Taps taps;
    taps.first.resize(size_t(out));
    taps.weights.resize(size_t(out) * Taps::TAPS);
    const auto lanczos3 = [](double x) {
        if (x == 0)
            return 1.0;
        if (std::abs(x) >= 3)
            return 0.0;
        const double px = M_PI * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * in / out - 0.5;
        const int first = int(std::floor(centre)) - 2;
        taps.first[size_t(i)] = first;
        double sum = 0;
        double w[Taps::TAPS];
        for (int k = 0; k < Taps::TAPS; ++k)
            sum += w[k] = lanczos3(centre - (first + k));
        for (int k = 0; k < Taps::TAPS; ++k)
            taps.weights[size_t(i) * Taps::TAPS + size_t(k)] = float(w[k] / sum);
    }
    return taps;
}

struct Enlargement
{
    VipsImage *in; // float, held for as long as the result lives
    int bands;
    Taps x, y;
};

int clampTo(int value, int size)
{
    return std::clamp(value, 0, size - 1);
}

// Computes one region of the enlarged picture from the input rows and columns it needs: first
// down the columns, then along the row, in float.
int enlargeRegion(VipsRegion *out, void *seq, void *, void *b, gboolean *)
{
    auto *input = static_cast<VipsRegion *>(seq);
    const auto *work = static_cast<const Enlargement *>(b);
    const VipsRect &r = out->valid;
    const int inW = work->in->Xsize, inH = work->in->Ysize;
    const int bands = work->bands;
    constexpr int TAPS = Taps::TAPS;
    const int left = clampTo(work->x.first[size_t(r.left)], inW);
    const int right = clampTo(work->x.first[size_t(r.left + r.width - 1)] + TAPS - 1, inW);
    const int top = clampTo(work->y.first[size_t(r.top)], inH);
    const int bottom = clampTo(work->y.first[size_t(r.top + r.height - 1)] + TAPS - 1, inH);
    VipsRect need { left, top, right - left + 1, bottom - top + 1 };
    if (vips_region_prepare(input, &need))
        return -1;
    std::vector<float> column(size_t(need.width) * size_t(bands));
    for (int y = r.top; y < r.top + r.height; ++y) {
        const float *wy = &work->y.weights[size_t(y) * TAPS];
        std::fill(column.begin(), column.end(), 0.0f);
        for (int k = 0; k < TAPS; ++k) {
            const int row = clampTo(work->y.first[size_t(y)] + k, inH);
            const auto *p = reinterpret_cast<const float *>(VIPS_REGION_ADDR(input, left, row));
            for (size_t i = 0; i < column.size(); ++i)
                column[i] += wy[k] * p[i];
        }
        auto *q = reinterpret_cast<float *>(VIPS_REGION_ADDR(out, r.left, y));
        for (int x = r.left; x < r.left + r.width; ++x) {
            const float *wx = &work->x.weights[size_t(x) * TAPS];
            for (int band = 0; band < bands; ++band) {
                float sum = 0;
                for (int k = 0; k < TAPS; ++k) {
                    const int col = clampTo(work->x.first[size_t(x)] + k, inW) - left;
                    sum += wx[k] * column[size_t(col) * size_t(bands) + size_t(band)];
                }
                *q++ = sum;
            }
        }
    }
    return 0;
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

void deleteEnlargement(gpointer data)
{
    delete static_cast<Enlargement *>(data);
}

constexpr const char *INPUT_KEY = "ulibrary-input";

// A picture computed region by region from input's regions, in thin strips, by generate, which
// gets data as its work. The input and data (under key, freed by release) live as long as the
// picture; layout sets its size, bands or format where they are not the input's.
VImage generated(const VImage &input, VipsGenerateFn generate, const char *key, void *data,
    GDestroyNotify release, const std::function<void(VipsImage *)> &layout = {})
{
    VipsImage *in = input.get_image();
    VipsImage *out = vips_image_new();
    g_object_set_data_full(G_OBJECT(out), key, data, release);
    g_object_set_data_full(G_OBJECT(out), INPUT_KEY, g_object_ref(in), g_object_unref);
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr)) {
        g_object_unref(out);
        throw vips::VError();
    }
    if (layout)
        layout(out);
    if (vips_image_generate(out, vips_start_one, generate, vips_stop_one, in, data)) {
        g_object_unref(out);
        throw vips::VError();
    }
    return VImage(out);
}

// Lanczos-3 enlargement to width x height (each side at least the input's), in float. The
// library itself enlarges with a bicubic filter whatever kernel it is given.
VImage enlarge(const VImage &image, int width, int height)
{
    const VImage in = image.cast(VIPS_FORMAT_FLOAT);
    auto *work = new Enlargement { in.get_image(), in.bands(), enlargeTaps(in.width(), width),
        enlargeTaps(in.height(), height) };
    return generated(in, enlargeRegion, "ulibrary-enlargement", work, deleteEnlargement,
        [width, height](VipsImage *out) {
            out->Xsize = width;
            out->Ysize = height;
        });
}

// A picture computed row by row from a picture of the same size, as the library asks for its
// regions: one pass, without the library's chain of band and format operations. The rows come
// as bytes; the function knows their formats.
using RowFunction = std::function<void(const uchar *in, uchar *out, int width)>;

int rowRegion(VipsRegion *out, void *seq, void *, void *b, gboolean *)
{
    auto *input = static_cast<VipsRegion *>(seq);
    const auto &row = *static_cast<const RowFunction *>(b);
    const VipsRect &r = out->valid;
    if (vips_region_prepare(input, &r))
        return -1;
    for (int y = r.top; y < r.top + r.height; ++y)
        row(VIPS_REGION_ADDR(input, r.left, y), VIPS_REGION_ADDR(out, r.left, y), r.width);
    return 0;
}

void deleteRowFunction(gpointer data)
{
    delete static_cast<RowFunction *>(data);
}

// x / 255 rounded, halves up, as the library's own integer blend rounds.
inline uchar divide255(unsigned x)
{
    return uchar((x + 128) / 255);
}

void deleteGuard(gpointer data)
{
    delete static_cast<DecodeGuard *>(data);
}

// The picture as row makes it, with the number of bands and the format given.
VImage rowOperation(const VImage &image, int bands, VipsBandFormat format, RowFunction row)
{
    return generated(image, rowRegion, "ulibrary-row-function", new RowFunction(std::move(row)),
        deleteRowFunction, [bands, format](VipsImage *out) {
            out->Bands = bands;
            out->BandFmt = format;
        });
}

VImage guarded(const VImage &image)
{
    auto *guard = new DecodeGuard;
    guard->owner = QThread::currentThread();
    return generated(image, guardedGenerate, GUARD_KEY, guard, deleteGuard);
}

// Lanczos-3 to exactly width x height within a pixel of rounding: the library reduces an axis
// that shrinks, our own filter enlarges an axis that grows.
VImage lanczos(const VImage &image, int width, int height)
{
    VImage out = image;
    const double hscale = double(width) / image.width();
    const double vscale = double(height) / image.height();
    if (hscale < 1 || vscale < 1)
        out = out.resize(std::min(hscale, 1.0),
            VImage::option()
                ->set("vscale", std::min(vscale, 1.0))
                ->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (width > out.width() || height > out.height())
        out = enlarge(out, std::max(width, out.width()), std::max(height, out.height()));
    return out;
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

ExclusiveUse::ExclusiveUse(Wait wait)
{
    if (wait == SkipWhenBusy) {
        m_held = exclusiveLock().try_lock();
    } else {
        QThread *self = QThread::currentThread();
        while (!exclusiveLock().try_lock_for(std::chrono::milliseconds(50))) {
            if (self->isInterruptionRequested())
                throw vips::VError("the picture work was stopped");
        }
        m_held = true;
    }
    if (m_held)
        vips_error_clear();
}

ExclusiveUse::~ExclusiveUse()
{
    if (!m_held)
        return;
    vips_error_clear();
    exclusiveLock().unlock();
}

SingleThreaded::SingleThreaded()
{
    if (vips_concurrency_get() == 1)
        return;
    m_saved = vips_concurrency_get();
    vips_concurrency_set(1);
}

SingleThreaded::~SingleThreaded()
{
    if (m_saved > 0)
        vips_concurrency_set(m_saved);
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
        // Only the decoder of an accepted format that the bytes are in is ever reached.
        image = syscomm::openPictureBuffer(kept->constData(), size_t(kept->size()),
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
    const VipsBandFormat format = image.format();
    const int colourBands = image.bands() - 1;
    VImage out;
    if (!image.has_alpha()) {
        out = lanczos(image, width, height);
    } else if (format == VIPS_FORMAT_UCHAR) {
        // Premultiplied in 16-bit integers, exactly (colour x alpha, and alpha x 255 so both
        // share one scale): the library's integer resize keeps edges right at a fraction of
        // the cost of the float path, and even a nearly transparent pixel keeps its colour.
        const int bands = image.bands();
        const VImage premultiplied = rowOperation(image, bands, VIPS_FORMAT_USHORT,
            [bands, colourBands](const uchar *p, uchar *row, int width) {
                auto *q = reinterpret_cast<ushort *>(row);
                for (int x = 0; x < width; ++x, p += bands, q += bands) {
                    const unsigned alpha = p[colourBands];
                    for (int b = 0; b < colourBands; ++b)
                        q[b] = ushort(p[b] * alpha);
                    q[colourBands] = ushort(alpha * 255);
                }
            });
        // Unpremultiplying at the alpha's scale gives colour x 255 (the alpha is clipped to the
        // scale); one division brings all bands back to 8 bits.
        out = lanczos(premultiplied, width, height)
                  .unpremultiply(
                      VImage::option()->set("max_alpha", 255 * 255)->set("alpha_band", colourBands))
                  .linear({ 1.0 / 255 }, { 0 });
    } else {
        out = lanczos(image.premultiply(), width, height).unpremultiply();
    }
    if (out.format() != format)
        out = (vips_band_format_isint(format) ? out.rint() : out).cast(format);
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

VImage flattenOver(const VImage &image, int red, int green, int blue)
{
    const VImage picture = toSrgb8(image);
    if (picture.bands() == 3) // no transparency: the picture covers the canvas everywhere
        return picture;
    if (picture.bands() != 4)
        throw vips::VError("cannot flatten a picture of that layout");
    const unsigned canvas[3] = { unsigned(std::clamp(red, 0, 255)),
        unsigned(std::clamp(green, 0, 255)), unsigned(std::clamp(blue, 0, 255)) };
    return rowOperation(
        picture, 3, VIPS_FORMAT_UCHAR, [canvas](const uchar *p, uchar *q, int width) {
            for (int x = 0; x < width; ++x, p += 4, q += 3) {
                const unsigned alpha = p[3], rest = 255 - alpha;
                q[0] = divide255(p[0] * alpha + canvas[0] * rest);
                q[1] = divide255(p[1] * alpha + canvas[1] * rest);
                q[2] = divide255(p[2] * alpha + canvas[2] * rest);
            }
        });
}

VImage withOpaqueAlpha(const VImage &image)
{
    return image.has_alpha() ? image : image.bandjoin_const({ 255 });
}

VImage toSrgb(const VImage &image)
{
    return toSrgb8(image);
}

VImage toRgb(const VImage &image)
{
    VImage out = toSrgb8(image);
    if (out.bands() == 4)
        out = out.extract_band(0, VImage::option()->set("n", 3));
    return out;
}

Encoded::Encoded(void *buffer, size_t length)
    : m_owner(buffer, g_free)
    , m_data(static_cast<const char *>(buffer))
    , m_size(qsizetype(length))
{ }

Encoded::Encoded(VipsBlob *blob)
    : m_owner(blob, [](void *area) { vips_area_unref(static_cast<VipsArea *>(area)); })
{
    const auto *area = reinterpret_cast<const VipsArea *>(blob);
    m_data = static_cast<const char *>(area->data);
    m_size = qsizetype(area->length);
}

Encoded::Encoded(QByteArray bytes)
{
    auto *kept = new QByteArray(std::move(bytes));
    m_owner.reset(kept, [](void *b) { delete static_cast<QByteArray *>(b); });
    m_data = kept->constData();
    m_size = kept->size();
}

QByteArray Encoded::bytes() const &
{
    return QByteArray::fromRawData(m_data, m_size);
}

Encoded encode(const VImage &image, const QString &format)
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
        return Encoded(buffer, length);
    }
    // libvips has no writer of its own for these two.
    if (name == QLatin1String("bmp"))
        return Encoded(picturecodecs::encodeBmp(image));
    if (name == QLatin1String("ico")) {
        VImage icon = image;
        constexpr int largest = ICON_SIDE;
        if (icon.width() > largest || icon.height() > largest) {
            const double scale
                = std::min(double(largest) / icon.width(), double(largest) / icon.height());
            icon = resizeTo(icon, std::max(1, int(std::lround(icon.width() * scale))),
                std::max(1, int(std::lround(icon.height() * scale))));
        }
        return Encoded(picturecodecs::encodeIco(icon));
    }
    void *buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(("." + name).toUtf8().constData(), &buffer, &length);
    return Encoded(buffer, length);
}

} // namespace picturework
