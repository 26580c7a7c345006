// The tool's HTTP transport: JSON calls to the service and picture downloads.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace syscomm {

// The whole final answer of a call (after redirects); the caller decodes the body.
struct HttpResponse
{
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct JsonCallResult
{
    bool ok = false;
    std::optional<HttpResponse> response;
    std::optional<QString> err; // "status code:<n>" or "Network error"; none on success
};

struct BytesResult
{
    bool ok = false;
    std::optional<QByteArray> bytes;
    QString err; // empty on success
};

struct DownloadResult
{
    bool ok = false;
    QString err; // empty on success
};

// POSTs _postData as a JSON object (members in their order) to _apiUrl.
// Only status 200 counts as success. Never throws.
JsonCallResult callJsonApi(const QString &_apiUrl, const nlohmann::ordered_json &_postData);

// GETs a picture into memory. Only http and https addresses are followed. Never throws.
BytesResult netImageBytes(const QString &_imgUrl);

// GETs a picture into the file _savePath (left untouched unless the answer is 200). Never throws.
DownloadResult downNetImage(const QString &_imgUrl, const QString &_savePath);

// Default connect and read time-out of every transfer, in seconds.
constexpr int DEFAULT_TRANSPORT_TIMEOUT = 600;

// For tests only: shortens the connect time-out and the read time-out (the longest wait for
// any data) of every later transfer in the process. The tool itself never calls it.
void setTransportTimeouts(int connectSeconds, int readSeconds);

} // namespace syscomm
