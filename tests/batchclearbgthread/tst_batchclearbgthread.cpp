// The batch worker against a scripted service on 127.0.0.1: the walk, the mirrored folders,
// the names and formats sent, and the stop at the first failure.
#include "app/batchclearbgthread.h"
#include "batchrun.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"

#include "support/scriptedservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList SRC_FORMATS = SRC_PIC_FORMATS;

} // namespace

class TestBatchClearbgThread : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<ScriptedService> service;
    QString src;
    QString tar;

    // Writes a source file whose bytes are its own relative name, so calls can be told apart.
    void put(const QString &relName)
    {
        const QString full = src + "/" + relName;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(relName.toUtf8());
    }

    QStringList sentSources() const
    {
        QStringList names;
        for (const RemoveCall &call : service->calls())
            names << QString::fromUtf8(call.source);
        return names;
    }

    BatchOutcome runBatch(const QString &tarFormat, const QString &srcPath, const QString &tarPath,
        bool interruptAfterFirstCall = false)
    {
        std::function<void(BatchClearbgThread &)> interrupt;
        if (interruptAfterFirstCall) {
            interrupt = [this](BatchClearbgThread &worker) {
                QElapsedTimer clock;
                clock.start();
                while (service->calls().isEmpty() && clock.elapsed() < 20000)
                    QThread::msleep(5);
                worker.requestInterruption();
            };
        }
        return runBatchWorker(service->removeBgUrl(), srcPath, tarPath, tarFormat, interrupt);
    }

    BatchOutcome runBatch(const QString &tarFormat) { return runBatch(tarFormat, src, tar); }

    // Width of a saved output, which names the service call that produced it (call n: n px).
    static int outputWidth(const QString &path) { return QImage(path).width(); }

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        service = std::make_unique<ScriptedService>();
        src = tmp->filePath("in");
        tar = tmp->filePath("out");
        QVERIFY(QDir().mkpath(src));
    }

    void cleanup()
    {
        service.reset();
        tmp.reset();
    }

    void mirrorsTreeAndSendsFormats()
    {
        put("x.png");
        put("sub/y.JPG");
        QElapsedTimer clock;
        clock.start();
        const BatchOutcome out = runBatch("WEBP");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, true);
        QCOMPARE(out.code, 0);
        QCOMPARE(out.succeedCount, 2);
        QCOMPARE(out.err, QString());
        // Two successes, each followed by its pause.
        QVERIFY(clock.elapsed() >= 200);

        QVERIFY(QFileInfo(tar + "/x.webp").isFile());
        QVERIFY(QFileInfo(tar + "/sub/y.webp").isFile());
        QCOMPARE(QImage(tar + "/x.webp").format() != QImage::Format_Invalid, true);

        const auto calls = service->calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(QString::fromUtf8(calls[0].source), QString("x.png"));
        QCOMPARE(calls[0].srcformat, QString("png"));
        QCOMPARE(calls[1].srcformat, QString("jpg"));
        for (const RemoveCall &call : calls) {
            QCOMPARE(call.tarformat, QString("WEBP"));
            QCOMPARE(call.mcode, QString("M1"));
            QCOMPARE(call.ctoken, QString("T1"));
        }
    }

    void walksDepthFirstFilesBeforeFolders()
    {
        put("s1/t/c.png");
        put("s1/b.png");
        put("a.png");
        put("s2/d.png");
        const BatchOutcome out = runBatch("PNG");
        QCOMPARE(out.succeedCount, 4);
        const QStringList sent = sentSources();
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.first(), QString("a.png"));
        // A folder's files come before its sub-folders, and a sub-folder's whole tree before
        // the next sub-folder; the order among siblings is the file system's own.
        const int b = sent.indexOf("s1/b.png");
        QCOMPARE(sent.value(b + 1), QString("s1/t/c.png"));
    }

    void treeWithoutPicturesCreatesNothing()
    {
        put("notes.txt");
        put("empty/readme");
        QVERIFY(QDir().mkpath(src + "/deeper/still"));
        const BatchOutcome out = runBatch("PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, true);
        QCOMPARE(out.code, 0);
        QCOMPARE(out.succeedCount, 0);
        QVERIFY(!QFileInfo::exists(tar));
        QCOMPARE(service->calls().size(), 0);
    }

    void missingSourceFolderIsAnEmptyBatch()
    {
        const BatchOutcome out = runBatch("PNG", tmp->filePath("gone"), tar);
        QCOMPARE(out.ok, true);
        QCOMPARE(out.succeedCount, 0);
        QCOMPARE(service->calls().size(), 0);
    }

    // Pictures that differ only in their extension share one output name. The second one would
    // replace the first one's output, so the run ends there, as at a picture it cannot hand on,
    // whichever of them the file system lists first.
    void sameStemSecondPictureEndsRun()
    {
        put("photo.jpg");
        put("photo.png");
        put("photo.PNG");
        const BatchOutcome out = runBatch("PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.code, 301);
        QCOMPARE(out.succeedCount, 1);
        QVERIFY2(out.err.contains(tar + "/photo.png"), qPrintable(out.err));
        QCOMPARE(service->calls().size(), 1);
        // The first call's result (1 pixel wide) is the one that remains.
        QCOMPARE(outputWidth(tar + "/photo.png"), 1);
        QCOMPARE(QDir(tar).entryList(QDir::Files), QStringList { "photo.png" });
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output"); // empty: not collected
        QTest::addColumn<QString>("srcformat"); // as the service receives it

        QTest::newRow("dot-only name") << ".png"
                                       << ""
                                       << "";
        QTest::newRow("leading dots") << "..png"
                                      << ""
                                      << "";
        QTest::newRow("no dot") << "png"
                                << ""
                                << "";
        QTest::newRow("trailing dot") << "a."
                                      << ""
                                      << "";
        QTest::newRow("other format") << "a.gif"
                                      << ""
                                      << "";
        QTest::newRow("inner dot") << "a.b.png"
                                   << "a.b.jpeg"
                                   << "png";
        QTest::newRow("mixed case") << "Photo.JpEg"
                                    << "Photo.jpeg"
                                    << "jpeg";
        QTest::newRow("hidden with extension") << ".hidden.tiff"
                                               << ".hidden.jpeg"
                                               << "tiff";
        QTest::newRow("blank in name") << "my pic.webp"
                                       << "my pic.jpeg"
                                       << "webp";
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(QString, srcformat);
        put(name);
        const BatchOutcome out = runBatch("JPEG");
        QCOMPARE(out.ok, true);
        const auto calls = service->calls();
        if (output.isEmpty()) {
            QCOMPARE(calls.size(), 0);
            QVERIFY(!QFileInfo::exists(tar));
            return;
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].srcformat, srcformat);
        QCOMPARE(calls[0].tarformat, QString("JPEG"));
        QVERIFY(QFileInfo(tar + "/" + output).isFile());
    }

    void stopsAtFirstFailure_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("service code") << "402" << 402;
        QTest::newRow("token refused") << "403" << 403;
    }

    void stopsAtFirstFailure()
    {
        QFETCH(QString, status);
        QFETCH(int, code);
        const QStringList names { "f1/p.png", "f2/p.png", "f3/p.png", "f4/p.png", "f5/p.png" };
        for (const QString &name : names)
            put(name);
        service->failCall(2, status);
        const BatchOutcome out = runBatch("PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.code, code);
        QCOMPARE(out.succeedCount, 2);
        QCOMPARE(out.err, QString());

        const QStringList sent = sentSources();
        QCOMPARE(sent.size(), 3);
        // Every folder was made during the collection; only the first two got their output.
        for (const QString &name : names) {
            const QString folder = tar + "/" + QFileInfo(name).path();
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            QCOMPARE(QFileInfo::exists(tar + "/" + name),
                sent.indexOf(name) >= 0 && sent.indexOf(name) < 2);
        }
    }

    void unreachableServiceReportsCallFailure()
    {
        put("x.png");
        RemoveBgParams params;
        params.srcpath = src;
        params.tarpath = tar;
        params.tarformat = "PNG";
        params.token = QString("T1");
        const QString url
            = QStringLiteral("http://127.0.0.1:%1/api/reovepbg/").arg(unusedLocalPort());
        BatchClearbgThread worker(url, params, nullptr, SRC_FORMATS);
        QSignalSpy spy(&worker, &BatchClearbgThread::finished_signal);
        worker.start();
        worker.wait();
        QCOMPARE(spy.count(), 1);
        const auto args = spy.first();
        QCOMPARE(args.at(0).toBool(), false);
        QCOMPARE(args.at(1).toInt(), 302);
        QCOMPARE(args.at(2).toInt(), 0);
        QCOMPARE(args.at(3).toString(), QString("Network error"));
    }

    void uncreatableTargetFolderEndsRun()
    {
        put("x.png");
        QFile blocker(tmp->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const BatchOutcome out = runBatch("PNG", src, tmp->filePath("blocker/out"));
        QVERIFY(out.reported);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.code, 300);
        QCOMPARE(out.succeedCount, 0);
        QVERIFY2(out.err.contains(QString::fromLocal8Bit(strerror(ENOTDIR))), qPrintable(out.err));
        QCOMPARE(service->calls().size(), 0);
    }

    void targetInsideSourceIsNotCollected()
    {
        put("x.png");
        const BatchOutcome out = runBatch("PNG", src, src + "/out");
        QCOMPARE(out.succeedCount, 1);
        QVERIFY(QFileInfo(src + "/out/x.png").isFile());
        // A second run collects the first run's output like any other picture.
        const BatchOutcome again = runBatch("PNG", src, tar);
        QCOMPARE(again.succeedCount, 2);
        QVERIFY(QFileInfo(tar + "/out/x.png").isFile());
    }

    void sourcePathRepeatedBelowItself()
    {
        // A sub-folder whose path repeats the source folder's text must keep its place.
        const QString inner = "x" + src;
        put(inner + "/p.png");
        const BatchOutcome out = runBatch("PNG");
        QCOMPARE(out.succeedCount, 1);
        QVERIFY2(QFileInfo(tar + "/" + inner + "/p.png").isFile(), qPrintable(tar + "/" + inner));
    }

    void linksAndUnlistableFolders()
    {
        put("real.png");
        QTemporaryDir outside;
        QFile pic(outside.filePath("far.png"));
        QVERIFY(pic.open(QIODevice::WriteOnly));
        pic.write("far");
        pic.close();
        QVERIFY(QFile::link(outside.path(), src + "/linked"));
        QVERIFY(QFile::link(outside.filePath("far.png"), src + "/alias.png"));
        put("locked/hidden.png");
        QVERIFY(QFile::setPermissions(src + "/locked", QFileDevice::Permissions()));

        const BatchOutcome out = runBatch("PNG");
        QFile::setPermissions(src + "/locked",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(out.ok, true);
        QStringList sent = sentSources();
        sent.sort();
        // The linked folder is not walked; a link to a file is a file like any other.
        QStringList expected { "far", "real.png" };
        if (::geteuid() == 0) // permissions do not stop root from listing the folder
            expected << "locked/hidden.png";
        expected.sort();
        QCOMPARE(sent, expected);
    }

    void interruptedRunEndsBetweenPictures()
    {
        // The window asks a running batch to stop when it closes: the run ends after the
        // picture in work and reports nothing.
        put("x.png");
        put("y.png");
        put("z.png");
        service->setAnswerDelayMs(1000);
        const BatchOutcome out = runBatch("PNG", src, tar, true);
        QVERIFY(!out.reported);
        QCOMPARE(service->calls().size(), 1);
    }
    void specialFilesEndTheRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    // A named pipe or an endless device with a picture's name is collected by the walk, but
    // reading it fails at once as an unreadable file: the run ends with code 301 before any
    // service call for it, instead of blocking or filling the memory.
    void specialFilesEndTheRun()
    {
        QFETCH(QString, kind);
        const QString special = src + "/special.png";
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        else
            QVERIFY(QFile::link("/dev/zero", special));
        const BatchOutcome out = runBatch("PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.code, 301);
        QCOMPARE(out.succeedCount, 0);
        QVERIFY(!out.err.isEmpty());
        QVERIFY(service->calls().isEmpty());
        QVERIFY(!QFileInfo::exists(tar + "/special.png"));
    }
};

QTEST_GUILESS_MAIN(TestBatchClearbgThread)
#include "tst_batchclearbgthread.moc"
