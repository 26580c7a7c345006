// The token worker: asks the service for an access token with the machine code alone.
#pragma once

#include <QString>
#include <QThread>

#include <optional>

// What one token request found. Made with every member none; the worker fills it in place and
// the caller reads it only after the worker has ended.
struct TokenResult
{
    std::optional<QString> token;
    std::optional<int> status;
    std::optional<QString> err;
};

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
