#include "app/windowplacement.h"

namespace {

int floorHalf(int value)
{
    // Integer division truncates toward zero; odd negative values need one more step down.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

QPoint centredPosition(const QSize &screen, const QSize &window)
{
    return { floorHalf(screen.width() - window.width()),
        floorHalf(screen.height() - window.height()) };
}
