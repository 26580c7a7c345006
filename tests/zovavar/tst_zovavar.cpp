// The removal client end to end: a local stand-in for the service and its picture host.
#include "ulibrary/pictureformat.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include "support/manykeysanswer.h"
#include "support/scriptedservice.h"
#include "support/tempworkdir.h"
#include "support/testhttpserver.h"
#include "support/testpictures.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using vips::VImage;

namespace {

// Reads every band of one pixel through getpoint and rounds each to the nearest integer. The list
// is as long as the picture has bands: four for RGBA and one for grey. Callers compare that length
// too, through near.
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
    // s is the source as 8-bit RGBA. Each result below is rounded to whole levels, as an 8-bit
    // file stores them.
    const QList<int> s { src.red(), src.green(), src.blue(), src.alpha() };
    // With no fill the source comes back unchanged, alpha included. This is what a format that
    // keeps transparency should store.
    if (!fill)
        return s;
    const QList<int> f { fill->red, fill->green, fill->blue, fill->alpha };
    // Both alphas are scaled to 0..1. For example, alpha 128 gives about 0.502.
    const double as = s[3] / 255.0, af = f[3] / 255.0;
    // The "over" alpha. Red (255,0,0,128) over opaque white gives ao = 0.502 + 1 × 0.498 = 1. So
    // the result is opaque, with red 255 and green about 127.
    const double ao = as + af * (1 - as);
    QList<int> out;
    for (int i = 0; i < 3; ++i)
        out.append(ao == 0 ? 0 : int(std::lround((s[i] * as + f[i] * af * (1 - as)) / ao)));
    // The blended alpha goes back to 0..255. An opaque fill always gives 255 here.
    out.append(int(std::lround(ao * 255)));
    return out;
}

// The picture encoded in the format of the suffix (".png", ".jpg"), with the saver's options.
// A saved picture, read back through the tool's own decoders: libvips reads neither BMP nor ICO
// here.
VImage savedPicture(const QString &path)
{
    // The test fails with a libvips error if the file cannot be read, just as it does when the
    // bytes cannot be decoded.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw vips::VError(("cannot read " + path).toStdString());
    const QByteArray bytes = file.readAll();
    // copy_memory renders the decoded picture into memory of its own. The returned image therefore
    // still holds its pixels after bytes is released on return.
    return syscomm::openPictureBuffer(bytes.constData(), size_t(bytes.size())).copy_memory();
}

// The libvips saver is picked by the suffix. options carries saver settings such as bitdepth or
// compression; with none, the saver's defaults apply.
QByteArray encoded(const VImage &picture, const char *suffix, vips::VOption *options = nullptr)
{
    void *buffer = nullptr;
    size_t length = 0;
    // The C++ binding throws a VError if the saver fails. So a test that cannot build its input
    // stops here with the library's text.
    picture.write_to_buffer(suffix, &buffer, &length, options);
    const QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    // The buffer comes from libvips's allocator and is freed with g_free once its bytes have been
    // copied.
    g_free(buffer);
    return bytes;
}

// 64x64 noise in the format of the extension (".png", ".jpg"), cut off after the given
// percentage of its bytes.
QByteArray cutNoise(const char *suffix, int percent, int side = 64)
{
    // Gaussian noise shifted up by 128 and cast to 8 bits. Neither flat nor compressible, so a cut
    // falls inside the encoded pixel data rather than in trailing metadata.
    VImage noise = VImage::gaussnoise(side, side, VImage::option()->set("sigma", 80.0))
                       .linear(1, 128)
                       .cast(VIPS_FORMAT_UCHAR);
    // Three bands from the same noise in three orientations. rot90 keeps the size only because the
    // picture is side × side; a non-square picture could not be joined this way.
    noise = noise.bandjoin({ noise.rot90(), noise.rot180() })
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QByteArray whole = encoded(noise, suffix);
    // Integer arithmetic truncates the kept length. With a 10000-byte encoding, 70 percent keeps
    // 7000 bytes, and 100 keeps the whole picture.
    return whole.left(whole.size() * percent / 100);
}

QByteArray bilevelPng(int width, int height)
{
    // black has one band, and bitdepth 1 makes a 1-bit grey PNG. A 20000x20000 picture therefore
    // stays tiny in bytes while its header declares the full pixel count.
    return encoded(VImage::black(width, height), ".png", VImage::option()->set("bitdepth", 1));
}

// The failure text of one local picture work, or none when it succeeded.
std::optional<QString> processFailure(const QByteArray &bytes, const RemoveBgParams &p)
{
    // Runs the local picture work directly on bytes, with no service or download, and saves to
    // p.tarpic.
    try {
        processResultPicture(bytes, p);
        return std::nullopt;
    } catch (const std::exception &e) {
        // Any std::exception becomes its what() text, read as UTF-8. Exceptions of other types are
        // not caught and end the test.
        return QString::fromUtf8(e.what());
    }
}

