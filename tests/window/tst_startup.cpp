// The start as the entry runs it: the window and its event loop, and a start that fails on the
// settings file, which the user must see although no language is known yet, and which must not
// wait on a box where nobody can press it.
#include "app/mainform.h"
#include "app/startup.h"
#include "support/modalwatcher.h"
#include "support/pipeguard.h"
#include "support/tempworkdir.h"
#include "ulibrary/define.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

MainForm *shownMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainForm *>(w); window && window->isVisible())
            return window;
    }
    return nullptr;
}

bool mainWindowOpen()
{
    return shownMainWindow() != nullptr;
}

// Polls with poll until the main window shows, hands it once to atShown and then closes every
// window, which ends the start's event loop.
void closeOnceShown(QTimer &poll, const std::function<void(MainForm &)> &atShown)
{
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, atShown] {
        MainForm *window = shownMainWindow();
        if (!window)
            return;
        poll.stop();
        atShown(*window);
        QApplication::closeAllWindows();
    });
    poll.start(20);
}

// Ends a start that wrongly keeps a window open, so the test fails instead of hanging.
void closeEverythingLater(QObject *context)
{
    QTimer::singleShot(60000, context, [] { QApplication::closeAllWindows(); });
}

QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString settingsFailurePrefix(const QString &root)
{
    return QStringLiteral("The settings file ") + root
        + QStringLiteral("system.ini cannot be read: ");
}

} // namespace

