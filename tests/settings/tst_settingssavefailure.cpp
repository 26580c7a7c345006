// A save of the settings that fails leaves system.ini exactly as it was, or absent: the section
// the save needs and the value go into the file in one write, or not at all.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/pipeguard.h"
#include "support/tempworkdir.h"
#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/syscomm_settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray NO_FILE; // null: no settings file at all

const QByteArray WITHOUT_SECTION
    = "; kept by hand\r\n[other]\r\nKey: 1   \r\n\r\n# trailing comment\r\n";

} // namespace

class TestSettingsSaveFailure : public QObject
{
    Q_OBJECT

private:
    static void addRows()
    {
        QTest::addColumn<QByteArray>("startIni");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("saved");

        // A lone "%" (a percent-encoded address) cannot be stored in the file.
        QTest::newRow("no file, lone percent") << NO_FILE << "http://10.0.0.5/a%20b" << false;
        QTest::newRow("no section, lone percent")
            << WITHOUT_SECTION << "http://10.0.0.5/a%20b" << false;
        QTest::newRow("no section, bad reference")
            << WITHOUT_SECTION << "http://10.0.0.5/%(api" << false;
        QTest::newRow("no file, lone percent at the end") << NO_FILE << "http://x/%" << false;
        QTest::newRow("no section, unpaired surrogate")
            << WITHOUT_SECTION << QString(QChar(0xD800)) << false;
        // Controls: the same starts with a storable value create what is missing.
        QTest::newRow("no file, plain address") << NO_FILE << "http://10.0.0.5/" << true;
        QTest::newRow("no section, doubled percent")
            << WITHOUT_SECTION << "http://10.0.0.5/a%%20b" << true;
    }

    static QByteArray fileOrNull()
    {
        QFile file(CONFIGFILE);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void library_data() { addRows(); }
    void library()
    {
        QFETCH(QByteArray, startIni);
        QFETCH(QString, value);
        QFETCH(bool, saved);

        TempWorkDir dir;
        if (!startIni.isNull())
            dir.writeFile(CONFIGFILE, startIni);
        bool threw = false;
        try {
            syscomm::writeIniAddingSection(
                CONFIGFILE, QStringLiteral("system"), QStringLiteral("api"), value);
        } catch (const syscomm::Error &) {
            threw = true;
        }
        QCOMPARE(threw, !saved);
        if (saved) {
            QCOMPARE(syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("api")),
                QString(value).replace(QStringLiteral("%%"), QStringLiteral("%")));
            if (!startIni.isNull())
                QCOMPARE(
                    syscomm::readIni(CONFIGFILE, QStringLiteral("other"), QStringLiteral("key")),
                    QStringLiteral("1"));
        } else {
            QCOMPARE(fileOrNull(), startIni);
        }
        // Nothing else is left in the folder (no temporary file of the save).
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, startIni.isNull() && !saved ? QStringList() : QStringList { CONFIGFILE });
    }

    // The settings page shows the failure and changes neither the file nor the addresses.
    void settingsPage_data() { addRows(); }
    void settingsPage()
    {
        QFETCH(QByteArray, startIni);
        QFETCH(QString, value);
        QFETCH(bool, saved);

        TempWorkDir dir;
        if (!startIni.isNull())
            dir.writeFile(CONFIGFILE, startIni);
        MainForm window(QDir::currentPath() + QDir::separator());
        const QString removeBgBefore = window.api_url_removebg;

        ModalWatcher watcher;
        window.edt_config_api_url->setText(value);
        window.btn_config_save->click();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(
            watcher.seen().first().icon, saved ? QMessageBox::Information : QMessageBox::Critical);
        if (!saved) {
            QCOMPARE(fileOrNull(), startIni);
            QCOMPARE(window.api_url_removebg, removeBgBefore);
        }
    }

    void settingsPageRefusesPipe_data() { addPipeRows(); }

    // A pipe where the settings file should be is no file to replace: the save names the reason,
    // and the pipe (and a link to it) stays as it was.
    void settingsPageRefusesPipe()
    {
        QFETCH(bool, throughLink);
        TempWorkDir dir;
        const QString pipe = makePipe(dir.filePath(CONFIGFILE), throughLink);
        QVERIFY(!pipe.isEmpty());
        PipeGuard guard(pipe);
        MainForm window(QDir::currentPath() + QDir::separator());
        const QString removeBgBefore = window.api_url_removebg;

        ModalWatcher watcher;
        window.edt_config_api_url->setText(QStringLiteral("http://10.0.0.5/"));
        window.btn_config_save->click();
        QVERIFY2(!guard.finish(), "the window waited on the pipe");
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Critical);
        QVERIFY2(watcher.seen().first().text.contains(QStringLiteral("Not a regular file")),
            qPrintable(watcher.seen().first().text));
        QCOMPARE(window.api_url_removebg, removeBgBefore);

        struct ::stat info;
        QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(QFileInfo(CONFIGFILE).isSymLink(), throughLink);
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size(),
            throughLink ? 2 : 1);
    }
};

QTEST_MAIN(TestSettingsSaveFailure)
#include "tst_settingssavefailure.moc"
