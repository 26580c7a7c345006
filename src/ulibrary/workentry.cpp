// The work library's one entry: the table of calls the window's loader resolves.
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/workloader.h"
#include "ulibrary/workstamp.h"
#include "ulibrary/zovavar.h"

namespace {

RemoveBgResult removeBgAt(const QString &apiUrl, const RemoveBgParams &params)
{
    return ZovavAr(apiUrl).removeBg(params);
}

const workloader::WorkTable TABLE { workloader::WORK_TABLE_VERSION, WORK_BUILD_STAMP,
    sizeof(workloader::WorkTable), sizeof(RemoveBgParams), sizeof(RemoveBgResult),
    sizeof(TokenResult), sizeof(std::optional<QSize>), &syscomm::pictureSize, &removeBgAt,
    &fetchToken };

} // namespace

extern "C" Q_DECL_EXPORT const workloader::WorkTable *ulibrary_work_table()
{
    return &TABLE;
}
