// The local stand-in service: its background keying, and the real executable answering the
// exchanges the tool relies on.
#include "keyout.h"
#include "support/standinprocess.h"
#include "support/testhttpserver.h"
#include "ulibrary/syscomm_picture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// A width × height picture of one colour with a filled rectangle and, inside it, a hole of
// the background colour that does not touch the border.
std::vector<std::uint8_t> framedPicture(int width, int height, std::uint8_t bg, std::uint8_t fg)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool subject = x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
            const bool hole = x == width / 2 && y == height / 2;
            const std::uint8_t v = subject && !hole ? fg : bg;
            for (int c = 0; c < 3; ++c)
                rgba[(std::size_t(y) * width + x) * 4 + c] = v;
        }
    }
    return rgba;
}

int alphaAt(const std::vector<std::uint8_t> &rgba, int width, int x, int y)
{
    return rgba[(std::size_t(y) * width + x) * 4 + 3];
}

std::string pngOf(const std::vector<std::uint8_t> &rgba, int width, int height)
{
    std::vector<std::uint8_t> copy = rgba;
    vips::VImage image
        = vips::VImage::new_from_memory(
            copy.data(), copy.size(), width, height, 4, VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void *buf = nullptr;
    size_t len = 0;
    image.write_to_buffer(".png", &buf, &len);
    std::string png(static_cast<const char *>(buf), len);
    g_free(buf);
    return png;
}

std::string base64(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

struct RawAnswer
{
    int status = -1; // -1: no answer
    QByteArray body;
};

// Sends request as it is, byte for byte, on a connection of its own (no HTTP library between
// that could tidy it up) and reads the answer up to the server's end of the connection.
RawAnswer exchangeRaw(int port, const QByteArray &request)
{
    RawAnswer answer;
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return answer;
    const auto closeSocket = qScopeGuard([sock] { ::close(sock); });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval timeout { 10, 0 };
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::send(sock, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
            != ssize_t(request.size()))
        return answer;
    QByteArray received;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, got);
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.") || headEnd < 0)
        return answer;
    answer.status = received.mid(9, 3).toInt();
    answer.body = received.mid(headEnd + 4);
    return answer;
}

json postJson(httplib::Client &client, const char *path, const json &body)
{
    const auto res = client.Post(path, body.dump(), "application/json");
    if (!res || res->status != 200)
        return json();
    return json::parse(res->body, nullptr, false);
}

} // namespace

