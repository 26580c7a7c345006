// The Base64 encoders and the header-only picture size.
#include "ulibrary/syscomm_base64.h"
#include "ulibrary/syscomm_picture.h"

#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include <QTest>

#include <vips/vips8>

#include <sys/stat.h>
#include <unistd.h>

using namespace syscomm;

namespace {

// Turns a result's Base64 text back into bytes; a result without text decodes to empty bytes, so a
// check on a failed result compares against nothing instead of throwing on a missing value.
QByteArray decoded(const Base64Result &r)
{
    return QByteArray::fromBase64(r.text.value_or(QString()).toLatin1());
}

} // namespace

// Each slot makes its own pictures in a fresh TempWorkDir, so no slot depends on files that
// another one left behind.
class TestBase64 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first slot, so the picture library is set up before any encoder or vips
    // call below.
    void initTestCase() { initLibraries(); }

    void fileAndBytes()
    {
        TempWorkDir dir;
        // The length is given explicitly because the literal starts with a zero byte; 3 escaped
        // bytes plus the 13 of "picture bytes" make 16.
        const QByteArray bytes("\x00\xff\x10picture bytes", 16);
        dir.writeFile("a.png", bytes);
        dir.writeFile("empty.png", QByteArray());

        const Base64Result file = imgFileToBase64(dir.filePath("a.png"));
        QVERIFY(file.ok);
        QCOMPARE(file.text.value(), QString::fromLatin1(bytes.toBase64()));
        // A successful file read carries an err that is present but empty, not none; value() would
        // throw if it were none.
        QCOMPARE(file.err.value(), QString());

        const Base64Result empty = imgFileToBase64(dir.filePath("empty.png"));
        QVERIFY(empty.ok);
        QCOMPARE(empty.text.value(), QString());
        QCOMPARE(empty.err.value(), QString());

        const Base64Result inMemory = bytesToBase64(QByteArray("hello?>"));
        QVERIFY(inMemory.ok);
        // Seven bytes give three full groups of four characters ending in "==" padding, and '?'
        // followed by '>' yields a '/', so the standard alphabet is checked, not the URL-safe one.
        QCOMPARE(inMemory.text.value(), QStringLiteral("aGVsbG8/Pg=="));
        QCOMPARE(inMemory.err.value(), QString());
        QCOMPARE(bytesToBase64(QByteArray()).text.value(), QString());

        // Both a folder and a path that does not exist fail the same way: no text at all and an
        // error that is not empty.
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
        // Half of a larger PNG keeps a readable header while its pixel data ends early, so only a
        // full decode can notice the damage.
        dir.writeFile("cut.png", whole.left(whole.size() / 2));

        const Base64Result missing = imgToBase64(dir.filePath("none.png"), "png");
        QVERIFY(!missing.ok);
        QVERIFY(!missing.text);
        // A missing file fails with an err that is present but empty; value_or("none") tells this
        // apart from err being none, unlike the codec failures further down.
        QCOMPARE(missing.err.value_or(QStringLiteral("none")), QString());

        // The format name is accepted in upper case, and the result decodes to bytes that start
        // with the JPEG marker FF D8 FF.
        const Base64Result jpeg = imgToBase64(dir.filePath("rgb.png"), "JPG");
        QVERIFY(jpeg.ok);
        QVERIFY(!jpeg.err);
        QVERIFY(decoded(jpeg).startsWith("\xff\xd8\xff"));

        const Base64Result png = imgToBase64(dir.filePath("rgba.png"), "png");
        QVERIFY(png.ok);
        // Decoding the PNG result again shows that the alpha band (4 bands) and the width of 30
        // survived the round trip.
        const vips::VImage back = vips::VImage::new_from_buffer(decoded(png).toStdString(), "");
        QCOMPARE(back.bands(), 4);
        QCOMPARE(back.width(), 30);

        const vips::VImage picture
            = vips::VImage::new_from_file(dir.filePath("rgba.png").toUtf8().constData());
        // With a picture handle given, an empty path is enough; the ICO result starts with the
        // icon file header 00 00 01 00.
        const Base64Result icon = imgToBase64(QString(), "ico", &picture, 1);
        QVERIFY(icon.ok);
        QVERIFY(decoded(icon).startsWith(QByteArray("\0\0\1\0", 4)));
        QVERIFY(imgToBase64(QString(), "bmp", &picture, 1).ok);

        // Failures that carry the codec's text.
        const Base64Result noPicture = imgToBase64(QString(), "png", nullptr, 1);
        QVERIFY(!noPicture.ok);
        QVERIFY(!noPicture.err.value_or(QString()).isEmpty());
        // JPEG holds no alpha, so an RGBA source is refused with the codec's text rather than
        // being flattened.
        const Base64Result alphaJpeg = imgToBase64(dir.filePath("rgba.png"), "jpeg");
        QVERIFY(!alphaJpeg.ok);
        QVERIFY(!alphaJpeg.err.value_or(QString()).isEmpty());
        // Both an unknown format and a format name carrying an option suffix are refused.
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
        // A 2x1 four-band picture set to 1,2,3,4 in every pixel; the raw pixels come out
        // interleaved and without any header: 1 2 3 4 1 2 3 4.
        const vips::VImage two = vips::VImage::black(2, 1, vips::VImage::option()->set("bands", 4))
                                     .new_from_image({ 1, 2, 3, 4 });
        QCOMPARE(imagePixelsToBase64(two),
            QString::fromLatin1(QByteArray("\1\2\3\4\1\2\3\4").toBase64()));
    }

    void sizeFromHeader()
    {
        TempWorkDir dir;
        // A name with brackets must still be read as a plain file name, giving 40x25.
        dir.writeFile("p[1].png", testpictures::pngBytes(testpictures::filled(40, 25, Qt::red)));
        dir.writeFile("junk.avif", "no picture");
        QCOMPARE(pictureSize(dir.filePath("p[1].png")), std::optional<QSize>(QSize(40, 25)));
        QVERIFY(!pictureSize(dir.filePath("junk.avif")));
        QVERIFY(!pictureSize(dir.filePath("missing.png")));

        // Formats whose size only their own decoders read: the header alone, from the open file.
        const vips::VImage picture
            = vips::VImage::black(33, 21, vips::VImage::option()->set("bands", 3));
        // TIFF, ICO, BMP and TGA files of 33x21 are each written by a different encoder, and every
        // one must report the same size from its header.
        picture.write_to_file(dir.filePath("p.tif").toUtf8().constData());
        const QImage image(33, 21, QImage::Format_ARGB32);
        dir.writeFile("p.ico", testpictures::qtBytes(image, "ico"));
        dir.writeFile("p.bmp", testpictures::qtBytes(image, "bmp"));
        dir.writeFile("p.tga", testpictures::tgaBytes(image, testpictures::TgaKind::Rgb));
        for (const char *name : { "p.tif", "p.ico", "p.bmp", "p.tga" })
            QCOMPARE(pictureSize(dir.filePath(QString::fromLatin1(name))),
                std::optional<QSize>(QSize(33, 21)));
        QCOMPARE(pictureSize(QStringLiteral(SAMPLES_DIR "/framed.avif")),
            std::optional<QSize>(QSize(20, 12)));
    }
    // A named pipe would block the reader for ever and a link to /dev/zero never ends: neither
    // is read, each fails at once as a file that cannot be read.
    void specialFilesAreRefused()
    {
        TempWorkDir dir;
        // mkfifo returns 0 on success; the pipe has no writer, so any blocking read of it would
        // never return.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
        QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.png")));
        dir.writeFile("real.png", testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        QVERIFY(QFile::link(dir.filePath("real.png"), dir.filePath("link.png")));

        for (const char *name : { "pipe.png", "zero.png" }) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            const Base64Result file = imgFileToBase64(path);
            QVERIFY2(!file.ok, name);
            QVERIFY(!file.text);
            QVERIFY(!file.err.value_or(QString()).isEmpty());
            const Base64Result picture = imgToBase64(path, "png");
            QVERIFY2(!picture.ok, name);
            // For these files imgToBase64 fails with an empty err, like a missing file, while
            // imgFileToBase64 above carries text.
            QCOMPARE(picture.err.value_or(QStringLiteral("none")), QString());
            QVERIFY(!pictureSize(path));
        }
        // A link to a regular file is read like the file.
        QVERIFY(imgFileToBase64(dir.filePath("link.png")).ok);
        QVERIFY(imgToBase64(dir.filePath("link.png"), "png").ok);
    }

    // An empty picture handle is no picture, like none at all.
    void emptyHandle()
    {
        // A default-constructed handle holds no picture; both encoders must treat it like a null
        // pointer, with the same message.
        const vips::VImage empty;
        const Base64Result r = imgToBase64(QString(), "png", &empty, 1);
        QVERIFY(!r.ok);
        QVERIFY(!r.text);
        QCOMPARE(r.err.value_or(QString()), QStringLiteral("No picture given"));
        QVERIFY_THROWS_EXCEPTION(std::exception, imagePixelsToBase64(empty));
        // The exception is raised a second time here so that its message can be compared.
        try {
            imagePixelsToBase64(empty);
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No picture given"));
        }
    }

    // However the picture library's threads meet the damage, a cut-off file never encodes.
    void cutOffFileAlwaysFails()
    {
        TempWorkDir dir;
        // Random noise around 128 with sigma 80, cast to bytes, leaves the codecs little to
        // compress, so each cut lands deep inside real pixel data.
        vips::VImage noise
            = vips::VImage::gaussnoise(64, 64, vips::VImage::option()->set("sigma", 80.0))
                  .linear(1, 128)
                  .cast(VIPS_FORMAT_UCHAR);
        // Three bands built from the noise and two rotations of it make a full sRGB picture.
        noise = noise.bandjoin({ noise.rot90(), noise.rot180() })
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        for (const char *suffix : { ".png", ".jpg" }) {
            void *buffer = nullptr;
            size_t length = 0;
            noise.write_to_buffer(suffix, &buffer, &length);
            const QByteArray whole(static_cast<const char *>(buffer), qsizetype(length));
            g_free(buffer);
            // Cuts at 50, 65, 80 and 95 percent, 30 runs each, for both suffixes: 240 encodings,
            // every one of which must fail.
            for (int percent = 50; percent <= 95; percent += 15) {
                dir.writeFile("cut.png", whole.left(whole.size() * percent / 100));
                for (int run = 0; run < 30; ++run) {
                    const Base64Result r = imgToBase64(dir.filePath("cut.png"), "png");
                    QVERIFY2(!r.ok,
                        qPrintable(QStringLiteral("%1 cut at %2%, run %3")
                                       .arg(suffix)
                                       .arg(percent)
                                       .arg(run)));
                    QVERIFY(!r.err.value_or(QString()).isEmpty());
                }
            }
        }
    }
};

// Builds a main without a GUI application that runs every private slot in order.
QTEST_GUILESS_MAIN(TestBase64)
#include "tst_base64.moc"
