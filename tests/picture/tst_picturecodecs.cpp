// BMP, ICO and TGA: read whole and exact, refused when cut off or too large before a pixel is
// decoded, and never through ImageMagick, which left files in the temporary folder and could
// be made to spend seconds and hundreds of megabytes on a small icon. AVIF is read only when its
// pictures are AV1. BMP and ICO are written with their pixels and alpha as they are.
#include "support/fileevents.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/pictureformat.h"
#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_picture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <vips/vips8>

#include <sys/inotify.h>

#include <optional>

using testpictures::greyRunLengthTga;
using testpictures::TgaKind;

namespace {

// A picture whose every pixel differs from its neighbours, with alpha 0, 128 and 255 and colours
// stored under alpha 0.
QImage varied(int width, int height, bool alpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                qRgba((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * y * 7 + 3) & 255,
                    alpha ? (x + y) % 3 * 127 + (x + y) % 3 / 2 : 255));
    return image;
}

// The picture's pixels as a list of band values, row by row.
QList<int> pixelsOf(const vips::VImage &image)
{
    size_t length = 0;
    void *memory = image.write_to_memory(&length);
    QList<int> values;
    values.reserve(qsizetype(length));
    for (size_t i = 0; i < length; ++i)
        values.append(static_cast<const uchar *>(memory)[i]);
    g_free(memory);
    return values;
}

QList<int> pixelsOf(const QImage &image, int bands)
{
    QList<int> values;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (bands == 1) {
                values.append(qGray(c));
                continue;
            }
            values << qRed(c) << qGreen(c) << qBlue(c);
            if (bands == 4)
                values << qAlpha(c);
        }
    return values;
}

vips::VImage opened(const QByteArray &bytes)
{
    return syscomm::openPictureBuffer(bytes.constData(), size_t(bytes.size())).copy_memory();
}

QString openFailure(const QByteArray &bytes)
{
    try {
        opened(bytes);
        return QString();
    } catch (const vips::VError &e) {
        vips_error_clear();
        return QString::fromUtf8(e.what());
    }
}

// The pixels stored in an icon's first picture, when it is a 32-bit bitmap: red, green, blue,
// alpha, rows from the top.
QList<int> iconPixels(const QByteArray &icon, QSize *size)
{
    const auto *p = reinterpret_cast<const uchar *>(icon.constData());
    const quint32 at = qFromLittleEndian<quint32>(p + 18);
    const int width = qFromLittleEndian<qint32>(p + at + 4);
    const int height = qFromLittleEndian<qint32>(p + at + 8) / 2; // the mask's rows count too
    if (qFromLittleEndian<quint16>(p + at + 14) != 32)
        return {};
    *size = QSize(width, height);
    const uchar *pixels = p + at + qFromLittleEndian<quint32>(p + at);
    QList<int> values;
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const uchar *q = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
            values << q[2] << q[1] << q[0] << q[3];
        }
    return values;
}

QByteArray encodedBy(const char *format, const vips::VImage &picture)
{
    const syscomm::Base64Result result
        = syscomm::imgToBase64(QString(), QString::fromLatin1(format), &picture, 1);
    return result.ok ? QByteArray::fromBase64(result.text->toLatin1()) : QByteArray();
}

