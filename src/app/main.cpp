// Entry: the working folder is the root of the settings and translation files.
#include "app/mainform.h"

#include <QApplication>
#include <QDir>

#include <exception>
#include <iostream>

int main(int argc, char *argv[])
{
    try {
        QString rootPath = QDir::toNativeSeparators(QDir::currentPath());
        if (!rootPath.endsWith(QDir::separator()))
            rootPath += QDir::separator();

        QApplication app(argc, argv);
        MainForm window(rootPath);
        window.show();
        return app.exec();
    } catch (const std::exception &e) {
        // Nothing is shown yet: a start-up failure only has the error stream to speak on.
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "remove-background: unknown failure during start-up" << std::endl;
        return 1;
    }
}
