// The JSON call and the picture downloads against a local server with scripted answers.
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"

#include "support/tempworkdir.h"
#include "support/testhttpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace syscomm;

namespace {

// A gzip body that unpacks to size zero bytes: a few hundred KB for hundreds of MB.
std::string gzipBomb(qint64 size)
{
    // The zero-initialised stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocators; window bits of 15 + 16 make deflate write a gzip wrapper rather than a zlib one,
    // which is what a Content-Encoding of gzip calls for. If setup fails, an empty string comes
    // back and the route serves an empty body.
    z_stream z {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Built once and shared by every call; deflate only reads from it, so a single megabyte of
    // zeros is fed again and again until the requested size is reached.
    static const std::string zeros(1024 * 1024, '\0');
    std::string out;
    char buffer[64 * 1024];
    // Each pass feeds one 1 MiB block, and the pass where at most a block is left feeds the
    // remainder and finishes. For a size of 2.5 MiB, the passes feed 1 MiB, 1 MiB and then 0.5 MiB
    // with Z_FINISH. For exactly 2 MiB, the second pass sees left == 1 MiB, counts as last and
    // feeds it whole. A size of zero still runs one finishing pass over no input.
    for (qint64 left = size; left >= 0; left -= qint64(zeros.size())) {
        const bool last = left <= qint64(zeros.size());
        // The const_cast is there only because zlib's next_in is not const; deflate reads the
        // input and never writes it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = uInt(last ? left : qint64(zeros.size()));
        // Drains the output in 64 KiB pieces. A buffer that comes back completely full may mean
        // deflate has more output pending, so it loops again. A partly filled buffer means all the
        // input was taken or, under Z_FINISH, the gzip trailer has been written.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (last)
            break;
    }
    // Releases the stream's internal state; the compressed bytes already live in out.
    deflateEnd(&z);
    return out;
}

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT

    TestHttpServer m_http;
    // Any request that reaches this server counts as one that left the host it was sent to.
    TestHttpServer m_other; // another host:port, for redirects away
    // Atomic because the server handlers increment it on the server's threads while the test
    // thread reads it.
    std::atomic<int> m_otherHits { 0 };
    // Counts GET requests on /json-get that arrive without a body; it shows that a 302 was
    // followed as a plain GET.
    std::atomic<int> m_getOnJson { 0 };
    std::string m_jsonBomb;
    std::string m_pictureBomb;
    // Set once at the end of the test case so that every handler stalled in stall() returns.
    std::atomic<bool> m_release { false };
    // Counts /json requests that carried a Cookie header; it stays zero as long as the client
    // keeps no cookie between calls.
    std::atomic<int> m_cookieSeen { 0 };
    // What the last JSON call brought; written on the server's thread, read on the test's.
    struct SeenRequest
    {
        std::string body;
        std::string contentType;
        std::string expect;
    };
    std::mutex m_seenMutex;
    SeenRequest m_lastSeen;

    // Returns a copy taken under the mutex, so the body and the two headers always come from the
    // same request.
    SeenRequest lastSeen()
    {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_lastSeen;
    }

    // Holds a request open until the test lets it go (or half a minute passes).
    void stall()
    {
        // At most 1500 sleeps of 20 ms each, which is 30 s; m_release cuts this short.
        for (int i = 0; i < 1500 && !m_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private Q_SLOTS:
    void initTestCase()
    {
        initLibraries();
        auto &s = m_http.server();
        // Besides answering, this handler records the request and sends a Set-Cookie header, so a
        // client that kept cookies would give itself away on its next call.
        s.Post("/json", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(m_seenMutex);
                m_lastSeen = { req.body, req.get_header_value("Content-Type"),
                    req.get_header_value("Expect") };
            }
            if (req.has_header("Cookie"))
                ++m_cookieSeen;
            res.set_header("Set-Cookie", "session=1; Path=/");
            res.set_content(R"({"status":"100","token":"t"})", "application/json");
        });
        s.Post("/nul", [](const httplib::Request &, httplib::Response &res) {
            // The explicit length of 20 keeps the embedded NULs: 16 characters of JSON, then NUL,
            // space, x and NUL.
            res.set_content(std::string("{\"status\":\"402\"}\0 x\0", 20), "application/json");
        });
        s.Post("/text", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("not json at all", "text/plain");
        });
        // The regex route captures the digits as matches[1], so one handler answers any status
        // code; a 204 gets no content, since that status carries no body.
        s.Post(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204)
                res.set_content("{}", "application/json");
        });
        s.Post("/moved", [](const httplib::Request &, httplib::Response &res) {
            // A 307 keeps both the method and the body, so the client must POST the same record
            // again to /json.
            res.set_redirect("/json", 307);
        });
        s.Post("/slow", [this](const httplib::Request &, httplib::Response &res) {
            stall();
            res.set_content("{}", "application/json");
        });
        s.Get("/pic", [](const httplib::Request &, httplib::Response &res) {
            // The explicit length keeps the NUL inside the bytes, so a download that stopped at a
            // NUL byte would fail the comparison.
            res.set_content(std::string("\x89PNG\0\1\2", 7), "image/png");
        });
        // A 200 with no content; a download of it should succeed with zero bytes.
        s.Get("/empty", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
        s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("<html>gone</html>", "text/html");
        });
        s.Get("/moved-pic",
            [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/pic"); });
        s.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            // Sends the client to a local file; a download must not follow this redirect.
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/slow-pic", [this](const httplib::Request &, httplib::Response &res) {
            stall();
            res.set_content("late", "image/png");
        });
        // Answers without end or past their bound, for a JSON call (POST) and a download (GET).
        const auto endless = [](const httplib::Request &, httplib::Response &res) {
            // Chunked and without a Content-Length. Each call of the provider writes another
            // megabyte of spaces and reports whether the write succeeded, so the stream only stops
            // when the client drops the connection.
            res.set_chunked_content_provider(
                "application/json", [](size_t, httplib::DataSink &sink) {
                    static const std::string block(1024 * 1024, ' ');
                    return sink.write(block.data(), block.size());
                });
        };
        s.Post("/endless", endless);
        s.Get("/endless", endless);
        // Each bomb unpacks to one megabyte more than its limit. They are built once here, because
        // compressing hundreds of megabytes takes time.
        m_jsonBomb = gzipBomb(JSON_ANSWER_LIMIT + 1024 * 1024);
        m_pictureBomb = gzipBomb(DOWNLOAD_LIMIT + 1024 * 1024);
        const auto bomb = [this](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Content-Encoding", "gzip");
            // The method selects the bomb: a POST gets the one sized past JSON_ANSWER_LIMIT, a GET
            // the one sized past DOWNLOAD_LIMIT.
            res.set_content(req.method == "POST" ? m_jsonBomb : m_pictureBomb, "image/png");
        };
        s.Post("/bomb", bomb);
        s.Get("/bomb", bomb);
        // Announces one byte past the bound, then sends nothing until the test ends: a client
        // that waited for the body would hang here.
        const auto announced = [this](const httplib::Request &req, httplib::Response &res) {
            const qint64 limit = req.method == "POST" ? JSON_ANSWER_LIMIT : DOWNLOAD_LIMIT;
            // The declared length of limit + 1 becomes the Content-Length. The provider then
            // stalls and returns false without writing, so a client can only end the call early by
            // refusing on the header alone.
            res.set_content_provider(
                size_t(limit) + 1, "image/png", [this](size_t, size_t, httplib::DataSink &) {
                    stall();
                    return false;
                });
        };
        s.Post("/announced", announced);
        s.Get("/announced", announced);

        // Redirects: elsewhere on the same server, and to another port.
        s.Post("/away", [this](const httplib::Request &, httplib::Response &res) {
            // A 307 keeps the POST body, so following this redirect would carry the record to the
            // other server, where m_otherHits would count it.
            res.set_redirect(m_other.url(QStringLiteral("json")).toStdString(), 307);
        });
        s.Post("/found", [](const httplib::Request &, httplib::Response &res) {
            // A 302 answering a POST; the client is expected to go on to /json-get as a GET
            // without a body.
            res.set_redirect("/json-get", 302);
        });
        s.Get("/json-get", [this](const httplib::Request &req, httplib::Response &res) {
            // Counts only bodiless GETs, so a GET that still carried the posted record does not
            // count.
            if (req.body.empty())
                ++m_getOnJson;
            res.set_content(R"({"status":"100"})", "application/json");
        });
        s.Get("/away-pic", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(m_other.url(QStringLiteral("pic")).toStdString(), 302);
        });
        auto &o = m_other.server();
        o.Post("/json", [this](const httplib::Request &, httplib::Response &res) {
            ++m_otherHits;
            res.set_content(R"({"status":"100","token":"t"})", "application/json");
        });
        o.Get("/pic", [this](const httplib::Request &, httplib::Response &res) {
            ++m_otherHits;
            res.set_content("other", "image/png");
        });
        // Both servers start only after all their routes are registered.
        m_other.start();
        m_http.start();
    }

    void cleanupTestCase()
    {
        // Releases stalled handlers first; otherwise stopping a server could wait up to 30 s for
        // each open request.
        m_release = true;
        m_http.stop();
        m_other.stop();
    }

    // Runs after every test function and restores the default timeouts, because
    // slowAnswerTripsTheReadTimeout lowers them.
    void cleanup() { setTransportTimeouts(DEFAULT_TRANSPORT_TIMEOUT, DEFAULT_TRANSPORT_TIMEOUT); }

    void jsonCall_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("err");
        const auto url = [this](const char *path) { return m_http.url(QString::fromLatin1(path)); };
        QTest::newRow("200 json") << url("json") << true << QString();
        // A plain-text answer still counts as a success: the call is judged by the status code,
        // not by whether the body parses.
        QTest::newRow("200 not json") << url("text") << true << QString();
        QTest::newRow("redirect") << url("moved") << true << QString();
        // Only 200 is a success; any other code, 2xx included, fails with the code in the error
        // text.
        QTest::newRow("201") << url("status/201") << false << "status code:201";
        QTest::newRow("204") << url("status/204") << false << "status code:204";
        QTest::newRow("404") << url("status/404") << false << "status code:404";
        QTest::newRow("500") << url("status/500") << false << "status code:500";
        QTest::newRow("502") << url("status/502") << false << "status code:502";
        // unusedLocalPort gives a port with nothing listening, so the connection is refused.
        QTest::newRow("refused")
            << QStringLiteral("http://127.0.0.1:%1/json").arg(unusedLocalPort()) << false
            << "Network error";
        QTest::newRow("no scheme") << url("json").mid(7) << false << "Network error";
        QTest::newRow("file scheme") << "file:///etc/hostname" << false << "Network error";
        QTest::newRow("empty") << QString() << false << "Network error";
    }

    void jsonCall()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QFETCH(QString, err);
        // ordered_json keeps the keys in insertion order, which the next test checks on the wire.
        const JsonCallResult r = callJsonApi(url, nlohmann::ordered_json { { "mcode", "M" } });
        QCOMPARE(r.ok, ok);
        // A response is present exactly when the call succeeded; a failure carries only err.
        QCOMPARE(r.response.has_value(), ok);
        if (ok) {
            QVERIFY(!r.err);
            QCOMPARE(r.response->status, 200);
        } else {
            QCOMPARE(r.err.value_or(QString()), err);
        }
    }

    void jsonCallSendsTheRecordAsItIs()
    {
        nlohmann::ordered_json data;
        data["zeta"] = "1";
        data["alpha"] = "ü";
        data["mid"] = std::string(3000, 'x'); // large enough for libcurl to consider Expect
        const JsonCallResult r = callJsonApi(m_http.url("json"), data);
        QVERIFY(r.ok);
        const SeenRequest seen = lastSeen();
        QCOMPARE(seen.contentType, std::string("application/json"));
        // The client must not send Expect: 100-continue, even for a body large enough to prompt
        // it.
        QVERIFY(seen.expect.empty());
        // The body must equal dump() byte for byte: no pretty-printing, and the ü kept as raw
        // UTF-8.
        QCOMPARE(seen.body, data.dump());
        // Insertion order survives: zeta was added first, so it comes before alpha.
        QVERIFY(seen.body.find("\"zeta\"") < seen.body.find("\"alpha\""));
        QCOMPARE(r.response->body, QByteArray(R"({"status":"100","token":"t"})"));
        bool sawType = false;
        // Header names are compared in lower case, since HTTP header names are case-insensitive.
        for (const auto &[name, value] : r.response->headers)
            sawType = sawType || (name.toLower() == "content-type" && value == "application/json");
        QVERIFY(sawType);
    }

    // The caller judges the answer by all of its bytes: a NUL byte does not end it.
    void jsonCallHandsOverTheWholeBody()
    {
        const JsonCallResult r = callJsonApi(m_http.url("nul"), nlohmann::ordered_json::object());
        QVERIFY(r.ok);
        QCOMPARE(r.response->body, QByteArray("{\"status\":\"402\"}\0 x\0", 20));
    }

    void jsonCallKeepsNoCookies()
    {
        m_cookieSeen = 0;
        QVERIFY(callJsonApi(m_http.url("json"), { { "a", "1" } }).ok);
        QVERIFY(callJsonApi(m_http.url("json"), { { "a", "1" } }).ok);
        // The first call received Set-Cookie; a zero count means the second call did not send the
        // cookie back.
        QCOMPARE(m_cookieSeen.load(), 0);
    }

    void jsonCallWithUnwritableRecord()
    {
        // Text that is not UTF-8 cannot be written as JSON.
        const JsonCallResult r
            = callJsonApi(m_http.url("json"), { { "a", std::string("\xff\xfe") } });
        // nlohmann's dump throws on invalid UTF-8 by default; the call turns that into an ordinary
        // failure instead of letting the exception out.
        QVERIFY(!r.ok);
        QCOMPARE(r.err.value_or(QString()), QStringLiteral("Network error"));
    }

    void slowAnswerTripsTheReadTimeout()
    {
        // Lowers the timeouts to 5 and 1, so /slow, which holds the request for up to 30 s, trips
        // them long before it answers.
        setTransportTimeouts(5, 1);
        QElapsedTimer clock;
        clock.start();
        const JsonCallResult r = callJsonApi(m_http.url("slow"), { { "a", "1" } });
        QVERIFY(!r.ok);
        QCOMPARE(r.err.value_or(QString()), QStringLiteral("Network error"));
        // libcurl averages the speed over a few seconds, so a POST gives up some seconds
        // after its one-second bound; far sooner than the server would answer.
        QVERIFY(clock.elapsed() < 25000);
        // Runs with the timeouts still lowered, so the download path must also honour them.
        const BytesResult b = netImageBytes(m_http.url("slow-pic"));
        QVERIFY(!b.ok);
        QVERIFY(!b.err.isEmpty());
    }

    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("200") << "pic" << true << QByteArray("\x89PNG\0\1\2", 7);
        QTest::newRow("200 empty") << "empty" << true << QByteArray();
        QTest::newRow("redirect") << "moved-pic" << true << QByteArray("\x89PNG\0\1\2", 7);
        // The redirect leads to a file URL, so the row expects failure and, further down, no
        // output file.
        QTest::newRow("redirect to file") << "to-file" << false << QByteArray();
    }

    void download()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        const BytesResult r = netImageBytes(m_http.url(path));
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(r.bytes.value(), bytes);
            QCOMPARE(r.err, QString());
        } else {
            QVERIFY(!r.bytes);
            QVERIFY(!r.err.isEmpty());
        }

        // Each row gets its own folder, so a file left by one row cannot satisfy the next.
        TempWorkDir dir;
        const DownloadResult d = downNetImage(m_http.url(path), dir.filePath("out.png"));
        QCOMPARE(d.ok, ok);
        // The output file exists exactly when the download succeeded; a failure leaves no file
        // behind.
        QCOMPARE(QFile::exists(dir.filePath("out.png")), ok);
        if (ok)
            QCOMPARE(dir.readFile("out.png"), bytes);
        else
            QVERIFY(!d.err.isEmpty());
    }

    void downloadFailureTexts()
    {
        const QString missing = m_http.url("missing");
        const BytesResult r = netImageBytes(missing);
        QVERIFY(!r.ok);
        // The exact wording and order of the failure text are checked, including the URL at its
        // end.
        QCOMPARE(r.err, "Status code 404,Failed to download image:" + missing);

        TempWorkDir dir;
        // A file already at the target must survive a failed download, so the target must not be
        // truncated before a successful answer arrives.
        dir.writeFile("out.png", "earlier");
        const DownloadResult d = downNetImage(missing, dir.filePath("out.png"));
        QVERIFY(!d.ok);
        QCOMPARE(d.err, QStringLiteral("Fail to download image,status code:404"));
        QCOMPARE(dir.readFile("out.png"), QByteArray("earlier"));

        // A target in a folder that does not exist makes the download fail, even though the server
        // answers 200.
        const DownloadResult noFolder = downNetImage(m_http.url("pic"), dir.filePath("no/out.png"));
        QVERIFY(!noFolder.ok);
        QVERIFY(!noFolder.err.isEmpty());

        // A file URL, a URL without a scheme and an ftp URL must all fail for both calls, and none
        // may create the target file.
        for (const QString &bad : { QStringLiteral("file:///etc/hostname"),
                 QStringLiteral("127.0.0.1/pic"), QStringLiteral("ftp://x/") }) {
            const BytesResult b = netImageBytes(bad);
            QVERIFY2(!b.ok, qPrintable(bad));
            QVERIFY(!b.err.isEmpty());
            QVERIFY(!downNetImage(bad, dir.filePath("bad.png")).ok);
            QVERIFY(!QFile::exists(dir.filePath("bad.png")));
        }
        const BytesResult refused
            = netImageBytes(QStringLiteral("http://127.0.0.1:%1/pic").arg(unusedLocalPort()));
        QVERIFY(!refused.ok);
        QVERIFY(!refused.err.isEmpty());
    }

    // Past its bound an answer is cut off at once (or refused when its length says so), and
    // the call fails like a broken connection of its kind.
    void oversizedAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("endless") << "endless";
        QTest::newRow("gzip bomb") << "bomb";
        QTest::newRow("announced length") << "announced";
    }

    void oversizedAnswers()
    {
        QFETCH(QString, path);
        QElapsedTimer clock;
        clock.start();
        const JsonCallResult call = callJsonApi(m_http.url(path), { { "a", "1" } });
        QVERIFY(!call.ok);
        QCOMPARE(call.err.value_or(QString()), QStringLiteral("Network error"));
        // The lower-level postJsonBody must refuse the oversized answer too, not only callJsonApi.
        QVERIFY(!postJsonBody(m_http.url(path), "{}").ok);

        const BytesResult bytes = netImageBytes(m_http.url(path));
        QVERIFY(!bytes.ok);
        QVERIFY(!bytes.bytes);
        // Downloads name the size as the reason; the JSON call only says "Network error".
        QVERIFY2(bytes.err.contains(QLatin1String("larger than")), qPrintable(bytes.err));
        TempWorkDir dir;
        QVERIFY(!downNetImage(m_http.url(path), dir.filePath("out.png")).ok);
        // A cut-off download leaves no partial file behind.
        QVERIFY(!QFile::exists(dir.filePath("out.png")));
        // The announced body never comes: only a refusal before it ends the calls at all before
        // the read time-out of ten minutes. (The other rows stream up to the bound first, which
        // takes its time on a slow or instrumented build; their end is what counts.)
        if (path == QLatin1String("announced"))
            QVERIFY(clock.elapsed() < 60000);
    }

    // The request (machine code, token, picture) goes to no host but the one it was meant for.
    void jsonCallsStayOnTheirHost()
    {
        m_otherHits = 0;
        // The 307 points to the other server's port; the call must fail without sending the token
        // there.
        JsonCallResult r = callJsonApi(m_http.url("away"), { { "ctoken", "secret" } });
        QVERIFY(!r.ok);
        QCOMPARE(r.err.value_or(QString()), QStringLiteral("Network error"));
        QVERIFY(!postJsonBody(m_http.url("away"), R"({"ctoken":"secret"})").ok);
        // A zero count proves that neither call delivered the body to the other server.
        QCOMPARE(m_otherHits.load(), 0);

        // On the same host a 307 sends the body again; a 302 goes on as a GET without it.
        r = callJsonApi(m_http.url("moved"), { { "ctoken", "again" } });
        QVERIFY(r.ok);
        QCOMPARE(lastSeen().body, std::string(R"({"ctoken":"again"})"));
        m_getOnJson = 0;
        r = callJsonApi(m_http.url("found"), { { "ctoken", "x" } });
        QVERIFY(r.ok);
        QCOMPARE(r.response->body, QByteArray(R"({"status":"100"})"));
        // Exactly one bodiless GET arrived, so the 302 was followed once, as a GET.
        QCOMPARE(m_getOnJson.load(), 1);
    }

    void downloadsFollowRedirectsElsewhere()
    {
        m_otherHits = 0;
        // Unlike JSON calls, a download follows a 302 to another port and fetches from there.
        const BytesResult r = netImageBytes(m_http.url("away-pic"));
        QVERIFY(r.ok);
        QCOMPARE(r.bytes.value(), QByteArray("other"));
        QCOMPARE(m_otherHits.load(), 1);
    }

    void redirectRule_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("download");
        QTest::newRow("same origin") << "http://a.test/x"
                                     << "http://a.test/y" << true << true;
        // An explicit default port and an upper-case host still count as the same origin.
        QTest::newRow("default port written out") << "https://a.test/x"
                                                  << "https://A.TEST:443/y" << true << true;
        QTest::newRow("other port") << "http://a.test/x"
                                    << "http://a.test:8080/x" << false << true;
        QTest::newRow("other host") << "http://a.test/x"
                                    << "http://b.test/x" << false << true;
        // Hosts are compared by name, not by the address they resolve to.
        QTest::newRow("same address, other name") << "http://127.0.0.1/x"
                                                  << "http://localhost/x" << false << true;
        QTest::newRow("http to https") << "http://a.test/x"
                                       << "https://a.test/x" << false << true;
        // Going from https to http is refused by both rules, on the same host or elsewhere.
        QTest::newRow("https to http") << "https://a.test/x"
                                       << "http://a.test/x" << false << false;
        QTest::newRow("https to http elsewhere") << "https://a.test/x"
                                                 << "http://b.test/x" << false << false;
        QTest::newRow("to a file") << "http://a.test/x"
                                   << "file:///etc/passwd" << false << false;
    }

    void redirectRule()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, json);
        QFETCH(bool, download);
        // The third argument selects the rule: true for JSON calls, false for downloads.
        QCOMPARE(mayFollowRedirect(from, to, true), json);
        QCOMPARE(mayFollowRedirect(from, to, false), download);
    }

    // A window closing during a job interrupts its worker thread; the transfer must end soon
    // with an ordinary failure rather than wait out the ten-minute time-outs.
    void interruptionEndsTransfers()
    {
        JsonCallResult call;
        BytesResult bytes;
        // The lambda captures by reference and writes call and bytes on the worker thread; reading
        // them after wait() returns is ordered by the thread's finish.
        QThread *worker = QThread::create([&] {
            call = callJsonApi(m_http.url("slow"), { { "a", "1" } });
            bytes = netImageBytes(m_http.url("slow-pic"));
        });
        QElapsedTimer clock;
        clock.start();
        worker->start();
        // The 300 ms give the first request time to reach the stalled /slow handler before the
        // interruption arrives.
        QTest::qWait(300);
        // requestInterruption only sets a flag, so the transfer itself must check it in order to
        // end.
        worker->requestInterruption();
        // Waits at most 20 s; the worker must have finished before it is deleted.
        QVERIFY(worker->wait(20000));
        delete worker;
        QVERIFY(!call.ok);
        // The flag stays set until the thread ends, so the download started after the interrupted
        // call fails as well.
        QCOMPARE(call.err.value_or(QString()), QStringLiteral("Network error"));
        QVERIFY(!bytes.ok);
        QVERIFY(!bytes.err.isEmpty());
    }
};

// Runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
