// Start-up of the picture and HTTP libraries, and picture facts the window needs.
#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace syscomm {

// Initialises libcurl and libvips once per process; safe to call from anywhere, any number of
// times. Call it from main() before any worker thread starts.
void initLibraries();

// The size of the picture in the file, reading only its header; none when the file cannot
// be opened as a picture.
std::optional<QSize> pictureSize(const QString &path);

} // namespace syscomm