class TestStandin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { syscomm::initLibraries(); }

    void keyOutKeepsEnclosedBackground()
    {
        const int w = 9, h = 7;
        auto rgba = framedPicture(w, h, 250, 10);
        // Slight noise on the background stays within the tolerance.
        rgba[(1 * w + 1) * 4] = 240;
        const std::size_t cleared = standin::keyOutBorder(rgba, w, h);

        QCOMPARE(cleared, std::size_t(w * h - (w - 4) * (h - 4)));
        QCOMPARE(alphaAt(rgba, w, 0, 0), 0);
        QCOMPARE(alphaAt(rgba, w, 1, 1), 0);
        QCOMPARE(alphaAt(rgba, w, 2, 2), 255);
        // Same colour as the background, but walled in by the subject: kept.
        QCOMPARE(alphaAt(rgba, w, w / 2, h / 2), 255);
        // Colours keep their values; only the alpha changes.
        QCOMPARE(int(rgba[0]), 250);
    }

    void keyOutTakesTheCommonestBorderColour()
    {
        // A subject touching the border on one side must not become the key.
        const int w = 6, h = 4;
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 255);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c)
                rgba[(std::size_t(y) * w) * 4 + c] = 0; // left column black
        standin::keyOutBorder(rgba, w, h);
        QCOMPARE(alphaAt(rgba, w, 0, 0), 255);
        QCOMPARE(alphaAt(rgba, w, w - 1, h - 1), 0);
    }

    void executableServesTheExchange()
    {
        StandinProcess standin;
        QVERIFY(standin.start());
        const int port = standin.port();

        httplib::Client client("127.0.0.1", port);
        const json token = postJson(client, "/api/getcoken/", { { "mcode", "" } });
        QCOMPARE(token.value("status", ""), std::string("100"));
        const std::string ctoken = token.value("token", "");
        QVERIFY(!ctoken.empty());

        const int w = 20, h = 16;
        const json removal = postJson(client, "/api/reovepbg/",
            { { "mcode", "" }, { "ctoken", ctoken }, { "srcformat", "PNG" }, { "tarformat", "PNG" },
                { "srimg", base64(pngOf(framedPicture(w, h, 255, 0), w, h)) } });
        QCOMPARE(removal.value("status", ""), std::string("100"));
        const std::string img = removal.value("img", "");
        const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/";
        QVERIFY2(img.rfind(prefix, 0) == 0, img.c_str());

        const auto download = client.Get(img.substr(prefix.size() - 1).c_str());
        QVERIFY(download && download->status == 200);
        vips::VImage result = vips::VImage::new_from_buffer(download->body, "");
        QCOMPARE(result.width(), w);
        QCOMPARE(result.height(), h);
        QCOMPARE(result.bands(), 4);
        QCOMPARE(result.getpoint(0, 0)[3], 0.0);
        QCOMPARE(result.getpoint(5, 5)[3], 255.0);

        // A second token request replaces the first token: the old one is refused.
        const json again = postJson(client, "/api/getcoken/", { { "mcode", "" } });
        QVERIFY(again.value("token", "") != ctoken);
        const json refused = postJson(client, "/api/reovepbg/",
            { { "mcode", "" }, { "ctoken", ctoken }, { "srcformat", "PNG" }, { "tarformat", "PNG" },
                { "srimg", base64("x") } });
        QCOMPARE(refused.value("status", ""), std::string("403"));
        // Bytes that are no picture: a service code, not a crash.
        const json garbage = postJson(client, "/api/reovepbg/",
            { { "mcode", "" }, { "ctoken", again.value("token", "") }, { "srcformat", "PNG" },
                { "tarformat", "PNG" }, { "srimg", base64("not a picture") } });
        QVERIFY(garbage.value("status", "100") != "100");
        QCOMPARE(client.Get("/result/0123.png")->status, 404);

        const QString log = standin.stop();
        QCOMPARE(standin.exitStatus(), QProcess::NormalExit);
        QCOMPARE(standin.exitCode(), 0);
        // One log line per request, and no token in the log.
        QCOMPARE(log.count(QLatin1Char('\n')), 7);
        QVERIFY(!log.contains(QString::fromStdString(ctoken)));
    }

    // The picture library's own warnings (several lines for a cut-off picture) end up in the
    // request's one log line, not on lines of their own; a whole picture's line has none, even
    // where the library tells of its own work on the way. Only the stand-in's fields are read:
    // the library's words differ from release to release, and so does its verdict on a cut-off
    // picture (libvips 8.14 keys what is left of a PNG with a warning, 8.16 refuses it).
    void cutOffPictureLogsOneLine_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("cut");
        QTest::newRow("jpeg, cut off") << ".jpg" << true;
        QTest::newRow("png, cut off") << ".png" << true;
        QTest::newRow("jpeg, whole") << ".jpg" << false;
        QTest::newRow("png, whole") << ".png" << false;
    }

    void cutOffPictureLogsOneLine()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, cut);
        const int w = 64, h = 48;
        std::vector<std::uint8_t> rgba = framedPicture(w, h, 255, 0);
        for (std::size_t i = 0; i < rgba.size(); i += 7)
            rgba[i] = std::uint8_t(i * 31); // detail, so the file is long enough to cut
        vips::VImage image
            = vips::VImage::new_from_memory(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR)
                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                  .extract_band(0, vips::VImage::option()->set("n", 3));
        void *buf = nullptr;
        size_t len = 0;
        image.write_to_buffer(suffix.toUtf8().constData(), &buf, &len);
        const std::string picture(static_cast<const char *>(buf), cut ? len * 2 / 3 : len);
        g_free(buf);

        StandinProcess standin;
        QVERIFY(standin.start());
        httplib::Client client("127.0.0.1", standin.port());
        const json token = postJson(client, "/api/getcoken/", { { "mcode", "m" } });
        const json removed = postJson(client, "/api/reovepbg/",
            { { "mcode", "m" }, { "ctoken", token.value("token", "") }, { "srcformat", "jpg" },
                { "tarformat", "png" }, { "srimg", base64(picture) } });
        if (!cut)
            QCOMPARE(QString::fromStdString(removed.value("status", "")), QStringLiteral("100"));

        const QStringList lines = standin.stop().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 2, qPrintable(lines.join(QLatin1Char('\n'))));
        // A line is written once its answer has gone, so the two may come in either order.
        const QString removal
            = lines.filter(QStringLiteral("POST /api/reovepbg/")).value(0, QString());
        QVERIFY2(!removal.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // Why the picture was refused or what was wrong with it closes the request's line, in
        // quotes of its own; a whole picture's line names nothing.
        static const QRegularExpression reason(QStringLiteral(" (error|warning)=\"[^\"]+\"$"));
        QVERIFY2(reason.match(removal).hasMatch() == cut, qPrintable(removal));
        if (!cut)
            QVERIFY2(!removal.contains(QStringLiteral("error="))
                    && !removal.contains(QStringLiteral("warning=")),
                qPrintable(removal));
    }

    // A caller that waits without an event loop (a batch worker's wait) reads no log meanwhile:
    // more log than a pipe holds must not stall the stand-in's next answer.
    void longLogNeverStallsTheService()
    {
        StandinProcess standin;
        QVERIFY(standin.start());
        httplib::Client client("127.0.0.1", standin.port());
        client.set_read_timeout(5, 0);
        constexpr int requests = 1500; // about twice what a pipe's 64 KiB hold
        for (int i = 0; i < requests; ++i) {
            const json token = postJson(client, "/api/getcoken/", { { "mcode", "m" } });
            QVERIFY2(token.is_object() && token.value("status", "") == "100",
                qPrintable(QStringLiteral("request %1 got no answer").arg(i)));
        }
        QCOMPARE(standin.stop().count(QLatin1Char('\n')), requests);
    }

    void executableRefusesABusyPort()
    {
        TestHttpServer busy;
        busy.start();
        QProcess standin;
        standin.start(StandinProcess::builtExecutable(),
            { QStringLiteral("--port"), QString::number(busy.port()) });
        const bool ended = standin.waitForFinished(10000);
        if (!ended)
            standin.kill();
        QVERIFY(ended);
        QCOMPARE(standin.exitCode(), 1);
    }

    // Only requests addressed to the stand-in's own address and port are answered; a web page
    // that reaches it through another name (one that resolves to 127.0.0.1) gets nothing. The
    // Host lines are sent as they stand: the stand-in judges them as they came, whatever its HTTP
    // library makes of them.
    void answersOnlyItsOwnAddress_data()
    {
        QTest::addColumn<QByteArray>("hostLines"); // "@" stands for the stand-in's port
        QTest::addColumn<bool>("answered");
        QTest::newRow("its own address and port") << QByteArray("Host: 127.0.0.1:@\r\n") << true;
        QTest::newRow("blanks around the address")
            << QByteArray("Host:  127.0.0.1:@\t\r\n") << true;
        QTest::newRow("name in capitals") << QByteArray("HOST: 127.0.0.1:@\r\n") << true;
        QTest::newRow("another host name") << QByteArray("Host: rebound.example:@\r\n") << false;
        QTest::newRow("localhost") << QByteArray("Host: localhost:@\r\n") << false;
        QTest::newRow("no port") << QByteArray("Host: 127.0.0.1\r\n") << false;
        QTest::newRow("another port") << QByteArray("Host: 127.0.0.1:1\r\n") << false;
        QTest::newRow("empty") << QByteArray("Host: \r\n") << false;
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("its own twice")
            << QByteArray("Host: 127.0.0.1:@\r\nHost: 127.0.0.1:@\r\n") << false;
        QTest::newRow("an empty Host line, then its own")
            << QByteArray("Host:\r\nHost: 127.0.0.1:@\r\n") << false;
        QTest::newRow("a blank before the colon, then its own")
            << QByteArray("Host : evil\r\nHost: 127.0.0.1:@\r\n") << false;
        QTest::newRow("its own, then a NUL and more") << QByteArray("Host: 127.0.0.1:@") + '\0'
                + "more\r\n" << false;
        QTest::newRow("its colon percent-encoded")
            << QByteArray("Host: 127.0.0.1%3a@\r\n") << false;
        QTest::newRow("its own, folded onto another line")
            << QByteArray("X-Note: a\r\n Host: 127.0.0.1:@\r\n") << false;
    }

    void answersOnlyItsOwnAddress()
    {
        QFETCH(QByteArray, hostLines);
        QFETCH(bool, answered);
        if (!m_standin) {
            m_standin = std::make_unique<StandinProcess>();
            QVERIFY(m_standin->start());
        }
        const int port = m_standin->port();
        hostLines.replace('@', QByteArray::number(port));
        const QByteArray body = json { { "mcode", "m" } }.dump().c_str();

        const RawAnswer token = exchangeRaw(port,
            "POST /api/getcoken/ HTTP/1.1\r\n" + hostLines
                + "Content-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QCOMPARE(token.status, answered ? 200 : 421);
        QCOMPARE(token.body.contains("token"), answered);
        const RawAnswer result = exchangeRaw(
            port, "GET /result/0123.png HTTP/1.1\r\n" + hostLines + "Connection: close\r\n\r\n");
        QCOMPARE(result.status, answered ? 404 : 421);
        (answered ? m_answered : m_refused) += 2;
    }

    // Refused or not, every request of the table has its one log line.
    void cleanupTestCase()
    {
        if (!m_standin)
            return;
        const QStringList lines = m_standin->stop().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_standin.reset();
        QCOMPARE(lines.size(), m_answered + m_refused);
        QCOMPARE(lines.filter(QStringLiteral(" http=421 ")).size(), m_refused);
        QCOMPARE(
            lines.filter(QStringLiteral(" POST /api/getcoken/ http=421 ")).size(), m_refused / 2);
    }

private:
    std::unique_ptr<StandinProcess> m_standin;
    // The requests of the address table that were answered, and those refused.
    int m_answered = 0;
    int m_refused = 0;
};

QTEST_MAIN(TestStandin)
#include "tst_standin.moc"
