/*
 * Runs the token exchange on its own thread and writes the outcome into the record the caller lent
 * it.
 */
#include "app/gettokenthread.h"

#include "ulibrary/workloader.h"

GetTokenThread::GetTokenThread(
    const QString &_apiUrl, const QString &_machineCode, TokenResult &_result)
    : QThread(nullptr)
    , apiUrl(_apiUrl)
    , machineCode(_machineCode)
    , result(_result)
{ }

void GetTokenThread::run()
{
    // Assigned once, as the thread's last act.
    result = workloader::fetchToken(apiUrl, machineCode);
}
