#include "support/pipeguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PipeGuard::PipeGuard(const QString &path, std::chrono::seconds grace)
    : m_path(QFile::encodeName(path))
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    m_thread = std::thread([this, deadline] { watch(deadline); });
}

PipeGuard::~PipeGuard()
{
    finish();
}

bool PipeGuard::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return m_released;
}

void PipeGuard::watch(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto stopped = [this] { return m_stop; };
    if (m_wake.wait_until(lock, deadline, stopped))
        return;
    do {
        // Opening the writing end without blocking succeeds only while someone holds the reading
        // end: a reader that waits in its open or its read. Closing it again gives that reader
        // its end of file.
        if (const int writeEnd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            writeEnd >= 0) {
            m_released = true;
            ::close(writeEnd);
        }
        // Opening the reading end lets a writer that waits in its open go on. The end is held
        // until that writer has closed its own, so that it never writes into a pipe without a
        // reader, which would end the test process with SIGPIPE.
        const int readEnd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (readEnd >= 0) {
            char buffer[4096];
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                break; // no writer (any more)
            // Bytes, or a writer that holds its end without writing yet.
            m_released = true;
            if (got < 0 && m_wake.wait_for(lock, std::chrono::milliseconds(10), stopped))
                break;
        }
        if (readEnd >= 0)
            ::close(readEnd);
    } while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), stopped));
}

void addPipeRows()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("pipe") << false;
    QTest::newRow("link to pipe") << true;
}

QString makePipe(const QString &path, bool throughLink)
{
    const QString pipe
        = throughLink ? QFileInfo(path).dir().filePath(QStringLiteral("pipe")) : path;
    if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
        return QString();
    if (throughLink && !makeLink(QStringLiteral("pipe"), path))
        return QString();
    return pipe;
}

bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        == 0;
}
