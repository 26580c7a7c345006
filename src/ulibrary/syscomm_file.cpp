#include "ulibrary/syscomm_file.h"

#include "ulibrary/error.h"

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

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
}

namespace {

QString systemText(int error, const QString &path)
{
    return QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

} // namespace

// Anything but a regular file is refused without reading from it: a named pipe would block for
// ever, a device such as /dev/zero never ends. The file is opened without blocking and checked
// on the open handle, so it cannot be swapped after the check.
bool readSourceFile(const QString &path, QByteArray *bytes, QString *err)
{
    try {
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *err = systemText(errno, path);
            return false;
        }
        struct ::stat info;
        std::memset(&info, 0, sizeof info);
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            *err = S_ISDIR(info.st_mode) ? QStringLiteral("Is a directory: '%1'").arg(path)
                                         : QStringLiteral("Not a regular file: '%1'").arg(path);
            ::close(fd);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            *err = file.errorString();
            ::close(fd);
            return false;
        }
        *bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            *err = file.errorString();
            bytes->clear();
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        *err = QString::fromUtf8(e.what()).trimmed();
        return false;
    }
}

} // namespace syscomm
