// Telling the accepted picture formats from their first bytes, and nothing else for one.
#include "ulibrary/pictureformat.h"

#include <QByteArray>
#include <QTest>

#include <optional>

using syscomm::PictureFormat;

// Lets a QTest column hold std::optional<PictureFormat>; an empty optional in a row means the
// bytes name no accepted format.
Q_DECLARE_METATYPE(std::optional<PictureFormat>)

namespace {

// An 18-byte TGA header: colour-map type, image type, colour-map entry bits, size, depth and
// descriptor; the rest zero.
QByteArray tgaHeader(
    int mapType, int type, int entryBits, int width, int height, int depth, int descriptor = 0x08)
{
    // Header layout: byte 1 is the colour-map type, byte 2 the image type, byte 7 the colour-map
    // entry bits, bytes 12–13 the width and 14–15 the height (low byte first), byte 16 the depth
    // and byte 17 the descriptor. A width of 300, for example, is stored as 0x2c then 0x01.
    QByteArray header(18, '\0');
    header[1] = char(mapType);
    header[2] = char(type);
    header[7] = char(entryBits);
    header[12] = char(width & 0xff);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xff);
    header[15] = char(height >> 8);
    header[16] = char(depth);
    header[17] = char(descriptor);
    // The 16 bytes of 0x7f keep the input longer than the header, so only the "cut short" row,
    // trimmed to 17 bytes, has too little header.
    return header + QByteArray(16, '\x7f');
}

// A BMP file header followed by the size of the header after it.
QByteArray bmpHeader(quint32 infoSize)
{
    // "BM" and 12 zero bytes make up the 14-byte file header, so infoSize lands at offset 14, low
    // byte first. For example, 124 is stored as 7c 00 00 00.
    QByteArray bytes("BM");
    bytes += QByteArray(12, '\0');
    for (int i = 0; i < 4; ++i)
        bytes += char((infoSize >> (8 * i)) & 0xff);
    return bytes + QByteArray(40, '\0');
}

// Builds an ISO "ftyp" box: a 4-byte size, "ftyp", the major brand, a zero minor version and the
// compatible brands. Only the size's lowest byte is written, so sizes from 256 up need patching.
// For example, "mif1miaf" gives 16 + 8 = 24.
QByteArray isoType(const char *major, const QByteArray &compatible)
{
    const int size = 16 + int(compatible.size());
    QByteArray box;
    box += QByteArray(3, '\0');
    box += char(size);
    box += "ftyp";
    box += major;
    box += QByteArray(4, '\0');
    return box + compatible + QByteArray(16, '\0');
}

} // namespace

class TestPictureFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatOfBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<PictureFormat>>("format");
        // Rows expecting none check that the bytes are turned away rather than read as some other
        // format.
        const std::optional<PictureFormat> none;

        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10)
                              << std::optional(PictureFormat::Jpeg);
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                             << std::optional(PictureFormat::Png);
        QTest::newRow("png signature cut short") << QByteArray("\x89PNG\r\n\x1a") << none;
        QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16)
                              << std::optional(PictureFormat::Webp);
        QTest::newRow("riff of a sound") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << none;
        QTest::newRow("tiff, little-endian")
            << QByteArray("II*\0\x08\0\0\0", 8) << std::optional(PictureFormat::Tiff);
        QTest::newRow("tiff, big-endian")
            << QByteArray("MM\0*\0\0\0\x08", 8) << std::optional(PictureFormat::Tiff);
        QTest::newRow("bigtiff") << QByteArray("II+\0\x08\0\0\0", 8)
                                 << std::optional(PictureFormat::Tiff);
        QTest::newRow("avif, major brand")
            << isoType("avif", "mif1miaf") << std::optional(PictureFormat::Avif);
        QTest::newRow("avif, compatible brand")
            << isoType("mif1", "heicavif") << std::optional(PictureFormat::Avif);
        QTest::newRow("heic without avif") << isoType("heic", "mif1heic") << none;
        // What the size check reads of a file is its first bytes: a brand past them counts for
        // nothing, whole file or not.
        QByteArray longType = isoType("heic", QByteArray(268, 'x') + "avif");
        // The box is 16 + 268 + 4 = 288 bytes, and char(288) alone leaves 32 in byte 3. Setting
        // byte 2 to 1 makes the size 1 × 256 + 32 = 288, so the box claims its whole length. Its
        // "avif" brand then sits at offset 284.
        longType[2] = 1;
        longType[3] = char(288 - 256);
        QTest::newRow("avif brand past the head") << longType << none;
        QTest::newRow("bmp") << bmpHeader(40) << std::optional(PictureFormat::Bmp);
        QTest::newRow("bmp, version 5 header")
            << bmpHeader(124) << std::optional(PictureFormat::Bmp);
        QTest::newRow("BM and no bmp header") << bmpHeader(0x3c3f786d) << none;
        // The first four bytes are the same in both rows; the picture count in byte 4 is 1 here
        // and 0 in the row refused below.
        QTest::newRow("ico") << QByteArray("\0\0\1\0\1\0", 6) + QByteArray(16, '\x10')
                             << std::optional(PictureFormat::Ico);
        QTest::newRow("ico without pictures")
            << QByteArray("\0\0\1\0\0\0", 6) + QByteArray(16, '\x10') << none;
        QTest::newRow("tga, colour")
            << tgaHeader(0, 2, 0, 20, 12, 24) << std::optional(PictureFormat::Tga);
        QTest::newRow("tga, colour with alpha, compressed")
            << tgaHeader(0, 10, 0, 20, 12, 32) << std::optional(PictureFormat::Tga);
        QTest::newRow("tga, mapped")
            << tgaHeader(1, 1, 24, 20, 12, 8) << std::optional(PictureFormat::Tga);
        QTest::newRow("tga, grey")
            << tgaHeader(0, 3, 0, 20, 12, 8) << std::optional(PictureFormat::Tga);
        // Each refused TGA row changes one field from the accepted colour header: image type 0,
        // type 1 with no map, zero width, depth 7, descriptor 0x48, or a 17-byte header.
        QTest::newRow("tga without image data") << tgaHeader(0, 0, 0, 20, 12, 24) << none;
        QTest::newRow("tga, mapped without a map") << tgaHeader(0, 1, 0, 20, 12, 8) << none;
        QTest::newRow("tga, zero width") << tgaHeader(0, 2, 0, 0, 12, 24) << none;
        QTest::newRow("tga, odd depth") << tgaHeader(0, 2, 0, 20, 12, 7) << none;
        QTest::newRow("tga, interleaved") << tgaHeader(0, 2, 0, 20, 12, 24, 0x48) << none;
        QTest::newRow("tga header cut short") << tgaHeader(0, 2, 0, 20, 12, 24).left(17) << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("gif") << QByteArray("GIF89a\x14\0\x0c\0", 10) << none;
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << none;
        QTest::newRow("xml") << QByteArray("<?xml version=\"1.0\"?><image/>") << none;
        QTest::newRow("postscript") << QByteArray("%!PS-Adobe-3.0\n") << none;
        QTest::newRow("pdf") << QByteArray("%PDF-1.4\n") << none;
        QTest::newRow("mvg") << QByteArray("push graphic-context\nviewbox 0 0 1 1\n") << none;
    }

    // Each row runs twice, on the whole bytes and on its first PICTURE_HEAD_SIZE bytes. A row
    // shorter than the head is the same input both times, while the long ISO row differs.
    void formatOfBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<PictureFormat>, format);
        QCOMPARE(syscomm::pictureFormatOf(bytes.constData(), size_t(bytes.size())), format);
        // The same answer from the head alone, as the size check of a chosen file reads it.
        const QByteArray head = bytes.left(qsizetype(syscomm::PICTURE_HEAD_SIZE));
        QCOMPARE(syscomm::pictureFormatOf(head.constData(), size_t(head.size())), format);
    }
};

// QTEST_MAIN supplies main(), and including the moc output is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestPictureFormat)
#include "tst_pictureformat.moc"