class TstStartup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closingTheWindowEndsWithZero()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"), "[system]\r\nlanguage = en_us\r\napi = \r\n");
        bool sawWindow = false;
        QTimer poll;
        closeOnceShown(poll, [&](MainForm &) { sawWindow = true; });
        closeEverythingLater(this);
        ModalWatcher watcher;
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 0);
        QVERIFY(sawWindow);
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(err.str(), std::string());
    }

    void settingsPipeIsNoFile_data() { addPipeRows(); }

    // A pipe where the settings file should be reads as no file: the window comes up with the
    // defaults instead of the start waiting for a writer before any window shows.
    void settingsPipeIsNoFile()
    {
        QFETCH(bool, throughLink);
        TempWorkDir dir;
        const QString pipe = makePipe(dir.filePath(QStringLiteral("system.ini")), throughLink);
        QVERIFY(!pipe.isEmpty());
        PipeGuard guard(pipe);

        QString apiField = QStringLiteral("not seen");
        QString tokenUrl;
        QTimer poll;
        closeOnceShown(poll, [&](MainForm &window) {
            apiField = window.edt_config_api_url->text();
            tokenUrl = window.api_url_gettoken;
        });
        closeEverythingLater(this);
        ModalWatcher watcher;
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 0);
        QVERIFY2(!guard.finish(), "the start waited on the pipe");
        QCOMPARE(apiField, QString());
        QCOMPARE(tokenUrl, API_DOMAIN + URL_GETTOKEN_PATH);
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(err.str(), std::string());
    }

    // A box is only worth showing where someone can see it and press its button.
    void platformHasUser_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("hasUser");
        QTest::newRow("xcb") << "xcb" << true;
        QTest::newRow("wayland") << "wayland" << true;
        QTest::newRow("eglfs") << "eglfs" << true;
        QTest::newRow("linuxfb") << "linuxfb" << true;
        QTest::newRow("vnc") << "vnc" << true;
        QTest::newRow("offscreen") << "offscreen" << false;
        QTest::newRow("minimal") << "minimal" << false;
        QTest::newRow("minimalegl") << "minimalegl" << false;
    }
    void platformHasUser()
    {
        QFETCH(QString, platform);
        QFETCH(bool, hasUser);
        QCOMPARE(::platformHasUser(platform), hasUser);
    }

    // Under the offscreen platform of the tests nobody could press a box: the start ends with 1
    // and the reason, which names the settings file by its full path, on the error stream. The
    // same reason goes into the box where there is a user.
    void unreadableSettingsEndTheStart_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("reasonPart");
        // "中文" in GBK, as a Chinese Windows editor saves it by default.
        QTest::newRow("GBK") << QByteArray("[system]\r\nlanguage = \xD6\xD0\xCE\xC4\r\n")
                             << "not valid UTF-8";
        QTest::newRow("UTF-16 with its mark")
            << utf16WithMark(QStringLiteral("[system]\r\nlanguage = en_us\r\n"))
            << "not valid UTF-8";
        QTest::newRow("text before any section")
            << QByteArray("language = en_us\n[system]\n") << "before the first section";
        QTest::newRow("duplicate key")
            << QByteArray("[system]\napi = a\napi = b\n") << "key 'api' appears twice";
        QTest::newRow("stray percent sign")
            << QByteArray("[system]\nlanguage = 50%\n") << "\"%\" must be followed";
        // Shown as markup, the quoted line would lose its tags.
        QTest::newRow("markup before the first section")
            << QByteArray("<b>bold</b>\n[system]\n") << "'<b>bold</b>'";
    }
    void unreadableSettingsEndTheStart()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, reasonPart);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"), ini);
        Qt::TextFormat format = Qt::AutoText;
        ModalWatcher watcher([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                format = box->textFormat();
        });
        closeEverythingLater(this);
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 1);
        QCOMPARE(watcher.seen().size(), 0);
        QVERIFY(!mainWindowOpen());
        const QString written = QString::fromStdString(err.str());
        QVERIFY2(written.startsWith(settingsFailurePrefix(rootFolder())), qPrintable(written));
        QVERIFY2(written.contains(reasonPart), qPrintable(written));
        QVERIFY(written.endsWith(QLatin1Char('\n')));
        const QString reason = written.chopped(1);

        std::ostringstream boxErr;
        reportStartFailure(reason, boxErr, true);
        QCOMPARE(watcher.seen().size(), 1);
        const SeenBox &box = watcher.seen().first();
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("remove background"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttonText, QStringLiteral("OK"));
        QCOMPARE(box.text, reason);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(QString::fromStdString(boxErr.str()), written);
    }

    // A file of many broken lines makes a reason of all of them: the box shows its start.
    void longReasonIsCutInTheBoxOnly()
    {
        TempWorkDir dir;
        QByteArray ini("[system]\n");
        for (int i = 0; i < 20000; ++i)
            ini += "broken line " + QByteArray::number(i) + " without a delimiter\n";
        dir.writeFile(QStringLiteral("system.ini"), ini);
        ModalWatcher watcher;
        closeEverythingLater(this);
        std::ostringstream startErr;
        QCOMPARE(runMainWindow(rootFolder(), startErr), 1);
        const QString reason = QString::fromStdString(startErr.str()).chopped(1);
        QVERIFY(reason.startsWith(settingsFailurePrefix(rootFolder())));

        std::ostringstream err;
        reportStartFailure(reason, err, true);
        QCOMPARE(watcher.seen().size(), 1);
        const QString shown = watcher.seen().first().text;
        QVERIFY2(shown.count(QLatin1Char('\n')) <= 15, qPrintable(shown));
        QVERIFY(shown.size() <= 1600);
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        QVERIFY(shown.startsWith(settingsFailurePrefix(rootFolder())));
        QVERIFY(shown.contains(QLatin1String("line 2: 'broken line 0 without a delimiter'")));

        const QString written = QString::fromStdString(err.str());
        QCOMPARE(written, reason + QLatin1Char('\n'));
        QVERIFY(written.startsWith(shown.chopped(1)));
        QVERIFY(written.contains(QLatin1String("broken line 19999 without a delimiter")));
    }

    // The tool itself, without a display: it must end at once rather than wait on a box that
    // nobody can see.
    void headlessToolEndsOnUnreadableSettings()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"), "[system]\napi = a\napi = b\n");

        QProcess tool;
        tool.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(TOOL_EXE), {});
        QVERIFY(tool.waitForStarted());
        const bool ended = tool.waitForFinished(20000);
        if (!ended) {
            tool.kill();
            tool.waitForFinished();
        }
        const QByteArray err = tool.readAllStandardError();
        QVERIFY2(ended, "the tool waited on a box that nobody can press");
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 1);
        const QString root = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/');
        QVERIFY2(err.contains(settingsFailurePrefix(root).toUtf8()), err.constData());
        QVERIFY2(err.contains("key 'api' appears twice"), err.constData());
    }

    // Once the window is up, a failure that escapes a handler is no failed start: it is not
    // dressed up as one in a box or on the error stream, but passes on to the entry.
    void failureWhileRunningIsNoStartFailure()
    {
        TempWorkDir dir;
        QTimer poll;
        closeOnceShown(poll, [](MainForm &) { throw std::runtime_error("failed in a handler"); });
        closeEverythingLater(this);
        ModalWatcher watcher;
        std::ostringstream err;
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^Qt has caught an exception thrown from an event")));

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runMainWindow(rootFolder(), err));
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(err.str(), std::string());
        QVERIFY(!mainWindowOpen());
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
