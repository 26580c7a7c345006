// The removal client end to end: a local stand-in for the service and its picture host.
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include "support/scriptedservice.h"
#include "support/tempworkdir.h"
#include "support/testhttpserver.h"
#include "support/testpictures.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <vips/vips8>

#include <cmath>
#include <functional>
#include <memory>

using vips::VImage;

namespace {

QList<int> pixelAt(const VImage &image, int x, int y)
{
    QList<int> out;
    for (double v : image.getpoint(x, y))
        out.append(int(std::lround(v)));
    return out;
}

// The source pixel composited over the fill ("over"), as 8-bit RGBA.
QList<int> over(QColor src, const std::optional<RgbaColor> &fill)
{
    const QList<int> s { src.red(), src.green(), src.blue(), src.alpha() };
    if (!fill)
        return s;
    const QList<int> f { fill->red, fill->green, fill->blue, fill->alpha };
    const double as = s[3] / 255.0, af = f[3] / 255.0;
    const double ao = as + af * (1 - as);
    QList<int> out;
    for (int i = 0; i < 3; ++i)
        out.append(ao == 0 ? 0 : int(std::lround((s[i] * as + f[i] * af * (1 - as)) / ao)));
    out.append(int(std::lround(ao * 255)));
    return out;
}

// 64x64 noise in the format of the extension (".png", ".jpg"), cut off after the given
// percentage of its bytes.
QByteArray cutNoise(const char *suffix, int percent)
{
    VImage noise = VImage::gaussnoise(64, 64, VImage::option()->set("sigma", 80.0))
                       .linear(1, 128)
                       .cast(VIPS_FORMAT_UCHAR);
    noise = noise.bandjoin({ noise.rot90(), noise.rot180() })
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void *buffer = nullptr;
    size_t length = 0;
    noise.write_to_buffer(suffix, &buffer, &length);
    const QByteArray whole(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return whole.left(whole.size() * percent / 100);
}

QByteArray bilevelPng(int width, int height)
{
    void *buffer = nullptr;
    size_t length = 0;
    VImage::black(width, height)
        .write_to_buffer(".png", &buffer, &length, VImage::option()->set("bitdepth", 1));
    const QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// The failure text of one local picture work, or none when it succeeded.
std::optional<QString> processFailure(const QByteArray &bytes, const RemoveBgParams &p)
{
    try {
        processResultPicture(bytes, p);
        return std::nullopt;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

bool near(const QList<int> &a, const QList<int> &b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

QString describe(const QList<int> &p)
{
    QStringList parts;
    for (int v : p)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(','));
}

} // namespace

Q_DECLARE_METATYPE(std::optional<RgbaColor>)

class TestZovavAr : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;
    std::string m_source; // a web-address source

    void answer(int status, const QByteArray &body) { m_service->setRemoveAnswer(status, body); }
    void answerWithResult(const QByteArray &picture)
    {
        m_service->setResultPicture(picture);
        answer(200, "{\"status\":\"100\",\"img\":\"%IMG%\"}");
    }
    int removeCalls() const { return int(m_service->calls().size()); }

    RemoveBgParams params(const TempWorkDir &dir, const QString &tarName) const
    {
        RemoveBgParams p;
        p.machine_code = QStringLiteral("MC");
        p.token = QStringLiteral("TK");
        p.srcpic = dir.filePath("src.png");
        p.srcformat = QStringLiteral("png");
        p.tarpic = dir.filePath(tarName);
        p.tarformat = QFileInfo(tarName).suffix().toUpper();
        return p;
    }

    ZovavAr client() const { return ZovavAr(m_service->removeBgUrl()); }

private Q_SLOTS:
    void initTestCase()
    {
        syscomm::initLibraries();
        m_source = testpictures::pngBytes(testpictures::filled(8, 8, Qt::red)).toStdString();
        m_service = std::make_unique<ScriptedService>([this](httplib::Server &s) {
            s.Get("/source.png", [this](const httplib::Request &, httplib::Response &res) {
                res.set_content(m_source, "image/png");
            });
            s.Get("/junk", [](const httplib::Request &, httplib::Response &res) {
                res.set_content("no picture here", "image/png");
            });
            // A picture cut off half-way, as a host whose copy was damaged would hand it out.
            s.Get(R"(/truncated\.(png|jpg))",
                [](const httplib::Request &req, httplib::Response &res) {
                    const QImage picture
                        = testpictures::asRgb(testpictures::threeColumnsRgba(200, 120));
                    QByteArray bytes;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    picture.save(&buffer, req.matches[1] == "png" ? "PNG" : "JPG");
                    res.set_content(bytes.left(bytes.size() / 2).toStdString(), "image/png");
                });
            s.Get("/gone", [](const httplib::Request &, httplib::Response &res) {
                res.status = 404;
                res.set_content("<html>not here</html>", "text/html");
            });
        });
    }

    void cleanupTestCase() { m_service.reset(); }

    void resultCodes_data()
    {
        QTest::addColumn<QString>("source"); // "file", "missing file" or a path on the host
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err"); // "*" for any text from the libraries
        QTest::addColumn<int>("calls");

        const QByteArray ok = "{\"status\":\"100\",\"img\":\"%IMG%\"}";
        QTest::newRow("success") << "file" << 200 << ok << 0 << "" << 1;
        QTest::newRow("missing source") << "missing file" << 200 << ok << 301 << "*" << 0;
        QTest::newRow("http 500") << "file" << 500 << ok << 302 << "status code:500" << 1;
        QTest::newRow("http 204") << "file" << 204 << ok << 302 << "status code:204" << 1;
        QTest::newRow("no status") << "file" << 200 << QByteArray("{\"img\":\"%IMG%\"}") << 304
                                   << "Server response data invalid" << 1;
        QTest::newRow("not an object")
            << "file" << 200 << QByteArray("[1,2]") << 304 << "Server response data invalid" << 1;
        QTest::newRow("status text 403")
            << "file" << 200 << QByteArray("{\"status\":\"403\"}") << 403 << "" << 1;
        QTest::newRow("status number 100")
            << "file" << 200 << QByteArray("{\"status\":100}") << 100 << "" << 1;
        QTest::newRow("status padded text")
            << "file" << 200 << QByteArray("{\"status\":\" -402 \"}") << -402 << "" << 1;
        QTest::newRow("status fraction")
            << "file" << 200 << QByteArray("{\"status\":405.9}") << 405 << "" << 1;
        QTest::newRow("status no number")
            << "file" << 200 << QByteArray("{\"status\":\"4x\"}") << 300 << "*" << 1;
        QTest::newRow("status null")
            << "file" << 200 << QByteArray("{\"status\":null}") << 300 << "*" << 1;
        QTest::newRow("not json") << "file" << 200 << QByteArray("<html>") << 300 << "*" << 1;
        QTest::newRow("no img") << "file" << 200 << QByteArray("{\"status\":\"100\"}") << 300 << "*"
                                << 1;
        QTest::newRow("img file scheme")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"file:///etc/hostname\"}")
            << 303 << "*" << 1;
        QTest::newRow("img is no picture")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%junk\"}") << 300
            << "*" << 1;
        QTest::newRow("img truncated png")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%truncated.png\"}")
            << 300 << "*" << 1;
        QTest::newRow("img truncated jpeg")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%truncated.jpg\"}")
            << 300 << "*" << 1;
        QTest::newRow("img 404") << "file" << 200
                                 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%gone\"}") << 303
                                 << "Status code 404,Failed to download image:%HOST%gone" << 1;
        QTest::newRow("web source") << "source.png" << 200 << ok << 0 << "" << 1;
        QTest::newRow("web source 404")
            << "gone" << 200 << ok << 300 << "Status code 404,Failed to download image:%HOST%gone"
            << 0;
    }

    void resultCodes()
    {
        QFETCH(QString, source);
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, err);
        QFETCH(int, calls);

        TempWorkDir dir;
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)));
        m_service->setResultPicture(testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)));
        answer.replace("%HOST%", m_service->baseUrl().toUtf8());
        this->answer(httpStatus, answer);
        err.replace(QLatin1String("%HOST%"), m_service->baseUrl());

        RemoveBgParams p = params(dir, "out.png");
        if (source == QLatin1String("missing file")) {
            p.srcpic = dir.filePath("nothing.png");
        } else if (source != QLatin1String("file")) {
            p.isremote = true;
            p.srcpic = m_service->url(source);
        }
        const int before = removeCalls();
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, code);
        QCOMPARE(r.ok, code == 0);
        if (err == QLatin1String("*"))
            QVERIFY2(!r.err.isEmpty(), "the failure's own text is passed on");
        else
            QCOMPARE(r.err, err);
        QCOMPARE(removeCalls() - before, calls);
        QCOMPARE(QFileInfo::exists(p.tarpic), code == 0);
    }

    void unreachable()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(unusedLocalPort());

        RemoveBgResult r = ZovavAr(refused + "api/reovepbg/").removeBg(params(dir, "out.png"));
        QCOMPARE(r.code, 302);
        QCOMPARE(r.err, QStringLiteral("Network error"));

        for (const QString &src : { refused + "a.png", QStringLiteral("file:///etc/hostname") }) {
            RemoveBgParams p = params(dir, "out.png");
            p.isremote = true;
            p.srcpic = src;
            r = client().removeBg(p);
            QCOMPARE(r.code, 300);
            QVERIFY(!r.err.isEmpty());
        }

        answer(200, "{\"status\":\"100\",\"img\":\"%IMG%\"}");
        r = client().removeBg([&] {
            RemoveBgParams p = params(dir, "out.png");
            p.token.reset();
            return p;
        }());
        QCOMPARE(r.code, 300);
    }

    void requestBody()
    {
        TempWorkDir dir;
        const QByteArray source = testpictures::pngBytes(testpictures::threeColumnsRgba(6, 2));
        dir.writeFile("src.png", source);
        answerWithResult(source);

        RemoveBgParams p = params(dir, "out.png");
        p.machine_code = QStringLiteral("ABC123");
        p.token = QStringLiteral("tok\"en");
        p.srcformat = QStringLiteral("png");
        p.tarformat = QStringLiteral("PNG");
        QVERIFY(client().removeBg(p).ok);
        QCOMPARE(m_service->calls().last().contentType, QStringLiteral("application/json"));
        QCOMPARE(m_service->calls().last().body,
            "{\"mcode\":\"ABC123\",\"ctoken\":\"tok\\\"en\",\"srcformat\":\"png\","
            "\"tarformat\":\"PNG\",\"srimg\":\""
                + source.toBase64() + "\"}");

        // A web-address source goes out as the body that was downloaded.
        p.isremote = true;
        p.srcpic = m_service->url("source.png");
        QVERIFY(client().removeBg(p).ok);
        QVERIFY(m_service->calls().last().body.endsWith(
            "\"srimg\":\"" + QByteArray::fromStdString(m_source).toBase64() + "\"}"));
    }

    void resize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("isresize");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected"); // empty: the call fails with code 300

        QTest::newRow("by width, truncated")
            << QSize(100, 100) << true << 0 << QSize(29, 999) << QSize(29, 28);
        QTest::newRow("by width") << QSize(1920, 1080) << true << 0 << QSize(800, 1)
                                  << QSize(800, 450);
        QTest::newRow("by height")
            << QSize(1000, 600) << true << 1 << QSize(1, 300) << QSize(500, 300);
        QTest::newRow("fixed") << QSize(1000, 600) << true << 2 << QSize(50, 70) << QSize(50, 70);
        QTest::newRow("upscale") << QSize(10, 5) << true << 0 << QSize(40, 0) << QSize(40, 20);
        QTest::newRow("no resize") << QSize(31, 17) << false << 2 << QSize(5, 5) << QSize(31, 17);
        QTest::newRow("zero side") << QSize(2000, 10) << true << 0 << QSize(100, 0) << QSize();
        QTest::newRow("zero asked") << QSize(20, 10) << true << 2 << QSize(0, 5) << QSize();
    }

    void resize()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, isresize);
        QFETCH(int, ratio);
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);

        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(
            testpictures::threeColumnsRgba(picture.width(), picture.height())));
        RemoveBgParams p = params(dir, "out.png");
        p.isresize = isresize;
        p.size_ratio = ratio;
        p.size_w = asked.width();
        p.size_h = asked.height();
        const RemoveBgResult r = client().removeBg(p);
        if (expected.isEmpty()) {
            QCOMPARE(r.code, 300);
            QVERIFY(!r.err.isEmpty());
            QVERIFY(!QFileInfo::exists(p.tarpic));
            return;
        }
        QCOMPARE(r.code, 0);
        const VImage out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), expected);
        QCOMPARE(out.bands(), 4);
    }

    void fill_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        const std::optional<RgbaColor> none;
        const std::optional<RgbaColor> white = RgbaColor { 255, 255, 255, 255 };
        const std::optional<RgbaColor> colour = RgbaColor { 10, 120, 200, 255 };
        const std::optional<RgbaColor> glass = RgbaColor { 0, 0, 0, 128 };
        for (const char *mode : { "rgba", "rgb", "grey", "palette" }) {
            QTest::addRow("%s, no fill", mode) << mode << none;
            QTest::addRow("%s, white", mode) << mode << white;
            QTest::addRow("%s, colour", mode) << mode << colour;
        }
        QTest::newRow("rgba, half-transparent fill") << "rgba" << glass;
    }

    // The fill lays the picture over the colour: opaque parts keep their colour, transparent
    // parts show the fill, edges blend, and an opaque fill gives an opaque picture.
    void fill()
    {
        QFETCH(QString, mode);
        QFETCH(std::optional<RgbaColor>, fill);

        const QImage rgba = testpictures::threeColumnsRgba(30, 4);
        const QImage opaque = testpictures::asRgb(testpictures::filled(30, 4, QColor(200, 30, 60)));
        const QImage source = mode == "rgba" ? rgba
            : mode == "rgb"                  ? opaque
            : mode == "grey"                 ? testpictures::asGrey(opaque)
                                             : testpictures::asPalette(rgba);
        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(source));
        RemoveBgParams p = params(dir, "out.png");
        p.bgcolor = fill;
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 0);

        const VImage out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(30, 4));
        const bool grey = mode == "grey" && !fill;
        const bool plain = (mode == "rgb" || mode == "grey") && !fill;
        QCOMPARE(out.bands(), grey ? 1 : plain ? 3 : 4);
        for (int x : { 5, 15, 25 }) {
            QList<int> expected = over(source.pixelColor(x, 1), fill);
            if (grey)
                expected = expected.mid(0, 1);
            else if (plain)
                expected = expected.mid(0, 3);
            const QList<int> got = pixelAt(out, x, 1);
            QVERIFY2(near(got, expected, 2),
                qPrintable(QStringLiteral("x=%1 got %2 expected %3")
                               .arg(x)
                               .arg(describe(got), describe(expected))));
            if (fill && fill->alpha == 255)
                QCOMPARE(got.at(3), 255);
        }
    }

    void saveByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("keepsAlpha");
        QTest::newRow("png") << "out.png" << 4 << 0 << true;
        QTest::newRow("webp") << "out.webp" << 4 << 40 << true;
        QTest::newRow("jpg") << "out.jpg" << 3 << 40 << false;
        QTest::newRow("jpeg") << "out.jpeg" << 3 << 40 << false;
        QTest::newRow("bmp") << "out.bmp" << 3 << 0 << false;
        QTest::newRow("ico") << "out.ico" << 3 << 0 << false;
        QTest::newRow("upper-case extension") << "OUT.PNG" << 4 << 0 << true;
    }

    // Each target format is written by its extension and reads back with the right pixels;
    // the formats without transparency show the colours stored under transparent pixels.
    void saveByExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, bands);
        QFETCH(int, tolerance);
        QFETCH(bool, keepsAlpha);

        const QImage source = testpictures::threeColumnsRgba(48, 16);
        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(source));
        const RemoveBgParams p = params(dir, name);
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());

        const VImage out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(48, 16));
        // The icon reader always adds an alpha band; it must be opaque.
        const int readBands = out.bands();
        QVERIFY(readBands == bands || (name.endsWith("ico") && readBands == 4));
        for (int x : { 8, 24, 40 }) {
            const QColor c = source.pixelColor(x, 8);
            QList<int> expected { c.red(), c.green(), c.blue(), keepsAlpha ? c.alpha() : 255 };
            expected = expected.mid(0, readBands);
            if (keepsAlpha && c.alpha() == 0)
                expected
                    = { pixelAt(out, x, 8).mid(0, 3) + QList<int> { 0 } }; // hidden colour free
            const QList<int> got = pixelAt(out, x, 8);
            QVERIFY2(near(got, expected, tolerance),
                qPrintable(QStringLiteral("x=%1 got %2 expected %3")
                               .arg(x)
                               .arg(describe(got), describe(expected))));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // source and output only
    }

    void largeIconFitsTheFormat()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(testpictures::filled(600, 300, Qt::blue)));
        const RemoveBgParams p = params(dir, "out.ico");
        QCOMPARE(client().removeBg(p).code, 0);
        const VImage out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 128));
        QVERIFY(near(pixelAt(out, 100, 60).mid(0, 3), { 0, 0, 255 }, 1));
    }

    void failedSaveLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tarformat");
        QTest::newRow("transparent picture as jpeg") << "out.jpg"
                                                     << "PNG";
        QTest::newRow("unknown extension") << "out.xyz"
                                           << "PNG";
        QTest::newRow("no extension") << "out"
                                      << "PNG";
        QTest::newRow("hidden name") << ".png"
                                     << "PNG";
        QTest::newRow("missing folder") << "missing/out.png"
                                        << "PNG";
    }

    // A failed save is code 300; an earlier file stays as it was and nothing else is left.
    void failedSaveLeavesNoTrace()
    {
        QFETCH(QString, name);
        QFETCH(QString, tarformat);

        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        const bool earlier = !name.contains('/');
        if (earlier)
            dir.writeFile(name, "earlier picture");
        answerWithResult(testpictures::pngBytes(testpictures::threeColumnsRgba(12, 4)));
        RemoveBgParams p = params(dir, name);
        p.tarformat = tarformat;
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 300);
        QVERIFY(!r.err.isEmpty());
        if (earlier)
            QCOMPARE(dir.readFile(name), QByteArray("earlier picture"));
        QStringList expected { QStringLiteral("src.png") };
        if (earlier)
            expected.append(name);
        expected.sort();
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDir::Name),
            expected);
    }

    void successReplacesAnEarlierFile()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        dir.writeFile("out.png", "earlier picture");
        answerWithResult(testpictures::pngBytes(testpictures::filled(7, 3, Qt::green)));
        QCOMPARE(client().removeBg(params(dir, "out.png")).code, 0);
        QVERIFY(dir.readFile("out.png").startsWith("\x89PNG"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }
    void tooLargeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("isresize");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QString>("name");
        // A flat picture compresses to almost nothing: its size shows only in the header.
        QTest::newRow("20000x20000 result")
            << bilevelPng(20000, 20000) << false << 0 << QSize() << "out.png";
        QTest::newRow("20000x20000 result as icon")
            << bilevelPng(20000, 20000) << false << 0 << QSize() << "out.ico";
        QTest::newRow("side over the limit")
            << bilevelPng(30001, 2) << false << 0 << QSize() << "out.png";
        QTest::newRow("1x20000 by width to 500")
            << bilevelPng(1, 20000) << true << 0 << QSize(500, 0) << "out.png";
        QTest::newRow("fixed size too large")
            << bilevelPng(10, 10) << true << 2 << QSize(20000, 20000) << "out.png";
    }

    // A result or resize beyond the pixel limit fails at once with code 300; nothing is written.
    void tooLargeIsRefused()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, isresize);
        QFETCH(int, ratio);
        QFETCH(QSize, asked);
        QFETCH(QString, name);

        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(picture);
        RemoveBgParams p = params(dir, name);
        p.isresize = isresize;
        p.size_ratio = ratio;
        p.size_w = asked.width();
        p.size_h = asked.height();
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 300);
        QVERIFY2(r.err.contains("larger than allowed"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(p.tarpic));
    }

    // The largest allowed sizes still go through; an icon is made from them at its own size.
    void largestAllowed()
    {
        TempWorkDir dir;
        RemoveBgParams p = params(dir, "out.ico");
        processResultPicture(bilevelPng(10000, 10000), p);
        VImage out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 256));

        p = params(dir, "tall.png");
        processResultPicture(bilevelPng(1, 30000), p);
        out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(1, 30000));

        // A resize to an icon shrinks once more to what the icon holds.
        p = params(dir, "sized.ico");
        p.isresize = true;
        p.size_ratio = 2;
        p.size_w = 1000;
        p.size_h = 500;
        processResultPicture(bilevelPng(300, 300), p);
        out = VImage::new_from_file(p.tarpic.toUtf8().constData());
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 128));
    }

    void cutOffAlwaysFails_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("png") << ".png";
        QTest::newRow("jpeg") << ".jpg";
    }

    // However the picture library's threads meet the damage, a cut-off picture never passes
    // as a success, and an earlier file stays as it was.
    void cutOffAlwaysFails()
    {
        QFETCH(QString, suffix);
        TempWorkDir dir;
        dir.writeFile("out.png", "earlier picture");
        const RemoveBgParams p = params(dir, "out.png");
        for (int percent = 50; percent <= 95; percent += 5) {
            const QByteArray cut = cutNoise(suffix.toLatin1().constData(), percent);
            for (int run = 0; run < 30; ++run) {
                const std::optional<QString> err = processFailure(cut, p);
                QVERIFY2(err,
                    qPrintable(QStringLiteral("cut at %1%, run %2 passed").arg(percent).arg(run)));
                QVERIFY(!err->trimmed().isEmpty());
            }
        }
        QCOMPARE(dir.readFile("out.png"), QByteArray("earlier picture"));

        // The same through the whole call.
        answerWithResult(cutNoise(suffix.toLatin1().constData(), 70));
        dir.writeFile("src.png", "source");
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 300);
        QCOMPARE(dir.readFile("out.png"), QByteArray("earlier picture"));
    }

    // Two jobs at once on two threads: one keeps meeting damaged pictures, the other whole
    // ones. Each outcome is right every time, and each failure text holds only its own reason.
    void twoJobsAtOnce()
    {
        TempWorkDir dir;
        const QByteArray cutPng = cutNoise(".png", 60);
        const QByteArray cutJpeg = cutNoise(".jpg", 60);
        const QByteArray junk("no picture at all");
        const QByteArray whole = cutNoise(".png", 100);
        const RemoveBgParams damagedTarget = params(dir, "damaged.png");
        const RemoveBgParams wholeTarget = params(dir, "whole.png");

        QStringList damagedTexts;
        QStringList junkTexts;
        int wholeFailures = 0;
        int damagedPasses = 0;
        const auto damagedJob = [&] {
            for (int run = 0; run < 60; ++run) {
                const std::optional<QString> err = processFailure(run % 3 == 2 ? junk
                        : run % 2                                              ? cutJpeg
                                                                               : cutPng,
                    damagedTarget);
                if (!err)
                    ++damagedPasses;
                else if (run % 3 == 2)
                    junkTexts.append(*err);
                else
                    damagedTexts.append(*err);
            }
        };
        const auto wholeJob = [&] {
            for (int run = 0; run < 60; ++run)
                if (processFailure(whole, wholeTarget))
                    ++wholeFailures;
        };
        std::unique_ptr<QThread> first(QThread::create(damagedJob));
        std::unique_ptr<QThread> second(QThread::create(wholeJob));
        first->start();
        second->start();
        QVERIFY(first->wait(120000));
        QVERIFY(second->wait(120000));

        QCOMPARE(damagedPasses, 0);
        QCOMPARE(wholeFailures, 0);
        QVERIFY(!QFileInfo::exists(damagedTarget.tarpic));
        QCOMPARE(VImage::new_from_file(wholeTarget.tarpic.toUtf8().constData()).width(), 64);
        // A picture that is no picture names that, and nothing about damage; a damaged one
        // never carries the other's reason.
        for (const QString &text : std::as_const(junkTexts)) {
            QVERIFY2(text.contains("known"), qPrintable(text));
            QVERIFY2(!text.contains("damaged") && !text.contains("data"), qPrintable(text));
        }
        for (const QString &text : std::as_const(damagedTexts)) {
            QVERIFY2(!text.trimmed().isEmpty(), "a damaged picture's failure has a text");
            QVERIFY2(!text.contains("known"), qPrintable(text));
        }
    }

    // Asked to stop, the picture work of a large picture ends within moments; nothing is
    // reported as done and nothing is written.
    void stopsWhenAsked()
    {
        TempWorkDir dir;
        dir.writeFile("out.png", "earlier picture");
        // Noise does not compress: encoding it keeps the work busy for a long while.
        const VImage noise = VImage::gaussnoise(3000, 3000).cast(VIPS_FORMAT_UCHAR);
        void *buffer = nullptr;
        size_t length = 0;
        noise.write_to_buffer(".png", &buffer, &length, VImage::option()->set("compression", 0));
        const QByteArray picture(static_cast<const char *>(buffer), qsizetype(length));
        g_free(buffer);
        RemoveBgParams p = params(dir, "out.png");
        p.isresize = true;
        p.size_ratio = 2;
        p.size_w = 9999;
        p.size_h = 9999;
        p.bgcolor = RgbaColor { 1, 2, 3, 255 };

        std::optional<QString> err;
        std::unique_ptr<QThread> job(QThread::create([&] { err = processFailure(picture, p); }));
        job->start();
        QThread::msleep(300);
        QVERIFY2(job->isRunning(), "the work is still going on when asked to stop");
        QElapsedTimer clock;
        clock.start();
        job->requestInterruption();
        QVERIFY(job->wait(60000));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(err);
        QVERIFY2(err->contains("stopped"), qPrintable(*err));
        QCOMPARE(dir.readFile("out.png"), QByteArray("earlier picture"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestZovavAr)
#include "tst_zovavar.moc"
