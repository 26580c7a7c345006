// Runs batches of small pictures against the local stand-in service and prints the time each
// picture costs beyond the fixed pause after it and the service's time, and the process's peak
// memory after 100 and after 500 pictures (or the count given), so a batch whose memory keeps
// growing shows. The service's time is taken two ways: the stand-in's own time for each
// request (from its log), and the time a bare client takes for the same exchange (a fresh
// connection for the call and one for the download, the body ready, the picture dropped),
// measured just before each batch; the second leaves to the tool only what it adds.
//
// usage: bench_batch [pictures (default 500)] [--standin PATH]
#include "app/batchclearbgthread.h"
#include "support/standinprocess.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"
#include "ulibrary/threads.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <string>

#include <curl/curl.h>

namespace {

const QStringList SRC_FORMATS = SRC_PIC_FORMATS;
constexpr double PAUSE_SECONDS = 0.1;

// Peak resident memory of this process so far, in KiB (VmHWM), or -1.
long peakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// count pictures of 64 x 64 on a plain background, ten to a sub-folder.
void makePictures(const QString &root, int count)
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        image.fill(QColor(240, 240, 240));
        QPainter painter(&image);
        painter.fillRect(8 + i % 16, 8, 32, 40, QColor(20 + i % 200, 90, 160));
        painter.end();
        const QString folder = QStringLiteral("%1/d%2").arg(root).arg(i / 10, 3, 10, QChar('0'));
        QDir().mkpath(folder);
        image.save(QStringLiteral("%1/p%2.png").arg(folder).arg(i), "PNG");
    }
}

// The service's own time in all its log lines from the given line on, in seconds.
double serviceSeconds(const QString &log, int fromLine, int *lines)
{
    const QStringList all = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    *lines = int(all.size());
    double ms = 0;
    for (int i = fromLine; i < all.size(); ++i) {
        const qsizetype at = all[i].indexOf(QLatin1String(" ms="));
        if (at >= 0)
            ms += all[i].mid(at + 4).section(QLatin1Char(' '), 0, 0).toDouble();
    }
    return ms / 1000;
}

size_t keepData(char *data, size_t size, size_t count, void *out)
{
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

bool bareTransfer(const std::string &url, const std::string *postBody, std::string *answer)
{
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, answer);
    curl_slist *headers = nullptr;
    if (postBody) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return code == CURLE_OK && status == 200;
}

// The mean time of a bare client's exchange for one of the pictures, in seconds, over rounds
// with the batch's pause between them; a negative value when an exchange failed.
double bareExchangeSeconds(const std::string &url, const std::string &body, int rounds)
{
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        std::string answer;
        if (!bareTransfer(url, &body, &answer))
            return -1;
        const auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (!parsed.is_object() || parsed.value("status", "") != "100")
            return -1;
        std::string picture;
        if (!bareTransfer(parsed.value("img", ""), nullptr, &picture))
            return -1;
        total += clock.nsecsElapsed() / 1e9;
        QThread::msleep(int(PAUSE_SECONDS * 1000));
    }
    return total / rounds;
}

struct BatchOutcome
{
    bool ok = false;
    int code = -1;
    int succeedCount = 0;
    QString err;
    double seconds = 0;
};

