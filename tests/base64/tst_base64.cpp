// The Base64 encoders and the header-only picture size.
#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_picture.h"

#include "support/testpictures.h"
#include "support/tempworkdir.h"

#include <QTest>

#include <vips/vips8>

using namespace syscomm;

namespace {

QByteArray decoded(const Base64Result &r)
{
    return QByteArray::fromBase64(r.text.value_or(QString()).toLatin1());
}

} // namespace

class TestBase64 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initLibraries(); }

    void fileAndBytes()
    {
        TempWorkDir dir;
        const QByteArray bytes("\x00\xff\x10picture bytes", 16);
        dir.writeFile("a.png", bytes);
        dir.writeFile("empty.png", QByteArray());

        const Base64Result file = imgFileToBase64(dir.filePath("a.png"));
        QVERIFY(file.ok);
        QCOMPARE(file.text.value(), QString::fromLatin1(bytes.toBase64()));
        QCOMPARE(file.err.value(), QString());

        const Base64Result empty = imgFileToBase64(dir.filePath("empty.png"));
        QVERIFY(empty.ok);
        QCOMPARE(empty.text.value(), QString());
        QCOMPARE(empty.err.value(), QString());

        const Base64Result inMemory = bytesToBase64(QByteArray("hello?>"));
        QVERIFY(inMemory.ok);
        QCOMPARE(inMemory.text.value(), QStringLiteral("aGVsbG8/Pg=="));
        QCOMPARE(inMemory.err.value(), QString());
        QCOMPARE(bytesToBase64(QByteArray()).text.value(), QString());

        for (const QString &bad : { dir.path(), dir.filePath("missing.png") }) {
            const Base64Result r = imgFileToBase64(bad);
            QVERIFY(!r.ok);
            QVERIFY(!r.text);
            QVERIFY(!r.err.value_or(QString()).isEmpty());
        }
    }

    void encodedPicture()
    {
        TempWorkDir dir;
        dir.writeFile("rgba.png", testpictures::pngBytes(testpictures::threeColumnsRgba(30, 10)));
        dir.writeFile("rgb.png",
            testpictures::pngBytes(testpictures::asRgb(testpictures::threeColumnsRgba(30, 10))));
        dir.writeFile("junk.png", "no picture");
        const QByteArray whole
            = testpictures::pngBytes(testpictures::asRgb(testpictures::threeColumnsRgba(200, 120)));
        dir.writeFile("cut.png", whole.left(whole.size() / 2));

        const Base64Result missing = imgToBase64(dir.filePath("none.png"), "png");
        QVERIFY(!missing.ok);
        QVERIFY(!missing.text);
        QCOMPARE(missing.err.value_or(QStringLiteral("none")), QString());

        const Base64Result jpeg = imgToBase64(dir.filePath("rgb.png"), "JPG");
        QVERIFY(jpeg.ok);
        QVERIFY(!jpeg.err);
        QVERIFY(decoded(jpeg).startsWith("\xff\xd8\xff"));

        const Base64Result png = imgToBase64(dir.filePath("rgba.png"), "png");
        QVERIFY(png.ok);
        const vips::VImage back = vips::VImage::new_from_buffer(decoded(png).toStdString(), "");
        QCOMPARE(back.bands(), 4);
        QCOMPARE(back.width(), 30);

        const vips::VImage picture
            = vips::VImage::new_from_file(dir.filePath("rgba.png").toUtf8().constData());
        const Base64Result icon = imgToBase64(QString(), "ico", &picture, 1);
        QVERIFY(icon.ok);
        QVERIFY(decoded(icon).startsWith(QByteArray("\0\0\1\0", 4)));
        QVERIFY(imgToBase64(QString(), "bmp", &picture, 1).ok);

        // Failures that carry the codec's text.
        const Base64Result noPicture = imgToBase64(QString(), "png", nullptr, 1);
        QVERIFY(!noPicture.ok);
        QVERIFY(!noPicture.err.value_or(QString()).isEmpty());
        const Base64Result alphaJpeg = imgToBase64(dir.filePath("rgba.png"), "jpeg");
        QVERIFY(!alphaJpeg.ok);
        QVERIFY(!alphaJpeg.err.value_or(QString()).isEmpty());
        for (const QString &format :
            { QStringLiteral("nosuch"), QStringLiteral("png[compression=1]") }) {
            const Base64Result r = imgToBase64(dir.filePath("rgb.png"), format);
            QVERIFY(!r.ok);
            QVERIFY(!r.err.value_or(QString()).isEmpty());
        }
        for (const char *name : { "junk.png", "cut.png" }) {
            const Base64Result r = imgToBase64(dir.filePath(QString::fromLatin1(name)), "png");
            QVERIFY2(!r.ok, name);
            QVERIFY(!r.err.value_or(QString()).isEmpty());
        }
    }

    void rawPixels()
    {
        const vips::VImage two = vips::VImage::black(2, 1, vips::VImage::option()->set("bands", 4))
                                     .new_from_image({ 1, 2, 3, 4 });
        QCOMPARE(imagePixelsToBase64(two),
            QString::fromLatin1(QByteArray("\1\2\3\4\1\2\3\4").toBase64()));
    }

    void sizeFromHeader()
    {
        TempWorkDir dir;
        dir.writeFile("p[1].png", testpictures::pngBytes(testpictures::filled(40, 25, Qt::red)));
        dir.writeFile("junk.avif", "no picture");
        QCOMPARE(pictureSize(dir.filePath("p[1].png")), std::optional<QSize>(QSize(40, 25)));
        QVERIFY(!pictureSize(dir.filePath("junk.avif")));
        QVERIFY(!pictureSize(dir.filePath("missing.png")));

        // Formats that only the picture library reads here.
        const vips::VImage picture
            = vips::VImage::black(33, 21, vips::VImage::option()->set("bands", 3));
        picture.write_to_file(dir.filePath("p.tif").toUtf8().constData());
        picture.magicksave(dir.filePath("p.ico").toUtf8().constData(),
            vips::VImage::option()->set("format", "ico"));
        picture.heifsave(dir.filePath("p.avif").toUtf8().constData(),
            vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1));
        for (const char *name : { "p.tif", "p.ico", "p.avif" })
            QCOMPARE(pictureSize(dir.filePath(QString::fromLatin1(name))),
                std::optional<QSize>(QSize(33, 21)));
    }
};

QTEST_GUILESS_MAIN(TestBase64)
#include "tst_base64.moc"