// Lists of different lengths never match, so a wrong band count fails even when the shared values
// agree.
bool near(const QList<int> &a, const QList<int> &b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    // Each value may differ by at most tolerance, inclusive. {255,0,0} and {254,2,0} are near at
    // tolerance 2 but not at 1.
    for (int i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// depth arrays nested in each other, as a hostile service might send them.
QByteArray nestedArrays(int depth)
{
    // depth 3 gives "[[[]]]", 2 × depth bytes in all. The nesting is built without recursion, so
    // even 100000 costs no stack in the test itself.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// depth objects nested in each other: {"a":{"a":...{}...}}.
QByteArray nestedObjects(int depth)
{
    // For depth 3 the loop runs twice, giving {"a":{"a":{}}}. depth 1 gives just "{}".
    QByteArray out;
    for (int i = 1; i < depth; ++i)
        out.append("{\"a\":");
    return out + "{}" + QByteArray(depth - 1, '}');
}

// Joins the values with commas, for example "255,0,0,128", for failure messages.
QString describe(const QList<int> &p)
{
    QStringList parts;
    for (int v : p)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(','));
}

// The pixels of an 8-bit picture, band-interleaved, as doubles.
std::vector<double> pixelsOf(const VImage &image)
{
    // Casting to double lets pixels from 8-bit and 16-bit pictures be compared without rounding.
    const VImage flat = image.cast(VIPS_FORMAT_DOUBLE);
    size_t size = 0;
    // write_to_memory returns the pixels band-interleaved, row by row, and gives the byte count in
    // size. A 30x4 RGBA picture gives 480 doubles.
    auto *data = static_cast<double *>(flat.write_to_memory(&size));
    std::vector<double> out(data, data + size / sizeof(double));
    // The buffer was allocated by libvips and must be freed with g_free after its copy into the
    // vector.
    g_free(data);
    return out;
}

// A picture with smooth colour, fine grain and a soft-edged alpha, as a removal service sends.
VImage softAlphaPicture(int width, int height)
{
    // A fixed seed makes the noise the same on every run, so a failure can be repeated exactly.
    const VImage noise = VImage::gaussnoise(
        width, height, VImage::option()->set("sigma", 40)->set("mean", 128)->set("seed", 3));
    // Three colour bands from one noise field in three orientations. rot180 and fliphor keep the
    // size for any width and height.
    const VImage rgb = VImage::bandjoin({ noise, noise.rot180(), noise.fliphor() })
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // xyz gives two bands holding each pixel's own x and y.
    const VImage xy = VImage::xyz(width, height);
    // Distances from the centre, scaled so that 0.35 of a side counts as 1. The shape is therefore
    // an ellipse that follows the picture's aspect.
    const VImage dx = (xy[0] - width / 2.0) / (width * 0.35);
    const VImage dy = (xy[1] - height / 2.0) / (height * 0.35);
    // distance is 0 at the centre and about 1.43 in the middle of an edge of the picture.
    const VImage distance = (dx.pow(2) + dy.pow(2)).pow(0.5);
    // (1.2 - d) × 400 reaches 255 at d ≈ 0.56 and 0 at d = 1.2. The cast clips the result into
    // 0..255, giving an opaque centre, a ramp and transparent corners; the blur softens the ramp
    // further.
    const VImage alpha = ((1.2 - distance) * 400).cast(VIPS_FORMAT_UCHAR).gaussblur(2);
    return rgb.bandjoin(alpha);
}

// Plain Lanczos-3 along one axis of a picture's values: output sample i reads the input around
// (i + 0.5) * in / out - 0.5, six taps, the edge sample repeated past the edges, weights
// normalised to sum to one.
std::vector<double> lanczosAxis(
    const std::vector<double> &in, int width, int height, int bands, bool alongX, int outSide)
{
    // Only the side along the chosen axis changes; the other side keeps its length.
    const int inSide = alongX ? width : height;
    const int outW = alongX ? outSide : width, outH = alongX ? height : outSide;
    std::vector<double> out(size_t(outW) * size_t(outH) * size_t(bands));
    // The Lanczos-3 window, sinc(x) × sinc(x/3). It is 1 at 0 and 0 from distance 3 on; the zero
    // case is handled apart to avoid dividing by zero.
    auto kernel = [](double x) {
        if (x == 0)
            return 1.0;
        if (std::abs(x) >= 3)
            return 0.0;
        return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
    };
    // Rows and columns of the output; for each one, every band is filtered on its own.
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            // Maps the output sample's centre back into the input. Growing 13 to 41, output 0
            // lands at 0.5 × 13 / 41 - 0.5 ≈ -0.34.
            const double centre = ((alongX ? x : y) + 0.5) * inSide / outSide - 0.5;
            // Six taps from floor(centre) - 2 cover exactly the input samples closer than 3 to the
            // centre. For centre -0.34 that is -3 through 2.
            const int first = int(std::floor(centre)) - 2;
            for (int b = 0; b < bands; ++b) {
                double sum = 0, weights = 0;
                for (int k = first; k < first + 6; ++k) {
                    // Taps past an edge read the edge sample again, so -3 reads input 0.
                    const int at = std::clamp(k, 0, inSide - 1);
                    const int sx = alongX ? at : x, sy = alongX ? y : at;
                    // The weight depends on the distance from the mapped centre. For -0.34 and tap
                    // -3 that distance is 2.66, still inside the window.
                    const double w = kernel(centre - k);
                    sum += w
                        * in[(size_t(sy) * size_t(width) + size_t(sx)) * size_t(bands) + size_t(b)];
                    weights += w;
                }
                // Dividing by the summed weights normalises the filter, since the six weights do
                // not add up to exactly one. The result may overshoot 0..255.
                out[(size_t(y) * size_t(outW) + size_t(x)) * size_t(bands) + size_t(b)]
                    = sum / weights;
            }
        }
    return out;
}

// Starts a new measure of the process's peak memory; false where the system does not allow it.
bool resetPeakMemory()
{
    // On Linux, writing "5" to clear_refs resets the process's peak resident size. The call
    // returns false where the file cannot be written, and the test then skips its memory check.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The process's peak resident memory since the last reset, in KiB.
long peakMemoryKib()
{
    // Returns 0 when the status file or its VmHWM line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line reads like "VmHWM:   51234 kB". Dropping the six-character label, trimming and taking
    // the first word leaves 51234.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

// Registers the optional colour with Qt's meta-type system, so it can be a QTest data column and
// read with QFETCH.
Q_DECLARE_METATYPE(std::optional<RgbaColor>)

class TestZovavAr : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;
    // Set once in initTestCase, before the service starts. The /source.png handler serves it by
    // reference through this.
    std::string m_source; // a web-address source

    // Sets the HTTP status and body the scripted service gives to the removal requests that
    // follow. It stays in place until the next test changes it.
    void answer(int status, const QByteArray &body) { m_service->setRemoveAnswer(status, body); }
    // Pairs a result picture with a ready answer whose img is the %IMG% mark. Only the picture's
    // handling can then decide the outcome.
    void answerWithResult(const QByteArray &picture)
    {
        m_service->setResultPicture(picture);
        answer(200, "{\"status\":\"100\",\"img\":\"%IMG%\"}");
    }
    // The service is shared by all tests, so counts are compared as a difference taken before and
    // after one call.
    int removeCalls() const { return int(m_service->calls().size()); }

    // A local job on dir's src.png, saved under tarName. The target format is the upper-cased
    // suffix, so "out.webp" gives "WEBP" and "out" gives an empty format.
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

    // The source as the service's PNG answer, worked to exactly the asked size (and filled, when
    // given) as a PNG in dir; the saved picture.
    static VImage workedToSize(const TempWorkDir &dir, const VImage &source, QSize asked,
        const std::optional<RgbaColor> &fill)
    {
        // size_ratio 2 resizes to exactly size_w × size_h, as the resize rows "fixed" show. The
        // ratio is fixed here so the asked size is always the result.
        RemoveBgParams p;
        p.tarpic = dir.filePath("out.png");
        p.tarformat = QStringLiteral("PNG");
        p.isresize = true;
        p.size_ratio = 2;
        p.size_w = asked.width();
        p.size_h = asked.height();
        p.bgcolor = fill;
        const QByteArray bytes = encoded(source, ".png");
        // Calls the picture work directly, so these checks need no service or download.
        processResultPicture(bytes, p);
        return savedPicture(p.tarpic);
    }

    // A new client for each call, aimed at the scripted service's removal address.
    ZovavAr client() const { return ZovavAr(m_service->removeBgUrl()); }

private Q_SLOTS:
    // Sets up the libraries before any picture is decoded, then starts one service with extra
    // routes for sources and result addresses.
    void initTestCase()
    {
        syscomm::initLibraries();
        // 8x8 red PNG bytes, kept as a std::string for httplib's set_content.
        m_source = testpictures::pngBytes(testpictures::filled(8, 8, Qt::red)).toStdString();
        m_service = std::make_unique<ScriptedService>([this](httplib::Server &s) {
            // Serves m_source as a remote source.
            s.Get("/source.png", [this](const httplib::Request &, httplib::Response &res) {
                res.set_content(m_source, "image/png");
            });
            // Picture content type with text inside, so only decoding can tell that it is no
            // picture.
            s.Get("/junk", [](const httplib::Request &, httplib::Response &res) {
                res.set_content("no picture here", "image/png");
            });
            // A picture cut off half-way, as a host whose copy was damaged would hand it out.
            s.Get(R"(/truncated\.(png|jpg))",
                [](const httplib::Request &req, httplib::Response &res) {
                    // The same 200x120 picture each time, encoded on every request.
                    const QImage picture
                        = testpictures::asRgb(testpictures::threeColumnsRgba(200, 120));
                    QByteArray bytes;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    // matches[1] is the regex group, so "/truncated.jpg" is served as JPEG and
                    // "/truncated.png" as PNG.
                    picture.save(&buffer, req.matches[1] == "png" ? "PNG" : "JPG");
                    // Half the encoded bytes, still labelled as a picture.
                    res.set_content(bytes.left(bytes.size() / 2).toStdString(), "image/png");
                });
            // Announces a picture larger than any the tool takes, and would send it.
            s.Get("/too-long", [](const httplib::Request &, httplib::Response &res) {
                // The declared length is one byte over DOWNLOAD_LIMIT. A client that checks the
                // length can refuse before reading, and one that reads anyway gets 64 KiB blocks
                // of 'x'.
                res.set_content_provider(size_t(syscomm::DOWNLOAD_LIMIT) + 1, "image/png",
                    [](size_t, size_t length, httplib::DataSink &sink) {
                        static const std::string block(64 * 1024, 'x');
                        // Writes at most the length asked for, so the last block is cut to fit the
                        // declared total.
                        return sink.write(block.data(), std::min(length, block.size()));
                    });
            });
            s.Get("/gone", [](const httplib::Request &, httplib::Response &res) {
                // A 404 with an HTML body, so a client must go by the status and not by there
                // being a body.
                res.status = 404;
                res.set_content("<html>not here</html>", "text/html");
            });
        });
    }

    // Stops the service, whose handlers reach into this test object, before the object goes away.
    void cleanupTestCase() { m_service.reset(); }

    // Table of whole calls. code is the result's code (0 only on success), and calls is how many
    // removal requests reach the service.
    void resultCodes_data()
    {
        QTest::addColumn<QString>("source"); // "file", "missing file" or a path on the host
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err"); // "*" for any text from the libraries
        QTest::addColumn<int>("calls");

        // The ready answer: status as the text "100", with img pointing at the result picture.
        const QByteArray ok = "{\"status\":\"100\",\"img\":\"%IMG%\"}";
        QTest::newRow("success") << "file" << 200 << ok << 0 << "" << 1;
        // An unreadable source fails with 301 before any request is sent.
        QTest::newRow("missing source") << "missing file" << 200 << ok << 301 << "*" << 0;
        QTest::newRow("http 500") << "file" << 500 << ok << 302 << "status code:500" << 1;
        QTest::newRow("http 204") << "file" << 204 << ok << 302 << "status code:204" << 1;
        // Replies with status 500 or 204 fail as 302, with the status code in the text.
        QTest::newRow("no status") << "file" << 200 << QByteArray("{\"img\":\"%IMG%\"}") << 304
                                   << "Server response data invalid" << 1;
        QTest::newRow("not an object")
            << "file" << 200 << QByteArray("[1,2]") << 304 << "Server response data invalid" << 1;
        // A refusal status in text form is handed on as the code, with an empty error text.
        QTest::newRow("status text 403")
            << "file" << 200 << QByteArray("{\"status\":\"403\"}") << 403 << "" << 1;
        // A numeric 100 is not taken as ready. The call reports code 100 and fails, while the text
        // "100" with an img succeeds.
        QTest::newRow("status number 100")
            << "file" << 200 << QByteArray("{\"status\":100}") << 100 << "" << 1;
        // Surrounding spaces are ignored and the sign is kept, so " -402 " gives -402.
        QTest::newRow("status padded text")
            << "file" << 200 << QByteArray("{\"status\":\" -402 \"}") << -402 << "" << 1;
        // A fraction is cut off, so 405.9 gives 405.
        QTest::newRow("status fraction")
            << "file" << 200 << QByteArray("{\"status\":405.9}") << 405 << "" << 1;
        // A status text that is no number, a null status, text that is not JSON, and a ready
        // answer without img all fail as 300.
        QTest::newRow("status no number")
            << "file" << 200 << QByteArray("{\"status\":\"4x\"}") << 300 << "*" << 1;
        QTest::newRow("status null")
            << "file" << 200 << QByteArray("{\"status\":null}") << 300 << "*" << 1;
        QTest::newRow("not json") << "file" << 200 << QByteArray("<html>") << 300 << "*" << 1;
        QTest::newRow("no img") << "file" << 200 << QByteArray("{\"status\":\"100\"}") << 300 << "*"
                                << 1;
        // A file: address for the result is refused as a download failure (303) and never read.
        QTest::newRow("img file scheme")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"file:///etc/hostname\"}")
            << 303 << "*" << 1;
        // A result that downloads but does not decode fails as 300, not 303.
        QTest::newRow("img is no picture")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%junk\"}") << 300
            << "*" << 1;
        QTest::newRow("img truncated png")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%truncated.png\"}")
            << 300 << "*" << 1;
        QTest::newRow("img truncated jpeg")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%truncated.jpg\"}")
            << 300 << "*" << 1;
        // A failed result download gives 303, with the status and the address in the text.
        QTest::newRow("img 404") << "file" << 200
                                 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%gone\"}") << 303
                                 << "Status code 404,Failed to download image:%HOST%gone" << 1;
        // Hostile answers: nesting past the bound is not understood, whatever member holds it;
        // brackets inside texts are no nesting.
        const QString invalid = QStringLiteral("Server response data invalid");
        // Nesting past the bound gives 304, whether it sits in the status itself or in an earlier
        // member.
        QTest::newRow("status nested 100000 deep")
            << "file" << 200 << "{\"status\":" + nestedArrays(100000) + "}" << 304 << invalid << 1;
        QTest::newRow("member nested 100000 deep before the status")
            << "file" << 200 << "{\"x\":" + nestedObjects(100000) + ",\"status\":\"402\"}" << 304
            << invalid << 1;
        // MAX_ANSWER_DEPTH - 1 arrays inside the answer object reach depth MAX_ANSWER_DEPTH, which
        // is still read. One more array gives 304.
        QTest::newRow("nested to the bound")
            << "file" << 200
            << "{\"x\":" + nestedArrays(MAX_ANSWER_DEPTH - 1) + ",\"status\":\"402\"}" << 402 << ""
            << 1;
        QTest::newRow("nested one past the bound")
            << "file" << 200 << "{\"x\":" + nestedArrays(MAX_ANSWER_DEPTH) + ",\"status\":\"402\"}"
            << 304 << invalid << 1;
        // Reading stops at the first fault, whichever it is.
        QTest::newRow("never closed, 100000 deep")
            << "file" << 200 << QByteArray(100000, '[') << 304 << invalid << 1;
        QTest::newRow("nested past the bound, then a syntax fault")
            << "file" << 200 << "{\"x\":" + nestedArrays(MAX_ANSWER_DEPTH + 1) + ",,}" << 304
            << invalid << 1;
        // Here the syntax fault comes first, so the call fails as 300, not with the nesting code
        // 304.
        QTest::newRow("a syntax fault, then nesting past the bound")
            << "file" << 200
            << "{\"status\":\"402\",,\"x\":" + nestedArrays(MAX_ANSWER_DEPTH + 1) + "}" << 300
            << "*" << 1;
        // Within the bound but an array rather than a status, so it is understood JSON with an
        // unusable status: 300.
        QTest::newRow("status nested within the bound")
            << "file" << 200 << "{\"status\":" + nestedArrays(100) + "}" << 300 << "*" << 1;
        // x holds an escaped quote, 100000 '[' and an escaped backslash. Escapes must be followed
        // so the text ends where it does; the '{' inside y's text is no nesting either.
        QTest::newRow("brackets in texts")
            << "file" << 200
            << "{\"x\":\"\\\"" + QByteArray(100000, '[') + "\\\\\",\"status\":\"402\",\"y\":\"{\"}"
            << 402 << "" << 1;
        // Only the answer's own members count, a repeated one by its last value; the text
        // must be JSON to its end.
        QTest::newRow("repeated status, the last refuses")
            << "file" << 200
            << QByteArray("{\"status\":\"100\",\"img\":\"%IMG%\",\"status\":\"402\"}") << 402 << ""
            << 1;
        // Only the last status and the last img count, so the first, unusable img does not matter.
        QTest::newRow("repeated status, the last is ready")
            << "file" << 200
            << QByteArray("{\"status\":\"402\",\"img\":[1],\"status\":\"100\",\"img\":\"%IMG%\"}")
            << 0 << "" << 1;
        QTest::newRow("repeated img, the last is no text")
            << "file" << 200
            << QByteArray("{\"img\":\"%IMG%\",\"status\":\"100\",\"img\":{\"a\":\"%IMG%\"}}") << 300
            << "*" << 1;
        // status and img inside a nested member are not the answer's own, so the answer has no
        // status: 304.
        QTest::newRow("status only inside another member")
            << "file" << 200
            << QByteArray(
                   "{\"x\":{\"status\":\"100\",\"img\":\"%IMG%\"},\"y\":[{\"status\":\"1\"}]}")
            << 304 << "Server response data invalid" << 1;
        // A status nested inside x is skipped, and the outer one, read after it, gives 405.
        QTest::newRow("status after nested members")
            << "file" << 200
            << QByteArray("{\"x\":{\"status\":\"1\",\"y\":[[{}]]},\"status\":\"405\"}") << 405 << ""
            << 1;
        QTest::newRow("status an object")
            << "file" << 200 << QByteArray("{\"status\":{\"status\":\"100\"}}") << 300 << "*" << 1;
        // Anything after the closing brace makes the whole text invalid: 300.
        QTest::newRow("text after the answer")
            << "file" << 200 << QByteArray("{\"status\":\"402\"} {}") << 300 << "*" << 1;
        QTest::newRow("answer cut off")
            << "file" << 200 << QByteArray("{\"status\":\"402\",\"x\":[") << 300 << "*" << 1;
        // An answer longer than JSON_ANSWER_LIMIT is refused while it downloads, with the generic
        // network text, before any parsing.
        QTest::newRow("answer over the bound") << "file" << 200
                                               << "{\"status\":\"402\",\"x\":\""
                + QByteArray(int(syscomm::JSON_ANSWER_LIMIT), 'x') + "\"}"
                                               << 302 << "Network error" << 1;
        // A result over DOWNLOAD_LIMIT fails as a download (303), using the /too-long route.
        QTest::newRow("img over the bound")
            << "file" << 200 << QByteArray("{\"status\":\"100\",\"img\":\"%HOST%too-long\"}") << 303
            << "*" << 1;
        // A remote source downloaded from the service's /source.png.
        QTest::newRow("web source") << "source.png" << 200 << ok << 0 << "" << 1;
        // A remote source that cannot be fetched fails as 300 before any removal request, so calls
        // is 0.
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
        // Source and result are the same 9x3 picture; the saved file's content is not checked
        // here.
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)));
        m_service->setResultPicture(testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)));
        // %HOST% in the answer and in the expected text becomes the running service's base
        // address.
        answer.replace("%HOST%", m_service->baseUrl().toUtf8());
        this->answer(httpStatus, answer);
        err.replace(QLatin1String("%HOST%"), m_service->baseUrl());

        RemoveBgParams p = params(dir, "out.png");
        // "missing file" points at a file that was never written.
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
        // "*" accepts any non-empty text, since those come from the libraries.
        if (err == QLatin1String("*"))
            QVERIFY2(!r.err.isEmpty(), "the failure's own text is passed on");
        else
            QCOMPARE(r.err, err);
        QCOMPARE(removeCalls() - before, calls);
        // A target file exists exactly when the call succeeded.
        QCOMPARE(QFileInfo::exists(p.tarpic), code == 0);
    }

    void nulInAnswer_data()
    {
        // downloads counts GETs of the result picture; a refused answer must cause none.
        QTest::addColumn<QByteArray>("answer"); // %IMG% stands for the result's address
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("downloads");

        const QByteArray ready = "{\"status\":\"100\",\"img\":\"%IMG%\"}";
        // A raw NUL byte, outside any JSON escape.
        const QByteArray nul(1, '\0');
        QTest::newRow("ready, for comparison") << ready << 0 << 1;
        // The address up to the NUL is one the host serves.
        QTest::newRow("img holding \\u0000")
            << QByteArray("{\"status\":\"100\",\"img\":\"%IMG%\\u0000.txt\"}") << 300 << 0;
        // An address starting with NUL is refused outright and never downloaded.
        QTest::newRow("img starting with \\u0000")
            << QByteArray("{\"status\":\"100\",\"img\":\"\\u0000%IMG%\"}") << 300 << 0;
        // A NUL inside the status text makes it no number: 300.
        QTest::newRow("status holding \\u0000")
            << QByteArray("{\"status\":\"402\\u0000\"}") << 300 << 0;
        // Text after the answer makes it no JSON; a raw NUL before that text changes nothing.
        QTest::newRow("text after a refusal") << QByteArray("{\"status\":\"402\"} x") << 300 << 0;
        QTest::newRow("raw NUL, then text after a refusal")
            << QByteArray("{\"status\":\"402\"}") + nul + " x" << 300 << 0;
        // Even a ready answer fails here with no download. The text after the NUL is still read
        // and makes the whole answer invalid.
        QTest::newRow("raw NUL, then text after a ready answer")
            << ready + nul + "{\"status\":\"402\"}" << 300 << 0;
        // A single raw NUL after an otherwise ready answer is enough to refuse it.
        QTest::newRow("raw NUL at the end of a ready answer") << ready + nul << 300 << 0;
        QTest::newRow("raw NUL inside the answer")
            << QByteArray("{\"status\":\"402\"") + nul + "}" << 300 << 0;
    }

    // A NUL never shortens what the service said: not an address (whose cut-off part would be
    // downloaded instead), and not the answer (whose rest would go unread).
    void nulInAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(int, downloads);

        TempWorkDir dir;
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        const std::string picture
            = testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)).toStdString();
        TestHttpServer http;
        std::atomic<int> gets { 0 };
        // Replaces %IMG% on a copy of answer each time, pointing at this server's result.png.
        http.server().Post("/r", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(
                QByteArray(answer).replace("%IMG%", http.url("result.png").toUtf8()).toStdString(),
                "application/json");
        });
        http.server().Get(
            R"(/result\.png.*)", [&](const httplib::Request &, httplib::Response &res) {
                ++gets;
                res.set_content(picture, "image/png");
            });
        http.start();

        const RemoveBgParams p = params(dir, "out.png");
        // A client aimed at this server's /r, not at the scripted service.
        const RemoveBgResult r = ZovavAr(http.url("r")).removeBg(p);
        // The server is stopped before the checks run, so no handler runs on into the locals it
        // captures.
        http.stop();
        QCOMPARE(r.code, code);
        QCOMPARE(r.ok, code == 0);
        QCOMPARE(r.err.isEmpty(), code == 0);
        QCOMPARE(gets.load(), downloads);
        QCOMPARE(QFileInfo::exists(p.tarpic), code == 0);
    }

    // An answer of close to a million short keys, as large as the answer bound allows, is read
    // in one pass: a few seconds at most even in a slow instrumented build, where a reader that
    // pays for each key with a look at all before it takes many minutes.
    void answerOfManyKeys()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        const std::string picture
            = testpictures::pngBytes(testpictures::threeColumnsRgba(9, 3)).toStdString();
        TestHttpServer http;
        http.start();
        // The body is asked to be 256 bytes under JSON_ANSWER_LIMIT. That keeps it clear of the
        // size refusal (302) while holding the ready members.
        const std::string body = manyKeysAnswer(syscomm::JSON_ANSWER_LIMIT - 256,
            "\"status\":\"100\",\"img\":\"" + http.url("result.png").toUtf8() + '"')
                                     .toStdString();
        // Every member has a colon, so more than 900000 colons shows that the answer really holds
        // that many keys.
        QVERIFY(std::count(body.begin(), body.end(), ':') > 900000);
        // A type the server does not compress, so that the time is the reader's alone.
        http.server().Post("/r", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/json; charset=utf-8");
        });
        // The result picture the ready members point to; it must download for the call to end with
        // code 0.
        http.server().Get("/result.png", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(picture, "image/png");
        });

        const RemoveBgParams p = params(dir, "out.png");
        QElapsedTimer clock;
        clock.start();
        const RemoveBgResult r = ZovavAr(http.url("r")).removeBg(p);
        const qint64 ms = clock.elapsed();
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo::exists(p.tarpic));
        // The only thing checked about speed: the whole call stays under 60 seconds.
        QVERIFY2(ms < 60000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // A source over the bound (a sparse 2 GiB file: nothing on disk) is refused with code 301
    // before any of it is read: nothing is sent, the peak memory stays where it was, and it
    // takes moments, where reading, encoding and sending it took a minute and gigabytes.
    void sourceOverTheBound()
    {
        TempWorkDir dir;
        QFile huge(dir.filePath("huge.png"));
        // 2 << 30 is 2147483648 bytes; resize only sets the length, with no data written.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(2) << 30));
        huge.close();
        // The service would answer with success, so only the source's size can make this call
        // fail.
        answerWithResult(testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        RemoveBgParams p = params(dir, "out.png");
        p.srcpic = huge.fileName();

        const int calls = removeCalls();
        // When the peak cannot be reset, the memory check is skipped below, but the other checks
        // still run.
        const bool peakReset = resetPeakMemory();
        const long peakBefore = peakMemoryKib();
        QElapsedTimer clock;
        clock.start();
        const RemoveBgResult r = client().removeBg(p);
        const qint64 ms = clock.elapsed();
        // Growth in KiB; the limit below, 64 × 1024, is 64 MiB.
        const long peakGrowth = peakMemoryKib() - peakBefore;
        QCOMPARE(r.code, 301);
        QVERIFY2(r.err.contains("larger than"), qPrintable(r.err));
        // The number of requests is unchanged: the size is checked before anything is sent.
        QCOMPARE(removeCalls(), calls);
        QVERIFY(!QFileInfo::exists(p.tarpic));
        if (peakReset)
            QVERIFY2(peakGrowth < 64 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(peakGrowth)));
        QVERIFY2(ms < 30000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    void unreachable()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        // A local port from unusedLocalPort, where a connection is expected to be refused.
        const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(unusedLocalPort());

        RemoveBgResult r = ZovavAr(refused + "api/reovepbg/").removeBg(params(dir, "out.png"));
        // A removal request that cannot connect reports 302 with the fixed text "Network error".
        QCOMPARE(r.code, 302);
        QCOMPARE(r.err, QStringLiteral("Network error"));

        // A remote source at the unreachable address and a file: source both fail as 300.
        for (const QString &src : { refused + "a.png", QStringLiteral("file:///etc/hostname") }) {
            RemoveBgParams p = params(dir, "out.png");
            p.isremote = true;
            p.srcpic = src;
            r = client().removeBg(p);
            QCOMPARE(r.code, 300);
            QVERIFY(!r.err.isEmpty());
        }

        // A ready answer, so the missing token is the only fault left.
        answer(200, "{\"status\":\"100\",\"img\":\"%IMG%\"}");
        // Builds the job in place without its token. The call then fails as 300.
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
        // A token with a double quote, which must reach the body escaped as \".
        p.token = QStringLiteral("tok\"en");
        p.srcformat = QStringLiteral("png");
        p.tarformat = QStringLiteral("PNG");
        QVERIFY(client().removeBg(p).ok);
        QCOMPARE(m_service->calls().last().contentType, QStringLiteral("application/json"));
        // The exact request body: members in the order mcode, ctoken, srcformat, tarformat, srimg,
        // with srimg the base64 of the source file's bytes.
        QCOMPARE(m_service->calls().last().body,
            "{\"mcode\":\"ABC123\",\"ctoken\":\"tok\\\"en\",\"srcformat\":\"png\","
            "\"tarformat\":\"PNG\",\"srimg\":\""
                + source.toBase64() + "\"}");

        // A web-address source goes out as the body that was downloaded.
        p.isremote = true;
        // The same job with a remote source; only the end of the body is checked.
        p.srcpic = m_service->url("source.png");
        QVERIFY(client().removeBg(p).ok);
        QVERIFY(m_service->calls().last().body.endsWith(
            "\"srimg\":\"" + QByteArray::fromStdString(m_source).toBase64() + "\"}"));
    }

    // The body is written without a JSON value in between; it must be what the JSON library
    // writes for the same members, byte for byte, whatever the texts hold.
    void requestBodyAsTheJsonWriterWritesIt_data()
    {
        // Each text goes into every text member, and source becomes the base64 srimg.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("plain") << QStringLiteral("ABC123") << QByteArray("x");
        // Empty texts and an empty source must still give "" members.
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("quotes and backslashes")
            << QStringLiteral("a\"b\\c\\\"/") << QByteArray("xy");
        QTest::newRow("short escapes") << QStringLiteral("\b\f\n\r\t") << QByteArray("xyz");
        QString controls;
        // Every code point from U+0000 to U+001F, and then DEL.
        for (char16_t c = 0; c < 0x20; ++c)
            controls.append(QChar(c));
        controls.append(QChar(0x7f));
        QTest::newRow("every control character") << controls << QByteArray("wxyz");
        // Includes a character outside the Basic Multilingual Plane, held in QString as a
        // surrogate pair, and U+2028. The source is a single NUL byte.
        QTest::newRow("non-ascii")
            << QStringLiteral("ü中文\U0001F600\u2028") << QByteArray(1, '\0');
        // Unpaired surrogates, and source bytes that are not UTF-8 text, which only reach the body
        // through base64.
        QTest::newRow("lone surrogates")
            << (QString(QChar(0xd800)) + QLatin1Char('a') + QChar(0xdc00))
            << QByteArray("\xff\xfe");
        // 393217 bytes, which base64 turns into 524292 characters.
        QByteArray large(3 * 64 * 1024 * 2 + 1, Qt::Uninitialized);
        // A repeatable spread of byte values, built from the index alone.
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char(i * 7919 >> 3);
        QTest::newRow("source over several slices") << QStringLiteral("x") << large;
    }

    void requestBodyAsTheJsonWriterWritesIt()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, source);
        RemoveBgParams p;
        p.machine_code = text;
        p.token = QStringLiteral("t") + text;
        p.srcformat = text + QStringLiteral("png");
        p.tarformat = text;
        // ordered_json keeps the members in the order they are set. A compact dump() is then the
        // byte-for-byte reference for removeBgRequestBody.
        nlohmann::ordered_json request;
        request["mcode"] = p.machine_code.toStdString();
        // token is optional and was set just above, so dereferencing it here is defined.
        request["ctoken"] = p.token->toStdString();
        request["srcformat"] = p.srcformat.toStdString();
        request["tarformat"] = p.tarformat.toStdString();
        request["srimg"] = source.toBase64().toStdString();
        QCOMPARE(removeBgRequestBody(p, source), QByteArray::fromStdString(request.dump()));
    }

    void resize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("isresize");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QSize>("asked");
        // Rows: size_ratio 0 fits the width, 1 fits the height, and 2 sets both sides.
        QTest::addColumn<QSize>("expected"); // empty: the call fails with code 300

        // The other side is cut off, not rounded: fitting 100x100 to width 29 gives a height of
        // 28.
        QTest::newRow("by width, truncated")
            << QSize(100, 100) << true << 0 << QSize(29, 999) << QSize(29, 28);
        // The unused asked side is ignored: 1080 × 800 / 1920 = 450.
        QTest::newRow("by width") << QSize(1920, 1080) << true << 0 << QSize(800, 1)
                                  << QSize(800, 450);
        // 1000 × 300 / 600 = 500.
        QTest::newRow("by height")
            << QSize(1000, 600) << true << 1 << QSize(1, 300) << QSize(500, 300);
        QTest::newRow("fixed") << QSize(1000, 600) << true << 2 << QSize(50, 70) << QSize(50, 70);
        // Fitting may enlarge: 10x5 to width 40 gives 40x20.
        QTest::newRow("upscale") << QSize(10, 5) << true << 0 << QSize(40, 0) << QSize(40, 20);
        // Without isresize, ratio and asked size are ignored.
        QTest::newRow("no resize") << QSize(31, 17) << false << 2 << QSize(5, 5) << QSize(31, 17);
        // 10 × 100 / 2000 = 0.5 is cut to 0, and an empty side fails as 300.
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
        // The source is never decoded on this path, only sent, so any bytes will do.
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(
            testpictures::threeColumnsRgba(picture.width(), picture.height())));
        RemoveBgParams p = params(dir, "out.png");
        p.isresize = isresize;
        p.size_ratio = ratio;
        p.size_w = asked.width();
        p.size_h = asked.height();
        const RemoveBgResult r = client().removeBg(p);
        // An empty expected size marks a row that must fail, leaving no file.
        if (expected.isEmpty()) {
            QCOMPARE(r.code, 300);
            QVERIFY(!r.err.isEmpty());
            QVERIFY(!QFileInfo::exists(p.tarpic));
            return;
        }
        QCOMPARE(r.code, 0);
        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), expected);
        // The result is an RGBA picture, and resizing keeps its alpha band.
        QCOMPARE(out.bands(), 4);
    }

    void fill_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        const std::optional<RgbaColor> none;
        // An opaque white, an opaque colour and a half-transparent black fill, each tried on every
        // source layout.
        const std::optional<RgbaColor> white = RgbaColor { 255, 255, 255, 255 };
        const std::optional<RgbaColor> colour = RgbaColor { 10, 120, 200, 255 };
        const std::optional<RgbaColor> glass = RgbaColor { 0, 0, 0, 128 };
        // Each of the four source layouts is combined with no fill, white and a colour.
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

        // The source picture with alpha; the others are opaque grey, opaque colour and a palette
        // made from it.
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

        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(30, 4));
        // A picture without alpha covers the fill: it stays itself, in colour once filled.
        const bool grey = mode == "grey" && !fill;
        const bool plain = mode == "rgb" || mode == "grey";
        // Unfilled grey stays one band, filled grey becomes colour, opaque sources keep three
        // bands, and sources with alpha keep four.
        QCOMPARE(out.bands(), grey ? 1 : plain ? 3 : 4);
        for (int x : { 5, 15, 25 }) {
            // Sampled in the middle row at three places; the expectation is cut to the bands the
            // output has.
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
            // An opaque fill must leave no transparency in a four-band result.
            if (fill && fill->alpha == 255 && !plain)
                QCOMPARE(got.at(3), 255);
        }
    }

    void opaqueFillOverEveryAlpha_data()
    {
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        QTest::newRow("white") << std::optional<RgbaColor>({ 255, 255, 255, 255 });
        QTest::newRow("black") << std::optional<RgbaColor>({ 0, 0, 0, 255 });
        QTest::newRow("colour") << std::optional<RgbaColor>({ 10, 120, 200, 255 });
    }

    // Over an opaque fill every pixel shows colour x alpha + fill x (1 - alpha), rounded,
    // for every alpha there is and colours at both ends of the scale; the result is opaque.
    void opaqueFillOverEveryAlpha()
    {
        QFETCH(std::optional<RgbaColor>, fill);
        // Black, white and two mixed colours, so the blend is checked at both ends of the scale.
        const std::vector<std::array<int, 3>> colours
            = { { 0, 0, 0 }, { 255, 255, 255 }, { 255, 0, 128 }, { 17, 200, 99 } };
        // One row per colour and one column per alpha, so column x has alpha x.
        QImage source(256, int(colours.size()), QImage::Format_RGBA8888);
        for (int y = 0; y < source.height(); ++y)
            for (int alpha = 0; alpha < 256; ++alpha) {
                const auto &c = colours[size_t(y)];
                source.setPixelColor(alpha, y, QColor(c[0], c[1], c[2], alpha));
            }
        TempWorkDir dir;
        RemoveBgParams p = params(dir, "out.png");
        p.bgcolor = fill;
        // Runs the picture work directly, with no resize and the format taken from out.png.
        const std::optional<QString> err = processFailure(testpictures::pngBytes(source), p);
        QVERIFY2(!err, qPrintable(err.value_or(QString())));

        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(out.bands(), 4);
        const std::vector<double> got = pixelsOf(out);
        // Only the fill's colour is used, since it is opaque.
        const int canvas[3] = { fill->red, fill->green, fill->blue };
        for (int y = 0; y < source.height(); ++y)
            for (int alpha = 0; alpha < 256; ++alpha) {
                // Four doubles per pixel: row y, column alpha.
                const double *pixel = &got[(size_t(y) * 256 + size_t(alpha)) * 4];
                QCOMPARE(pixel[3], 255.0);
                for (int b = 0; b < 3; ++b) {
                    // For colour 0 over fill 255 at alpha 128: 255 × 127 / 255 = 127.
                    const double exact
                        = (colours[size_t(y)][size_t(b)] * alpha + canvas[b] * (255 - alpha))
                        / 255.0;
                    // Halves round up: 128/255ths of a level may go either way.
                    QVERIFY2(std::abs(pixel[b] - exact) <= 128 / 255.0,
                        qPrintable(QStringLiteral("row %1 alpha %2 band %3: %4 for %5")
                                       .arg(y)
                                       .arg(alpha)
                                       .arg(b)
                                       .arg(pixel[b])
                                       .arg(exact)));
                }
            }
    }

    void resizeKeepsSoftEdges_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        const std::optional<RgbaColor> none;
        // 150x90 shrinks to 61x37 or 50x50, and the last fill is see-through (alpha 100).
        QTest::newRow("no fill") << QSize(61, 37) << none;
        QTest::newRow("white") << QSize(61, 37) << std::optional<RgbaColor>({ 255, 255, 255, 255 });
        QTest::newRow("colour") << QSize(50, 50) << std::optional<RgbaColor>({ 10, 120, 200, 255 });
        QTest::newRow("see-through colour")
            << QSize(61, 37) << std::optional<RgbaColor>({ 200, 40, 0, 100 });
    }

    // Shrinking a picture with a soft alpha, with or without a fill, gives what resizing the
    // premultiplied picture in float and filling afterwards gives, up to rounding: the faster
    // integer path and doing an opaque fill before the resize change no edge.
    void resizeKeepsSoftEdges()
    {
        QFETCH(QSize, asked);
        QFETCH(std::optional<RgbaColor>, fill);

        // The reference is built from this source with libvips directly.
        const VImage source = softAlphaPicture(150, 90);
        // The reference path: premultiply, resize in float with Lanczos-3, unpremultiply, then
        // round to 8 bits.
        VImage expected = source.premultiply()
                              .resize(double(asked.width()) / source.width(),
                                  VImage::option()
                                      ->set("vscale", double(asked.height()) / source.height())
                                      ->set("kernel", VIPS_KERNEL_LANCZOS3))
                              .unpremultiply()
                              .rint()
                              .cast(VIPS_FORMAT_UCHAR);
        // The two scales, for example 61/150 and 37/90, must give exactly the asked size.
        QCOMPARE(QSize(expected.width(), expected.height()), asked);
        // The fill is applied only after the resize, by laying the resized reference over a plain
        // canvas of the fill colour.
        if (fill) {
            const VImage canvas
                = expected
                      .new_from_image(std::vector<double> { double(fill->red), double(fill->green),
                          double(fill->blue), double(fill->alpha) })
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            expected
                = canvas.composite2(expected, VIPS_BLEND_MODE_OVER).rint().cast(VIPS_FORMAT_UCHAR);
        }

        TempWorkDir dir;
        // The tool's own result, fitted to the asked size and filled.
        const VImage out = workedToSize(dir, source, asked, fill);
        QCOMPARE(out.bands(), 4);
        QCOMPARE(QSize(out.width(), out.height()), asked);
        const std::vector<double> got = pixelsOf(out), want = pixelsOf(expected);
        // Colours compare as they show, weighted by their alpha: a pixel of alpha 1 or 2 has
        // no colour worth the name.
        double worst = 0;
        // Steps one RGBA pixel at a time.
        for (size_t i = 0; i < got.size(); i += 4) {
            // Alpha is compared directly. Each colour is compared times its alpha over 255, so
            // alpha 2 turns a colour gap of 100 into under one level.
            worst = std::max(worst, std::abs(got[i + 3] - want[i + 3]));
            for (size_t b = 0; b < 3; ++b)
                worst = std::max(
                    worst, std::abs(got[i + b] * got[i + 3] - want[i + b] * want[i + 3]) / 255);
        }
        // Three levels absorb the rounding of the different paths.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("differs by %1 levels").arg(worst)));
    }

    void enlargeWithLanczos_data()
    {
        QTest::addColumn<QSize>("asked");
        // The source below is 13x9; these rows grow, shrink or mix the two sides.
        QTest::newRow("both sides grow") << QSize(40, 23);
        QTest::newRow("width grows") << QSize(41, 9);
        QTest::newRow("width grows, height shrinks") << QSize(40, 5);
        QTest::newRow("width shrinks, height grows") << QSize(6, 30);
    }

    // An enlargement uses Lanczos-3 like a reduction, not the library's bicubic: it matches a
    // plain Lanczos-3 on each growing side (a shrinking side is the library's own Lanczos-3).
    void enlargeWithLanczos()
    {
        QFETCH(QSize, asked);

        // A fixed seed keeps the noise the same on every run.
        const VImage noise = VImage::gaussnoise(
            13, 9, VImage::option()->set("sigma", 60)->set("mean", 128)->set("seed", 5));
        // flipver and rot180 keep the 13x9 size, so the bands can be joined.
        const VImage source
            = VImage::bandjoin({ noise, noise.flipver(), noise.rot180() })
                  .cast(VIPS_FORMAT_UCHAR)
                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        // Growing 13 to 40 gives hscale ≈ 3.08.
        const double hscale = double(asked.width()) / source.width();
        const double vscale = double(asked.height()) / source.height();
        VImage shrunk = source;
        // Shrinking sides first go through libvips's Lanczos-3, with any growing side held at
        // scale 1.
        if (hscale < 1 || vscale < 1)
            shrunk = source.resize(std::min(hscale, 1.0),
                VImage::option()
                    ->set("vscale", std::min(vscale, 1.0))
                    ->set("kernel", VIPS_KERNEL_LANCZOS3));
        std::vector<double> expected = pixelsOf(shrunk);
        int width = shrunk.width(), height = shrunk.height();
        // Growing sides then go through lanczosAxis, width first and height second.
        if (asked.width() > width) {
            expected = lanczosAxis(expected, width, height, 3, true, asked.width());
            width = asked.width();
        }
        if (asked.height() > height) {
            expected = lanczosAxis(expected, width, height, 3, false, asked.height());
            height = asked.height();
        }
        QCOMPARE(QSize(width, height), asked);
        // bicubic holds libvips's one-step resize of the source with the options shown. The result
        // must differ from it by at least 4 levels somewhere.
        const std::vector<double> bicubic = pixelsOf(source.resize(
            hscale, VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3)));

        TempWorkDir dir;
        const VImage out = workedToSize(dir, source, asked, std::nullopt);
        QCOMPARE(QSize(out.width(), out.height()), asked);
        const std::vector<double> got = pixelsOf(out);
        QCOMPARE(got.size(), expected.size());
        double fromLanczos = 0, fromBicubic = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The reference may overshoot 0..255, while the saved 8-bit picture cannot.
            fromLanczos
                = std::max(fromLanczos, std::abs(got[i] - std::clamp(expected[i], 0.0, 255.0)));
            fromBicubic = std::max(fromBicubic, std::abs(got[i] - bicubic[i]));
        }
        QVERIFY2(
            fromLanczos <= 1, qPrintable(QStringLiteral("%1 from Lanczos-3").arg(fromLanczos)));
        // A result close to bicubic would mean the enlargement took the one-step path.
        QVERIFY2(fromBicubic >= 4, qPrintable(QStringLiteral("%1 from bicubic").arg(fromBicubic)));
    }

    void saveByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("keepsAlpha");
        QTest::newRow("png") << "out.png" << 4 << 0 << true;
        // Lossy formats get 40 levels of tolerance; BMP gets 1.
        QTest::newRow("webp") << "out.webp" << 4 << 40 << true;
        QTest::newRow("jpg") << "out.jpg" << 3 << 40 << false;
        QTest::newRow("jpeg") << "out.jpeg" << 3 << 40 << false;
        QTest::newRow("bmp") << "out.bmp" << 3 << 1 << false;
        QTest::newRow("ico") << "out.ico" << 4 << 0 << true;
        QTest::newRow("upper-case extension") << "OUT.PNG" << 4 << 0 << true;
    }

    // Each target format is written by its extension and reads back with the right pixels;
    // the formats without transparency show the picture as it looks on a white page.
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
        // The target format comes from the name's upper-cased suffix, so "OUT.PNG" gives "PNG".
        const RemoveBgParams p = params(dir, name);
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());

        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(48, 16));
        const int readBands = out.bands();
        QCOMPARE(readBands, bands);
        const std::optional<RgbaColor> white = RgbaColor { 255, 255, 255, 255 };
        for (int x : { 8, 24, 40 }) {
            const QColor c = source.pixelColor(x, 8);
            // Formats without alpha are expected as the colour over opaque white.
            QList<int> expected = over(c, keepsAlpha ? std::nullopt : white);
            expected = expected.mid(0, readBands);
            // Under alpha 0 the stored colour is free, so the expectation takes the colour read
            // back.
            if (keepsAlpha && c.alpha() == 0)
                expected
                    = { pixelAt(out, x, 8).mid(0, 3) + QList<int> { 0 } }; // hidden colour free
            const QList<int> got = pixelAt(out, x, 8);
            QVERIFY2(near(got, expected, tolerance),
                qPrintable(QStringLiteral("x=%1 got %2 expected %3")
                               .arg(x)
                               .arg(describe(got), describe(expected))));
        }
        // Only the source and the output remain, with no leftover temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // source and output only
    }

    void transparentAreasPerFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("resized");
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        const std::optional<RgbaColor> colour = RgbaColor { 10, 120, 200, 255 };
        // Six formats, with and without a resize, and with and without a fill: 24 rows.
        for (const char *format : { "jpg", "jpeg", "bmp", "ico", "png", "webp" })
            for (const bool resized : { false, true }) {
                const char *size = resized ? ", resized" : "";
                QTest::addRow("%s%s", format, size)
                    << format << resized << std::optional<RgbaColor>();
                QTest::addRow("%s%s, filled", format, size) << format << resized << colour;
            }
    }

    // A result whose transparent pixels still store a colour (red under alpha 0), beside a soft
    // edge and an opaque part: without a fill, the formats without transparency show it as on a
    // white page and an icon keeps its alpha; a fill covers it the same in every format. The
    // stored red never shows, resized or not.
    void transparentAreasPerFormat()
    {
        QFETCH(QString, format);
        QFETCH(bool, resized);
        QFETCH(std::optional<RgbaColor>, fill);

        // Red under alpha 0, half-transparent green, and opaque blue.
        const QList<QList<int>> columns { { 255, 0, 0, 0 }, { 0, 200, 0, 128 },
            { 0, 0, 255, 255 } };
        std::vector<VImage> parts;
        // Each column is a 20x20 block of one RGBA value; new_from_image keeps black's size and
        // bands.
        for (const QList<int> &c : columns)
            parts.push_back(VImage::black(20, 20, VImage::option()->set("bands", 4))
                                .new_from_image(std::vector<double>(c.cbegin(), c.cend())));
        // The three blocks side by side: 60x20, 8-bit sRGB.
        const VImage source
            = parts[0]
                  .join(parts[1], VIPS_DIRECTION_HORIZONTAL)
                  .join(parts[2], VIPS_DIRECTION_HORIZONTAL)
                  .cast(VIPS_FORMAT_UCHAR)
                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const QByteArray bytes = encoded(source, ".png");

        TempWorkDir dir;
        RemoveBgParams p = params(dir, "out." + format);
        p.isresize = resized;
        // A fixed resize to 30x10, so each column becomes 10 wide.
        p.size_ratio = 2;
        p.size_w = 30;
        p.size_h = 10;
        p.bgcolor = fill;
        const std::optional<QString> err = processFailure(bytes, p);
        QVERIFY2(!err, qPrintable(err.value_or(QString())));

        // Alpha is expected only without a fill and in a format that stores it.
        const bool keepsAlpha = !fill && (format == "ico" || format == "png" || format == "webp");
        const bool lossy = format.startsWith("jp") || format == "webp";
        const int tolerance = lossy ? 40 : 2;
        const VImage out = savedPicture(p.tarpic);
        // A column's width in the output, used to sample the middle of each one.
        const int step = resized ? 10 : 20;
        QCOMPARE(QSize(out.width(), out.height()), QSize(3 * step, step));
        // A filled picture may come back with an opaque alpha band or none, as its codec
        // stores it (the icon reader always adds one; WebP leaves an opaque one out).
        if (keepsAlpha)
            QCOMPARE(out.bands(), 4);
        else if (format.startsWith("jp") || format == "bmp")
            QCOMPARE(out.bands(), 3);
        const std::optional<RgbaColor> white = RgbaColor { 255, 255, 255, 255 };
        for (int column = 0; column < 3; ++column) {
            const QList<int> &c = columns[column];
            // The expected look: unchanged when alpha is kept, else over the fill, or over white
            // when there is none.
            QList<int> expected = over(QColor(c[0], c[1], c[2], c[3]),
                keepsAlpha ? std::nullopt
                    : fill ? fill
                           : white);
            const QList<int> got = pixelAt(out, column * step + step / 2, step / 2);
            // The expectation is cut to the bands read back; a missing alpha counts as opaque.
            expected = expected.mid(0, got.size());
            // The colour tolerance is multiplied by 255 because both sides are weighted by alpha.
            bool right = std::abs(got.value(3, 255) - expected.value(3, 255)) <= tolerance;
            // Colours count as they show, weighted by their alpha: under alpha 0 any is right.
            for (int b = 0; b < 3; ++b)
                right = right
                    && std::abs(got[b] * got.value(3, 255) - expected[b] * expected.value(3, 255))
                        <= tolerance * 255;
            QVERIFY2(right,
                qPrintable(QStringLiteral("column %1 got %2 expected %3")
                               .arg(column)
                               .arg(describe(got), describe(expected))));
        }
    }

    void savedLayout_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("format");
        QTest::addColumn<std::optional<RgbaColor>>("fill");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bands");
        QTest::addColumn<bool>("sixteenBits");
        const std::optional<RgbaColor> none;
        const std::optional<RgbaColor> white = RgbaColor { 255, 255, 255, 255 };
        const std::optional<RgbaColor> glass = RgbaColor { 10, 120, 200, 100 };
        // 40x8 is the picture's own size and is not resized; 20x4 shrinks it and 60x12 enlarges
        // it.
        const QSize sizes[] = { QSize(40, 8), QSize(20, 4), QSize(60, 12) };
        for (const QSize size : sizes) {
            // at owns the text, so s stays valid while each addRow copies it.
            const QByteArray at
                = QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toUtf8();
            const char *s = at.constData();
            // Without a fill, PNG keeps grey with alpha as two bands; any fill gives four.
            QTest::addRow("grey+alpha, png, no fill, %s", s) << "greyA"
                                                             << "png" << none << size << 2 << false;
            QTest::addRow("grey+alpha, png, white, %s", s) << "greyA"
                                                           << "png" << white << size << 4 << false;
            QTest::addRow("grey+alpha, png, see-through, %s", s)
                << "greyA"
                << "png" << glass << size << 4 << false;
            QTest::addRow("grey+alpha, jpg, %s", s) << "greyA"
                                                    << "jpg" << none << size << 3 << false;
            // Only an unfilled PNG keeps 16 bits; a fill or JPEG gives 8-bit output.
            QTest::addRow("16-bit rgba, png, no fill, %s", s) << "rgba16"
                                                              << "png" << none << size << 4 << true;
            QTest::addRow("16-bit rgba, png, white, %s", s) << "rgba16"
                                                            << "png" << white << size << 4 << false;
            QTest::addRow("16-bit rgba, png, see-through, %s", s)
                << "rgba16"
                << "png" << glass << size << 4 << false;
            QTest::addRow("16-bit rgba, jpg, %s", s) << "rgba16"
                                                     << "jpg" << none << size << 3 << false;
        }
    }

    // Without a fill, a format with transparency keeps the picture's own layout (grey stays
    // grey, 16 bits stay 16 bits); a fill gives 8-bit colour with alpha, and a format without
    // transparency 8-bit colour alone, resized or not. The left half is transparent (its
    // stored colour red), the right half opaque.
    void savedLayout()
    {
        QFETCH(QString, layout);
        QFETCH(QString, format);
        QFETCH(std::optional<RgbaColor>, fill);
        QFETCH(QSize, size);
        QFETCH(int, bands);
        QFETCH(bool, sixteenBits);

        const bool grey = layout == QLatin1String("greyA");
        // The left half is transparent but stores grey 180 or red; the right half is opaque.
        const QList<int> left = grey ? QList<int> { 180, 0 } : QList<int> { 255, 0, 0, 0 };
        const QList<int> right = grey ? QList<int> { 60, 255 } : QList<int> { 0, 200, 100, 255 };
        // One 20x8 half, with 2 or 4 bands to match the layout.
        const VImage half = VImage::black(20, 8, VImage::option()->set("bands", int(left.size())));
        VImage source
            = half.new_from_image(std::vector<double>(left.cbegin(), left.cend()))
                  .join(half.new_from_image(std::vector<double>(right.cbegin(), right.cend())),
                      VIPS_DIRECTION_HORIZONTAL)
                  .cast(VIPS_FORMAT_UCHAR)
                  .copy(VImage::option()->set(
                      "interpretation", grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
        // × 257 maps 8-bit levels onto the 16-bit scale: 255 becomes 65535 and 0 stays 0.
        if (!grey)
            source = (source.cast(VIPS_FORMAT_USHORT) * 257)
                         .cast(VIPS_FORMAT_USHORT)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        const QByteArray bytes = encoded(source, ".png");

        TempWorkDir dir;
        RemoveBgParams p = params(dir, "out." + format);
        // Only the sizes other than 40x8 are resized, and always to the exact size.
        p.isresize = size != QSize(40, 8);
        p.size_ratio = 2;
        p.size_w = size.width();
        p.size_h = size.height();
        p.bgcolor = fill;
        const std::optional<QString> err = processFailure(bytes, p);
        QVERIFY2(!err, qPrintable(err.value_or(QString())));

        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), size);
        QCOMPARE(out.bands(), bands);
        QCOMPARE(out.format(), sixteenBits ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);

        // Each half's middle, as it shows: in the picture's own layout without a fill, else
        // over the fill (white for a format without transparency).
        const int scale = sixteenBits ? 257 : 1;
        const int tolerance = (format == QLatin1String("jpg") ? 40 : 2) * scale;
        // Turns a stored value into a QColor, whether grey with alpha (2 values) or RGBA.
        const auto asColour = [](const QList<int> &v) {
            return v.size() == 2 ? QColor(v[0], v[0], v[0], v[1]) : QColor(v[0], v[1], v[2], v[3]);
        };
        // JPEG shows everything over white; other formats show the fill, or the stored values when
        // there is none.
        const std::optional<RgbaColor> shown
            = format == QLatin1String("jpg") ? RgbaColor { 255, 255, 255, 255 } : fill;
        // Samples the middle of each half; for 60x12 that is x 15 and 45 on row 6.
        for (const auto &[x, stored] :
            { std::pair { size.width() / 4, left }, std::pair { size.width() * 3 / 4, right } }) {
            QList<int> expected = shown ? over(asColour(stored), shown) : stored;
            expected = expected.mid(0, bands);
            for (int &v : expected)
                v *= scale;
            const QList<int> got = pixelAt(out, x, size.height() / 2);
            // Under alpha 0 the stored colour is free.
            if (!shown && stored.last() == 0)
                expected = got.mid(0, bands - 1) + QList<int> { 0 };
            QVERIFY2(near(got, expected, tolerance),
                qPrintable(QStringLiteral("x=%1 got %2 expected %3")
                               .arg(x)
                               .arg(describe(got), describe(expected))));
        }
    }

    // A 600x300 result saved as an icon shrinks to 256x128, keeping its 2:1 shape.
    void largeIconFitsTheFormat()
    {
        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        answerWithResult(testpictures::pngBytes(testpictures::filled(600, 300, Qt::blue)));
        const RemoveBgParams p = params(dir, "out.ico");
        QCOMPARE(client().removeBg(p).code, 0);
        const VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 128));
        // A point well inside the picture keeps its blue.
        QVERIFY(near(pixelAt(out, 100, 60).mid(0, 3), { 0, 0, 255 }, 1));
    }

    void failedSaveLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tarformat");
        // Every row keeps tarformat PNG while the target name varies.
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
        // An earlier file is written only where its folder exists, so not for "missing/out.png".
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
        // Hidden entries and folders are listed too, so a leftover temporary file or folder would
        // show.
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
        // The earlier file is replaced in place by the new picture.
        QCOMPARE(client().removeBg(params(dir, "out.png")).code, 0);
        // The file now starts with PNG's signature, and no second file is left beside it.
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
        // A single side of 30001 is refused even with only two rows; 30000 passes below.
        QTest::newRow("side over the limit")
            << bilevelPng(30001, 2) << false << 0 << QSize() << "out.png";
        // Fitting width 500 asks for a height of 20000 × 500 = 10000000, so the resize itself is
        // refused.
        QTest::newRow("1x20000 by width to 500")
            << bilevelPng(1, 20000) << true << 0 << QSize(500, 0) << "out.png";
        // A fixed size of 20000x20000 is refused before any work on a 10x10 picture.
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

    void writerLimits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        // BMP takes 30000 on either side; WebP takes 16383 but not 16384.
        QTest::newRow("bmp 30000 wide") << QSize(30000, 2) << "out.bmp" << true;
        QTest::newRow("bmp 30000 tall") << QSize(2, 30000) << "out.bmp" << true;
        QTest::newRow("webp 16383 wide") << QSize(16383, 2) << "out.webp" << true;
        QTest::newRow("webp 16384 wide") << QSize(16384, 2) << "out.webp" << false;
    }

    // Below the pixel limit, the WebP writer holds less: past it a job fails with code 300 and
    // writes nothing, never a picture the writer could not hold. BMP holds the tool's largest
    // sides (an earlier writer wrote a wide one all black).
    void writerLimits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(bool, written);

        TempWorkDir dir;
        dir.writeFile("src.png", "source");
        // invert turns black into white, so every written pixel must read 255.
        answerWithResult(encoded(VImage::black(size.width(), size.height()).invert(), ".png"));
        const RemoveBgParams p = params(dir, name);
        const RemoveBgResult r = client().removeBg(p);
        QCOMPARE(r.code, written ? 0 : 300);
        QCOMPARE(QFileInfo::exists(p.tarpic), written);
        if (written) {
            const VImage out = savedPicture(p.tarpic);
            QCOMPARE(QSize(out.width(), out.height()), size);
            // The picture is white: a write that came out black shows here.
            QCOMPARE(out.min(), 255.0);
        }
    }

    // The largest allowed sizes still go through; an icon is made from them at its own size.
    void largestAllowed()
    {
        // A 10000x10000 result saved as an icon shrinks to 256x256.
        TempWorkDir dir;
        RemoveBgParams p = params(dir, "out.ico");
        processResultPicture(bilevelPng(10000, 10000), p);
        VImage out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 256));

        p = params(dir, "tall.png");
        // A 30000-pixel side is allowed when the pixel count stays small.
        processResultPicture(bilevelPng(1, 30000), p);
        out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(1, 30000));

        // A resize to an icon shrinks once more to what the icon holds.
        p = params(dir, "sized.ico");
        p.isresize = true;
        p.size_ratio = 2;
        p.size_w = 1000;
        p.size_h = 500;
        // Resized to 1000x500, then shrunk once more to 256x128 for the icon.
        processResultPicture(bilevelPng(300, 300), p);
        out = savedPicture(p.tarpic);
        QCOMPARE(QSize(out.width(), out.height()), QSize(256, 128));
    }

    void cutOffAlwaysFails_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("runs");
        // A small picture is worked on by one thread, a larger one by the library's pool.
        QTest::newRow("png") << ".png" << 64 << 30;
        QTest::newRow("jpeg") << ".jpg" << 64 << 30;
        QTest::newRow("png, pool") << ".png" << 1024 << 3;
        QTest::newRow("jpeg, pool") << ".jpg" << 1024 << 3;
    }

    // However the picture library's threads meet the damage, a cut-off picture never passes
    // as a success, and an earlier file stays as it was.
    void cutOffAlwaysFails()
    {
        QFETCH(QString, suffix);
        QFETCH(int, side);
        QFETCH(int, runs);
        TempWorkDir dir;
        dir.writeFile("out.png", "earlier picture");
        const RemoveBgParams p = params(dir, "out.png");
        // Ten cuts from 50 to 95 percent, each run `runs` times.
        for (int percent = 50; percent <= 95; percent += 5) {
            const QByteArray cut = cutNoise(suffix.toLatin1().constData(), percent, side);
            for (int run = 0; run < runs; ++run) {
                const std::optional<QString> err = processFailure(cut, p);
                QVERIFY2(err,
                    qPrintable(QStringLiteral("cut at %1%, run %2 passed").arg(percent).arg(run)));
                // A failure must carry a text of its own, not blanks.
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

    // Picture work runs with one thread; the pool's size for everything else comes back
    // afterwards, whether the work succeeded or failed.
    void pictureWorkLeavesThePoolAsItWas()
    {
        TempWorkDir dir;
        const RemoveBgParams p = params(dir, "out.png");
        // The pool size is restored before the checks run, because a failed check returns at once
        // and would leave 3 for the tests that follow.
        const int pool = vips_concurrency_get();
        // A pool size that differs from the default, so returning to it is something the check can
        // see.
        vips_concurrency_set(3);
        // A whole picture, which must succeed; then a cut one, which must fail.
        const std::optional<QString> whole = processFailure(cutNoise(".png", 100), p);
        const int afterSuccess = vips_concurrency_get();
        const std::optional<QString> cut = processFailure(cutNoise(".png", 60), p);
        const int afterFailure = vips_concurrency_get();
        vips_concurrency_set(pool);
        QVERIFY2(!whole, qPrintable(whole.value_or(QString())));
        QVERIFY(cut);
        QCOMPARE(afterSuccess, 3);
        QCOMPARE(afterFailure, 3);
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
                // Every third run is junk; the others alternate between the cut JPEG (odd runs)
                // and the cut PNG (even runs).
                const std::optional<QString> err = processFailure(run % 3 == 2 ? junk
                        : run % 2                                              ? cutJpeg
                                                                               : cutPng,
                    damagedTarget);
                // Each lambda writes only its own counters and lists, and they are read only after
                // both threads have been waited for.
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
        // Each thread gets up to two minutes.
        QVERIFY(first->wait(120000));
        QVERIFY(second->wait(120000));

        QCOMPARE(damagedPasses, 0);
        QCOMPARE(wholeFailures, 0);
        // No damaged run ever wrote its target, while the whole picture was saved at its width of
        // 64.
        QVERIFY(!QFileInfo::exists(damagedTarget.tarpic));
        QCOMPARE(savedPicture(wholeTarget.tarpic).width(), 64);
        // A picture that is no picture names that, and nothing about damage; a damaged one
        // never carries the other's reason.
        for (const QString &text : std::as_const(junkTexts)) {
            // Junk texts must hold "known" and never "damaged" or "data"; damaged texts must never
            // hold "known".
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
        // compression 0 makes the 3000x3000 noise PNG large, so decoding and the work take a long
        // time.
        const QByteArray picture = encoded(noise, ".png", VImage::option()->set("compression", 0));
        RemoveBgParams p = params(dir, "out.png");
        p.isresize = true;
        p.size_ratio = 2;
        // A fixed resize to 9999x9999, about 100 million pixels, plus an opaque fill, keeps the
        // work busy.
        p.size_w = 9999;
        p.size_h = 9999;
        p.bgcolor = RgbaColor { 1, 2, 3, 255 };

        std::optional<QString> err;
        // The work runs on its own QThread, so requestInterruption reaches that thread.
        std::unique_ptr<QThread> job(QThread::create([&] { err = processFailure(picture, p); }));
        job->start();
        // 300 ms lets the work begin before the stop is asked for.
        QThread::msleep(300);
        QVERIFY2(job->isRunning(), "the work is still going on when asked to stop");
        QElapsedTimer clock;
        clock.start();
        job->requestInterruption();
        QVERIFY(job->wait(60000));
        // The stop must take effect within 10 seconds of being asked.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(err);
        // The failure text says the work was stopped.
        QVERIFY2(err->contains("stopped"), qPrintable(*err));
        QCOMPARE(dir.readFile("out.png"), QByteArray("earlier picture"));
        // Only the earlier out.png remains, with no partial output beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
};

// Runs every private slot in order, initTestCase first and cleanupTestCase last, under an
// application without a GUI.
QTEST_GUILESS_MAIN(TestZovavAr)
#include "tst_zovavar.moc"
