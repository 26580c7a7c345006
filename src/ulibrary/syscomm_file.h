// File-name, file-identity and file-writing rules that several parts of the tool share.
#pragma once

#include "ulibrary/error.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

class QFile;

namespace syscomm {

// The extension of the last segment of a path or address ("/" and "\" both separate), with its
// dot: from the last "." to the end. Empty when the segment has no dot or only leading ones
// (".bashrc", "..x"); "." alone for a name that ends in its dot.
QString pathExtension(const QString &path);

// A file as the system knows it: the device it is on and its number there.
struct FileId
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileId &a, const FileId &b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const FileId &a, const FileId &b) { return !(a == b); }
};

inline size_t qHash(const FileId &id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.device, id.inode);
}

// The file that path reaches, links followed, as the save follows them; none when no file can
// be reached there. The one rule for "is this the same file": names are no guide to it, since a
// link, a hard link, or the other case of a name on a file system that ignores case (FAT and
// exFAT cards, as the kernel mounts them) reaches one file by two paths. A file system run by a
// program of its own (FUSE) may number a file once for each name it was reached by; two such
// names then count as two files.
std::optional<FileId> fileId(const QString &path);

// The failure of a write into path, worded the same by every writer of the tool:
// "cannot write PATH: REASON".
Error cannotWrite(const QString &path, const QString &reason);

// Replaces path with bytes through a temporary file in the same folder, renamed over the
// target only once it is completely written and flushed to disk: on any failure (thrown as
// syscomm::Error, with the system's reason such as "No space left on device") an earlier file
// stays byte for byte and no partial file is left behind. A link to a regular file stays a link
// and its file is rewritten. A path that is, or links to, anything but a regular file (a pipe,
// a device, a socket), and a link that leads to no file, are refused and left untouched.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

// Throws the failure writeFileAtomically gives for a path it refuses to replace; does nothing
// for one it would write. For a writer that reads the earlier file first: a pipe there would
// block that read.
void ensureReplaceable(const QString &path);

// Opens path for reading only when it is a regular file or a link to one; anything else (a pipe,
// a device, a socket, a folder) is refused without being waited on or read from. The kind is
// checked on the open handle, so the file cannot be swapped after the check. On success file
// holds the handle (and closes it) and *size, when asked for, is the size the handle reports; on
// failure returns false with the reason in *err, when asked for ("Not a regular file: 'PATH'",
// or the system's reason such as "No such file or directory: 'PATH'"). Never throws.
bool openRegularFile(
    const QString &path, QFile &file, qint64 *size = nullptr, QString *err = nullptr);

// Reads a source file's bytes exactly as stored; only a regular file (or a link to one) is
// read, and only up to DOWNLOAD_LIMIT bytes (the largest picture the tool takes in at all): a
// larger one is refused before any byte is read. On failure returns false with the reason in
// *err. Never throws.
bool readSourceFile(const QString &path, QByteArray *bytes, QString *err);

} // namespace syscomm
