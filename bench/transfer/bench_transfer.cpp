// Transfers against a local server on 127.0.0.1, each beside a plain libcurl transfer of the
// same size that does no more than it must, interleaved in the same run:
//  - the download of a 36 MB answer into memory (with Content-Length, and chunked
//    without it), against a
//    GET whose write callback drops the data;
//  - the upload of a 5 MB picture by removeBg (the file, its Base64 text, the request body;
//    the server answers 500 at once, so the call ends right after the body is sent), against a
//    POST of a ready body of the same size;
//  - the refusal of a sparse 2 GiB source by removeBg (over the source bound: nothing is read
//    or sent), beside the upload of the 5 MB picture.
// Prints medians, the median of pairwise ratios, and peak memory above the baseline of a
// fresh process (one run each).
//
// usage: bench_transfer [pairs (default 9)]
//        bench_transfer --memory-child {download|upload|refuse} URL [FILE]
#include "common/measure.h"
#include "ulibrary/syscomm.h"
#include "ulibrary/zovavar.h"

#include <curl/curl.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchmeasure::median;
using benchmeasure::statusKib;

constexpr size_t DOWNLOAD_BYTES = 36u * 1000 * 1000;
constexpr qsizetype UPLOAD_FILE_BYTES = 5 * 1000 * 1000;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

size_t dropData(char *, size_t size, size_t count, void *counter)
{
    *static_cast<size_t *>(counter) += size * count;
    return size * count;
}

// The yardstick: one fresh connection, the answer counted and dropped.
size_t plainTransfer(const std::string &url, const std::string *postBody)
{
    size_t received = 0;
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_slist *headers = nullptr;
    if (postBody) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // As the tool's request does: the body goes at once, with no wait for "100 Continue",
        // so the two differ only in building the body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    const CURLcode code = curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (code != CURLE_OK) {
        std::fprintf(
            stderr, "plain transfer of %s failed: %s\n", url.c_str(), curl_easy_strerror(code));
        std::exit(1);
    }
    return received;
}

bool toolDownload(const QString &url)
{
    const syscomm::BytesResult result = syscomm::netImageBytes(url);
    return result.ok && result.bytes && size_t(result.bytes->size()) == DOWNLOAD_BYTES;
}

// removeBg up to the service's answer: reads the file, builds and sends the request body.
bool toolUpload(const QString &url, const QString &file, const QString &target)
{
    RemoveBgParams params;
    params.machine_code = QStringLiteral("bench");
    params.token = QStringLiteral("bench-token");
    params.srcpic = file;
    params.srcformat = QStringLiteral("png");
    params.tarpic = target;
    params.tarformat = QStringLiteral("png");
    const RemoveBgResult result = ZovavAr(url).removeBg(params);
    return !result.ok && result.code == 302; // the server's 500, after the whole body
}

// removeBg on a source over the bound: refused with code 301 before it is read.
bool toolRefuse(const QString &url, const QString &file, const QString &target)
{
    RemoveBgParams params;
    params.token = QStringLiteral("bench-token");
    params.srcpic = file;
    params.srcformat = params.tarformat = QStringLiteral("png");
    params.tarpic = target;
    const RemoveBgResult result = ZovavAr(url).removeBg(params);
    return !result.ok && result.code == 301;
}

// Bytes that neither compress nor repeat, as a picture file's are.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937_64 random(5);
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint64 value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

int memoryChild(const QString &what, const QString &url, const QString &file)
{
    syscomm::initLibraries();
    QTemporaryDir dir;
    const long baseline = statusKib("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    const QString target = dir.filePath(QStringLiteral("out.png"));
    const bool ok = what == QLatin1String("download") ? toolDownload(url)
        : what == QLatin1String("refuse")             ? toolRefuse(url, file, target)
                                                      : toolUpload(url, file, target);
    if (!ok)
        return 1;
    std::printf("%ld\n", statusKib("VmHWM:") - baseline);
    return 0;
}

double memoryAboveBaselineMb(const QStringList &args)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        QStringList { QStringLiteral("--memory-child") } + args);
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong() / 1024.0;
}

struct Pairs
{
    std::vector<double> tool, plain, ratio;
};

