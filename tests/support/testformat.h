// How the tests show the library's own value types in a failed comparison and in data tables.
#pragma once

#include "ulibrary/rgbacolor.h"

#include <QMetaType>
#include <QTest>

Q_DECLARE_METATYPE(RgbaColor)

namespace QTest {
// "(red, green, blue, alpha)"
template <> char *toString(const RgbaColor &colour);
} // namespace QTest
