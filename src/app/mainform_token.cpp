// The token step that both work handlers run before a job starts.
#include "app/gettokenthread.h"
#include "app/mainform.h"

void MainForm::tokenStep(const RemoveBgParams &_params, bool _batchTab)
{
    // A held token is already in the parameters (the validation copied it there).
    if (token) {
        if (_batchTab)
            startBatchClearbgJob(_params);
        else
            startOneClearbgJob(_params);
        return;
    }

    const bool requestRunning = !waitingJobs.isEmpty();
    waitingJobs.append({ _params, _batchTab });
    // A job started while the other tab's request runs waits for that same answer.
    if (requestRunning)
        return;

    tokenResult = TokenResult();
    getTokenThread = new GetTokenThread(api_url_gettoken, machineCode, tokenResult);
    // The job goes on from the worker's end, so the window keeps painting and answering
    // while the service takes its time; the transport's time-outs bound the wait.
    connect(getTokenThread, &QThread::finished, this, &MainForm::tokenArrived);
    connect(getTokenThread, &QThread::finished, getTokenThread, &QObject::deleteLater);
    getTokenThread->start();
}

void MainForm::tokenArrived()
{
    // Taken first: a stop routine's box runs its own event loop.
    const QVector<WaitingJob> jobs = std::exchange(waitingJobs, {});
    const TokenResult result = tokenResult;

    if (result.token) {
        token = result.token;
        for (WaitingJob job : jobs) {
            job.params.token = token;
            if (job.batchTab)
                startBatchClearbgJob(job.params);
            else
                startOneClearbgJob(job.params);
        }
        return;
    }
    const QString err = result.err.value_or(QString());
    for (const WaitingJob &job : jobs) {
        if (job.batchTab)
            batchClearbgStop(err);
        else
            oneClearbgStop(err);
    }
}

void MainForm::endTokenRequest()
{
    waitingJobs.clear();
    if (!getTokenThread)
        return;
    disconnect(getTokenThread, nullptr, this, nullptr);
    getTokenThread->requestInterruption();
    getTokenThread->wait();
}
