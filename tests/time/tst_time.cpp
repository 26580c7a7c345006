/*
 * Tests the syscomm time helpers: the hours, minutes, seconds and milliseconds text of a count of
 * seconds, the Shanghai date text of a timestamp, parsing of date texts in the local zone, the
 * current time and a file's creation time. Compile-time traits check which argument types the
 * helpers accept. Each test that depends on the local zone sets TZ itself, and cleanup() puts it
 * back to UTC.
 */
#include "ulibrary/error.h"
#include "ulibrary/syscomm_time.h"

#include "support/tempworkdir.h"

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <ctime>
#include <limits>
#include <type_traits>

namespace {

// True when syscomm::timestampToStr can be called with a T. The specialization below is chosen
// only if that call expression is well-formed.
template <typename T, typename = void> struct TimestampTakes : std::false_type
{
};
template <typename T>
struct TimestampTakes<T, std::void_t<decltype(syscomm::timestampToStr(std::declval<T>()))>>
    : std::true_type
{
};

// The same test for syscomm::secondsToHmsmi.
template <typename T, typename = void> struct HmsmiTakes : std::false_type
{
};
template <typename T>
struct HmsmiTakes<T, std::void_t<decltype(syscomm::secondsToHmsmi(std::declval<T>()))>>
    : std::true_type
{
};

// Texts of digits are refused before the program ever runs.
static_assert(TimestampTakes<int>::value && TimestampTakes<qint64>::value
    && TimestampTakes<std::time_t>::value && TimestampTakes<double>::value);
// The build fails if a text argument ever becomes accepted, whether by an overload or an implicit
// conversion.
static_assert(!TimestampTakes<QString>::value && !TimestampTakes<const char *>::value);
static_assert(HmsmiTakes<int>::value && HmsmiTakes<long>::value && HmsmiTakes<qint64>::value
    && HmsmiTakes<double>::value);
static_assert(!HmsmiTakes<QString>::value);

void setLocalZone(const char *zone)
{
    // TZ changes in the environment, and tzset() makes the C library's local-time functions read
    // it again.
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function, so a zone set by one test does not carry over to the next.
    void cleanup() { setLocalZone("UTC"); }

    void hmsmiOfDoubles_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00:00,000";
        QTest::newRow("whole double") << 5.0 << "00:00:05,000";
        QTest::newRow("hour minute second") << 3661.0 << "01:01:01,000";
        // 3725 seconds is 1 hour, 2 minutes and 5 seconds; the half second shows as 500
        // milliseconds.
        QTest::newRow("half second") << 3725.5 << "01:02:05,500";
        QTest::newRow("just below a minute") << 59.9999 << "00:00:59,999";
        QTest::newRow("hours do not wrap") << 360000.0 << "100:00:00,000";
        // The double nearest 2.3 lies just below it, and milliseconds are truncated, not rounded,
        // giving 299. 1.001 likewise gives 000.
        QTest::newRow("2.3 stored below") << 2.3 << "00:00:02,299";
        QTest::newRow("1.001 stored below") << 1.001 << "00:00:01,000";
        // Negative values use floor: -1.5 is -2 whole seconds plus 0.5. -2 seconds gives hour
        // floor(-2/3600) = -1 with 3598 seconds left, which is 59:58, and the fraction gives 500
        // milliseconds.
        QTest::newRow("negative") << -1.5 << "-1:59:58,500";
        QTest::newRow("negative below one") << -0.25 << "-1:59:59,750";
        QTest::newRow("negative zero") << -0.0 << "00:00:00,000";
        QTest::newRow("huge") << 1e20 << "27777777777777776:46:40,000";
    }
    void hmsmiOfDoubles()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(syscomm::secondsToHmsmi(seconds), text);
    }

    void hmsmiOfIntegers_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00,000";
        QTest::newRow("hour minute second") << qint64(3661) << "01:01:01,000";
        QTest::newRow("a day") << qint64(86400) << "24:00:00,000";
        QTest::newRow("hours do not wrap") << qint64(360000) << "100:00:00,000";
        // -1 is hour -1 with 3599 seconds left, 59:59. -3601 is hour -2, again with 3599 seconds
        // left.
        QTest::newRow("minus one") << qint64(-1) << "-1:59:59,000";
        QTest::newRow("minus an hour and a second") << qint64(-3601) << "-2:59:59,000";
        // 9223372036854775807 / 3600 is 2562047788015215 hours, with 1807 seconds (30:07) left.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                                 << "2562047788015215:30:07,000";
    }
    void hmsmiOfIntegers()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(syscomm::secondsToHmsmi(seconds), text);
        // The int overload must give the same text wherever the value fits in an int.
        if (seconds >= std::numeric_limits<int>::min()
            && seconds <= std::numeric_limits<int>::max())
            QCOMPARE(syscomm::secondsToHmsmi(int(seconds)), text);
    }

    void hmsmiRefusesNonFinite()
    {
        // Non-finite seconds throw syscomm::Error instead of giving a text.
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::secondsToHmsmi(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::secondsToHmsmi(std::numeric_limits<double>::infinity()));
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::secondsToHmsmi(-std::numeric_limits<double>::infinity()));
    }

    void timestampToStrUsesShanghai_data()
    {
        QTest::addColumn<QByteArray>("localZone");
        QTest::newRow("machine in UTC") << QByteArray("UTC");
        QTest::newRow("machine in New York") << QByteArray("America/New_York");
        QTest::newRow("machine in Tokyo") << QByteArray("Asia/Tokyo");
    }
    void timestampToStrUsesShanghai()
    {
        QFETCH(QByteArray, localZone);
        setLocalZone(localZone.constData());
        // Every call gives Shanghai time whatever TZ says: timestamp 0 is midnight UTC, which is
        // 08:00 in Shanghai.
        QCOMPARE(syscomm::timestampToStr(0), QStringLiteral("1970-01-01 08:00:00"));
        QCOMPARE(syscomm::timestampToStr(std::time_t(0)), QStringLiteral("1970-01-01 08:00:00"));
        QCOMPARE(syscomm::timestampToStr(qint64(86400)), QStringLiteral("1970-01-02 08:00:00"));
        // 1700000000 is 2023-11-14 22:13:20 UTC; eight hours later it is the 15th in Shanghai.
        QCOMPARE(syscomm::timestampToStr(1700000000.0), QStringLiteral("2023-11-15 06:13:20"));
        // Summer 1988: the zone's daylight-saving time, UTC+9, not a fixed +8.
        QCOMPARE(syscomm::timestampToStr(qint64(583718400)), QStringLiteral("1988-07-01 09:00:00"));
        // 599616000 is 1989-01-01 00:00:00 UTC, back at the +8 offset in winter.
        QCOMPARE(syscomm::timestampToStr(qint64(599616000)), QStringLiteral("1989-01-01 08:00:00"));
    }

    void timestampToStrEdges_data()
    {
        QTest::addColumn<double>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction dropped") << 0.999 << "1970-01-01 08:00:00";
        // Fractions go toward the earlier second, so -0.5 becomes -1, one second before 08:00.
        // Likewise 0.999 becomes 0.
        QTest::newRow("negative fraction to the earlier second") << -0.5 << "1970-01-01 07:59:59";
        // 253402271999 is eight hours before the last UTC second of 9999, so it shows as 23:59:59
        // on that year's last day in Shanghai. One second later the year would be 10000.
        QTest::newRow("last second of 9999") << 253402271999.0 << "9999-12-31 23:59:59";
        QTest::newRow("year 10000") << 253402272000.0 << "";
        // Out-of-range and non-finite moments give an empty text rather than throwing, unlike
        // secondsToHmsmi.
        QTest::newRow("far future") << 1e18 << "";
        QTest::newRow("far past") << -1e18 << "";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "";
    }
    void timestampToStrEdges()
    {
        QFETCH(double, moment);
        QFETCH(QString, text);
        QCOMPARE(syscomm::timestampToStr(moment), text);
    }

    void timestampToStrOfExtremeIntegers()
    {
        // The integer overload also gives the empty text at both ends of qint64.
        QCOMPARE(syscomm::timestampToStr(std::numeric_limits<qint64>::max()), QString());
        QCOMPARE(syscomm::timestampToStr(std::numeric_limits<qint64>::min()), QString());
    }

    void strToTimestamp_data()
    {
        QTest::addColumn<QByteArray>("localZone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        const QByteArray utc("UTC");
        // Parsing uses the local zone, not Shanghai: 2024-01-01 00:00:00 in UTC is 1704067200.
        QTest::newRow("plain") << utc << "2024-01-01 00:00:00" << qint64(1704067200);
        // Any run of blanks or a tab between date and time is accepted; blanks before or after the
        // text are not.
        QTest::newRow("two blanks") << utc << "2024-01-01  00:00:00" << qint64(1704067200);
        QTest::newRow("tab") << utc << "2024-01-01\t00:00:00" << qint64(1704067200);
        // 2024-1-5 1:2:3 is 4 days and 3723 seconds after 1704067200, which gives 1704416523.
        QTest::newRow("one-digit fields") << utc << "2024-1-5 1:2:3" << qint64(1704416523);
        QTest::newRow("leap day") << utc << "2024-02-29 12:00:00" << qint64(1709208000);
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << "2024-01-01 09:00:00"
                               << qint64(1704067200);
        // New York is UTC-4 in July, so noon there is 16:00 UTC, 1719792000 + 57600. In January it
        // is UTC-5, so noon is 17:00 UTC.
        QTest::newRow("New York summer")
            << QByteArray("America/New_York") << "2024-07-01 12:00:00" << qint64(1719849600);
        QTest::newRow("New York winter")
            << QByteArray("America/New_York") << "2024-01-01 12:00:00" << qint64(1704128400);
        QTest::newRow("epoch itself") << utc << "1970-01-01 00:00:00" << qint64(0);
        // Moments before the epoch give negative values.
        QTest::newRow("one second before the epoch") << utc << "1969-12-31 23:59:59" << qint64(-1);

        // Every refused text gives 0, the same number the epoch row gives for a valid text.
        QTest::newRow("empty") << utc << "" << qint64(0);
        QTest::newRow("date alone") << utc << "2024-01-01" << qint64(0);
        QTest::newRow("trailing blank") << utc << "2024-01-01 00:00:00 " << qint64(0);
        QTest::newRow("leading blank") << utc << " 2024-01-01 00:00:00" << qint64(0);
        QTest::newRow("no blank") << utc << "2024-01-0100:00:00" << qint64(0);
        QTest::newRow("30 February") << utc << "2024-02-30 00:00:00" << qint64(0);
        QTest::newRow("29 February of a common year") << utc << "2023-02-29 00:00:00" << qint64(0);
        QTest::newRow("month 13") << utc << "2024-13-01 00:00:00" << qint64(0);
        QTest::newRow("month 0") << utc << "2024-00-01 00:00:00" << qint64(0);
        // Hours run from 0 to 23 and seconds from 0 to 59, so 24 and 60 are refused.
        QTest::newRow("hour 24") << utc << "2024-01-01 24:00:00" << qint64(0);
        QTest::newRow("second 60") << utc << "2024-01-01 00:00:60" << qint64(0);
        // The year needs exactly four digits, and the other fields need one or two.
        QTest::newRow("three-digit month") << utc << "2024-001-01 00:00:00" << qint64(0);
        QTest::newRow("two-digit year") << utc << "24-01-01 00:00:00" << qint64(0);
        QTest::newRow("slashes") << utc << "2024/01/01 00:00:00" << qint64(0);
        QTest::newRow("fraction") << utc << "2024-01-01 00:00:00.5" << qint64(0);
    }
    void strToTimestamp()
    {
        QFETCH(QByteArray, localZone);
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        setLocalZone(localZone.constData());
        QCOMPARE(syscomm::strToTimestamp(text), expected);
    }

    void strToDatestamp_data()
    {
        QTest::addColumn<QByteArray>("localZone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("UTC") << QByteArray("UTC") << "2024-01-01" << qint64(1704067200);
        // Midnight of 2024-01-01 in Shanghai, UTC+8, comes eight hours before midnight UTC.
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << "2024-01-01"
                                  << qint64(1704067200 - 8 * 3600);
        // 2024-1-5 is 4 days after 1704067200, which gives 1704412800.
        QTest::newRow("one-digit fields") << QByteArray("UTC") << "2024-1-5" << qint64(1704412800);
        QTest::newRow("empty") << QByteArray("UTC") << "" << qint64(0);
        // Only a bare date is accepted: a time or a trailing blank gives 0.
        QTest::newRow("with a time") << QByteArray("UTC") << "2024-01-01 00:00:00" << qint64(0);
        QTest::newRow("trailing blank") << QByteArray("UTC") << "2024-01-01 " << qint64(0);
        QTest::newRow("30 February") << QByteArray("UTC") << "2024-02-30" << qint64(0);
    }
    void strToDatestamp()
    {
        QFETCH(QByteArray, localZone);
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        setLocalZone(localZone.constData());
        QCOMPARE(syscomm::strToDatestamp(text), expected);
    }

    void todayIsLocalMidnight()
    {
        setLocalZone("Asia/Tokyo");
        const QString before = QDate::currentDate().toString(Qt::ISODate);
        const qint64 today = syscomm::todayTimestamp();
        const QString after = QDate::currentDate().toString(Qt::ISODate);
        // Read around the call so a run across midnight still agrees with one of the two days.
        QVERIFY(
            today == syscomm::strToDatestamp(before) || today == syscomm::strToDatestamp(after));
        // Tokyo is UTC+9, so adding nine hours to the timestamp of local midnight lands on a whole
        // UTC day.
        QCOMPARE((today + 9 * 3600) % 86400, qint64(0));
    }

    void nowIsInSeconds()
    {
        const double precise = syscomm::getNowMsecTimestamp();
        const qint64 whole = syscomm::getNowTimestamp();
        // Seconds, not milliseconds: somewhere between 2020 and 2100.
        QVERIFY(precise > 1.5e9 && precise < 4.2e9);
        // The whole-second read comes after the precise one, so it cannot fall below the precise
        // one's floor.
        QVERIFY(whole >= qint64(std::floor(precise)));
        QVERIFY(whole - precise < 5.0); // generous: only a slow machine separates the two reads
    }

    void fileCreationTime()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("a.txt"), "x");
        const double created = syscomm::getFileCtimeI(dir.filePath(QStringLiteral("a.txt")));
        const double now = syscomm::getNowMsecTimestamp();
        // The creation time must lie within ten minutes of now. On failure the message shows it
        // with three decimals.
        QVERIFY2(std::fabs(now - created) < 600, qPrintable(QString::number(created, 'f', 3)));

        const double folder = syscomm::getFileCtimeI(dir.path());
        // A folder has a creation time too.
        QVERIFY(folder > 0);

        const QString text = syscomm::getFileCtimeS(dir.filePath(QStringLiteral("a.txt")));
        // The text form is timestampToStr of the whole seconds: 19 characters, as in "2024-01-01
        // 00:00:00".
        QCOMPARE(text, syscomm::timestampToStr(std::floor(created)));
        QCOMPARE(text.size(), 19);
    }

    void fileCreationTimeOfMissingPathFails()
    {
        TempWorkDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.txt"));
        // A missing file and an empty path throw syscomm::Error in both forms, rather than giving
        // a number or a text.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::getFileCtimeI(missing));
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::getFileCtimeS(missing));
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::getFileCtimeI(QString()));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTime)
#include "tst_time.moc"
