// Small routines: colours from hex text, dated folders, unique ids, file-name and URL helpers.
#pragma once

#include "ulibrary/rgbacolor.h"

#include <QString>

namespace syscomm {

struct YmdDir
{
    QString fullDir; // normalised path of the dated folder
    QString ymd; // the local date as yyyyMMdd
};

struct FileNameParts
{
    QString fileName;
    QString extName;
};

// 将16进制颜色转换为RGBA元组
// Leading "#" are dropped; six digits give alpha 255, eight digits carry their own alpha, and
// other lengths take _alpha. Throws Error for a pair that is not hexadecimal.
RgbaColor hexToRgba(const QString &_hexColor, int _alpha = 255);

// Creates the folder _parentDir + today's yyyyMMdd (joined as plain text, then normalised)
// with any missing parents; an existing folder is fine. Throws Error when it cannot be made.
YmdDir createYmdDir(const QString &_parentDir);

// 32 lower-case hex digits: the MD5 of the factor, a random number and the current time.
QString genUniqId(const QString &_factor);

// The last path segment of a web address (no query, fragment or ";" parameters) and its
// extension with the dot, case kept.
FileNameParts parseUrlFileName(const QString &_url);

// The path without its extension, and the extension in lower case without the dot.
FileNameParts getFileBaseName(const QString &_filePath);

// True when the address has both a scheme and a network location; false for anything else,
// malformed addresses included.
bool isUrl(const QString &_url);

} // namespace syscomm
