// The start script's look at the tool's built-in port before it starts the stand-in. The
// script runs in a scratch tree of its own: its build step, the stand-in and the tool there are
// small scripts that only say that they ran, so the test sees every decision and never builds.
#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int PORT = 8765;

enum class Holder {
    None,
    // Listens but never accepts, its queue full: a connection never completes.
    Silent,
    // Accepts and answers HTTP, but not as the service.
    Stranger,
    // Answers a token request as the service does.
    Service,
};

// A socket on the port that never accepts, with its queue filled by connections of its own, so
// the system leaves every further connection waiting.
class SilentHolder final
{
public:
    SilentHolder()
    {
        // Close-on-exec: the script and its children must not keep the port held.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = localAddress();
        m_ok = ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 0) == 0;
        for (int i = 0; m_ok && i < 4; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            m_clients.push_back(client);
        }
    }
    ~SilentHolder()
    {
        for (const int client : m_clients)
            ::close(client);
        ::close(m_listener);
    }
    SilentHolder(const SilentHolder &) = delete;
    SilentHolder &operator=(const SilentHolder &) = delete;

    bool ok() const { return m_ok; }

private:
    static sockaddr_in localAddress()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int m_listener = -1;
    std::vector<int> m_clients;
    bool m_ok = false;
};

// An HTTP server on the port, answering every request with one scripted body.
class HttpHolder final
{
public:
    explicit HttpHolder(const char *tokenAnswer)
    {
        m_server.Post(
            "/api/getcoken/", [tokenAnswer](const httplib::Request &, httplib::Response &res) {
                res.set_content(tokenAnswer, "application/json");
            });
        m_ok = m_server.bind_to_port("127.0.0.1", PORT);
        if (m_ok)
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HttpHolder()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    HttpHolder(const HttpHolder &) = delete;
    HttpHolder &operator=(const HttpHolder &) = delete;

    bool ok() const { return m_ok; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    bool m_ok = false;
};

bool writeScript(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

bool portIsFree()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connections of an earlier run that linger in TIME-WAIT do not hold the port.
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free
        = ::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return free;
}

} // namespace

class TestStartScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!portIsFree())
            QSKIP("port 8765 is in use on this machine (a stand-in running?)");
    }

    void portStates_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<QByteArray>("api");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("standinStarted");

        const QByteArray other = "http://203.0.113.7:9000";
        QTest::newRow("free port") << Holder::None << QByteArray() << QString() << true;
        QTest::newRow("held, never accepting")
            << Holder::Silent << QByteArray()
            << "is held by a program that does not accept connections (a stopped or hung "
               "server?); the tool starts without the stand-in, so its jobs fail"
            << false;
        QTest::newRow("held, never accepting, another address set")
            << Holder::Silent << other
            << "the tool starts without the stand-in and uses http://203.0.113.7:9000/, as "
               "build/run/system.ini sets it."
            << false;
        QTest::newRow("held by a program that is not the service")
            << Holder::Stranger << QByteArray()
            << "is held by another program that does not answer as the service; the tool "
               "starts without the stand-in, so its jobs fail"
            << false;
        QTest::newRow("a service answers")
            << Holder::Service << QByteArray()
            << "a service already answers on http://127.0.0.1:8765/ (a stand-in started "
               "earlier?); the tool uses it, and no second stand-in is started."
            << false;
        QTest::newRow("a service answers, another address set")
            << Holder::Service << other + "/"
            << "; the tool uses http://203.0.113.7:9000/, as build/run/system.ini sets it, and "
               "no second stand-in is started."
            << false;
        QTest::newRow("the built-in address set")
            << Holder::Service << QByteArray("http://127.0.0.1:8765")
            << "; the tool uses it, and no second stand-in is started." << false;
    }

    void portStates()
    {
        QFETCH(Holder, holder);
        QFETCH(QByteArray, api);
        QFETCH(QString, said);
        QFETCH(bool, standinStarted);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("scripts"))));
        QVERIFY(QFile::link(
            QStringLiteral(START_SCRIPT), root.filePath(QStringLiteral("scripts/start"))));
        QVERIFY(writeScript(root.filePath(QStringLiteral("scripts/build")), "exit 0\n"));
        QVERIFY(writeScript(root.filePath(QStringLiteral("build/tools/standin/removebg-standin")),
            "echo started > \"$(dirname \"$0\")/started\"\nexec sleep 30\n"));
        QVERIFY(writeScript(root.filePath(QStringLiteral("build/src/app/remove-background")),
            // The stand-in is started in the background: give it time to leave its mark.
            "for i in $(seq 30); do [ -e ../tools/standin/started ] && break; sleep 0.1; done\n"
            "echo \"tool started in $(pwd)\"\n"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("build/run"))));
        QFile ini(root.filePath(QStringLiteral("build/run/system.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[system]\r\nlanguage = zh_cn\r\napi = " + api + "\r\n\r\n");
        ini.close();

        std::unique_ptr<SilentHolder> silent;
        std::unique_ptr<HttpHolder> http;
        switch (holder) {
        case Holder::None:
            break;
        case Holder::Silent:
            silent = std::make_unique<SilentHolder>();
            QVERIFY(silent->ok());
            break;
        case Holder::Stranger:
            http = std::make_unique<HttpHolder>(R"({"error":"no such thing"})");
            QVERIFY(http->ok());
            break;
        case Holder::Service:
            http = std::make_unique<HttpHolder>(R"({"status":"100","token":"t"})");
            QVERIFY(http->ok());
            break;
        }

        QProcess start;
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral("bash"), { root.filePath(QStringLiteral("scripts/start")) });
        // Waiting out the system's connect retries would take over two minutes.
        QVERIFY2(start.waitForFinished(20000), "the script did not start the tool in 20 s");
        const QString output = QString::fromUtf8(start.readAll());
        QCOMPARE(start.exitCode(), 0);
        QVERIFY2(output.contains(QStringLiteral("tool started in ")
                     + QDir(root.filePath(QStringLiteral("build/run"))).canonicalPath()),
            qPrintable(output));
        if (said.isEmpty())
            QVERIFY2(!output.contains(QStringLiteral("scripts/start:")), qPrintable(output));
        else
            QVERIFY2(output.contains(said), qPrintable(output));
        QCOMPARE(QFile::exists(root.filePath(QStringLiteral("build/tools/standin/started"))),
            standinStarted);
    }
};

QTEST_GUILESS_MAIN(TestStartScript)
#include "tst_startscript.moc"
