// Reports the first paint of any widget: the monotonic clock at that moment and the count of
// shared objects then mapped, on standard output; then ends the event loop.
#pragma once

class QApplication;

void reportFirstPaint(QApplication &app);
