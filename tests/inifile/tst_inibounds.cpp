// References in system.ini that fan out: the expanded value is bounded, past the bound the read
// fails like a reference nested too deep, and the work stays small either way.
#include "support/tempworkdir.h"
#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"
#include "ulibrary/syscomm_settings.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Level 0 holds `leaf`; each level above repeats the one below `fanOut` times. The top level
// is the key "top" of [system], nested `levels` deep.
QByteArray laughs(int levels, int fanOut, const QByteArray &leaf)
{
    QByteArray ini = "[system]\r\nl0 = " + leaf + "\r\n";
    for (int level = 1; level <= levels; ++level) {
        ini += "l" + QByteArray::number(level) + " = ";
        for (int i = 0; i < fanOut; ++i)
            ini += "%(l" + QByteArray::number(level - 1) + ")s";
        ini += "\r\n";
    }
    ini += "top = %(l" + QByteArray::number(levels) + ")s\r\n";
    return ini;
}

} // namespace

class TestIniBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fanOut_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("expectedSize"); // -1: the read fails

        // The classic: 9 levels of ten, a few hundred bytes that would expand to gigabytes.
        QTest::newRow("billion laughs") << laughs(8, 10, "lollollollol") << -1;
        // Nothing is produced, yet a billion references would be followed.
        QTest::newRow("fan-out of empty values") << laughs(8, 10, "") << -1;
        QTest::newRow("fan-out of %%") << laughs(8, 10, "%%") << -1;
        // 1000 * 10^3 = 1,000,000 characters: large, but within the bound.
        QTest::newRow("just under the bound") << laughs(3, 10, QByteArray(1000, 'x')) << 1000000;
        QTest::newRow("just over the bound") << laughs(3, 11, QByteArray(1000, 'x')) << -1;
        // The most references a value may hold, each to the last of 100,000 keys.
        QByteArray manyKeys = "[system]\r\n";
        for (int i = 0; i < 100000; ++i)
            manyKeys += 'k' + QByteArray::number(i) + " = x\r\n";
        manyKeys += "top = " + QByteArray("%(k99999)s").repeated(100000) + "\r\n";
        QTest::newRow("many references into many keys") << manyKeys << 100000;
        QTest::newRow("one long stored value")
            << "[system]\r\ntop = " + QByteArray(2 * 1024 * 1024, 'y') + "\r\n"
            << 2 * 1024 * 1024;
    }

    void fanOut()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, expectedSize);

        TempWorkDir dir;
        dir.writeFile(CONFIGFILE, ini);
        QElapsedTimer clock;
        clock.start();
        if (expectedSize < 0) {
            try {
                syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("top"));
                QFAIL("a runaway value was read");
            } catch (const syscomm::Error &e) {
                // The failure names the value, as for any faulty reference.
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("'top'")), e.what());
            }
        } else {
            QCOMPARE(syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("top"))
                         .size(),
                expectedSize);
        }
        // Generous: without the bounds these take minutes and gigabytes.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    // Only the value read is refused; its neighbours in the same file still read.
    void neighboursStillRead()
    {
        TempWorkDir dir;
        dir.writeFile(CONFIGFILE, laughs(8, 10, "lol") + "api = http://127.0.0.1:1/\r\n");
        QCOMPARE(syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("api")),
            QStringLiteral("http://127.0.0.1:1/"));
        QCOMPARE(
            syscomm::readIni(CONFIGFILE, QStringLiteral("system"), QStringLiteral("l2")).size(),
            300);
    }
};

QTEST_MAIN(TestIniBounds)
#include "tst_inibounds.moc"
