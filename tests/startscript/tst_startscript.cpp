// The start script's look at the tool's built-in port before it starts the stand-in. The
// script runs in a scratch tree of its own: its build step, the stand-in and the tool there are
// small scripts that only say that they ran, so the test sees every decision and never builds.
// The script is pointed at a port that the test holds from start to end, so neither a stand-in
// running on the machine nor a test running beside this one can change what it sees.
#include "support/pipeguard.h"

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
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// The loopback address with the given port; 0 lets the system pick a free one at bind time.
sockaddr_in localAddress(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 boundPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// A port that nobody listens on, and that nobody else can take while the object lives: a
// socket bound to it that never listens refuses every connection and keeps every other bind
// off the port.
class FreePort final
{
public:
    FreePort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = localAddress(0);
        if (m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            m_port = boundPort(m_fd);
    }
    ~FreePort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FreePort(const FreePort &) = delete;
    FreePort &operator=(const FreePort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

enum class Holder {
    None,
    // Listens but never accepts, its queue full: a connection never completes.
    Silent,
    // Accepts and answers HTTP, but not as the service.
    Stranger,
    // Answers a token request as the service does.
    Service,
};

// A socket on a port of its own that never accepts, with its queue filled by connections of its
// own, so the system leaves every further connection waiting.
class SilentHolder final
{
public:
    SilentHolder()
    {
        // Close-on-exec: the script and its children must not keep the port held.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = localAddress(0);
        m_ok = ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 0) == 0;
        m_port = m_ok ? boundPort(m_listener) : 0;
        m_ok = m_ok && m_port != 0;
        address.sin_port = htons(m_port);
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
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_clients;
    quint16 m_port = 0;
    bool m_ok = false;
};

// An HTTP server on a port of its own, answering every token request with one scripted body. As
// the stand-in does, it answers only a request addressed to its own address and port.
class HttpHolder final
{
public:
    explicit HttpHolder(const char *tokenAnswer)
    {
        m_server.set_pre_routing_handler(
            [this](const httplib::Request &req, httplib::Response &res) {
                if (req.get_header_value("Host") == "127.0.0.1:" + std::to_string(m_port))
                    return httplib::Server::HandlerResponse::Unhandled;
                res.status = 421;
                return httplib::Server::HandlerResponse::Handled;
            });
        m_server.Post(
            "/api/getcoken/", [tokenAnswer](const httplib::Request &, httplib::Response &res) {
                res.set_content(tokenAnswer, "application/json");
            });
        const int port = m_server.bind_to_any_port("127.0.0.1");
        m_ok = port > 0;
        m_port = m_ok ? quint16(port) : 0;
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
    quint16 port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    quint16 m_port = 0;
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

// The tree the script runs in, with its settings file still to be made.
bool makeScratchTree(const QTemporaryDir &root)
{
    return QDir().mkpath(root.filePath(QStringLiteral("scripts")))
        && QFile::link(QStringLiteral(START_SCRIPT), root.filePath(QStringLiteral("scripts/start")))
        && writeScript(root.filePath(QStringLiteral("scripts/build")), "exit 0\n")
        && writeScript(root.filePath(QStringLiteral("build/tools/standin/removebg-standin")),
            "echo \"$@\" > \"$(dirname \"$0\")/started\"\nexec sleep 30\n")
        && writeScript(root.filePath(QStringLiteral("build/src/app/remove-background")),
            // The stand-in is started in the background: give it time to leave its mark. One
            // that the script started is the script's other child; without one there is nothing
            // to wait for. Where the system lists no children, the wait is bounded alone.
            "children=/proc/$PPID/task/$PPID/children\n"
            "for i in $(seq 30); do\n"
            "    [ -e ../tools/standin/started ] && break\n"
            "    [ -r \"$children\" ] && [ -z \"$(tr ' ' '\\n' < \"$children\" | grep -vx $$)\" ] "
            "&& break\n"
            "    sleep 0.1\n"
            "done\n"
            "echo \"tool started in $(pwd)\"\n")
        && QDir().mkpath(root.filePath(QStringLiteral("build/run")));
}

struct StartRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the script in the tree with port standing in for the tool's built-in one.
StartRun runStart(const QTemporaryDir &root, quint16 port)
{
    QProcess start;
    start.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REMOVEBG_START_TEST_PORT"), QString::number(port));
    start.setProcessEnvironment(env);
    start.start(QStringLiteral("bash"), { root.filePath(QStringLiteral("scripts/start")) });
    StartRun run;
    // Waiting out the system's connect retries would take over two minutes.
    run.finished = start.waitForFinished(20000);
    run.exitCode = start.exitCode();
    run.output = QString::fromUtf8(start.readAll());
    return run;
}

QString toolStartedIn(const QTemporaryDir &root)
{
    return QStringLiteral("tool started in ")
        + QDir(root.filePath(QStringLiteral("build/run"))).canonicalPath();
}

// What the stand-in was started with, or a null text when it was not started.
QString standinArguments(const QTemporaryDir &root)
{
    QFile file(root.filePath(QStringLiteral("build/tools/standin/started")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

class TestStartScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "@" in api and said stands for the port the script is pointed at.
    void portStates_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("standinStarted");

        const QString other = QStringLiteral("http://203.0.113.7:9000");
        QTest::newRow("free port") << Holder::None << QString() << QString() << true;
        QTest::newRow("held, never accepting")
            << Holder::Silent << QString()
            << "port @ on 127.0.0.1 is held by a program that does not accept connections (a "
               "stopped or hung server?); the tool starts without the stand-in, so its jobs fail"
            << false;
        QTest::newRow("held, never accepting, another address set")
            << Holder::Silent << other
            << "the tool starts without the stand-in and uses http://203.0.113.7:9000/, as "
               "build/run/system.ini sets it."
            << false;
        QTest::newRow("held by a program that is not the service")
            << Holder::Stranger << QString()
            << "port @ on 127.0.0.1 is held by another program that does not answer as the "
               "service; the tool starts without the stand-in, so its jobs fail"
            << false;
        QTest::newRow("a service answers")
            << Holder::Service << QString()
            << "a service already answers on http://127.0.0.1:@/ (a stand-in started "
               "earlier?); the tool uses it, and no second stand-in is started."
            << false;
        QTest::newRow("a service answers, another address set")
            << Holder::Service << other + "/"
            << "; the tool uses http://203.0.113.7:9000/, as build/run/system.ini sets it, and "
               "no second stand-in is started."
            << false;
        QTest::newRow("the built-in address set")
            << Holder::Service << QStringLiteral("http://127.0.0.1:@")
            << "; the tool uses it, and no second stand-in is started." << false;
    }

    void portStates()
    {
        QFETCH(Holder, holder);
        QFETCH(QString, api);
        QFETCH(QString, said);
        QFETCH(bool, standinStarted);

        std::unique_ptr<FreePort> free;
        std::unique_ptr<SilentHolder> silent;
        std::unique_ptr<HttpHolder> http;
        quint16 port = 0;
        switch (holder) {
        case Holder::None:
            free = std::make_unique<FreePort>();
            port = free->port();
            break;
        case Holder::Silent:
            silent = std::make_unique<SilentHolder>();
            QVERIFY(silent->ok());
            port = silent->port();
            break;
        case Holder::Stranger:
            http = std::make_unique<HttpHolder>(R"({"error":"no such thing"})");
            QVERIFY(http->ok());
            port = http->port();
            break;
        case Holder::Service:
            http = std::make_unique<HttpHolder>(R"({"status":"100","token":"t"})");
            QVERIFY(http->ok());
            port = http->port();
            break;
        }
        QVERIFY(port != 0);
        const QString portText = QString::number(port);
        api.replace(u'@', portText);
        said.replace(u'@', portText);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(makeScratchTree(root));
        QFile ini(root.filePath(QStringLiteral("build/run/system.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[system]\r\nlanguage = zh_cn\r\napi = " + api.toUtf8() + "\r\n\r\n");
        ini.close();

        const StartRun run = runStart(root, port);
        QVERIFY2(run.finished, "the script did not start the tool in 20 s");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(toolStartedIn(root)), qPrintable(run.output));
        if (said.isEmpty())
            QVERIFY2(
                !run.output.contains(QStringLiteral("scripts/start:")), qPrintable(run.output));
        else
            QVERIFY2(run.output.contains(said), qPrintable(run.output));
        // The stand-in goes on the port that the script looked at.
        QCOMPARE(standinArguments(root),
            standinStarted ? QStringLiteral("--port ") + portText : QString());
    }

    void settingsFileThatIsNoFile_data() { addPipeRows(); }

    // A pipe in place of the settings file holds no address: the script goes on as without
    // one, rather than wait for a writer.
    void settingsFileThatIsNoFile()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(makeScratchTree(root));
        const QString pipe
            = makePipe(root.filePath(QStringLiteral("build/run/system.ini")), throughLink);
        QVERIFY(!pipe.isEmpty());
        // Also sets free a reader that the script left behind when it was given up.
        PipeGuard guard(pipe);

        const FreePort free;
        QVERIFY(free.port() != 0);
        const StartRun run = runStart(root, free.port());
        QVERIFY2(!guard.finish(), "the script waited on the pipe");
        QVERIFY2(run.finished, "the script did not start the tool in 20 s");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(toolStartedIn(root)), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QStringLiteral("scripts/start:")), qPrintable(run.output));
        QCOMPARE(standinArguments(root), QStringLiteral("--port ") + QString::number(free.port()));
    }
};

QTEST_GUILESS_MAIN(TestStartScript)
#include "tst_startscript.moc"
