// Where the four choosers of the window open: the folder of their field's path, else the
// folder chosen last by any of them, else the user's Pictures folder, else home; never the
// tool's own run folder.
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

struct Chooser
{
    const char *name;
    bool folder; // a folder chooser, else a file chooser
    const char *choice; // what it chooses below "earlier" (a new file for the save dialog)
};

// In the order of the window; the earlier choice of a row is made with the next one.
const Chooser CHOOSERS[] = {
    { "btn_oneclearbg_selsrcpath", false, "earlier/x.png" },
    { "btn_oneclearbg_seltarpath", false, "earlier/new.png" },
    { "btn_batchclearbg_selsrcpath", true, "earlier" },
    { "btn_batchclearbg_seltarpath", true, "earlier" },
};

const char *const FIELDS[] = { "edt_oneclearbg_srcpic", "edt_oneclearbg_tarpic",
    "edt_batchclearbg_srcpath", "edt_batchclearbg_tarpath" };

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestDialogFolders final : public QObject
{
    Q_OBJECT

private:
    QByteArray m_home;
    QByteArray m_configHome;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = qgetenv("HOME");
        m_configHome = qgetenv("XDG_CONFIG_HOME");
    }

    void cleanup()
    {
        qputenv("HOME", m_home);
        if (m_configHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_configHome);
    }

    void startFolder_data()
    {
        QTest::addColumn<int>("chooser");
        QTest::addColumn<QString>("field"); // below the working folder; empty: field empty
        QTest::addColumn<bool>("earlierChoice"); // another chooser chose in "earlier" before
        QTest::addColumn<bool>("pictures"); // the user has a Pictures folder
        QTest::addColumn<QString>("opens"); // below the working folder

        for (int i = 0; i < 4; ++i) {
            const QString field = CHOOSERS[i].folder ? "field" : "field/x.png";
            const QString gone = CHOOSERS[i].folder ? "gone" : "gone/x.png";
            const char *name = CHOOSERS[i].name;
            QTest::addRow("%s: the field's folder", name) << i << field << true << true << "field";
            QTest::addRow("%s: the field's folder is gone", name)
                << i << gone << true << true << "earlier";
            QTest::addRow("%s: the folder chosen last", name)
                << i << QString() << true << true << "earlier";
            QTest::addRow("%s: Pictures", name)
                << i << QString() << false << true << "home/Pictures";
            QTest::addRow("%s: home", name) << i << QString() << false << false << "home";
        }
    }

    void startFolder()
    {
        QFETCH(int, chooser);
        QFETCH(QString, field);
        QFETCH(bool, earlierChoice);
        QFETCH(bool, pictures);
        QFETCH(QString, opens);

        TempWorkDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        QVERIFY(QDir().mkpath(dir.filePath("field")));
        QVERIFY(QDir().mkpath(dir.filePath("earlier")));
        if (pictures)
            QVERIFY(QDir().mkpath(dir.filePath("home/Pictures")));
        const QByteArray picture = testpictures::pngBytes(testpictures::framed(4, 3));
        dir.writeFile("field/x.png", picture);
        dir.writeFile("earlier/x.png", picture);
        qputenv("HOME", QFile::encodeName(dir.filePath("home")));
        qunsetenv("XDG_CONFIG_HOME");

        MainForm form(QDir::currentPath() + QDir::separator());
        FileDialogDriver dialogs;

        if (earlierChoice) {
            const Chooser &other = CHOOSERS[(chooser + 1) % 4];
            dialogs.choose = dir.filePath(other.choice);
            form.findChild<QToolButton *>(other.name)->click();
            QCOMPARE(dialogs.watcher().seen().size(), 1);
            QCOMPARE(canonical(form.findChild<QLineEdit *>(FIELDS[(chooser + 1) % 4])->text()),
                canonical(dialogs.choose));
        }
        form.findChild<QLineEdit *>(FIELDS[chooser])
            ->setText(field.isEmpty() ? QString() : dir.filePath(field));

        dialogs.choose.clear();
        dialogs.directory.clear();
        form.findChild<QToolButton *>(CHOOSERS[chooser].name)->click();
        QVERIFY(!dialogs.directory.isEmpty());
        QCOMPARE(canonical(dialogs.directory), canonical(dir.filePath(opens)));
    }
};

QTEST_MAIN(TestDialogFolders)
#include "tst_dialogfolders.moc"
