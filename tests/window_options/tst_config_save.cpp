// Saving the service address on the settings page.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Settings file most rows start from: a [system] section with a language entry and an api entry.
// Rows compare against it to see that a save keeps the language entry and that a failed save
// leaves these exact bytes in place.
const QByteArray START_INI = "[system]\r\nlanguage = en_us\r\napi = http://old.example:81\r\n\r\n";
const QString OLD_BASE = QStringLiteral("http://old.example:81/");

// The window is given the current folder with a trailing separator as its root; the relative
// CONFIGFILE that the test writes and reads is meant to resolve against the same folder.
QString rootPath()
{
    return QDir::currentPath() + QDir::separator();
}

} // namespace

// Drives the settings page's save button and checks four things after each save: the one message
// box, the settings file, the URLs the window keeps, and the field and token it must leave alone.
class TestConfigSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the settings file at window start, an optional replacement written after the
    // start, the typed text, the expected outcome, the api value read back and the base the URLs
    // must use afterwards.
    void save_data()
    {
        QTest::addColumn<QByteArray>("startIni"); // null: no settings file at start
        QTest::addColumn<QByteArray>("iniBeforeSave"); // null: the file as it stands
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("base"); // base of the URLs in force afterwards

        // A null array, not an empty one: save() tests isNull, so this value means "leave the file
        // as the window read it".
        const QByteArray same;
        // The typed text is trimmed before it is stored, and the slash is added only to the
        // in-memory base, not to the stored value.
        QTest::newRow("blanks around the address")
            << START_INI << same << "  http://10.0.0.5:9000 \t" << true << "http://10.0.0.5:9000"
            << "http://10.0.0.5:9000/";
        QTest::newRow("address ending in a slash")
            << START_INI << same << "http://10.0.0.5:9000/" << true << "http://10.0.0.5:9000/"
            << "http://10.0.0.5:9000/";
        // Blanks alone store an empty api value, yet the running URLs keep the old base rather
        // than taking the built-in domain; emptyAddressMeansDefaultAfterRestart covers what the
        // next start does with it.
        QTest::newRow("empty field stores empty, URLs stay")
            << START_INI << same << "   " << true << "" << OLD_BASE;
        // The save is refused and the file keeps its old api value, so the window keeps OLD_BASE.
        QTest::newRow("lone percent is refused") << START_INI << same << "http://10.0.0.5/a%20b"
                                                 << false << "http://old.example:81" << OLD_BASE;
        // The file is swapped after the window has started for one with text before its first
        // section, so the save must read the file again at save time. The empty stored value is
        // never compared, since stored is only checked when saved is true.
        QTest::newRow("unreadable settings file")
            << START_INI << QByteArray("stray text\r\n[system]\r\napi = http://x\r\n")
            << "http://10.0.0.5:9000" << false << "" << OLD_BASE;
        // A null start array writes no file, and the save has to create one.
        QTest::newRow("missing file is created")
            << QByteArray() << same << "http://10.0.0.5:9000" << true << "http://10.0.0.5:9000"
            << "http://10.0.0.5:9000/";
        QTest::newRow("missing section is created")
            << QByteArray("[other]\r\nx = 1\r\n\r\n") << same << "http://10.0.0.5:9000" << true
            << "http://10.0.0.5:9000"
            << "http://10.0.0.5:9000/";
    }

    // Order matters here: the start file is written first, then the window is built (it reads the
    // file), then the file may be replaced, then the typed text is saved with the button.
    void save()
    {
        QFETCH(QByteArray, startIni);
        QFETCH(QByteArray, iniBeforeSave);
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        QFETCH(QString, stored);
        QFETCH(QString, base);

        TempWorkDir dir;
        // isNull rather than isEmpty, so only the "missing file" row skips writing.
        if (!startIni.isNull())
            dir.writeFile(CONFIGFILE, startIni);
        MainForm window(rootPath());
        // Written after construction, so the file on disk no longer matches what the window loaded
        // at start.
        if (!iniBeforeSave.isNull())
            dir.writeFile(CONFIGFILE, iniBeforeSave);
        const QByteArray before = dir.readFile(CONFIGFILE);
        window.token = QStringLiteral("held-token");

        // The watcher is created before the click so that it records the box the save opens.
        ModalWatcher watcher;
        window.edt_config_api_url->setText(typed);
        window.btn_config_save->click();

        // Every row, success or failure, opens exactly one box.
        QCOMPARE(watcher.seen().size(), 1);
        const SeenBox box = watcher.seen().first();
        QCOMPARE(box.title, QStringLiteral("mesbox_title_hint"));
        QCOMPARE(box.buttonText, QStringLiteral("mesbox_btn_ok"));
        if (saved) {
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.text, QStringLiteral("config_save_success"));
            QCOMPARE(syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("api"),
                         QStringLiteral("<none>")),
                stored);
        } else {
            // The box names the failure and its reason; the file is left exactly as it was.
            QCOMPARE(box.icon, QMessageBox::Critical);
            QVERIFY2(
                box.text.startsWith(QStringLiteral("config_save_failed\n")), qPrintable(box.text));
            QVERIFY(box.text.size() > QStringLiteral("config_save_failed\n").size());
            QCOMPARE(dir.readFile(CONFIGFILE), before);
        }
        // Only rows that started from START_INI and saved have a language entry to check.
        if (startIni == START_INI && saved)
            QCOMPARE(
                syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("language")),
                QStringLiteral("en_us"));
        // startsWith on the null array of the "missing file" row is false, so only the "missing
        // section" row takes this branch.
        if (startIni.startsWith("[other]"))
            QCOMPARE(syscomm::readIni(CONFIGFILE, QStringLiteral("other"), QStringLiteral("x")),
                QStringLiteral("1"));

        // Both URLs are the base followed by a fixed path constant. In the failed and empty rows
        // the base is still OLD_BASE.
        QCOMPARE(window.api_url_removebg, base + URL_REMOVEBG_PATH);
        QCOMPARE(window.api_url_gettoken, base + URL_GETTOKEN_PATH);
        QCOMPARE(window.edt_config_api_url->text(), typed); // the field keeps what was typed
        QCOMPARE(window.token, std::optional<QString>(QStringLiteral("held-token")));
    }

    // An empty address stands for the built-in one, from the next start on.
    void emptyAddressMeansDefaultAfterRestart()
    {
        // The file starts with an old address, so the cleared field is a real change.
        TempWorkDir dir;
        dir.writeFile(CONFIGFILE, START_INI);
        {
            // The first window lives in its own scope and is destroyed before the restarted one is
            // built; the restart then reads what the save wrote.
            MainForm window(rootPath());
            ModalWatcher watcher;
            // The cleared field stores an empty api value.
            window.edt_config_api_url->clear();
            window.btn_config_save->click();
            QCOMPARE(watcher.seen().size(), 1);
        }
        MainForm restarted(rootPath());
        // After a restart, an empty stored value shows as an empty field, while the URLs fall back
        // to API_DOMAIN.
        QCOMPARE(restarted.edt_config_api_url->text(), QString());
        QCOMPARE(restarted.api_url_removebg, API_DOMAIN + URL_REMOVEBG_PATH);
        QCOMPARE(restarted.api_url_gettoken, API_DOMAIN + URL_GETTOKEN_PATH);
    }

    // Each save replaces the address; the second one is what a restart reads.
    void secondSaveReplacesFirst()
    {
        // No settings file at start, so the first save creates it and the second rewrites it.
        TempWorkDir dir;
        MainForm window(rootPath());
        ModalWatcher watcher;
        window.edt_config_api_url->setText(QStringLiteral("http://10.0.0.5:9000"));
        window.btn_config_save->click();
        window.edt_config_api_url->setText(QStringLiteral("http://10.0.0.6:9001/"));
        window.btn_config_save->click();
        // One box per save, two saves.
        QCOMPARE(watcher.seen().size(), 2);
        // The second address already ends in a slash, so it becomes the base unchanged.
        QCOMPARE(
            window.api_url_removebg, QStringLiteral("http://10.0.0.6:9001/") + URL_REMOVEBG_PATH);
        MainForm restarted(rootPath());
        // The restarted window shows the stored text exactly as typed, trailing slash included.
        QCOMPARE(restarted.edt_config_api_url->text(), QStringLiteral("http://10.0.0.6:9001/"));
        QCOMPARE(restarted.api_url_removebg, window.api_url_removebg);
    }
};

// Builds the application object and runs each private slot in turn; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestConfigSave)
#include "tst_config_save.moc"
