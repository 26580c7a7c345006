// Pictures from outside that are no picture of an accepted format: SVG, MVG, MSL, PostScript,
// PDF, text and XML, the kinds whose decoders start helper programs or read the files they
// name. Wherever such bytes arrive (the service's result, a chosen file, the stand-in's source),
// they are refused, no program is started, the file they name is never opened and no temporary
// file is left. The accepted formats, BMP, ICO and TGA among them, are still read, and a result
// in any of them is saved.
#include "support/fileevents.h"
#include "support/scriptedservice.h"
#include "support/standinprocess.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/syscomm_picture.h"
#include "ulibrary/workloader.h"
#include "ulibrary/zovavar.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

using json = nlohmann::json;

namespace {

// Every process a decoder starts faults in pages of its own; once it has ended and been waited
// for, they count among its parent's children's faults. None counted: no child ran.
long childFaultsOfThisProcess()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

long childFaultsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags,
    // minflt, cminflt, majflt, cmajflt.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 10 ? fields.at(8).toLong() + fields.at(10).toLong() : -1;
}

// The files ImageMagick leaves behind in the temporary folder when a helper program of its own
// fails.
QStringList magickLeftovers()
{
    return QDir::temp().entryList({ QStringLiteral("magick-*") }, QDir::Files | QDir::Hidden);
}

