// The progress ticker's emissions and the clock text it shows.
#include "ulibrary/syscomm_clock.h"
#include "ulibrary/threads.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The ticker with a chosen pass interval, so a full cycle does not take 25 seconds.
class QuickTicker final : public ProgressThread
{
public:
    QuickTicker(const QString &unit, std::chrono::milliseconds interval)
        : ProgressThread(unit, interval)
    { }
};

// Records both signals in one list on the main thread, in the order they were emitted.
class Recorder final : public QObject
{
public:
    explicit Recorder(ProgressThread &ticker)
    {
        connect(&ticker, &ProgressThread::progress_signal, this,
            [this](int v) { events.append(QVariant(v)); });
        connect(&ticker, &ProgressThread::time_signal, this,
            [this](const QString &t) { events.append(QVariant(t)); });
    }
    bool waitFor(int count, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (events.size() < count && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        return events.size() >= count;
    }
    // Takes the emissions still queued for delivery after the thread has ended.
    void drain(ProgressThread &ticker)
    {
        QVERIFY(ticker.wait(10000));
        QCoreApplication::processEvents();
    }
    QVariantList events;
};

} // namespace

class TestProgressThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondsToHms_data();
    void secondsToHms();
    void firstPass();
    void stopBeforeFirstPass();
    void stopDuringSleepAndNewHint();
    void wrapsAfterFifty();
    void hintReplacedWhole();
    void droppedWhileRunning();
};

void TestProgressThread::secondsToHms_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "00:00:00";
    QTest::newRow("negative zero") << -0.0 << "00:00:00";
    QTest::newRow("fraction dropped") << 59.999 << "00:00:59";
    QTest::newRow("one hour") << 3600.0 << "01:00:00";
    QTest::newRow("mixed") << 3725.9 << "01:02:05";
    QTest::newRow("last second of a day") << 86399.99 << "23:59:59";
    QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
    QTest::newRow("clock set back") << -3.0 << "-1:59:57";
    QTest::newRow("half a second back") << -0.5 << "-1:59:59";
    QTest::newRow("hours back") << -7200.0 << "-2:00:00";
}

void TestProgressThread::secondsToHms()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(syscomm::secondsToHms(seconds), expected);
}

void TestProgressThread::firstPass()
{
    ProgressThread ticker(QStringLiteral("s"));
    QCOMPARE(ticker.langSecond, QStringLiteral("s"));
    QVERIFY(ticker.running);
    QCOMPARE(ticker.hint(), QString());
    ticker.setHint(QStringLiteral("cat.png"));
    Recorder rec(ticker);

    ticker.start();
    QVERIFY(rec.waitFor(2));
    ticker.stop();
    rec.drain(ticker);

    QCOMPARE(rec.events.value(0), QVariant(1));
    QCOMPARE(rec.events.value(1), QVariant(QStringLiteral("00:00:00 s   cat.png")));
    QCOMPARE(rec.events.last(), QVariant(50));

    ProgressThread chinese;
    QCOMPARE(chinese.langSecond, QStringLiteral("秒"));
}

void TestProgressThread::stopBeforeFirstPass()
{
    ProgressThread ticker;
    Recorder rec(ticker);
    ticker.stop();
    ticker.start();
    rec.drain(ticker);
    QCOMPARE(rec.events, QVariantList({ 1, QStringLiteral("00:00:00 秒   "), 50 }));
}

void TestProgressThread::stopDuringSleepAndNewHint()
{
    // A long pass interval makes sure stop() lands in the sleep after the first pass.
    QuickTicker ticker(QStringLiteral("sec"), 3s);
    ticker.setHint(QStringLiteral("a.png"));
    Recorder rec(ticker);
    ticker.start();
    QVERIFY(rec.waitFor(2));
    // The first pass tests the flag just after its emissions; give it time to get past that
    // test on a busy machine, well inside the three-second sleep.
    QTest::qWait(300);
    ticker.setHint(QStringLiteral("b.png"));
    ticker.stop();
    rec.drain(ticker);

    QCOMPARE(rec.events.size(), 5);
    QCOMPARE(rec.events.value(0), QVariant(1));
    QCOMPARE(rec.events.value(1), QVariant(QStringLiteral("00:00:00 sec   a.png")));
    QCOMPARE(rec.events.value(2), QVariant(2));
    QVERIFY2(rec.events.value(3).toString().endsWith(QStringLiteral(" sec   b.png")),
        qPrintable(rec.events.value(3).toString()));
    QCOMPARE(rec.events.value(4), QVariant(50));
}

void TestProgressThread::wrapsAfterFifty()
{
    QuickTicker ticker(QStringLiteral("s"), 2ms);
    Recorder rec(ticker);
    ticker.start();
    QVERIFY(rec.waitFor(2 * 53));
    ticker.stop();
    rec.drain(ticker);

    // Value and text alternate; the values climb 1..50 and start again at 1.
    const QVariantList &ev = rec.events;
    QVERIFY(ev.size() % 2 == 1);
    for (int i = 0; i + 1 < ev.size(); i += 2) {
        QCOMPARE(ev.at(i).toInt(), (i / 2) % 50 + 1);
        QVERIFY(ev.at(i + 1).toString().contains(QStringLiteral(" s   ")));
    }
    QCOMPARE(ev.last(), QVariant(50));
}

void TestProgressThread::hintReplacedWhole()
{
    // The batch worker sets the hint from its own thread while the ticker reads it.
    const QString first(200, u'a');
    const QString second(300, u'b');
    QuickTicker ticker(QStringLiteral("s"), 1ms);
    ticker.setHint(first);
    Recorder rec(ticker);
    std::atomic_bool writing { true };
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; writing; ++i)
            ticker.setHint(i % 2 ? first : second);
    }));
    writer->start();
    ticker.start();
    QVERIFY(rec.waitFor(200));
    ticker.stop();
    writing = false;
    QVERIFY(writer->wait(10000));
    rec.drain(ticker);

    for (int i = 1; i < rec.events.size(); i += 2) {
        const QString text = rec.events.at(i).toString();
        QVERIFY2(text.endsWith(QStringLiteral("   ") + first)
                || text.endsWith(QStringLiteral("   ") + second),
            qPrintable(text));
    }
}

void TestProgressThread::droppedWhileRunning()
{
    auto ticker = std::make_unique<QuickTicker>(QStringLiteral("s"), 50ms);
    ticker->start();
    QTest::qWait(20);
    ticker.reset(); // stops and waits rather than tearing down a running thread
    QVERIFY(true);
}

QTEST_GUILESS_MAIN(TestProgressThread)
#include "tst_progressthread.moc"
