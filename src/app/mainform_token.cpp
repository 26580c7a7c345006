// The token step that both work handlers run before a job starts.
#include "app/gettokenthread.h"
#include "app/mainform.h"

bool MainForm::tokenStep(RemoveBgParams &_params, bool _batchTab)
{
    // A held token is already in the parameters (the validation copied it there).
    if (token)
        return true;

    TokenResult result;
    getTokenThread = new GetTokenThread(api_url_gettoken, machineCode, result);
    connect(getTokenThread, &QThread::finished, getTokenThread, &QObject::deleteLater);
    getTokenThread->start();
    // The window waits on purpose: the job cannot start without the token, and the
    // transport's time-outs bound the wait.
    getTokenThread->wait();

    if (result.token) {
        token = result.token;
        _params.token = token;
        return true;
    }
    const QString err = result.err.value_or(QString());
    if (_batchTab)
        batchClearbgStop(err);
    else
        oneClearbgStop(err);
    return false;
}
