// The tool's start: the root folder, the main window and its event loop, and what the user sees
// when the start fails.
#pragma once

#include <QString>

#include <iosfwd>

// The working folder with one trailing separator: the root of the settings and translation files.
QString rootFolder();

// Builds and shows the main window on _rootPath and runs the event loop until the window is
// closed, giving the loop's result. A failure of the start (a settings file that cannot be read,
// for one) gives 1 after its reason has been written as one line to _err and shown in an error
// box under the tool's name; no window is shown then. Needs the QApplication; main thread only.
int runMainWindow(const QString &_rootPath, std::ostream &_err);
