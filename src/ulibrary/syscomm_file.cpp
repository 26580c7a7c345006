#include "ulibrary/syscomm_file.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_net.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syscomm {

QString pathExtension(const QString &path)
{
    const qsizetype start
        = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    for (qsizetype i = start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return path.mid(dot);
    }
    return QString();
}

std::optional<FileId> fileId(const QString &path)
{
    struct ::stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId { quint64(info.st_dev), quint64(info.st_ino) };
}

Error cannotWrite(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("cannot write %1: %2").arg(path, reason));
}

// QSaveFile follows a link and renames its temporary file over whatever the link ends at, and
// over a path it is given directly just as well: a pipe, a device node or a socket would be
// replaced by a regular file. A link that leads nowhere would have a file created wherever it
// points (or, for a loop, be replaced itself), a place the user never chose. A folder is left
// to QSaveFile, which refuses it with its own reason.
void ensureReplaceable(const QString &path)
{
    const QFileInfo target(path); // follows links
    if (target.exists()) {
        if (!target.isFile() && !target.isDir())
            throw cannotWrite(path, QStringLiteral("Not a regular file"));
    } else if (target.isSymLink()) {
        throw cannotWrite(path, QStringLiteral("The link leads to no file"));
    }
}

// The bytes go to the file straight from here and are synced before the rename. Through the
// file's own buffer, a full disk would show only when the commit flushes it, and QSaveFile
// then reports it as "Unknown error" or, for a short file, not at all: it renames the empty
// temporary file over the target and calls that a success. Written and synced here, a failure
// comes with the system's own reason.
void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    ensureReplaceable(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotWrite(path, file.errorString());
    const auto fail = [&](int error) {
        file.cancelWriting();
        throw cannotWrite(path, QString::fromLocal8Bit(std::strerror(error)));
    };
    const int fd = file.handle();
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail(written < 0 ? errno : EIO);
        at += written;
        left -= written;
    }
    // A file system that cannot sync says so with these; any other failure means the bytes
    // may not all be there.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        fail(errno);
    if (!file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw cannotWrite(path, reason);
    }
}

namespace {

QString systemText(int error, const QString &path)
{
    return QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

} // namespace

// A named pipe would block the open (or the first read) for ever until a writer comes, a device
// such as /dev/zero never ends, and a terminal opened without O_NOCTTY could become the
// process's controlling one. Opened without blocking, the file is looked at through the handle
// itself; only then is the handle made blocking for the reads.
bool openRegularFile(const QString &path, QFile &file, qint64 *size, QString *err)
{
    const auto fail = [err](const QString &reason) {
        if (err)
            *err = reason;
        return false;
    };
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemText(errno, path));
    struct ::stat info;
    std::memset(&info, 0, sizeof info);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemText(error, path));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? QStringLiteral("Is a directory: '%1'").arg(path)
                                          : QStringLiteral("Not a regular file: '%1'").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (size)
        *size = info.st_size;
    return true;
}

// A file over the bound is refused by the size its handle reports, before any byte is read; one
// that grows while it is read is cut off at the bound all the same.
bool readSourceFile(const QString &path, QByteArray *bytes, QString *err)
{
    try {
        QFile file;
        qint64 size = 0;
        if (!openRegularFile(path, file, &size, err))
            return false;
        const auto tooLarge = [&path] {
            return QStringLiteral("The source file '%1' is larger than %2 bytes")
                .arg(path)
                .arg(DOWNLOAD_LIMIT);
        };
        if (size > DOWNLOAD_LIMIT) {
            *err = tooLarge();
            return false;
        }
        // Room for the reported size and one byte more, which shows the end without a second
        // buffer; a file that reports no size (as some kernel files do) grows its buffer.
        QByteArray data(qsizetype(size) + 1, Qt::Uninitialized);
        qsizetype used = 0;
        for (;;) {
            if (used == data.size())
                data.resize(
                    qsizetype(std::min<qint64>(DOWNLOAD_LIMIT + 1, 2 * qint64(used) + 65536)));
            const qint64 got = file.read(data.data() + used, data.size() - used);
            if (got < 0) {
                *err = file.errorString();
                return false;
            }
            if (got == 0)
                break;
            used += qsizetype(got);
            if (used > DOWNLOAD_LIMIT) {
                *err = tooLarge();
                return false;
            }
        }
        data.truncate(used);
        *bytes = std::move(data);
        return true;
    } catch (const std::exception &e) {
        *err = QString::fromUtf8(e.what()).trimmed();
        return false;
    }
}

} // namespace syscomm