vips::VImage asVips(const QImage &image, int bands)
{
    const QList<int> values = pixelsOf(image, bands);
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return vips::VImage(vips_image_new_from_memory_copy(bytes.constData(), size_t(bytes.size()),
                            image.width(), image.height(), bands, VIPS_FORMAT_UCHAR))
        .copy(vips::VImage::option()->set(
            "interpretation", bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

} // namespace

class TestPictureCodecs : public QObject
{
    Q_OBJECT

public:
    // Temporary files go to a folder of this test's own, where any file made shows.
    TestPictureCodecs()
        : m_tempDir(QDir::tempPath() + QStringLiteral("/codecs-XXXXXX"))
    {
        if (m_tempDir.isValid())
            qputenv("TMPDIR", QFile::encodeName(m_tempDir.path()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tempDir.isValid());
        QVERIFY(syscomm::initLibraries());
    }

    void readWholeAndExact_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("bands");
        const QImage opaque = varied(23, 9, false);
        const QImage clear = varied(23, 9, true);
        const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
        QTest::newRow("bmp, 24 bits") << testpictures::qtBytes(opaque, "bmp") << opaque << 3;
        QTest::newRow("bmp, grey palette") << testpictures::qtBytes(grey, "bmp") << grey << 3;
        QTest::newRow("ico with alpha, opaque parts")
            << testpictures::qtBytes(opaque, "ico") << opaque << 4;
        QTest::newRow("tga rgba, from the top")
            << testpictures::tgaBytes(clear, TgaKind::Rgba) << clear << 4;
        QTest::newRow("tga rgb, from the bottom")
            << testpictures::tgaBytes(opaque, TgaKind::Rgb, false, false) << opaque << 3;
        QTest::newRow("tga rgb, run-length")
            << testpictures::tgaBytes(opaque, TgaKind::Rgb, true) << opaque << 3;
        QTest::newRow("tga grey, run-length, from the bottom")
            << testpictures::tgaBytes(grey, TgaKind::Grey, true, false) << grey << 1;
    }

    void readWholeAndExact()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QImage, picture);
        QFETCH(int, bands);
        QVERIFY(!bytes.isEmpty());
        const vips::VImage image = opened(bytes);
        QCOMPARE(QSize(image.width(), image.height()), picture.size());
        QCOMPARE(image.bands(), bands);
        QCOMPARE(image.format(), VIPS_FORMAT_UCHAR);
        QCOMPARE(pixelsOf(image), pixelsOf(picture, bands));
    }

    void cutOffIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QImage opaque = varied(40, 30, false);
        const QImage clear = varied(40, 30, true);
        const std::pair<const char *, QByteArray> kinds[] = {
            { "bmp", testpictures::qtBytes(opaque, "bmp") },
            { "ico", testpictures::qtBytes(clear, "ico") },
            { "tga", testpictures::tgaBytes(clear, TgaKind::Rgba) },
            { "tga, run-length", testpictures::tgaBytes(opaque, TgaKind::Rgb, true) },
        };
        for (const auto &[kind, whole] : kinds)
            for (const int cut : { 1, 100, int(whole.size()) / 2 })
                QTest::addRow("%s, %d bytes short", kind, cut) << whole.left(whole.size() - cut);
        // Refused before decoding: the decoder would go through every pixel the header names.
        QTest::newRow("tga, run-length, 90 megapixels in 1000 bytes")
            << greyRunLengthTga(30000, 3000).left(1000);
    }

    // Qt's BMP reader and the TGA decoder would hand out the missing rows as black pixels.
    void cutOffIsRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString failure = openFailure(bytes);
        QVERIFY2(!failure.isEmpty(), "a cut-off picture was read as a whole one");
    }

    void sizeLimitBeforeAnyPixel_data()
    {
        QTest::addColumn<QByteArray>("header");
        QByteArray tga = greyRunLengthTga(30001, 2).left(18);
        QTest::newRow("tga wider than the limit") << tga;
        tga = greyRunLengthTga(20000, 6000).left(18);
        QTest::newRow("tga of 120 megapixels") << tga;
        // A BMP of 16000 x 8000 pixels, only its headers: a run-length file of this size is a
        // few hundred kilobytes.
        QByteArray bmp = testpictures::qtBytes(QImage(1, 1, QImage::Format_RGB32), "bmp").left(54);
        qToLittleEndian(qint32(16000), bmp.data() + 18);
        qToLittleEndian(qint32(8000), bmp.data() + 22);
        QTest::newRow("bmp of 128 megapixels") << bmp;
    }

    // The headers alone: had the decoder started, it would say the picture is cut off.
    void sizeLimitBeforeAnyPixel()
    {
        QFETCH(QByteArray, header);
        const QString failure = openFailure(header);
        QVERIFY2(failure.contains(QLatin1String("larger than allowed")), qPrintable(failure));
    }

    // 750 KB that ImageMagick turned into a 384 MB file in the temporary folder (and a crash
    // when that folder was short of room): decoded in memory, nothing is written.
    void largeRunLengthTgaWritesNoFile()
    {
        const QByteArray bytes = greyRunLengthTga(8000, 6000);
        QVERIFY(bytes.size() < 800 * 1024);
        FileEvents watch(m_tempDir.path(), IN_CREATE);
        QVERIFY(watch.ok());
        const vips::VImage image = opened(bytes);
        QCOMPARE(QSize(image.width(), image.height()), QSize(8000, 6000));
        QCOMPARE(image.bands(), 1);
        QCOMPARE(image.getpoint(7999, 5999), std::vector<double>({ double((375000 - 1) % 200) }));
        QVERIFY2(!watch.seen(), "a file was made in the temporary folder");
    }

    // ImageMagick spent 15 s and 590 MB on such an icon; only its first picture is read now.
    void iconOfManyEntriesReadsOne()
    {
        const QByteArray png
            = testpictures::pngBytes(testpictures::filled(256, 256, QColor(10, 20, 30)));
        const QByteArray icon = testpictures::iconOfOnePng(1000, png, 256);
        QVERIFY(icon.size() < 32 * 1024);
        const vips::VImage image = opened(icon);
        QCOMPARE(QSize(image.width(), image.height()), QSize(256, 256));
        QCOMPARE(image.getpoint(128, 128), std::vector<double>({ 10, 20, 30, 255 }));
    }

    // No decoder or writer of ImageMagick is reachable, and nothing of it is set up.
    void imageMagickIsNeverReached()
    {
        QVERIFY(!qEnvironmentVariableIsSet("MAGICK_CONFIGURE_PATH"));
        const QByteArray bmp = testpictures::qtBytes(varied(4, 4, false), "bmp");
        VipsBlob *blob = vips_blob_new(nullptr, bmp.constData(), size_t(bmp.size()));
        bool loaded = true;
        try {
            vips::VImage::magickload_buffer(blob).avg();
        } catch (const vips::VError &) {
            loaded = false;
        }
        vips_area_unref(reinterpret_cast<VipsArea *>(blob));
        QVERIFY2(!loaded, "ImageMagick read a picture");
        bool saved = true;
        try {
            VipsBlob *out = vips::VImage::black(4, 4).magicksave_buffer(
                vips::VImage::option()->set("format", "bmp"));
            vips_area_unref(reinterpret_cast<VipsArea *>(out));
        } catch (const vips::VError &) {
            saved = false;
        }
        vips_error_clear();
        QVERIFY2(!saved, "ImageMagick wrote a picture");
    }

    void avifOnlyInAv1_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("read");
        QTest::newRow("av1") << QStringLiteral("framed.avif") << true;
        QTest::newRow("hevc under avif brands")
            << QStringLiteral("hevc-under-avif-brands.avif") << false;
    }

    // From the service's result and as a chosen file alike.
    void avifOnlyInAv1()
    {
        QFETCH(QString, sample);
        QFETCH(bool, read);
        const QString path = QStringLiteral(SAMPLES_DIR "/") + sample;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(syscomm::pictureFormatOf(bytes.constData(), size_t(bytes.size())),
            std::optional(syscomm::PictureFormat::Avif));

        const QString failure = openFailure(bytes);
        QVERIFY2(failure.isEmpty() == read, qPrintable(failure));
        const std::optional<QSize> size = syscomm::pictureSize(path);
        QCOMPARE(size.has_value(), read);
        if (read)
            QCOMPARE(*size, QSize(20, 12));
    }

    void bmpAndIconKeepPixelsAndAlpha_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("bands");
        QTest::newRow("bmp, rgb") << QByteArray("bmp") << 3;
        QTest::newRow("bmp, rgba") << QByteArray("bmp") << 4;
        QTest::newRow("ico, rgb") << QByteArray("ico") << 3;
        QTest::newRow("ico, rgba") << QByteArray("ico") << 4;
    }

    void bmpAndIconKeepPixelsAndAlpha()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, bands);
        const QImage picture = varied(31, 17, bands == 4);
        const QByteArray bytes = encodedBy(format.constData(), asVips(picture, bands));
        QVERIFY(!bytes.isEmpty());
        QList<int> expected = pixelsOf(picture, 4);
        if (format == "ico") {
            // What the icon stores, before any reader premultiplies it.
            QSize size;
            QCOMPARE(iconPixels(bytes, &size), expected);
            QCOMPARE(size, picture.size());
            return;
        }
        const vips::VImage back = opened(bytes);
        QCOMPARE(back.bands(), bands);
        QCOMPARE(pixelsOf(back), pixelsOf(picture, bands));
    }

private:
    QTemporaryDir m_tempDir;
};

QTEST_MAIN(TestPictureCodecs)
#include "tst_picturecodecs.moc"
