// Where the main window goes on the screen.
#pragma once

#include <QPoint>
#include <QSize>

// Top-left corner that centres a window of the given size on a screen of the given size.
// Halves are rounded toward negative infinity, so a window wider than the screen gets a
// negative x rather than one pixel too far to the right.
QPoint centredPosition(const QSize &screen, const QSize &window);
