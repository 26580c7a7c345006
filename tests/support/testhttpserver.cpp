/*
 * Runs an httplib server on a system-chosen loopback port, on a thread of its own. It also finds a
 * free loopback port by binding to port 0, reading the port back and closing the socket.
 */
#include "support/testhttpserver.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestHttpServer::~TestHttpServer()
{
    stop();
}

void TestHttpServer::start()
{
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits until the server thread is serving, so a request made right after start() is not
    // refused.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestHttpServer::stop()
{
    // Only a started server has a joinable thread, so stop() before start(), or a second stop() as
    // the destructor makes, does nothing.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

QString TestHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port) + path;
}

int unusedLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    // -1 when the socket cannot be made, bound or asked its port.
    return port;
}
