#include "ulibrary/workloader.h"

#include "ulibrary/workstamp.h"

#include <QCoreApplication>
#include <QFile>
#include <QtDebug>

#include <cstring>

#include <dlfcn.h>

namespace workloader {

namespace {

struct Loaded
{
    const WorkTable *table = nullptr;
    QString reason;
};

using TableEntry = const WorkTable *(*)();

QString dlReason()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown reason");
}

// Why the table that the library called name hands out cannot be used; empty when it can.
QString refusal(const WorkTable *table, const QString &name)
{
    if (!table)
        return QStringLiteral("%1 hands out no table").arg(name);
    // Read first: the one member whose place every version keeps.
    if (table->version != WORK_TABLE_VERSION)
        return QStringLiteral("%1 is of another version").arg(name);
    static constexpr char STAMP[] = WORK_BUILD_STAMP;
    if (!table->buildStamp || std::strncmp(table->buildStamp, STAMP, sizeof STAMP) != 0)
        return QStringLiteral("%1 is of another build of the tool").arg(name);
    if (table->tableSize != sizeof(WorkTable) || table->paramsSize != sizeof(RemoveBgParams)
        || table->removeBgResultSize != sizeof(RemoveBgResult)
        || table->tokenResultSize != sizeof(TokenResult)
        || table->pictureSizeResultSize != sizeof(std::optional<QSize>))
        return QStringLiteral("%1 lays out its table or its records otherwise").arg(name);
    const char *missing = !table->pictureSize ? "pictureSize"
        : !table->removeBg                    ? "removeBg"
        : !table->fetchToken                  ? "fetchToken"
                                              : nullptr;
    if (missing)
        return QStringLiteral("%1 lacks the entry %2").arg(name, QLatin1String(missing));
    return QString();
}

Loaded take(TableEntry entry, const QString &name)
{
    const WorkTable *table = entry();
    const QString why = refusal(table, name);
    if (!why.isEmpty())
        return { nullptr, why };
    return { table, QString() };
}

Loaded open(const QString &path)
{
    // Never closed: the work may run until the process ends.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return { nullptr, dlReason() };
    auto entry = reinterpret_cast<TableEntry>(dlsym(handle, WORK_TABLE_SYMBOL));
    if (!entry)
        return { nullptr, dlReason() };
    return take(entry, path);
}

Loaded load()
{
    // Tests and benchmarks link the library; the tool's executable does not.
    if (auto entry = reinterpret_cast<TableEntry>(dlsym(RTLD_DEFAULT, WORK_TABLE_SYMBOL)))
        return take(entry, QLatin1String(WORK_LIBRARY_FILE));
    return open(QCoreApplication::applicationDirPath() + QLatin1Char('/')
        + QLatin1String(WORK_LIBRARY_FILE));
}

const Loaded &loaded()
{
    static const Loaded once = [] {
        Loaded result = load();
        if (!result.table) {
            result.reason
                = QStringLiteral("Cannot load the picture work library: ") + result.reason;
            qWarning().noquote() << result.reason;
        }
        return result;
    }();
    return once;
}

} // namespace

const WorkTable *workTable(QString *reason)
{
    const Loaded &work = loaded();
    if (reason)
        *reason = work.reason;
    return work.table;
}

const WorkTable *openWorkLibrary(const QString &path, QString *reason)
{
    const Loaded work = open(path);
    if (reason)
        *reason = work.reason;
    return work.table;
}

std::optional<QSize> pictureSize(const QString &path)
{
    const WorkTable *table = workTable();
    return table ? table->pictureSize(path) : std::nullopt;
}

RemoveBgResult removeBg(const QString &apiUrl, const RemoveBgParams &params)
{
    QString reason;
    const WorkTable *table = workTable(&reason);
    if (!table)
        return { false, 300, reason };
    return table->removeBg(apiUrl, params);
}

TokenResult fetchToken(const QString &apiUrl, const QString &machineCode)
{
    QString reason;
    const WorkTable *table = workTable(&reason);
    if (!table) {
        TokenResult failed;
        failed.status = 302;
        failed.err = reason;
        return failed;
    }
    return table->fetchToken(apiUrl, machineCode);
}

} // namespace workloader
