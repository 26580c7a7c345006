#include "ulibrary/workloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QtDebug>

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

Loaded load()
{
    // Tests and benchmarks link the library; the tool's executable does not.
    auto entry = reinterpret_cast<TableEntry>(dlsym(RTLD_DEFAULT, WORK_TABLE_SYMBOL));
    if (!entry) {
        const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/')
            + QLatin1String(WORK_LIBRARY_FILE);
        // Never closed: the work may run until the process ends.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return { nullptr, dlReason() };
        entry = reinterpret_cast<TableEntry>(dlsym(handle, WORK_TABLE_SYMBOL));
        if (!entry)
            return { nullptr, dlReason() };
    }
    const WorkTable *table = entry();
    if (!table || table->version != WORK_TABLE_VERSION)
        return { nullptr,
            QStringLiteral("%1 is of another version").arg(QLatin1String(WORK_LIBRARY_FILE)) };
    return { table, QString() };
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
