#include "support/testpictures.h"

#include <QBuffer>

namespace testpictures {

QImage threeColumnsRgba(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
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
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

} // namespace testpictures
