/*
 * Runs one background removal on its own thread with the address and parameters fixed at
 * construction, then reports the outcome and target path unless interruption was requested.
 */
#include "app/oneclearbgthread.h"

#include "ulibrary/workloader.h"

OneClearbgThread::OneClearbgThread(const QString &_api_url_removebg, const RemoveBgParams &_params)
    : QThread(nullptr)
    , api_url_removebg(_api_url_removebg)
    , params(_params)
{ }

void OneClearbgThread::run()
{
    const RemoveBgResult result = workloader::removeBg(api_url_removebg, params);
    // A job stopped because the window closes reports nothing.
    if (isInterruptionRequested())
        return;
    Q_EMIT finished_signal(result.ok, result.code, params.tarpic, result.err);
}
