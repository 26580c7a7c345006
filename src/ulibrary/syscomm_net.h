// The tool's HTTP transport: JSON calls to the service and picture downloads.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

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

// Bounds on one answer's body, counted after any content encoding is undone: past them the
// transfer is cut off and the call fails like a broken connection. A service answer is a short
// JSON text; a picture download must hold the largest picture the tool accepts, and a local
// source is held to the same bound (readSourceFile).
constexpr qint64 JSON_ANSWER_LIMIT = 8 * 1024 * 1024;
constexpr qint64 DOWNLOAD_LIMIT = 200 * 1024 * 1024;

// Redirects a transfer follows at most.
constexpr int MAX_REDIRECTS = 30;

// POSTs _postData as a JSON object (members in their order) to _apiUrl.
// Only status 200 counts as success. Never throws.
JsonCallResult callJsonApi(const QString &_apiUrl, const nlohmann::ordered_json &_postData);

// The same call with a request body already written as JSON (UTF-8), for bodies too large to
// go through a JSON value first. Redirects are followed only to the same scheme, host and
// port: anywhere else the call fails with "Network error", so the request (machine code,
// token, picture) never reaches another server.
JsonCallResult postJsonBody(const QString &_apiUrl, const QByteArray &_body);

// GETs a picture into memory. Only http and https addresses are followed; a redirect may lead
// to another host, but never from https to http. Never throws.
BytesResult netImageBytes(const QString &_imgUrl);

// GETs a picture into the file _savePath (left untouched unless the answer is 200). Never throws.
DownloadResult downNetImage(const QString &_imgUrl, const QString &_savePath);

// Whether a transfer at from may follow a redirect to to: a JSON call (sameOrigin) only to the
// same scheme, host and port; a download anywhere on the web but never from https to http.
// An address that cannot be read is refused.
bool mayFollowRedirect(const QString &from, const QString &to, bool sameOrigin);

// Default connect and read time-out of every transfer, in seconds.
constexpr int DEFAULT_TRANSPORT_TIMEOUT = 600;

// For tests only: shortens the connect time-out and the read time-out (the longest wait for
// any data) of every later transfer in the process. The tool itself never calls it.
void setTransportTimeouts(int connectSeconds, int readSeconds);

} // namespace syscomm
