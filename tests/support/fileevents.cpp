/*
 * Wraps a non-blocking inotify descriptor with one watch and counts the queued events that match a
 * mask, draining the queue as it reads.
 */
#include "support/fileevents.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

FileEvents::FileEvents(const QString &path, std::uint32_t mask)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    m_ok = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask) >= 0;
}

FileEvents::~FileEvents()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileEvents::count(std::uint32_t mask)
{
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            count += (event->mask & mask) ? 1 : 0;
            // Each record is a header followed by len bytes of name, so the next record starts
            // that far on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return count;
}
