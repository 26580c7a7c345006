// What the kernel saw happen to one file or folder, in this process or any other, since a
// watch began (inotify).
#pragma once

#include <QString>

#include <cstdint>

class FileEvents final
{
public:
    // Watches path for the events in mask (IN_OPEN, IN_ACCESS, IN_CREATE and so on).
    FileEvents(const QString &path, std::uint32_t mask);
    ~FileEvents();
    FileEvents(const FileEvents &) = delete;
    FileEvents &operator=(const FileEvents &) = delete;

    bool ok() const { return m_ok; }
    // How many of the events in mask came since the watch began or the last call.
    int count(std::uint32_t mask);
    // Whether any watched event came since the watch began or the last call.
    bool seen() { return count(~std::uint32_t(0)) > 0; }

private:
    int m_fd;
    bool m_ok = false;
};
