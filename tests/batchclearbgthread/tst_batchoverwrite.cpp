// A batch never writes over a picture it collected as a source: when an output would land on
// one, the run fails before the first service call and every file stays as it was.
#include "app/batchclearbgthread.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"

#include "support/scriptedservice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestBatchOverwrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void outputOnASource_data()
    {
        // Paths are relative to a scratch folder. A link is "name>target".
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
        for (const QString &rel : files) {
            const QString full = tmp.filePath(rel);
            QVERIFY(QDir().mkpath(QFileInfo(full).absolutePath()));
            QFile file(full);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(rel.toUtf8()); // each source's bytes are its own name
        }
        for (const QString &link : links) {
            const QStringList parts = link.split('>');
            QVERIFY(QFile::link(tmp.filePath(parts.at(1)), tmp.filePath(parts.at(0))));
        }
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
};

QTEST_MAIN(TestBatchOverwrite)
#include "tst_batchoverwrite.moc"
