// Elapsed seconds as clock text, for the progress ticker.
#pragma once

#include <QString>

namespace syscomm {

// Hours, minutes and whole seconds by floor division ("01:02:05"; a negative input gives
// "-1:59:57" for -3). Fractions are dropped, never rounded up.
QString secondsToHms(double seconds);

} // namespace syscomm