template <typename Tool, typename Plain> Pairs interleave(int pairs, Tool tool, Plain plain)
{
    tool();
    plain();
    Pairs out;
    for (int p = 0; p < pairs; ++p) {
        double ms[2];
        for (int k = 0; k < 2; ++k) {
            const bool isTool = (k == 0) == (p % 2 == 0);
            const double start = nowMs();
            if (isTool ? !tool() : !plain()) {
                std::fprintf(stderr, "a transfer failed\n");
                std::exit(1);
            }
            ms[isTool ? 0 : 1] = nowMs() - start;
        }
        out.tool.push_back(ms[0]);
        out.plain.push_back(ms[1]);
        out.ratio.push_back(ms[0] / ms[1]);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--memory-child"))
        return memoryChild(args[2], args[3], args.value(4));
    const int pairs = args.size() > 1 ? std::max(1, args[1].toInt()) : 9;
    syscomm::initLibraries();

    const QByteArray download = randomBytes(qsizetype(DOWNLOAD_BYTES));
    httplib::Server server;
    // Served straight from the one buffer, so the server adds no copy of its own per answer.
    auto provide = [&download](size_t offset, size_t length, httplib::DataSink &sink) {
        sink.write(download.constData() + offset, std::min<size_t>(length, 256 * 1024));
        return true;
    };
    server.Get("/sized", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(DOWNLOAD_BYTES, "image/png", provide);
    });
    server.Get("/unsized", [&](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider(
            "image/png", [&download](size_t offset, httplib::DataSink &sink) {
                const size_t length = std::min<size_t>(DOWNLOAD_BYTES - offset, 256 * 1024);
                sink.write(download.constData() + offset, length);
                if (offset + length == DOWNLOAD_BYTES)
                    sink.done();
                return true;
            });
    });
    server.Post("/reject", [](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("upload.png"));
    {
        QFile file(picture);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(randomBytes(UPLOAD_FILE_BYTES)) != UPLOAD_FILE_BYTES)
            return 1;
    }
    // The body removeBg sends holds the Base64 text and a few short members.
    const std::string plainBody(size_t((UPLOAD_FILE_BYTES + 2) / 3 * 4 + 120), 'A');

    std::printf("%d interleaved pairs per row (order alternates); ratio = median of per-pair "
                "tool/plain\n\n",
        pairs);
    std::printf("%-44s %9s %9s %7s   %s\n", "transfer", "tool ms", "plain ms", "ratio",
        "tool peak memory above baseline");
    for (const char *path : { "sized", "unsized" }) {
        const std::string url = base + path;
        const QString qurl = QString::fromStdString(url);
        const Pairs run = interleave(
            pairs, [&] { return toolDownload(qurl); },
            [&] { return plainTransfer(url, nullptr) == DOWNLOAD_BYTES; });
        const double mem = memoryAboveBaselineMb({ QStringLiteral("download"), qurl });
        std::printf("%-44s %9.0f %9.0f %6.2fx   %.0f MB (%.2fx the answer)\n",
            (std::string("download 36 MB into memory, ")
                + (path[0] == 's' ? "Content-Length" : "chunked, no length"))
                .c_str(),
            median(run.tool), median(run.plain), median(run.ratio), mem,
            mem / (DOWNLOAD_BYTES / 1048576.0));
        std::fflush(stdout);
    }
    {
        const std::string url = base + "reject";
        const QString qurl = QString::fromStdString(url);
        const QString target = dir.filePath(QStringLiteral("out.png"));
        const Pairs run = interleave(
            pairs, [&] { return toolUpload(qurl, picture, target); },
            [&] { return plainTransfer(url, &plainBody) == 2; });
        const double mem = memoryAboveBaselineMb({ QStringLiteral("upload"), qurl, picture });
        std::vector<double> extra;
        for (size_t i = 0; i < run.tool.size(); ++i)
            extra.push_back(run.tool[i] - run.plain[i]);
        std::printf("%-44s %9.0f %9.0f %6.2fx   %.0f MB (%.2fx the file, %.2fx the body)\n",
            "upload of a 5 MB picture (removeBg)", median(run.tool), median(run.plain),
            median(run.ratio), mem, mem / (UPLOAD_FILE_BYTES / 1048576.0),
            mem / (plainBody.size() / 1048576.0));
        std::printf("  building the body (tool minus plain POST, median per pair): %.0f ms\n",
            median(extra));

        // A sparse file: 2 GiB long, nothing on disk.
        const QString huge = dir.filePath(QStringLiteral("huge.png"));
        {
            QFile file(huge);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(2) << 30))
                return 1;
        }
        const Pairs refusal = interleave(
            pairs, [&] { return toolRefuse(qurl, huge, target); },
            [&] { return toolUpload(qurl, picture, target); });
        const double refusalMem = memoryAboveBaselineMb({ QStringLiteral("refuse"), qurl, huge });
        std::printf("%-44s %9.2f %9.0f %6.4fx   %.1f MB (the 5 MB upload: %.0f MB)\n",
            "refusal of a 2 GiB source (vs the upload)", median(refusal.tool),
            median(refusal.plain), median(refusal.ratio), refusalMem, mem);
    }
    server.stop();
    serving.join();
    return 0;
}