// A hostile kind from the fixtures, naming the file at secret.
QByteArray hostileBytes(const QByteArray &fixture, const QString &secret)
{
    QFile file(QStringLiteral(HOSTILE_DIR "/") + QString::fromLatin1(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().replace("SECRET", QFile::encodeName(secret));
}

QByteArray encoded(const vips::VImage &image, const char *suffix)
{
    void *buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length);
    const QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// A 20 x 12 picture with a white border (the stand-in keys it out) and a red middle, in RGBA.
vips::VImage samplePicture()
{
    const QByteArray png = testpictures::pngBytes(testpictures::framed(20, 12));
    return vips::VImage::new_from_buffer(png.constData(), size_t(png.size()), "").copy_memory();
}

QByteArray sampleFile(const char *name)
{
    QFile file(QStringLiteral(SAMPLES_DIR "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The accepted formats, each as its usual writer makes it: the picture library, Qt's writers
// for BMP and ICO, a writer of the test's own for TGA, and a sample for AVIF, which not every
// machine can write.
QByteArray acceptedBytes(const QByteArray &format)
{
    const QImage framed = testpictures::framed(20, 12);
    if (format == "bmp" || format == "ico")
        return testpictures::qtBytes(
            format == "ico" ? framed : framed.convertToFormat(QImage::Format_RGB32),
            format.constData());
    if (format == "tga")
        return testpictures::tgaBytes(framed, testpictures::TgaKind::Rgb);
    if (format == "avif")
        return sampleFile("framed.avif");
    const vips::VImage picture = samplePicture();
    if (format == "jpg")
        return encoded(picture.extract_band(0, vips::VImage::option()->set("n", 3)), ".jpg");
    return encoded(picture, ("." + format).constData());
}

struct Route
{
    Route(bool refused, QString detail, int code = -1, std::optional<QSize> saved = {})
        : refused(refused)
        , detail(std::move(detail))
        , code(code)
        , saved(saved)
    { }

    bool refused; // the picture was not taken
    QString detail;
    int code; // a removal's code
    std::optional<QSize> saved; // the size of the picture a removal saved
};

} // namespace

class TestHostilePictures : public QObject
{
    Q_OBJECT

public:
    // Temporary files go to a folder of this test's own, the stand-in's included, so that no
    // other test running beside it can make or take one of the files looked for.
    TestHostilePictures()
        : m_secretDir(QDir::tempPath() + QStringLiteral("/hostile-XXXXXX"))
    {
        if (m_secretDir.isValid())
            qputenv("TMPDIR", QFile::encodeName(m_secretDir.path()));
    }

private:
    // The last way goes past the tool's own check, straight to the picture library, which must
    // refuse such bytes on its own: its other decoders are blocked, and ImageMagick follows a
    // policy that allows it none but those of BMP, ICO and TGA.
    enum Way { Result, ChosenFile, Standin, PictureLibrary };

    QString secretPath() const { return m_secretDir.filePath(QStringLiteral("secret.png")); }

    // Hands bytes to the tool the given way: as the service's result of a removal, as a chosen
    // file whose size the single-picture tab asks for, or as the source sent to the stand-in.
    Route take(Way way, const QByteArray &bytes)
    {
        TempWorkDir dir;
        if (way == Result) {
            m_service->setResultPicture(bytes);
            RemoveBgParams params;
            params.machine_code = QStringLiteral("MC");
            params.token = QStringLiteral("TK");
            dir.writeFile(QStringLiteral("src.png"), QByteArray("source"));
            params.srcpic = dir.filePath(QStringLiteral("src.png"));
            params.srcformat = QStringLiteral("png");
            params.tarformat = QStringLiteral("PNG");
            params.tarpic = dir.filePath(QStringLiteral("out.png"));
            const RemoveBgResult result = workloader::removeBg(m_service->removeBgUrl(), params);
            const bool saved = QFileInfo::exists(params.tarpic);
            return { !result.ok && result.code == 300 && !saved,
                QStringLiteral("code %1 (%2), saved %3")
                    .arg(result.code)
                    .arg(result.err)
                    .arg(saved),
                result.code, saved ? workloader::pictureSize(params.tarpic) : std::nullopt };
        }
        if (way == ChosenFile) {
            // Named as a picture the tool takes, whatever the bytes are.
            dir.writeFile(QStringLiteral("x.png"), bytes);
            const std::optional<QSize> size
                = workloader::pictureSize(dir.filePath(QStringLiteral("x.png")));
            return { !size,
                size ? QStringLiteral("size %1x%2").arg(size->width()).arg(size->height())
                     : QStringLiteral("no size") };
        }
        if (way == PictureLibrary) {
            try {
                const vips::VImage image
                    = vips::VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "");
                return { false, QStringLiteral("decoded, average %1").arg(image.avg()) };
            } catch (const vips::VError &e) {
                vips_error_clear();
                return { true, QString::fromUtf8(e.what()) };
            }
        }
        const std::string status = standinStatus(bytes);
        return { status != "100", QStringLiteral("status %1").arg(QString::fromStdString(status)) };
    }

    std::string standinStatus(const QByteArray &bytes)
    {
        httplib::Client client("127.0.0.1", m_standin->port());
        const auto token = client.Post(
            "/api/getcoken/", json { { "mcode", "hostile" } }.dump(), "application/json");
        if (!token || token->status != 200)
            return "no token";
        const json tokenAnswer = json::parse(token->body, nullptr, false);
        const json request = { { "mcode", "hostile" }, { "ctoken", tokenAnswer.value("token", "") },
            { "srcformat", "PNG" }, { "tarformat", "PNG" },
            { "srimg", bytes.toBase64().toStdString() } };
        const auto removal = client.Post("/api/reovepbg/", request.dump(), "application/json");
        if (!removal || removal->status != 200)
            return "no answer";
        return json::parse(removal->body, nullptr, false).value("status", "none");
    }

    long childFaults(Way way) const
    {
        return way == Standin ? childFaultsOf(m_standin->processId()) : childFaultsOfThisProcess();
    }

private Q_SLOTS:
    void initTestCase()
    {
        syscomm::initLibraries();
        QVERIFY(m_secretDir.isValid());
        QFile secret(secretPath());
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(testpictures::pngBytes(testpictures::filled(16, 16, Qt::blue)));
        secret.close();
        m_service = std::make_unique<ScriptedService>();
        m_service->setRemoveAnswer(200, R"({"status":"100","img":"%IMG%"})");
        m_standin = std::make_unique<StandinProcess>();
        QVERIFY(m_standin->start());
    }

    // The watches themselves: an open of the file and a child process are both seen.
    void watchesSeeWhatTheyWatch()
    {
        FileEvents watch(secretPath(), IN_OPEN | IN_ACCESS);
        QVERIFY(watch.ok());
        QVERIFY(!watch.seen());
        QFile secret(secretPath());
        QVERIFY(secret.open(QIODevice::ReadOnly));
        QVERIFY(watch.seen());

        const long before = childFaultsOfThisProcess();
        QCOMPARE(QProcess::execute(QStringLiteral("true"), {}), 0);
        QVERIFY(childFaultsOfThisProcess() > before);
        QVERIFY(childFaultsOf(m_standin->processId()) >= 0);
    }

    void hostileKindsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<int>("way");
        const std::pair<const char *, const char *> kinds[] = {
            { "xml hiding an svg", "entity-svg.xml" },
            { "msl", "read.msl" },
            { "svg", "image.svg" },
            { "mvg", "image.mvg" },
            { "postscript", "readfile.ps" },
            { "pdf", "file-reference.pdf" },
            { "text", "list.txt" },
            { "xml", "external-entity.xml" },
        };
        const std::pair<const char *, Way> ways[]
            = { { "result", Result }, { "chosen file", ChosenFile }, { "stand-in", Standin },
                  { "picture library", PictureLibrary } };
        for (const auto &[kind, fixture] : kinds)
            for (const auto &[wayName, way] : ways)
                QTest::addRow("%s, %s", kind, wayName) << QByteArray(fixture) << int(way);
    }

    void hostileKindsAreRefused()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(int, way);
        const QByteArray bytes = hostileBytes(fixture, secretPath());
        QVERIFY(bytes.contains(QFile::encodeName(secretPath())));
        const QStringList leftoversBefore = magickLeftovers();
        FileEvents watch(secretPath(), IN_OPEN | IN_ACCESS);
        QVERIFY(watch.ok());
        const long faultsBefore = childFaults(Way(way));

        const Route route = take(Way(way), bytes);

        QVERIFY2(route.refused, qPrintable(route.detail));
        QCOMPARE(childFaults(Way(way)), faultsBefore);
        QVERIFY2(!watch.seen(), "the file the picture names was opened");
        QCOMPARE(magickLeftovers(), leftoversBefore);
    }

    // Whatever the name says, the bytes decide; each accepted format is still read and starts
    // nothing, and a result in it is saved whole.
    void acceptedFormatsAreRead_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("way");
        const char *const formats[] = { "jpg", "png", "bmp", "webp", "ico", "tga", "tif", "avif" };
        const std::pair<const char *, Way> ways[]
            = { { "result", Result }, { "chosen file", ChosenFile }, { "stand-in", Standin } };
        for (const char *format : formats)
            for (const auto &[wayName, way] : ways)
                QTest::addRow("%s, %s", format, wayName) << QByteArray(format) << int(way);
    }

    void acceptedFormatsAreRead()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, way);
        const QByteArray bytes = acceptedBytes(format);
        QVERIFY(!bytes.isEmpty());
        const QStringList leftoversBefore = magickLeftovers();
        const long faultsBefore = childFaults(Way(way));

        const Route route = take(Way(way), bytes);

        QVERIFY2(!route.refused, qPrintable(route.detail));
        if (way == ChosenFile)
            QCOMPARE(route.detail, QStringLiteral("size 20x12"));
        if (way == Result) {
            QVERIFY2(route.code == 0, qPrintable(route.detail));
            QCOMPARE(route.saved, std::optional<QSize>(QSize(20, 12)));
        }
        QCOMPARE(childFaults(Way(way)), faultsBefore);
        QCOMPARE(magickLeftovers(), leftoversBefore);
    }

    void cleanupTestCase()
    {
        m_standin.reset();
        m_service.reset();
    }

private:
    QTemporaryDir m_secretDir;
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<StandinProcess> m_standin;
};

QTEST_MAIN(TestHostilePictures)
#include "tst_hostilepictures.moc"
