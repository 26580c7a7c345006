// Start-up of the picture and HTTP libraries, and picture facts the window needs.
#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace syscomm {

// Initialises libcurl and libvips once per process, on first use: every routine of the
// library that needs them calls it, from any thread, any number of times. The window does not
// call it, so neither library's start-up delays the first paint. Gives whether both started;
// if not, *reason (when given) says why, and the routines that need them fail.
bool initLibraries(QString *reason = nullptr);

// The size of the picture in the file, reading only its header; none when the file cannot
// be opened as a picture.
std::optional<QSize> pictureSize(const QString &path);

} // namespace syscomm
