/*
 * Builds small pictures pixel by pixel and encodes them in memory. PNG, BMP and ICO go through
 * Qt's writers; TGA files and icons with many entries are assembled byte by byte here, including a
 * large run-length TGA that takes few bytes.
 */
#include "support/testpictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace testpictures {

QImage threeColumnsRgba(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The column is x*3/width, so width 6 gives columns 0,0,1,1,2,2. A width not divisible
            // by 3 gives unequal columns: width 4 gives 0,0,1,2.
            const int column = x * 3 / width;
            const QRgb pixel = column == 0 ? qRgba(255, 0, 0, 255)
                : column == 1              ? qRgba(0, 255, 0, 128)
                                           : qRgba(0, 0, 255, 0);
            image.setPixel(x, y, pixel);
        }
    return image;
}

QImage asRgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage asGrey(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QImage asPalette(const QImage &image)
{
    // An explicit palette, so the transparent entry survives the conversion.
    QVector<QRgb> table;
    // Each distinct colour enters the table once, in order of first appearance. The three-column
    // picture gives three entries, with the transparent blue last.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!table.contains(image.pixel(x, y)))
                table.append(image.pixel(x, y));
    QImage indexed(image.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            indexed.setPixel(x, y, uint(table.indexOf(image.pixel(x, y))));
    return indexed;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage greenWithClearCorner(int width, int height)
{
    QImage image = filled(width, height, QColor(10, 200, 30));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

QImage framed(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The red block spans from a quarter up to, but not including, three quarters. An 8 by 8
    // picture has rows and columns 2 to 5 red inside a white border two pixels wide.
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

QByteArray qtBytes(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // An empty array means Qt could not write the picture in that format.
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray tgaBytes(const QImage &image, TgaKind kind, bool runLength, bool topDown)
{
    const int channels = kind == TgaKind::Rgba ? 4 : kind == TgaKind::Rgb ? 3 : 1;
    QByteArray bytes(18, '\0');
    // TGA image type is 2 for true colour or 3 for grey, plus 8 when run-length coded, so 10 or 11
    // when coded.
    bytes[2] = char((kind == TgaKind::Grey ? 3 : 2) + (runLength ? 8 : 0));
    // Width and height are little-endian 16-bit values at bytes 12 to 15.
    bytes[12] = char(image.width() & 0xff);
    bytes[13] = char(image.width() >> 8);
    bytes[14] = char(image.height() & 0xff);
    bytes[15] = char(image.height() >> 8);
    bytes[16] = char(channels * 8);
    // The descriptor holds 8 alpha bits for RGBA, and bit 0x20 when rows run from the top.
    bytes[17] = char((kind == TgaKind::Rgba ? 8 : 0) | (topDown ? 0x20 : 0));
    const QImage rgba = image.convertToFormat(QImage::Format_ARGB32);
    const auto pixel = [&](int x, int y) {
        const QRgb c = rgba.pixel(x, y);
        if (kind == TgaKind::Grey)
            return QByteArray(1, char(qGray(c)));
        QByteArray p;
        // TGA stores colour as blue, green, red, then alpha.
        p.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (kind == TgaKind::Rgba)
            p.append(char(qAlpha(c)));
        return p;
    };
    for (int row = 0; row < image.height(); ++row) {
        const int y = topDown ? row : image.height() - 1 - row;
        // Run-length packets never cross a row: runs of equal pixels, up to 128.
        for (int x = 0; x < image.width();) {
            const QByteArray first = pixel(x, y);
            if (!runLength) {
                bytes.append(first);
                ++x;
                continue;
            }
            int run = 1;
            // Runs compare the encoded bytes, so in grey two colours with the same qGray shade
            // form one run.
            while (x + run < image.width() && run < 128 && pixel(x + run, y) == first)
                ++run;
            // Every packet is a run packet, even for one pixel: 0x80 or'd with the count minus
            // one, then one pixel. A row of 130 equal pixels gives a run of 128 (0xFF) and a run
            // of 2 (0x81).
            bytes.append(char(0x80 | (run - 1))).append(first);
            x += run;
        }
    }
    return bytes;
}

QByteArray iconOfOnePng(int count, const QByteArray &png, int side)
{
    QByteArray bytes(6, '\0');
    // The icon header is a reserved word of 0, then type 1, then the entry count as a
    // little-endian 16-bit value at byte 4.
    bytes[2] = 1;
    qToLittleEndian(quint16(count), bytes.data() + 4);
    // Every entry points past the header and all entries, at the one PNG, so count 2 gives offset
    // 6 + 32 = 38.
    const quint32 offset = quint32(6 + 16 * count);
    for (int i = 0; i < count; ++i) {
        QByteArray entry(16, '\0');
        entry[0] = char(side >= 256 ? 0 : side); // 0 means 256
        entry[1] = char(side >= 256 ? 0 : side);
        // One colour plane and 32 bits per pixel, followed by the PNG's size and offset.
        qToLittleEndian(quint16(1), entry.data() + 4);
        qToLittleEndian(quint16(32), entry.data() + 6);
        qToLittleEndian(quint32(png.size()), entry.data() + 8);
        qToLittleEndian(offset, entry.data() + 12);
        bytes += entry;
    }
    return bytes + png;
}

QByteArray greyRunLengthTga(int width, int height)
{
    QByteArray bytes(18, '\0');
    // Type 11 is grey run-length; 8 bits per pixel, with rows from the top.
    bytes[2] = 11;
    qToLittleEndian(quint16(width), bytes.data() + 12);
    qToLittleEndian(quint16(height), bytes.data() + 14);
    bytes[16] = 8;
    bytes[17] = 0x20;
    // Pixels are counted in 64 bits so a large width times height cannot overflow an int. The
    // count rounds up, so 300 by 1 gives 3 packets.
    const qint64 packets = (qint64(width) * height + 127) / 128;
    // Two bytes per packet follow the 18-byte header, so the whole size is reserved at once.
    bytes.reserve(qsizetype(18 + packets * 2));
    for (qint64 i = 0; i < packets; ++i)
        bytes.append('\xff').append(char(i % 200));
    return bytes;
}

} // namespace testpictures
