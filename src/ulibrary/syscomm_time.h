// Time routines: the clock, file creation times, date-time texts and subtitle clock texts.
#pragma once

#include <QString>
#include <QtGlobal>

#include <type_traits>

namespace syscomm {

namespace detail {
// Integer types other than qint64 that convert to it without loss (int, long, time_t, ...).
template <typename T>
constexpr bool isNarrowerInteger = std::conjunction_v<std::is_integral<T>,
    std::negation<std::is_same<T, bool>>, std::negation<std::is_same<T, qint64>>,
    std::bool_constant<std::is_signed_v<T> || sizeof(T) < sizeof(qint64)>>;
} // namespace detail

// The current time in epoch seconds, the fraction cut off.
qint64 getNowTimestamp();
// The current time in epoch seconds with the fraction of the second (seconds, not milliseconds).
double getNowMsecTimestamp();

// Creation time of a file or folder in epoch seconds with fraction; throws Error when the
// path cannot be read.
double getFileCtimeI(const QString &filePath);
// The same creation time as "yyyy-MM-dd HH:mm:ss" in the zone Asia/Shanghai; throws Error.
QString getFileCtimeS(const QString &filename);

// Epoch seconds as "yyyy-MM-dd HH:mm:ss" in the zone Asia/Shanghai, whatever the machine's zone;
// the empty text for any moment that cannot be converted. A text is refused at compile time.
QString timestampToStr(qint64 iTime);
QString timestampToStr(double iTime);
QString timestampToStr(const QString &iTime) = delete;
template <typename T, std::enable_if_t<detail::isNarrowerInteger<T>, int> = 0>
QString timestampToStr(T iTime)
{
    return timestampToStr(static_cast<qint64>(iTime));
}

// "yyyy-MM-dd HH:mm:ss" (one- or two-digit fields, blanks between date and time) read in the
// local zone; 0 for the empty text and for anything that does not parse or convert.
qint64 strToTimestamp(const QString &sDateTime);
// "yyyy-MM-dd" as the epoch seconds of that local midnight; 0 on any failure.
qint64 strToDatestamp(const QString &sDate);
// Epoch seconds of the start of today in the local zone; throws Error if the conversion fails.
qint64 todayTimestamp();

// A duration as "HH:MM:SS,mmm" for subtitle files. Floor division, so negative input keeps its
// sign in the hours only; hours never wrap. Throws Error for a value that is not finite.
QString secondsToHmsmi(qint64 seconds);
QString secondsToHmsmi(double seconds);
QString secondsToHmsmi(const QString &seconds) = delete;
template <typename T, std::enable_if_t<detail::isNarrowerInteger<T>, int> = 0>
QString secondsToHmsmi(T seconds)
{
    return secondsToHmsmi(static_cast<qint64>(seconds));
}

} // namespace syscomm
