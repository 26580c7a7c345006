/*
 * Deletes a tree depth first, opening each level relative to its parent's descriptor so no full
 * path is ever built.
 */
#include "support/handletree.h"

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void removeTreeAt(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray child(entry->d_name);
                // unlinkat without AT_REMOVEDIR fails on a folder, and such a child is then
                // emptied recursively and removed.
                if (child != "." && child != ".." && ::unlinkat(fd, child.constData(), 0) != 0)
                    removeTreeAt(fd, child.constData());
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}
