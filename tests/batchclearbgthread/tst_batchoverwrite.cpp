// A batch never writes over a picture it collected as a source: when an output would land on
// one, the run fails before the first service call and every file stays as it was. Nor does it
// write over an output of its own: the run ends at the picture that would.
#include "app/batchclearbgthread.h"
#include "batchrun.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"

#include "support/scriptedservice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QStringList SRC_FORMATS = SRC_PIC_FORMATS;

// Every file below the folder with its bytes, by path relative to the folder.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Writes each file (its bytes are its own relative name) and each link below root: a link
// "name>target", a hard link "name=target". The folders they need are made first.
bool makeTree(const QString &root, const QStringList &files, const QStringList &links)
{
    const QDir dir(root);
    for (const QString &rel : files) {
        QFile file(dir.filePath(rel));
        if (!dir.mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly)
            || file.write(rel.toUtf8()) != rel.toUtf8().size())
            return false;
    }
    for (const QString &link : links) {
        const bool hard = link.contains('=');
        const QStringList parts = link.split(hard ? '=' : '>');
        const QString name = dir.filePath(parts.at(0));
        const QString target = dir.filePath(parts.at(1));
        if (!dir.mkpath(QFileInfo(name).path()))
            return false;
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(name);
        if (hard ? ::link(from.constData(), to.constData()) != 0 : !QFile::link(target, name))
            return false;
    }
    return true;
}

} // namespace

class TestBatchOverwrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void outputOnASource_data()
    {
        // Paths are relative to a scratch folder. A link is "name>target", a hard link
        // "name=target".
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("srcRel");
        QTest::addColumn<QString>("tarRel");
        QTest::addColumn<QString>("tarFormat");
        QTest::addColumn<bool>("refused");

        QTest::newRow("target inside source holds an earlier output")
            << QStringList { "in/x.png", "in/out/x.webp" } << QStringList() << "in"
            << "in/out"
            << "WEBP" << true;
        QTest::newRow("target inside source, same format as the source")
            << QStringList { "in/b.png", "in/a.png", "in/out/a.png" } << QStringList() << "in"
            << "in/out"
            << "PNG" << true;
        QTest::newRow("source inside target, mirrored name meets a source")
            << QStringList { "t/in/a.png", "t/in/in/a.jpg" } << QStringList() << "t/in"
            << "t"
            << "PNG" << true;
        QTest::newRow("target reached through a link into the source")
            << QStringList { "in/x.png", "in/real/x.webp" } << QStringList { "link>in/real" }
            << "in"
            << "link"
            << "WEBP" << true;
        QTest::newRow("target path spelled with dots")
            << QStringList { "in/x.png", "in/out/x.webp" } << QStringList() << "in"
            << "in/./sub/../out"
            << "WEBP" << true;
        // On a file system that ignores case, an output named in/b.png is the source picture
        // in/B.PNG; a hard link or a link gives a source picture a second name on any file
        // system.
        QTest::newRow("target file is a source picture under another name")
            << QStringList { "in/a.png", "in/b.png" } << QStringList { "out/a.webp=in/b.png" }
            << "in"
            << "out"
            << "WEBP" << true;
        QTest::newRow("target file links to a source picture")
            << QStringList { "in/a.png", "in/b.png" } << QStringList { "out/a.webp>in/b.png" }
            << "in"
            << "out"
            << "WEBP" << true;
        // Outputs that meet no source are fine, even with the target inside the source.
        QTest::newRow("target inside source, no clash")
            << QStringList { "in/x.png", "in/out/y.webp" } << QStringList() << "in"
            << "in/out"
            << "WEBP" << false;
    }

    void outputOnASource()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QString, srcRel);
        QFETCH(QString, tarRel);
        QFETCH(QString, tarFormat);
        QFETCH(bool, refused);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(makeTree(tmp.path(), files, links));
        const QMap<QString, QByteArray> before = snapshot(tmp.path());

        ScriptedService service;
        RemoveBgParams params;
        params.machine_code = "M1";
        params.token = QString("T1");
        params.srcpath = QDir::toNativeSeparators(tmp.filePath(srcRel));
        params.tarpath = QDir::toNativeSeparators(tmp.filePath(tarRel));
        params.tarformat = tarFormat;
        BatchClearbgThread worker(service.removeBgUrl(), params, nullptr, SRC_FORMATS);
        QSignalSpy spy(&worker, &BatchClearbgThread::finished_signal);
        worker.start();
        QVERIFY(worker.wait(60000));
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.takeFirst();

        if (refused) {
            QCOMPARE(args.at(0).toBool(), false);
            QCOMPARE(args.at(1).toInt(), 300);
            QCOMPARE(args.at(2).toInt(), 0);
            QVERIFY(!args.at(3).toString().isEmpty());
            QCOMPARE(service.calls().size(), 0);
            QCOMPARE(snapshot(tmp.path()), before);
        } else {
            QCOMPARE(args.at(0).toBool(), true);
            QCOMPARE(service.calls().size(), files.size());
            const QMap<QString, QByteArray> after = snapshot(tmp.path());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(after.value(it.key()), it.value());
        }
    }

    void outputWrittenTwice_data()
    {
        // Paths are relative to a scratch folder that holds "in" and "out"; a link is
        // "name>target". Files come before sub-folders in the walk, so the picture of the
        // source folder is always the first one sent.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("clash"); // the target the run stops at; empty: no stop

        // A target folder on a file system that ignores case gives the second picture the
        // first one's file under another name; a link back to the target folder does the same
        // on any file system.
        QTest::newRow("target sub-folder linked back to the target folder")
            << QStringList { "in/photo.png", "in/sub/photo.png", "in/sub/more/c.png" }
            << QStringList { "out/sub>out" } << 1 << "out/sub/photo.png";
        QTest::newRow("target file linked to an earlier output")
            << QStringList { "in/a.png", "in/sub/b.png" }
            << QStringList { "out/sub/b.png>out/a.png" } << 1 << "out/sub/b.png";
        // Files that were there before the run are replaced, and so are the ones a link in the
        // target leads to.
        QTest::newRow("outputs that existed before the run")
            << QStringList { "in/a.png", "in/sub/b.jpg", "out/a.png", "out/sub/b.png" }
            << QStringList() << 2 << "";
        QTest::newRow("target file linked to a file from before the run")
            << QStringList { "in/a.png", "in/sub/b.png", "out/old.png" }
            << QStringList { "out/sub/b.png>out/old.png" } << 2 << "";
    }

    void outputWrittenTwice()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(int, done);
        QFETCH(QString, clash);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(QDir().mkpath(tmp.filePath("out")));
        QVERIFY(makeTree(tmp.path(), files, links));

        ScriptedService service;
        const BatchOutcome out
            = runBatchWorker(service.removeBgUrl(), tmp.filePath("in"), tmp.filePath("out"), "PNG");
        QVERIFY(out.reported);
        // Nothing is sent for the picture the run stops at.
        QCOMPARE(service.calls().size(), done);
        QCOMPARE(out.succeedCount, done);
        if (!clash.isEmpty()) {
            QCOMPARE(out.ok, false);
            QCOMPARE(out.code, 301);
            QVERIFY2(out.err.contains(tmp.filePath(clash)) && out.err.contains("already wrote"),
                qPrintable(out.err));
        } else {
            QCOMPARE(out.ok, true);
        }
        // The first output is the first call's result (1 pixel wide), and stays.
        QCOMPARE(QImage(tmp.filePath("out/" + files.first().mid(3))).width(), 1);
        // Every source is as it was.
        for (const QString &rel : files) {
            if (!rel.startsWith("in/"))
                continue;
            QFile source(tmp.filePath(rel));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(source.readAll(), rel.toUtf8());
        }
        if (clash.isEmpty()) {
            // Each output is a result now, the one through the link included.
            for (const QString &rel : files) {
                if (rel.startsWith("out/"))
                    QVERIFY2(QImage(tmp.filePath(rel)).width() > 0, qPrintable(rel));
            }
        }
    }
};

QTEST_MAIN(TestBatchOverwrite)
#include "tst_batchoverwrite.moc"
