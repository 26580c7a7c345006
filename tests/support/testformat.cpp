/*
 * Gives QTest a printable form of RgbaColor. The text is copied with qstrdup because QTest deletes
 * the returned string itself.
 */
#include "support/testformat.h"

namespace QTest {

template <> char *toString(const RgbaColor &colour)
{
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)")
                       .arg(colour.red)
                       .arg(colour.green)
                       .arg(colour.blue)
                       .arg(colour.alpha)
                       .toLatin1()
                       .constData());
}

} // namespace QTest
