#include "ulibrary/picturecodecs_p.h"

#include "ulibrary/picturework_p.h"
#include "ulibrary/tgadecoder_p.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <cstring>
#include <exception>

using syscomm::PictureFormat;
using vips::VImage;

namespace picturecodecs {

namespace {

// Bytes in memory as a device that notes whether a handler ever asked for more than was left.
// Qt's BMP handler hands out a cut-off picture as a whole one, its missing rows black; a read
// that comes up short is how such a file shows. Unbuffered, so each read is one of the
// handler's own.
class BoundedBytes final : public QIODevice
{
public:
    BoundedBytes(const char *data, std::size_t size)
        : m_data(data)
        , m_size(qint64(size))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool ranOut() const { return m_ranOut; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *out, qint64 wanted) override
    {
        const qint64 left = std::max<qint64>(m_size - pos(), 0);
        if (wanted > left)
            m_ranOut = true;
        const qint64 n = std::min(wanted, left);
        std::memcpy(out, m_data + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const char *m_data;
    qint64 m_size;
    bool m_ranOut = false;
};

const char *qtFormatName(PictureFormat format)
{
    return format == PictureFormat::Bmp ? "bmp" : "ico";
}

// A reader bound to the one handler of the format, whatever the bytes look like.
void bindToFormat(QImageReader &reader)
{
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
}

[[noreturn]] void refuse(const QString &text)
{
    throw vips::VError(text.toStdString());
}

// An 8-bit picture in memory from rows of packed pixels.
VImage fromRows(const uchar *first, qsizetype stride, int width, int height, int bands)
{
    VipsImage *out = vips_image_new_memory();
    vips_image_init_fields(out, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
        bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_write_prepare(out)) {
        g_object_unref(out);
        throw vips::VError();
    }
    const size_t row = size_t(width) * size_t(bands);
    for (int y = 0; y < height; ++y)
        std::memcpy(VIPS_IMAGE_ADDR(out, 0, y), first + y * stride, row);
    return VImage(out);
}

// RGBA when the picture has alpha, else RGB: a palette of grey shades too, as such a BMP has
// always been read.
VImage fromQImage(const QImage &decoded)
{
    const bool alpha = decoded.hasAlphaChannel();
    const QImage image
        = decoded.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        refuse(QStringLiteral("not enough memory for the picture"));
    return fromRows(
        image.constBits(), image.bytesPerLine(), image.width(), image.height(), alpha ? 4 : 3);
}

VImage decodeWithQt(PictureFormat format, const char *data, std::size_t size)
{
    BoundedBytes device(data, size);
    QImageReader reader(&device, qtFormatName(format));
    bindToFormat(reader);
    const QSize header = reader.size();
    if (!header.isValid())
        refuse(QStringLiteral("the picture cannot be read: %1").arg(reader.errorString()));
    picturework::checkSize(header.width(), header.height());
    const QImage image = reader.read();
    if (image.isNull())
        refuse(QStringLiteral("the picture cannot be read: %1").arg(reader.errorString()));
    if (device.ranOut())
        refuse(QStringLiteral("the picture is damaged or cut off"));
    // An icon's picture may be larger than its directory says.
    picturework::checkSize(image.width(), image.height());
    VImage out = fromQImage(image);
    // A BMP names its resolution, which the saved picture keeps (in pixels a millimetre); an
    // icon names none.
    if (format == PictureFormat::Bmp && image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0)
        out = out.copy(VImage::option()
                           ->set("xres", image.dotsPerMeterX() / 1000.0)
                           ->set("yres", image.dotsPerMeterY() / 1000.0));
    return out;
}

void releaseTgaPixels(VipsImage *, gpointer pixels)
{
    tgadecoder::release(pixels);
}

VImage decodeTga(const char *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const std::optional<tgadecoder::Header> header = tgadecoder::readHeader(bytes, size);
    if (!header)
        refuse(QStringLiteral("the TGA header describes no picture"));
    picturework::checkSize(header->width, header->height);
    tgadecoder::Pixels pixels;
    try {
        pixels = tgadecoder::decode(bytes, size);
    } catch (const std::exception &e) {
        throw vips::VError(e.what());
    }
    // The decoder's rows are packed already: the picture takes them over without a copy.
    const tgadecoder::Header &decoded = pixels.header;
    VipsImage *out = vips_image_new_from_memory(pixels.data.get(),
        size_t(decoded.width) * size_t(decoded.height) * size_t(decoded.channels), decoded.width,
        decoded.height, decoded.channels, VIPS_FORMAT_UCHAR);
    if (!out)
        throw vips::VError();
    void *owned = pixels.data.release();
    g_signal_connect(out, "postclose", G_CALLBACK(releaseTgaPixels), owned);
    out->Type = decoded.channels < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    return VImage(out);
}

// The picture as 8-bit sRGB pixels that a QImage views; the bytes live in the returned block.
struct Packed
{
    std::shared_ptr<void> pixels;
    QImage image;
};

Packed packed(const VImage &picture)
{
    const VImage srgb = picturework::toSrgb(picture);
    size_t length = 0;
    Packed out;
    out.pixels.reset(srgb.write_to_memory(&length), g_free);
    const bool alpha = srgb.bands() == 4;
    out.image = QImage(static_cast<const uchar *>(out.pixels.get()), srgb.width(), srgb.height(),
        qsizetype(srgb.width()) * srgb.bands(),
        alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return out;
}

QByteArray writeWithQt(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        refuse(QStringLiteral("cannot write the picture as %1: %2")
                   .arg(QString::fromLatin1(format).toUpper(), writer.errorString()));
    return bytes;
}

// Qt's writer stores no alpha in a BMP: one with alpha is written here, with a version 4 header
// whose masks name the alpha byte, as readers (Qt's among them) expect of such a file.
QByteArray bmpWithAlpha(const QImage &rgba)
{
    constexpr quint32 fileHeader = 14, infoHeader = 108;
    const quint32 width = quint32(rgba.width()), height = quint32(rgba.height());
    const quint64 pixelBytes = quint64(width) * height * 4;
    if (pixelBytes > 0xffffffffu - fileHeader - infoHeader)
        refuse(QStringLiteral("the picture is too large for a BMP"));
    QByteArray bytes(qsizetype(fileHeader + infoHeader + pixelBytes), '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    const auto put16 = [p](quint32 at, quint16 v) { qToLittleEndian(v, p + at); };
    const auto put32 = [p](quint32 at, quint32 v) { qToLittleEndian(v, p + at); };
    p[0] = 'B';
    p[1] = 'M';
    put32(2, quint32(bytes.size()));
    put32(10, fileHeader + infoHeader);
    put32(14, infoHeader);
    put32(18, width);
    put32(22, height); // positive: rows from the bottom up
    put16(26, 1); // planes
    put16(28, 32); // bits a pixel
    put32(30, 3); // bit fields
    put32(34, quint32(pixelBytes));
    put32(38, 2835); // 72 dots an inch
    put32(42, 2835);
    put32(54, 0x00ff0000); // red, green, blue and alpha masks
    put32(58, 0x0000ff00);
    put32(62, 0x000000ff);
    put32(66, 0xff000000);
    put32(70, 0x73524742); // sRGB
    uchar *out = p + fileHeader + infoHeader;
    for (int y = int(height) - 1; y >= 0; --y) {
        const uchar *in = rgba.constScanLine(y);
        for (quint32 x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return bytes;
}

} // namespace

bool handles(PictureFormat format)
{
    return format == PictureFormat::Bmp || format == PictureFormat::Ico
        || format == PictureFormat::Tga;
}

std::optional<QSize> headerSize(PictureFormat format, QIODevice &device)
{
    if (format == PictureFormat::Tga) {
        const QByteArray head = device.peek(18);
        const std::optional<tgadecoder::Header> header = tgadecoder::readHeader(
            reinterpret_cast<const unsigned char *>(head.constData()), size_t(head.size()));
        if (!header)
            return std::nullopt;
        return QSize(header->width, header->height);
    }
    if (!handles(format))
        return std::nullopt;
    QImageReader reader(&device, qtFormatName(format));
    bindToFormat(reader);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

VImage decode(PictureFormat format, const char *data, std::size_t size)
{
    if (format == PictureFormat::Tga)
        return decodeTga(data, size);
    if (!handles(format))
        refuse(QStringLiteral("this picture format is not read here"));
    return decodeWithQt(format, data, size);
}

QByteArray encodeBmp(const VImage &image)
{
    const Packed picture = packed(image);
    if (picture.image.hasAlphaChannel())
        return bmpWithAlpha(picture.image);
    return writeWithQt(picture.image, "bmp");
}

QByteArray encodeIco(const VImage &image)
{
    return writeWithQt(packed(image).image, "ico");
}

} // namespace picturecodecs
