// The token worker: runs the token exchange on its own thread.
#pragma once

#include "ulibrary/zovavar.h"

#include <QString>
#include <QThread>

// Writes its outcome into the caller's record, which the caller reads only after the worker
// has ended.
class GetTokenThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GetTokenThread)

public:
    GetTokenThread(const QString &_apiUrl, const QString &_machineCode, TokenResult &_result);

    const QString apiUrl;
    const QString machineCode;
    TokenResult &result;

protected:
    void run() override;
};
