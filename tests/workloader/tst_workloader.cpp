// The window's calls into the work library through the loader, with the library opened from
// the executable's folder, and the visible failure when it is not there or not of this build.
#include "support/standinprocess.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/define.h"
#include "ulibrary/workloader.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <dlfcn.h>

class TstWorkLoader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notLinked()
    {
        // Otherwise the loader would find the library in the process and test nothing here.
        QVERIFY(!dlsym(RTLD_DEFAULT, workloader::WORK_TABLE_SYMBOL));
    }

#if !defined(WORK_LIBRARY_MISSING) && !defined(WORK_LIBRARY_STALE)
    void singleJobThroughTheLoadedLibrary()
    {
        TempWorkDir dir;
        const QString src = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(testpictures::framed(40, 30).save(src));

        QCOMPARE(workloader::pictureSize(src), std::optional<QSize>(QSize(40, 30)));

        StandinProcess standin;
        QVERIFY(standin.start());
        const TokenResult token
            = workloader::fetchToken(standin.url() + URL_GETTOKEN_PATH, QStringLiteral("MC1"));
        QVERIFY(token.token);

        RemoveBgParams params;
        params.machine_code = QStringLiteral("MC1");
        params.token = token.token;
        params.srcpic = src;
        params.srcformat = QStringLiteral("png");
        params.tarpic = dir.filePath(QStringLiteral("out.png"));
        params.tarformat = QStringLiteral("png");
        const RemoveBgResult result
            = workloader::removeBg(standin.url() + URL_REMOVEBG_PATH, params);
        QVERIFY2(result.ok, qPrintable(result.err));
        QCOMPARE(QImage(params.tarpic).size(), QSize(40, 30));
    }

    // Every one of these once got through on its version number alone: the calls then read
    // records of another layout, or jumped to a null entry.
    void refusesALibraryOfAnotherBuild_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("another stamp") << "libstalework_stamp.so"
                                       << "of another build";
        QTest::newRow("this stamp and more") << "libstalework_longer_stamp.so"
                                             << "of another build";
        QTest::newRow("no stamp") << "libstalework_no_stamp.so"
                                  << "of another build";
        QTest::newRow("first version") << "libstalework_first_version.so"
                                       << "another version";
        QTest::newRow("larger table") << "libstalework_table_size.so"
                                      << "lays out";
        QTest::newRow("smaller parameters") << "libstalework_params_size.so"
                                            << "lays out";
        QTest::newRow("null entry") << "libstalework_null_entry.so"
                                    << "lacks the entry removeBg";
        QTest::newRow("no table") << "libstalework_no_table.so"
                                  << "hands out no table";
        QTest::newRow("no entry symbol")
            << "libstalework_no_symbol.so" << workloader::WORK_TABLE_SYMBOL;
    }
    void refusesALibraryOfAnotherBuild()
    {
        QFETCH(QString, file);
        QFETCH(QString, reasonPart);
        const QString path = QStringLiteral(STALE_DIR "/") + file;
        QVERIFY2(QFile::exists(path), qPrintable(path));

        QString reason;
        QCOMPARE(workloader::openWorkLibrary(path, &reason), nullptr);
        QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
        QVERIFY2(reason.contains(file), qPrintable(reason));
    }

    void takesTheLibraryOfThisBuild()
    {
        QString reason;
        const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/')
            + QLatin1String(workloader::WORK_LIBRARY_FILE);
        const workloader::WorkTable *table = workloader::openWorkLibrary(path, &reason);
        QVERIFY2(table, qPrintable(reason));
        QCOMPARE(reason, QString());
        QCOMPARE(workloader::workTable(), table);
    }
#else
    void unusableLibraryIsTheJobsError()
    {
        QString reason;
        QVERIFY(!workloader::workTable(&reason));
        QVERIFY2(reason.contains(QLatin1String(workloader::WORK_LIBRARY_FILE)), qPrintable(reason));
#ifdef WORK_LIBRARY_STALE
        QVERIFY2(reason.contains(QLatin1String("lacks the entry removeBg")), qPrintable(reason));
#endif

        RemoveBgParams params;
        params.token = QStringLiteral("TK");
        const RemoveBgResult result
            = workloader::removeBg(QStringLiteral("http://127.0.0.1:1/"), params);
        QCOMPARE(result.ok, false);
        QCOMPARE(result.code, 300);
        QCOMPARE(result.err, reason);

        const TokenResult token
            = workloader::fetchToken(QStringLiteral("http://127.0.0.1:1/"), QString());
        QVERIFY(!token.token);
        QCOMPARE(token.status, std::optional<qint64>(302));
        QCOMPARE(token.err, std::optional<QString>(reason));

        QCOMPARE(workloader::pictureSize(QStringLiteral("in.png")), std::optional<QSize>());
    }
#endif
};

QTEST_MAIN(TstWorkLoader)
#include "tst_workloader.moc"
