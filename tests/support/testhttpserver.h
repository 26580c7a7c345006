// A real HTTP server on 127.0.0.1 for tests: an ephemeral port, scripted handlers,
// started and stopped by the test that owns it.
#pragma once

#include <httplib.h>

#include <QString>

#include <thread>

class TestHttpServer final
{
public:
    TestHttpServer() = default;
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // Register handlers on this before start().
    httplib::Server &server() { return m_server; }

    // Binds to 127.0.0.1 on a free port and serves on a thread of its own.
    void start();
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/" followed by path (path without a leading "/").
    QString url(const QString &path = QString()) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int unusedLocalPort();
