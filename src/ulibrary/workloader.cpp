#include "ulibrary/workloader.h"

#include "ulibrary/workstamp.h"

#include <QCoreApplication>
#include <QFile>
#include <QtDebug>

#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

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

// glibc maps a library's loaded parts straight from its file, so a copy cut short (a disk that
// filled during an install) faults inside dlopen and ends the process. Its headers say which
// bytes are loaded: a file that lacks any of them is refused before dlopen, in the words glibc
// uses for a file shorter than an ELF header. What is not an ELF file of this kind is left to
// dlopen, whose own reason says why. Empty when the file may be opened.
QString truncation(const QString &path)
{
    using Header = ElfW(Ehdr);
    using Segment = ElfW(Phdr);
    constexpr unsigned char NATIVE_CLASS = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr unsigned char NATIVE_DATA
        = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    const QString tooShort = QStringLiteral("%1: file too short").arg(path);
    const quint64 size = quint64(qMax<qint64>(file.size(), 0));

    Header header;
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header))
        return tooShort;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != NATIVE_CLASS || header.e_ident[EI_DATA] != NATIVE_DATA
        || header.e_phentsize != sizeof(Segment))
        return QString();

    // At most 65535 entries of a few dozen bytes: no product overflows.
    const quint64 tableBytes = quint64(header.e_phnum) * sizeof(Segment);
    if (header.e_phoff > size || tableBytes > size - header.e_phoff)
        return tooShort;
    std::vector<Segment> segments(header.e_phnum);
    if (!file.seek(qint64(header.e_phoff))
        || file.read(reinterpret_cast<char *>(segments.data()), qint64(tableBytes))
            != qint64(tableBytes))
        return tooShort;
    for (const Segment &segment : segments) {
        if (segment.p_type == PT_LOAD
            && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return tooShort;
    }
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
    const QString cut = truncation(path);
    if (!cut.isEmpty())
        return { nullptr, cut };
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
