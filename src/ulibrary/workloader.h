// The window's way to the picture and transfer work, which lives in its own shared library
// (libulibrary_work.so beside the executable) so the window starts without libvips and libcurl.
#pragma once

#include "ulibrary/zovavar.h"

#include <QSize>
#include <QString>

#include <optional>

namespace workloader {

// The entry points the window calls. The work library hands out one table; the loader
// refuses a table of another version.
struct WorkTable
{
    int version;
    std::optional<QSize> (*pictureSize)(const QString &path);
    RemoveBgResult (*removeBg)(const QString &apiUrl, const RemoveBgParams &params);
    TokenResult (*fetchToken)(const QString &apiUrl, const QString &machineCode);
};

constexpr int WORK_TABLE_VERSION = 1;
// The work library's file and its one exported symbol (extern "C", returns the table).
constexpr char WORK_LIBRARY_FILE[] = "libulibrary_work.so";
constexpr char WORK_TABLE_SYMBOL[] = "ulibrary_work_table";

// The table, resolved once per process from any thread: taken from the process when the work
// library is linked in, else loaded from the executable's folder. None when that fails, with
// the reason in *reason.
const WorkTable *workTable(QString *reason = nullptr);

// The calls through the table. Without the work library removeBg fails with code 300 and
// fetchToken like a failed call (status 302), both with the loader's reason as the error;
// pictureSize gives none.
std::optional<QSize> pictureSize(const QString &path);
RemoveBgResult removeBg(const QString &apiUrl, const RemoveBgParams &params);
TokenResult fetchToken(const QString &apiUrl, const QString &machineCode);

} // namespace workloader
