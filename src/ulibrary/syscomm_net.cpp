#include "ulibrary/syscomm_net.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_picture.h"

#include <QThread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace syscomm {

namespace {

std::atomic<int> g_connectTimeout { DEFAULT_TRANSPORT_TIMEOUT };
std::atomic<int> g_readTimeout { DEFAULT_TRANSPORT_TIMEOUT };

struct EasyDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter
{
    void operator()(CURLU *h) const { curl_url_cleanup(h); }
};
struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// What one transfer brought back, or why it failed.
struct Transfer
{
    bool done = false; // the server answered (any status)
    QString err; // libcurl's description when !done
    HttpResponse response;
};

size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<HttpResponse *>(userdata)->body.append(data, qsizetype(size * count));
    return size * count;
}

size_t collectHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *response = static_cast<HttpResponse *>(userdata);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Each answer of a redirect chain starts with its status line: keep the last answer's only.
    if (line.startsWith("HTTP/")) {
        response->headers.clear();
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        response->headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return size * count;
}

// Lets a window end a running job promptly: the worker thread's interruption aborts the transfer.
int checkInterruption(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const QThread *thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested() ? 1 : 0;
}

QString curlMessage(CURLcode code, const char *errbuf)
{
    if (errbuf[0] != '\0')
        return QString::fromUtf8(errbuf).trimmed();
    return QString::fromUtf8(curl_easy_strerror(code));
}

// The address from the service (or the user) must stay on the web: only http and https, and no
// scheme is guessed for an address without one.
bool parseWebUrl(const QString &url, CURLU *handle, QString *err)
{
    const QByteArray bytes = url.toUtf8();
    const CURLUcode rc = curl_url_set(handle, CURLUPART_URL, bytes.constData(), CURLU_URLENCODE);
    if (rc != CURLUE_OK) {
        *err = QStringLiteral("Invalid URL '%1': %2")
                   .arg(url, QString::fromUtf8(curl_url_strerror(rc)));
        return false;
    }
    char *scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
        *err = QStringLiteral("Invalid URL '%1': no scheme").arg(url);
        return false;
    }
    const QString schemeText = QString::fromUtf8(scheme).toLower();
    curl_free(scheme);
    if (schemeText != QLatin1String("http") && schemeText != QLatin1String("https")) {
        *err = QStringLiteral("Invalid URL '%1': the scheme '%2' is not allowed")
                   .arg(url, schemeText);
        return false;
    }
    return true;
}

// One request on a fresh handle: nothing is kept or shared between calls.
Transfer perform(const QString &url, const std::string *postBody)
{
    initLibraries();
    Transfer t;
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!parsed || !easy) {
        t.err = QStringLiteral("Cannot start an HTTP transfer");
        return t;
    }
    if (!parseWebUrl(url, parsed.get(), &t.err))
        return t;

    char errbuf[CURL_ERROR_SIZE] = {};
    CURL *h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // undo any content encoding
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(g_connectTimeout.load()));
    // A bound on each wait for data rather than on the whole exchange.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(g_readTimeout.load()));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkInterruption);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.response);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t.response);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (postBody) {
        curl_slist *list = curl_slist_append(nullptr, "Content-Type: application/json");
        // Without this libcurl would wait for a "100 Continue" before sending a large picture.
        list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        t.err = curlMessage(rc, errbuf);
        return t;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    t.done = true;
    return t;
}

} // namespace

void setTransportTimeouts(int connectSeconds, int readSeconds)
{
    g_connectTimeout = connectSeconds;
    g_readTimeout = readSeconds;
}

JsonCallResult callJsonApi(const QString &_apiUrl, const nlohmann::ordered_json &_postData)
{
    const QString networkError = QStringLiteral("Network error");
    try {
        const std::string body = _postData.dump();
        Transfer t = perform(_apiUrl, &body);
        if (!t.done)
            return { false, std::nullopt, networkError };
        if (t.response.status != 200)
            return { false, std::nullopt, QStringLiteral("status code:%1").arg(t.response.status) };
        return { true, std::move(t.response), std::nullopt };
    } catch (...) {
        return { false, std::nullopt, networkError };
    }
}

BytesResult netImageBytes(const QString &_imgUrl)
{
    try {
        Transfer t = perform(_imgUrl, nullptr);
        if (!t.done)
            return { false, std::nullopt, t.err };
        if (t.response.status != 200)
            return { false, std::nullopt,
                QStringLiteral("Status code ") + QString::number(t.response.status)
                    + QStringLiteral(",Failed to download image:") + _imgUrl };
        return { true, std::move(t.response.body), QString() };
    } catch (const std::exception &e) {
        return { false, std::nullopt, QString::fromUtf8(e.what()) };
    } catch (...) {
        return { false, std::nullopt, QStringLiteral("Unknown failure") };
    }
}

DownloadResult downNetImage(const QString &_imgUrl, const QString &_savePath)
{
    try {
        Transfer t = perform(_imgUrl, nullptr);
        if (!t.done)
            return { false, t.err };
        if (t.response.status != 200)
            return { false,
                QStringLiteral("Fail to download image,status code:%1").arg(t.response.status) };
        // Through a temporary file: a download that fails while it is being stored leaves an
        // earlier file byte for byte.
        writeFileAtomically(_savePath, t.response.body);
        return { true, QString() };
    } catch (const std::exception &e) {
        return { false, QString::fromUtf8(e.what()) };
    } catch (...) {
        return { false, QStringLiteral("Unknown failure") };
    }
}

} // namespace syscomm
