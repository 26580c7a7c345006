// The window's way to the picture and transfer work, which lives in its own shared library
// (libulibrary_work.so beside the executable) so the window starts without libvips and libcurl.
#pragma once

#include "ulibrary/zovavar.h"

#include <QSize>
#include <QString>

#include <cstddef>
#include <optional>

namespace workloader {

// The entry points the window calls. The work library hands out one table. A library of
// another build may agree on the version and still pass its records in another layout, so the
// loader takes only a table of this very build: the same version, build stamp and sizes, and
// every entry present. Whatever a later version changes, `version` stays the first member.
struct WorkTable
{
    int version;
    const char *buildStamp; // the build's stamp, NUL-terminated
    std::size_t tableSize; // sizeof(WorkTable)
    std::size_t paramsSize; // sizeof(RemoveBgParams)
    std::size_t removeBgResultSize; // sizeof(RemoveBgResult)
    std::size_t tokenResultSize; // sizeof(TokenResult)
    std::size_t pictureSizeResultSize; // sizeof(std::optional<QSize>)
    std::optional<QSize> (*pictureSize)(const QString &path);
    RemoveBgResult (*removeBg)(const QString &apiUrl, const RemoveBgParams &params);
    TokenResult (*fetchToken)(const QString &apiUrl, const QString &machineCode);
};

constexpr int WORK_TABLE_VERSION = 2;
// The work library's file and its one exported symbol (extern "C", returns the table).
constexpr char WORK_LIBRARY_FILE[] = "libulibrary_work.so";
constexpr char WORK_TABLE_SYMBOL[] = "ulibrary_work_table";

// The table, resolved once per process from any thread: taken from the process when the work
// library is linked in, else loaded from the executable's folder. None when that fails, with
// the reason in *reason.
const WorkTable *workTable(QString *reason = nullptr);

// Opens the work library at path and takes its table as workTable does; none when that fails or
// the table is not of this build, with the reason in *reason. The library stays loaded.
const WorkTable *openWorkLibrary(const QString &path, QString *reason);

// The calls through the table. Without the work library removeBg fails with code 300 and
// fetchToken like a failed call (status 302), both with the loader's reason as the error;
// pictureSize gives none.
std::optional<QSize> pictureSize(const QString &path);
RemoveBgResult removeBg(const QString &apiUrl, const RemoveBgParams &params);
TokenResult fetchToken(const QString &apiUrl, const QString &machineCode);

} // namespace workloader
