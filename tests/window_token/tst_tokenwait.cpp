// The window while the token request runs against a service that takes the request and does
// not answer: it keeps answering, both tabs share the one request, and closing it ends the
// request at once.
#include "app/gettokenthread.h"
#include "app/mainform.h"
#include "support/modalwatcher.h"
#include "support/scriptedservice.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/syscomm_picture.h"
#include "ulibrary/threads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Far below the service's one-minute hold and the transport's time-outs, far above any
// ordinary scheduling delay.
constexpr int PROMPT_MS = 10000;

struct Tab
{
    QPushButton *work;
    QProgressBar *bar;
    QString idleCaption;
};

class Fixture
{
public:
    Fixture()
    {
        dir.writeFile(QStringLiteral("system.ini"),
            QStringLiteral("[system]\r\nlanguage=zh_cn\r\napi=%1\r\n")
                .arg(service.baseUrl())
                .toUtf8());
        const QByteArray png = testpictures::pngBytes(testpictures::framed(20, 10));
        dir.writeFile(QStringLiteral("src.png"), png);
        dir.writeFile(QStringLiteral("in/cat.png"), png);
        QDir(dir.path()).mkdir(QStringLiteral("out"));

        form = std::make_unique<MainForm>(QDir::currentPath() + QDir::separator());
        form->edt_oneclearbg_srcpic->setText(dir.filePath(QStringLiteral("src.png")));
        form->edt_oneclearbg_tarpic->setText(dir.filePath(QStringLiteral("out.png")));
        form->edt_batchclearbg_srcpath->setText(dir.filePath(QStringLiteral("in")));
        form->edt_batchclearbg_tarpath->setText(dir.filePath(QStringLiteral("out")));
        form->show();
    }

    Tab tab(bool batch) const
    {
        if (batch)
            return { form->btn_batchclearbg_work, form->prb_batchpic_work,
                QStringLiteral("btn_batchclearbg_work") };
        return { form->btn_oneclearbg_work, form->prb_onepic_work,
            QStringLiteral("btn_oneclearbg_work") };
    }

    bool busy(bool batch) const
    {
        const Tab t = tab(batch);
        return !t.work->isEnabled() && t.work->text() == QStringLiteral("clear_background_working")
            && !t.bar->isHidden();
    }

    bool idle(bool batch) const
    {
        const Tab t = tab(batch);
        return t.work->isEnabled() && t.work->text() == t.idleCaption && t.bar->isHidden();
    }

    TempWorkDir dir;
    // Declared before the window: it outlives it, so a held request is let go only after the
    // window has ended it.
    ScriptedService service;
    std::unique_ptr<MainForm> form;
};

} // namespace

class TestTokenWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void windowAnswersWhileTheRequestRuns_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("single-picture tab") << false;
        QTest::newRow("batch tab") << true;
    }

    void windowAnswersWhileTheRequestRuns()
    {
        QFETCH(bool, batch);
        Fixture f;
        f.service.holdTokens();
        ModalWatcher watcher;

        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);

        QElapsedTimer clock;
        clock.start();
        f.tab(batch).work->click();
        // The click hands the request to its worker and returns.
        QVERIFY(clock.elapsed() < PROMPT_MS);
        QVERIFY(f.busy(batch));
        QTRY_COMPARE(f.service.tokenRequests().size(), 1);

        // The request is still unanswered, and the main thread goes on with its work.
        const int ticksBefore = ticks;
        QTRY_VERIFY(ticks >= ticksBefore + 5);
        f.form->tab_clearbg->setCurrentIndex(batch ? 0 : 1);
        QCOMPARE(f.form->tab_clearbg->currentWidget()->isVisible(), true);
        QVERIFY(f.form->grab().width() > 0);
        QVERIFY(f.busy(batch));
        // The other tab's controls are free.
        QVERIFY(f.tab(!batch).work->isEnabled());
        f.form->rb_oneclearbg_tar_customsize->click();
        QVERIFY(f.form->spb_oneclearbg_tar_width->isEnabled());
        f.form->rb_oneclearbg_tar_autosize->click();
        QVERIFY(f.service.calls().isEmpty());
        QVERIFY(watcher.seen().isEmpty());
        QVERIFY(!f.form->token.has_value());

        // Once the token comes, the job goes on as before.
        f.service.release();
        QVERIFY(watcher.waitForCount(1, 60000));
        QCOMPARE(watcher.seen().first().icon, QMessageBox::Information);
        QCOMPARE(f.form->token, std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(f.service.calls().size(), 1);
        QCOMPARE(f.service.calls().first().ctoken, QStringLiteral("tok-1"));
        QTRY_VERIFY(f.idle(batch));
    }

    void barCountsFromTheClick_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("given");
        QTest::newRow("single-picture tab, token given") << false << true;
        QTest::newRow("batch tab, token given") << true << true;
        QTest::newRow("single-picture tab, request fails") << false << false;
        QTest::newRow("batch tab, request fails") << true << false;
    }

    void barCountsFromTheClick()
    {
        QFETCH(bool, batch);
        QFETCH(bool, given);
        Fixture f;
        ModalWatcher watcher;
        const Tab t = f.tab(batch);

        // An earlier job leaves its last value and time on the bar; it was refused with 403, so
        // the next click asks for a token again.
        f.service.failCall(0, QStringLiteral("403"));
        t.work->click();
        QVERIFY(watcher.waitForCount(1, 60000));
        QTRY_VERIFY(f.idle(batch));
        QTRY_COMPARE(t.bar->value(), t.bar->maximum());
        QVERIFY(!f.form->token.has_value());

        f.service.holdTokens();
        if (!given)
            f.service.setTokenAnswer(500, QByteArray());
        t.work->click();
        QVERIFY(f.busy(batch));
        // From the moment the bar appears it counts from the click, not from the earlier job.
        QCOMPARE(t.bar->value(), t.bar->minimum());
        QCOMPARE(t.bar->format(), QStringLiteral("00:00:00 second   "));
        const QPointer<QThread> ticker(batch ? f.form->pbbThread.data() : f.form->pboThread.data());
        QVERIFY(ticker && ticker->isRunning());

        // The token is still on its way, and the bar runs on.
        QTRY_COMPARE_WITH_TIMEOUT(t.bar->format(), QStringLiteral("00:00:01 second   "), 5000);
        QVERIFY(t.bar->value() > t.bar->minimum());
        QCOMPARE(f.service.tokenRequests().size(), 2);
        QVERIFY(f.service.calls().size() == 1 && f.busy(batch));

        f.service.release();
        QVERIFY(watcher.waitForCount(2, 60000));
        QTRY_VERIFY(f.idle(batch));
        if (given) {
            QCOMPARE(watcher.seen().last().icon, QMessageBox::Information);
            QCOMPARE(f.service.calls().size(), 2);
        } else {
            QCOMPARE(watcher.seen().last().text, QStringLiteral("status code:500"));
            // No job took the click's ticker over: it ends.
            QTRY_VERIFY_WITH_TIMEOUT(ticker.isNull(), 5000);
            QCOMPARE(f.service.calls().size(), 1);
        }
    }

    void bothTabsShareOneRequest_data()
    {
        QTest::addColumn<bool>("batchFirst");
        QTest::addColumn<int>("tokenHttpStatus");
        QTest::newRow("single first, token given") << false << 200;
        QTest::newRow("batch first, token given") << true << 200;
        QTest::newRow("single first, request fails") << false << 500;
        QTest::newRow("batch first, request fails") << true << 500;
    }

    void bothTabsShareOneRequest()
    {
        QFETCH(bool, batchFirst);
        QFETCH(int, tokenHttpStatus);
        const bool given = tokenHttpStatus == 200;
        Fixture f;
        f.service.holdTokens();
        if (!given)
            f.service.setTokenAnswer(tokenHttpStatus, QByteArray());
        ModalWatcher watcher;

        f.tab(batchFirst).work->click();
        QTRY_COMPARE(f.service.tokenRequests().size(), 1);
        f.tab(!batchFirst).work->click();
        QVERIFY(f.busy(batchFirst));
        QVERIFY(f.busy(!batchFirst));
        // The second job waits for the answer to the first one's request.
        QTest::qWait(300);
        QCOMPARE(f.service.tokenRequests().size(), 1);

        f.service.release();
        QVERIFY(watcher.waitForCount(2, 60000));
        QTest::qWait(100);
        QCOMPARE(watcher.seen().size(), 2);
        QCOMPARE(f.service.tokenRequests().size(), 1);
        QTRY_VERIFY(f.idle(false));
        QTRY_VERIFY(f.idle(true));

        if (given) {
            QCOMPARE(f.form->token, std::optional<QString>(QStringLiteral("tok-1")));
            QCOMPARE(f.service.calls().size(), 2);
            for (const RemoveCall &call : f.service.calls())
                QCOMPARE(call.ctoken, QStringLiteral("tok-1"));
            for (const SeenBox &box : watcher.seen())
                QCOMPARE(box.icon, QMessageBox::Information);
            QVERIFY(QFileInfo::exists(f.dir.filePath(QStringLiteral("out.png"))));
            QVERIFY(QFileInfo::exists(f.dir.filePath(QStringLiteral("out/cat.png"))));
        } else {
            // Each tab shows the failure in its own box, the first click's tab first.
            for (const SeenBox &box : watcher.seen()) {
                QCOMPARE(box.text, QStringLiteral("status code:500"));
                QCOMPARE(box.icon, QMessageBox::Critical);
            }
            QVERIFY(!f.form->token.has_value());
            QVERIFY(f.service.calls().isEmpty());
            QVERIFY(f.form->opcThread.isNull() && f.form->pboThread.isNull());
            QVERIFY(f.form->bpcThread.isNull() && f.form->pbbThread.isNull());
        }
    }

    void theFailedTabShowsItsBoxFirst()
    {
        // The first click's tab is restored before its box; the other one follows after it.
        Fixture f;
        f.service.holdTokens();
        f.service.setTokenAnswer(500, QByteArray());
        int boxes = 0;
        bool batchIdleWithFirstBox = true;
        bool singleIdleWithFirstBox = false;
        ModalWatcher watcher([&](QWidget *) {
            if (++boxes == 1) {
                singleIdleWithFirstBox = f.idle(false);
                batchIdleWithFirstBox = f.idle(true);
            }
        });
        f.tab(false).work->click();
        QTRY_COMPARE(f.service.tokenRequests().size(), 1);
        f.tab(true).work->click();
        f.service.release();
        QVERIFY(watcher.waitForCount(2, 60000));
        QVERIFY(singleIdleWithFirstBox);
        QVERIFY(!batchIdleWithFirstBox);
    }

    void closingEndsTheRequest_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("bothTabs");
        QTest::addColumn<bool>("close"); // false: the window is destroyed without closing
        QTest::newRow("single tab, closed") << false << false << true;
        QTest::newRow("batch tab, closed") << true << false << true;
        QTest::newRow("both tabs, closed") << false << true << true;
        QTest::newRow("single tab, destroyed") << false << false << false;
    }

    void closingEndsTheRequest()
    {
        QFETCH(bool, batch);
        QFETCH(bool, bothTabs);
        QFETCH(bool, close);
        Fixture f;
        f.service.holdTokens();
        ModalWatcher watcher;

        f.tab(batch).work->click();
        if (bothTabs)
            f.tab(!batch).work->click();
        QTRY_COMPARE(f.service.tokenRequests().size(), 1);
        const QPointer<QThread> request(f.form->getTokenThread.data());
        QVERIFY(request && request->isRunning());

        QElapsedTimer clock;
        clock.start();
        if (close)
            QVERIFY(f.form->close());
        else
            f.form.reset();
        // The transfer was aborted, not waited out.
        const qint64 took = clock.elapsed();
        qInfo("the request ended %lld ms after closing", took);
        QVERIFY2(took < PROMPT_MS, qPrintable(QString::number(took)));
        QVERIFY(!request || request->isFinished());

        QTest::qWait(300);
        QVERIFY(watcher.seen().isEmpty());
        QVERIFY(f.service.calls().isEmpty());
        if (f.form) {
            QVERIFY(f.form->opcThread.isNull() && f.form->bpcThread.isNull());
            QVERIFY(!f.form->token.has_value());
        }
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("out.png"))));
    }
};

QTEST_MAIN(TestTokenWait)
#include "tst_tokenwait.moc"
