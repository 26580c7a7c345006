// The yardstick: an empty main window of the same size, up to its first paint.
#include "firstpaint.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    reportFirstPaint(app);
    QMainWindow window;
    window.setFixedSize(590, 500);
    window.show();
    return app.exec();
}
