#include "ulibrary/syscomm_net.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_picture.h"

#include <QThread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <sys/mman.h>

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
    QString err; // why not, when !done
    HttpResponse response;
    QString redirect; // where a 3xx answer points, when it does
};

// One answer as it arrives. The body is bounded: a hostile or broken server could otherwise
// send without end, or a small compressed body that unpacks to gigabytes.
struct Receiver
{
    HttpResponse *response = nullptr;
    qint64 limit = 0;
    bool tooLarge = false;
    qint64 contentLength = -1;
    bool encoded = false; // Content-Length then counts packed bytes, not the body's
};

// Fresh memory is expensive here: on a virtual machine every 4 KiB page fault of a large body
// costs far more than copying its bytes. Asking for huge pages makes the faults few.
void adviseHugePages(QByteArray &body)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr page = 4096;
    const quintptr begin = (quintptr(body.data()) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(body.data()) + quintptr(body.capacity())) & ~(page - 1);
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    if (end > begin && end - begin >= hugePage)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(body)
#endif
}

// Moves the body into a fresh block of the given room. Growing in place would let the
// allocator extend the old mapping, whose pages then fault in one by one.
void reserveBody(QByteArray &body, qint64 capacity)
{
    if (capacity <= body.capacity())
        return;
    QByteArray grown;
    grown.reserve(qsizetype(capacity));
    adviseHugePages(grown);
    grown.append(body.constData(), body.size());
    body.swap(grown);
}

size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *receiver = static_cast<Receiver *>(userdata);
    QByteArray &body = receiver->response->body;
    const qint64 length = qint64(size * count);
    const qint64 needed = body.size() + length;
    if (needed > receiver->limit) {
        receiver->tooLarge = true;
        return 0; // libcurl ends the transfer at once
    }
    // Grow geometrically; a body whose length was announced already has its room.
    if (needed > body.capacity())
        reserveBody(body, std::min(receiver->limit, std::max(needed, 2 * qint64(body.capacity()))));
    body.append(data, qsizetype(length));
    return size * count;
}

size_t collectHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *receiver = static_cast<Receiver *>(userdata);
    HttpResponse *response = receiver->response;
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // An interim answer (100 Continue) comes before the real one: keep the last one's.
        response->headers.clear();
        receiver->contentLength = -1;
        receiver->encoded = false;
    } else if (line.isEmpty()) {
        // The end of the headers: a body announced larger than the bound is refused before
        // any of it is read, one within it gets its room at once.
        if (receiver->contentLength >= 0 && !receiver->encoded) {
            if (receiver->contentLength > receiver->limit) {
                receiver->tooLarge = true;
                return 0;
            }
            reserveBody(response->body, receiver->contentLength);
        }
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // A length beyond 64 bits is larger than any bound.
            receiver->contentLength = ok ? length : (value.isEmpty() ? -1 : receiver->limit + 1);
        } else if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0
            && value.compare("identity", Qt::CaseInsensitive) != 0) {
            receiver->encoded = true;
        }
        response->headers.append({ name, value });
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

// The parts of an address a redirect is judged by.
struct Origin
{
    QString scheme;
    QString host;
    QString port;
};

std::optional<Origin> originOf(const QString &url)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    QString err;
    if (!parsed || !parseWebUrl(url, parsed.get(), &err))
        return std::nullopt;
    Origin origin;
    const std::pair<CURLUPart, QString *> parts[] = { { CURLUPART_SCHEME, &origin.scheme },
        { CURLUPART_HOST, &origin.host }, { CURLUPART_PORT, &origin.port } };
    for (const auto &[part, text] : parts) {
        char *value = nullptr;
        if (curl_url_get(parsed.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || !value)
            return std::nullopt;
        *text = QString::fromUtf8(value).toLower();
        curl_free(value);
    }
    return origin;
}

// One request on a fresh handle: nothing is kept or shared between calls. Redirects are not
// followed here; the caller decides on each one.
Transfer performOnce(const QString &url, const QByteArray *postBody, qint64 limit)
{
    Transfer t;
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!parsed || !easy) {
        t.err = QStringLiteral("Cannot start an HTTP transfer");
        return t;
    }
    if (!parseWebUrl(url, parsed.get(), &t.err))
        return t;

    Receiver receiver;
    receiver.response = &t.response;
    receiver.limit = limit;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL *h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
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
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiver);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (postBody) {
        curl_slist *list = curl_slist_append(nullptr, "Content-Type: application/json");
        // Without this libcurl would wait for a "100 Continue" before sending a large picture.
        list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    if (receiver.tooLarge) {
        t.err = QStringLiteral("The answer from '%1' is larger than %2 bytes").arg(url).arg(limit);
        return t;
    }
    if (rc != CURLE_OK) {
        t.err = curlMessage(rc, errbuf);
        return t;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    const char *location = nullptr;
    if (status >= 300 && status < 400
        && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        t.redirect = QString::fromUtf8(location);
    t.done = true;
    return t;
}

enum class Purpose { JsonCall, Download };

// Follows redirects one by one, so that each target is judged before anything is sent there.
// A POST answered 301, 302 or 303 goes on as a GET without its body, as libcurl does.
Transfer perform(const QString &url, const QByteArray *postBody, Purpose purpose)
{
    initLibraries();
    const bool json = purpose == Purpose::JsonCall;
    const qint64 limit = json ? JSON_ANSWER_LIMIT : DOWNLOAD_LIMIT;
    QString current = url;
    const QByteArray *body = postBody;
    for (int redirects = 0;; ++redirects) {
        Transfer t = performOnce(current, body, limit);
        if (!t.done || t.redirect.isEmpty())
            return t;
        if (redirects == MAX_REDIRECTS) {
            t = {};
            t.err = QStringLiteral("Maximum (%1) redirects followed").arg(MAX_REDIRECTS);
            return t;
        }
        if (!mayFollowRedirect(current, t.redirect, json)) {
            const QString target = t.redirect;
            t = {};
            t.err = QStringLiteral("Refused to follow the redirect from '%1' to '%2'")
                        .arg(current, target);
            return t;
        }
        const int status = t.response.status;
        if (body && (status == 301 || status == 302 || status == 303))
            body = nullptr;
        current = t.redirect;
    }
}

} // namespace

void setTransportTimeouts(int connectSeconds, int readSeconds)
{
    g_connectTimeout = connectSeconds;
    g_readTimeout = readSeconds;
}

bool mayFollowRedirect(const QString &from, const QString &to, bool sameOrigin)
{
    const std::optional<Origin> a = originOf(from);
    const std::optional<Origin> b = originOf(to);
    if (!a || !b)
        return false;
    if (sameOrigin)
        return a->scheme == b->scheme && a->host == b->host && a->port == b->port;
    return !(a->scheme == QLatin1String("https") && b->scheme == QLatin1String("http"));
}

JsonCallResult callJsonApi(const QString &_apiUrl, const nlohmann::ordered_json &_postData)
{
    try {
        const std::string body = _postData.dump();
        return postJsonBody(_apiUrl, QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    } catch (...) {
        return { false, std::nullopt, QStringLiteral("Network error") };
    }
}

JsonCallResult postJsonBody(const QString &_apiUrl, const QByteArray &_body)
{
    const QString networkError = QStringLiteral("Network error");
    try {
        Transfer t = perform(_apiUrl, &_body, Purpose::JsonCall);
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
        Transfer t = perform(_imgUrl, nullptr, Purpose::Download);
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
        Transfer t = perform(_imgUrl, nullptr, Purpose::Download);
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
