#include "ulibrary/syscomm_folder.h"

#include <QList>

#include <climits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syscomm {

namespace {

struct CloseFolder
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using FolderHandle = std::unique_ptr<DIR, CloseFolder>;

// Opens a folder for listing. A path longer than the system takes in one call is opened from
// its longest prefix that it does take, then one name at a time, so that a deep folder is
// listed like any other and the pictures in it are met.
int openFolder(const QByteArray &path)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (path.size() < PATH_MAX)
        return ::open(path.constData(), flags);
    const qsizetype cut = path.lastIndexOf('/', PATH_MAX - 1);
    int fd = cut > 0 ? ::open(path.left(cut).constData(), flags) : -1;
    const QList<QByteArray> names = path.mid(cut + 1).split('/');
    for (const QByteArray &name : names) {
        if (fd < 0 || name.isEmpty())
            continue;
        const int next = ::openat(fd, name.constData(), flags);
        ::close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

// Names are kept as raw bytes: Qt's own iterator passes over a name it cannot decode, and a
// picture would drop out of a batch unseen.
std::vector<FolderEntry> listFolder(const QByteArray &path)
{
    std::vector<FolderEntry> entries;
    const int fd = openFolder(path);
    if (fd < 0)
        return entries;
    const FolderHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct ::stat info;
        if (type == DT_UNKNOWN && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_LNK && ::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            continue;
        entries.push_back({ name, type == DT_DIR });
    }
    return entries;
}

QString readablePath(const QByteArray &path)
{
    QString text;
    qsizetype at = 0;
    while (at < path.size()) {
        qsizetype len = 1;
        while (len <= 4 && at + len <= path.size()) {
            const QByteArray piece = path.mid(at, len);
            if (QString::fromUtf8(piece).toUtf8() == piece)
                break;
            ++len;
        }
        if (len <= 4 && at + len <= path.size()) {
            text += QString::fromUtf8(path.mid(at, len));
            at += len;
        } else {
            text += QStringLiteral("\\x%1").arg(uchar(path.at(at)), 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    return text;
}

} // namespace syscomm
