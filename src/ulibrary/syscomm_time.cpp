#include "ulibrary/syscomm_time.h"

#include "ulibrary/error.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace syscomm {

namespace {

const QByteArray FIXED_ZONE = QByteArrayLiteral("Asia/Shanghai");
const QString DATETIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Years that a four-digit date-time text can show.
constexpr int MIN_YEAR = 1;
constexpr int MAX_YEAR = 9999;
// A little beyond the first and last second of those years, so the zone offset cannot matter.
constexpr qint64 MIN_EPOCH = -62135596800LL - 2 * 86400;
constexpr qint64 MAX_EPOCH = 253402300800LL + 2 * 86400;

// Whole epoch seconds to text in the fixed zone; false (with the reason) when it cannot be shown.
bool formatInFixedZone(qint64 secs, QString *out, QString *why)
{
    if (secs < MIN_EPOCH || secs > MAX_EPOCH) {
        *why = QStringLiteral("timestamp out of range: %1").arg(secs);
        return false;
    }
    const QTimeZone zone(FIXED_ZONE);
    if (!zone.isValid()) {
        *why = QStringLiteral("time zone %1 is not known to this system")
                   .arg(QString::fromLatin1(FIXED_ZONE));
        return false;
    }
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(secs, zone);
    if (!moment.isValid() || moment.date().year() < MIN_YEAR || moment.date().year() > MAX_YEAR) {
        *why = QStringLiteral("timestamp out of range: %1").arg(secs);
        return false;
    }
    *out = moment.toString(DATETIME_FORMAT);
    return true;
}

// The fraction of a second is dropped toward the earlier second, as a clock shows it.
bool wholeSeconds(double t, qint64 *secs)
{
    if (!std::isfinite(t))
        return false;
    const double whole = std::floor(t);
    if (whole < double(MIN_EPOCH) || whole > double(MAX_EPOCH))
        return false;
    *secs = static_cast<qint64>(whole);
    return true;
}

// Local date and time to epoch seconds through the C library, which applies the machine's
// zone and daylight-saving rules.
bool localToEpoch(int year, int month, int day, int hour, int minute, int second, qint64 *out)
{
    if (!QDate::isValid(year, month, day))
        return false;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // mktime leaves tm_wday alone on failure; -1 is otherwise a valid result.
    tm.tm_wday = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1)
        return false;
    *out = static_cast<qint64>(t);
    return true;
}

// Floor division and remainder of doubles, computed the way an exact floor would be, with the
// quotient nudged where fmod's exact remainder and the rounded division disagree.
void floorDivMod(double x, double y, double *div, double *mod)
{
    double m = std::fmod(x, y);
    double d = (x - m) / y;
    if (m != 0.0) {
        if ((y < 0) != (m < 0)) {
            m += y;
            d -= 1.0;
        }
    } else {
        m = std::copysign(0.0, y);
    }
    double fd;
    if (d != 0.0) {
        fd = std::floor(d);
        if (d - fd > 0.5)
            fd += 1.0;
    } else {
        fd = std::copysign(0.0, x / y);
    }
    *div = fd;
    *mod = m;
}

qint64 floorDiv(qint64 x, qint64 y)
{
    qint64 q = x / y;
    if ((x % y != 0) && ((x < 0) != (y < 0)))
        --q;
    return q;
}

qint64 floorMod(qint64 x, qint64 y)
{
    const qint64 r = x % y;
    return (r != 0 && ((r < 0) != (y < 0))) ? r + y : r;
}

QString padded(const QString &digits, int width)
{
    return digits.size() < width ? digits.rightJustified(width, QLatin1Char('0')) : digits;
}

QString clockText(
    const QString &hours, const QString &minutes, const QString &secs, const QString &millis)
{
    // Only one zero is ever put in front of a field shorter than two characters, so "-1" stays.
    return padded(hours, 2) + QLatin1Char(':') + padded(minutes, 2) + QLatin1Char(':')
        + padded(secs, 2) + QLatin1Char(',') + padded(millis, 3);
}

