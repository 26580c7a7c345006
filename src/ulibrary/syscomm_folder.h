// Listing a folder as the file system holds it: every name met, however deep or badly spelled.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace syscomm {

struct FolderEntry
{
    QByteArray name; // as the file system holds it, which need not be valid UTF-8
    bool isFolder = false;
};

// The folder's entries in the order the file system lists them (unsorted, without "." and
// ".."); none when it cannot be listed. A link to a folder is left out (it is neither walked
// nor a file); every other entry that is not a folder counts as a file, a link to a file, a
// link that leads nowhere and a pipe included. The path is taken as raw bytes, and one longer
// than the system takes in one call is listed all the same.
std::vector<FolderEntry> listFolder(const QByteArray &path);

// A path for a message: bytes that are not UTF-8 shown as \xNN, the rest as it reads.
QString readablePath(const QByteArray &path);

} // namespace syscomm
