// The tool's start-up as its entry does it, up to the window's first paint.
#include "app/mainform.h"
#include "firstpaint.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QString rootPath = QDir::toNativeSeparators(QDir::currentPath());
    if (!rootPath.endsWith(QDir::separator()))
        rootPath += QDir::separator();
    QApplication app(argc, argv);
    reportFirstPaint(app);
    MainForm window(rootPath);
    window.show();
    return app.exec();
}
