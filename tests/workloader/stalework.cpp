// A work library as another build would leave it beside the tool: it exports the entry with a
// table that is wrong in the one way its STALE_* definition names. Its calls only fail, so a
// loader that let it through still ends a test plainly where it does not crash.
#include "ulibrary/workloader.h"
#include "ulibrary/workstamp.h"

namespace {

using workloader::WorkTable;

std::optional<QSize> noSize(const QString &)
{
    return std::nullopt;
}

RemoveBgResult noRemoval(const QString &, const RemoveBgParams &)
{
    return { false, 399, QStringLiteral("a stale work library was called") };
}

TokenResult noToken(const QString &, const QString &)
{
    return {};
}

WorkTable makeTable()
{
    WorkTable table { workloader::WORK_TABLE_VERSION, WORK_BUILD_STAMP, sizeof(WorkTable),
        sizeof(RemoveBgParams), sizeof(RemoveBgResult), sizeof(TokenResult),
        sizeof(std::optional<QSize>), &noSize, &noRemoval, &noToken };
#if defined(STALE_STAMP)
    table.buildStamp = "another build";
#elif defined(STALE_LONGER_STAMP)
    table.buildStamp = WORK_BUILD_STAMP "0";
#elif defined(STALE_NO_STAMP)
    table.buildStamp = nullptr;
#elif defined(STALE_TABLE_SIZE)
    table.tableSize += sizeof(void *);
#elif defined(STALE_PARAMS_SIZE)
    table.paramsSize -= sizeof(QString);
#elif defined(STALE_NULL_ENTRY)
    table.removeBg = nullptr;
#endif
    return table;
}

const WorkTable TABLE = makeTable();

// The first version's table: its version and its three entries, nothing else.
struct FirstTable
{
    int version;
    decltype(WorkTable::pictureSize) pictureSize;
    decltype(WorkTable::removeBg) removeBg;
    decltype(WorkTable::fetchToken) fetchToken;
};
const FirstTable FIRST_TABLE { 1, &noSize, &noRemoval, &noToken };

} // namespace

#if defined(STALE_NO_SYMBOL)
extern "C" Q_DECL_EXPORT const WorkTable *another_work_table()
#else
extern "C" Q_DECL_EXPORT const WorkTable *ulibrary_work_table()
#endif
{
#if defined(STALE_FIRST_VERSION)
    return reinterpret_cast<const WorkTable *>(&FIRST_TABLE);
#elif defined(STALE_NO_TABLE)
    return nullptr;
#else
    (void)FIRST_TABLE;
    return &TABLE;
#endif
}
