#include "app/gettokenthread.h"

#include "ulibrary/syscomm_net.h"

#include <nlohmann/json.hpp>

namespace {

// A decimal integer with an optional sign and white space at its ends, as the service
// writes its status codes.
std::optional<int> statusNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

GetTokenThread::GetTokenThread(
    const QString &_apiUrl, const QString &_machineCode, TokenResult &_result)
    : QThread(nullptr)
    , apiUrl(_apiUrl)
    , machineCode(_machineCode)
    , result(_result)
{ }

void GetTokenThread::run()
{
    result.err = QStringLiteral("Unknown error");
    result.status = 333;

    nlohmann::ordered_json body;
    body["mcode"] = machineCode.toStdString();
    const syscomm::JsonCallResult call = syscomm::callJsonApi(apiUrl, body);
    if (call.err) {
        result.status = 302;
        result.err = *call.err;
    }
    if (!call.ok || !call.response)
        return;

    // What cannot be read from the answer leaves the record as it stands.
    const nlohmann::json answer = nlohmann::json::parse(call.response->body.constData(),
        call.response->body.constData() + call.response->body.size(), nullptr, false);
    if (!answer.is_object() || !answer.contains("status") || !answer.contains("token"))
        return;
    const nlohmann::json &status = answer["status"];
    if (!status.is_string())
        return;
    const QString statusText = QString::fromStdString(status.get<std::string>());
    if (statusText == QLatin1String("100")) {
        result.status = 100;
        const nlohmann::json &token = answer["token"];
        if (token.is_string())
            result.token = QString::fromStdString(token.get<std::string>());
        return;
    }
    if (const std::optional<int> number = statusNumber(statusText)) {
        result.err = QStringLiteral("status code:") + statusText;
        result.status = *number;
    }
}
