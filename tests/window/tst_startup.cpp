// The start as the entry runs it: the window and its event loop, and a start that fails on the
// settings file, which the user must see although no language is known yet.
#include "app/mainform.h"
#include "app/startup.h"
#include "support/modalwatcher.h"
#include "support/tempworkdir.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <sstream>

namespace {

bool mainWindowOpen()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
        [](QWidget *w) { return qobject_cast<MainForm *>(w) && w->isVisible(); });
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
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!mainWindowOpen())
                return;
            sawWindow = true;
            QApplication::closeAllWindows();
        });
        poll.start(20);
        closeEverythingLater(this);
        ModalWatcher watcher;
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 0);
        QVERIFY(sawWindow);
        QCOMPARE(watcher.seen().size(), 0);
        QCOMPARE(err.str(), std::string());
    }

    void unreadableSettingsAreShownInABox_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("reasonPart");
        // "中文" in GBK, as a Chinese Windows editor saves it by default.
        QTest::newRow("GBK") << QByteArray("[system]\r\nlanguage = \xD6\xD0\xCE\xC4\r\n")
                             << "not valid UTF-8";
        QTest::newRow("UTF-16 with its mark")
            << utf16WithMark(QStringLiteral("[system]\r\nlanguage = en_us\r\n"))
            << "not valid UTF-8";
        QTest::newRow("duplicate key")
            << QByteArray("[system]\napi = a\napi = b\n") << "key 'api' appears twice";
        QTest::newRow("stray percent sign")
            << QByteArray("[system]\nlanguage = 50%\n") << "\"%\" must be followed";
        // Shown as markup, the quoted line would lose its tags.
        QTest::newRow("markup before the first section")
            << QByteArray("<b>bold</b>\n[system]\n") << "'<b>bold</b>'";
    }
    void unreadableSettingsAreShownInABox()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, reasonPart);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("system.ini"), ini);
        bool windowBehindBox = true;
        Qt::TextFormat format = Qt::AutoText;
        ModalWatcher watcher([&](QWidget *w) {
            windowBehindBox = mainWindowOpen();
            if (auto *box = qobject_cast<QMessageBox *>(w))
                format = box->textFormat();
        });
        closeEverythingLater(this);
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 1);
        QCOMPARE(watcher.seen().size(), 1);
        const SeenBox &box = watcher.seen().first();
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("remove background"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttonText, QStringLiteral("OK"));
        QVERIFY2(box.text.contains(reasonPart), qPrintable(box.text));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(!windowBehindBox);
        // The same reason, whole, as one line on the error stream.
        QCOMPARE(QString::fromStdString(err.str()), box.text + QLatin1Char('\n'));
        QVERIFY(!mainWindowOpen());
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
        std::ostringstream err;

        QCOMPARE(runMainWindow(rootFolder(), err), 1);
        QCOMPARE(watcher.seen().size(), 1);
        const QString shown = watcher.seen().first().text;
        QVERIFY2(shown.count(QLatin1Char('\n')) <= 15, qPrintable(shown));
        QVERIFY(shown.size() <= 1600);
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        QVERIFY(shown.contains(QLatin1String("line 2: 'broken line 0 without a delimiter'")));

        const QString written = QString::fromStdString(err.str());
        QVERIFY(written.startsWith(shown.chopped(1)));
        QVERIFY(written.contains(QLatin1String("broken line 19999 without a delimiter")));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
