// Entry: the working folder is the root of the settings and translation files.
#include "app/startup.h"

#include <QApplication>

#include <exception>
#include <iostream>

int main(int argc, char *argv[])
{
    try {
        const QString rootPath = rootFolder();
        QApplication app(argc, argv);
        return runMainWindow(rootPath, std::cerr);
    } catch (const std::exception &e) {
        // Before the application object or after its event loop (a failure that escaped a
        // handler): no box can be shown then, only the error stream is left.
        std::cerr << e.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "remove-background: unknown failure" << std::endl;
        return 1;
    }
}
