// The tool's start: the root folder, the main window and its event loop, and what the user sees
// when the start fails.
#pragma once

#include <QString>

#include <iosfwd>

// The working folder with one trailing separator: the root of the settings and translation files.
QString rootFolder();

// Builds and shows the main window on _rootPath and runs the event loop until the window is
// closed, giving the loop's result. A failure to build or show the window (a settings file that
// cannot be read, for one) gives 1 after reportStartFailure; no window is shown then. A failure
// that escapes the running event loop is no start failure and passes to the caller. Needs the
// QApplication; main thread only.
int runMainWindow(const QString &_rootPath, std::ostream &_err);

// Whether a box on this Qt platform can be seen and pressed by someone. On the headless ones a
// modal box would wait for ever.
bool platformHasUser(const QString &_platformName);

// Writes the reason as it stands to _err and, when _interactive, shows it (cut when long) as
// plain text in an error box under the tool's name, returning once the box is closed.
void reportStartFailure(const QString &_reason, std::ostream &_err, bool _interactive);