BatchOutcome runBatch(
    const QString &url, const QString &token, const QString &src, const QString &tar)
{
    RemoveBgParams params;
    params.machine_code = QStringLiteral("bench");
    params.token = token;
    params.srcpath = src;
    params.tarpath = tar;
    params.tarformat = QStringLiteral("PNG");

    ProgressThread ticker(QStringLiteral("s"));
    BatchClearbgThread worker(url, params, &ticker, SRC_FORMATS);
    BatchOutcome out;
    QObject::connect(
        &worker, &BatchClearbgThread::finished_signal, &worker,
        [&out](bool ok, int code, int count, const QString &err) {
            out.ok = ok;
            out.code = code;
            out.succeedCount = count;
            out.err = err;
        },
        Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    worker.start();
    worker.wait();
    out.seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    ticker.wait();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int total = 500;
    QString standin = StandinProcess::builtExecutable();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--standin") && i + 1 < args.size())
            standin = args[++i];
        else
            total = args[i].toInt();
    }
    if (total < 100) {
        std::fprintf(stderr, "usage: bench_batch [pictures >= 100] [--standin PATH]\n");
        return 2;
    }
    syscomm::initLibraries();

    StandinProcess service(standin);
    if (!service.start()) {
        std::fprintf(stderr, "bench_batch: the stand-in did not start (%s)\n", qPrintable(standin));
        return 1;
    }
    const QString base = service.url();

    const syscomm::JsonCallResult tokenCall = syscomm::callJsonApi(
        base + QStringLiteral("api/getcoken/"), nlohmann::ordered_json { { "mcode", "bench" } });
    QString token;
    if (tokenCall.ok) {
        const auto answer
            = nlohmann::json::parse(tokenCall.response->body.toStdString(), nullptr, false);
        if (answer.is_object() && answer.value("status", "") == "100")
            token = QString::fromStdString(answer.value("token", ""));
    }
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench_batch: no token from the stand-in\n");
        return 1;
    }

    QTemporaryDir tmp;
    makePictures(tmp.filePath(QStringLiteral("in100")), 100);
    makePictures(tmp.filePath(QStringLiteral("inAll")), total);
    out << "pictures of 64 x 64 PNG; peak memory before the first batch: " << peakKib() << " KiB\n";
    out.flush();

    const QString url = base + QStringLiteral("api/reovepbg/");
    QFile first(tmp.filePath(QStringLiteral("in100/d000/p0.png")));
    first.open(QIODevice::ReadOnly);
    const std::string bareBody = nlohmann::ordered_json {
        { "mcode", "bench" }, { "ctoken", token.toStdString() }, { "srcformat", "png" },
        { "tarformat", "png" }, { "srimg", first.readAll().toBase64().toStdString() }
    }.dump();
    constexpr int BARE_ROUNDS = 50;
    int status = 0;
    int logLines = 0;
    for (const auto &[name, count] : { std::pair { QStringLiteral("in100"), 100 },
             std::pair { QStringLiteral("inAll"), total } }) {
        const double bare = bareExchangeSeconds(url.toStdString(), bareBody, BARE_ROUNDS);
        if (bare < 0) {
            out << "a bare client's exchange with the stand-in failed\n";
            status = 1;
            break;
        }
        serviceSeconds(service.logSoFar(), 0, &logLines);
        const BatchOutcome run
            = runBatch(url, token, tmp.filePath(name), tmp.filePath(QStringLiteral("out-") + name));
        if (!run.ok || run.succeedCount != count) {
            out << "batch of " << count << " failed: code " << run.code << ", " << run.succeedCount
                << " done, " << run.err << "\n";
            status = 1;
            break;
        }
        const int from = logLines;
        const double serviceTime = serviceSeconds(service.logSoFar(), from, &logLines);
        const double perPicture = run.seconds / count - PAUSE_SECONDS;
        out << QStringLiteral("batch of %1: %2 s in all; per picture beyond the %3 s pause: "
                              "%4 ms beyond the service's own %5 ms, %6 ms beyond a bare "
                              "client's exchange of %7 ms; peak memory %8 KiB\n")
                   .arg(count)
                   .arg(run.seconds, 0, 'f', 2)
                   .arg(PAUSE_SECONDS)
                   .arg((perPicture - serviceTime / count) * 1000, 0, 'f', 1)
                   .arg(serviceTime * 1000 / count, 0, 'f', 2)
                   .arg((perPicture - bare) * 1000, 0, 'f', 1)
                   .arg(bare * 1000, 0, 'f', 2)
                   .arg(peakKib());
        out.flush();
    }

    return status;
}
