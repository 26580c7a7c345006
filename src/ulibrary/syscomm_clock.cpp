#include "ulibrary/syscomm_clock.h"

#include <cmath>

namespace syscomm {

namespace {

// Quotient toward minus infinity and a remainder with the sign of the divisor, as a clock
// needs when the wall clock has been set back.
void floorDivMod(double value, double divisor, double &quotient, double &remainder)
{
    double mod = std::fmod(value, divisor);
    if (mod != 0.0 && ((divisor < 0) != (mod < 0)))
        mod += divisor;
    double div = (value - mod) / divisor;
    if (div != 0.0) {
        const double floored = std::floor(div);
        div = (div - floored > 0.5) ? floored + 1.0 : floored;
    }
    quotient = div;
    remainder = mod;
}

QString twoDigits(double wholeNumber)
{
    // Adding 0.0 turns a negative zero into zero, so "-0" never shows.
    QString text = QString::number(std::trunc(wholeNumber) + 0.0, 'f', 0);
    if (text.size() < 2)
        text.prepend(QLatin1Char('0'));
    return text;
}

} // namespace

QString secondsToHms(double seconds)
{
    double hours = 0;
    double withinHour = 0;
    floorDivMod(seconds, 3600.0, hours, withinHour);
    double minutes = 0;
    double unused = 0;
    floorDivMod(withinHour, 60.0, minutes, unused);
    double secs = 0;
    double withinMinute = 0;
    floorDivMod(seconds, 60.0, unused, withinMinute);
    secs = withinMinute;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':')
        + twoDigits(secs);
}

} // namespace syscomm