// A whole double as its exact decimal integer, however large.
QString wholeDoubleText(double v)
{
    return QString::asprintf("%.0f", v + 0.0); // + 0.0 turns -0 into 0
}

} // namespace

qint64 getNowTimestamp()
{
    return static_cast<qint64>(getNowMsecTimestamp());
}

double getNowMsecTimestamp()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    return duration_cast<duration<double>>(since).count();
}

double getFileCtimeI(const QString &filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    struct statx st
    {
    };
    if (path.isEmpty()
        || ::statx(AT_FDCWD, path.constData(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) {
        throw Error(QStringLiteral("cannot read the creation time of %1: %2")
                        .arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Birth time where the file system keeps one; otherwise the inode's change time, which is
    // what the classic file-status call reports in its place.
    const statx_timestamp &ts = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString getFileCtimeS(const QString &filename)
{
    const double ctime = getFileCtimeI(filename);
    qint64 secs = 0;
    QString text;
    QString why = QStringLiteral("timestamp out of range");
    if (!wholeSeconds(ctime, &secs) || !formatInFixedZone(secs, &text, &why))
        throw Error(why);
    return text;
}

QString timestampToStr(qint64 iTime)
{
    QString text;
    QString why;
    return formatInFixedZone(iTime, &text, &why) ? text : QString();
}

QString timestampToStr(double iTime)
{
    qint64 secs = 0;
    return wholeSeconds(iTime, &secs) ? timestampToStr(secs) : QString();
}

qint64 strToTimestamp(const QString &sDateTime)
{
    if (sDateTime.isEmpty())
        return 0;
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A(\d{4})-(\d{1,2})-(\d{1,2})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})\z)"));
    const QRegularExpressionMatch m = pattern.match(sDateTime);
    if (!m.hasMatch())
        return 0;
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return 0;
    qint64 result = 0;
    if (!localToEpoch(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), hour,
            minute, second, &result))
        return 0;
    return result;
}

qint64 strToDatestamp(const QString &sDate)
{
    if (sDate.isEmpty())
        return 0;
    static const QRegularExpression pattern(QStringLiteral(R"(\A(\d{4})-(\d{1,2})-(\d{1,2})\z)"));
    const QRegularExpressionMatch m = pattern.match(sDate);
    if (!m.hasMatch())
        return 0;
    qint64 result = 0;
    if (!localToEpoch(
            m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), 0, 0, 0, &result))
        return 0;
    return result;
}

qint64 todayTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!localtime_r(&now, &local))
        throw Error(QStringLiteral("cannot read today's local date"));
    qint64 result = 0;
    if (!localToEpoch(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0, &result))
        throw Error(QStringLiteral("cannot convert today's local midnight"));
    return result;
}

QString secondsToHmsmi(qint64 seconds)
{
    const qint64 hours = floorDiv(seconds, 3600);
    const qint64 minutes = floorMod(seconds, 3600) / 60;
    const qint64 secs = floorMod(seconds, 60);
    return clockText(QString::number(hours), QString::number(minutes), QString::number(secs),
        QStringLiteral("0"));
}

QString secondsToHmsmi(double seconds)
{
    if (!std::isfinite(seconds))
        throw Error(QStringLiteral("not a finite number of seconds: %1").arg(seconds));
    double hours = 0;
    double inHour = 0;
    floorDivMod(seconds, 3600.0, &hours, &inHour);
    double minutes = 0;
    double unused = 0;
    floorDivMod(inHour, 60.0, &minutes, &unused);
    double s = 0;
    floorDivMod(seconds, 60.0, &unused, &s);
    const double whole = std::trunc(s);
    // The fraction as the double stores it: 2.3 is a little below 2.3 and shows ,299.
    const auto millis = static_cast<qint64>((s - whole) * 1000.0);
    return clockText(wholeDoubleText(hours), wholeDoubleText(minutes), wholeDoubleText(whole),
        QString::number(millis));
}

} // namespace syscomm
