#include "hostcheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

namespace {

// A head larger than this is not waited for: the tool's own requests need a few hundred bytes.
constexpr std::size_t MAX_HEAD_BYTES = 16 * 1024;
// The whole head must come within this time, and each later read and write within it too.
constexpr int IO_TIMEOUT_MS = 5000;

const char *const HEAD_END = "\r\n\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The characters of a header name (a "token" of HTTP).
bool isNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isHostName(const std::string &name)
{
    return name.size() == 4 && std::equal(name.begin(), name.end(), "host", [](char a, char b) {
        return char(a | 0x20) == b;
    });
}

bool waitFor(int sock, short events, int timeoutMs)
{
    pollfd one { sock, events, 0 };
    for (;;) {
        const int ready = ::poll(&one, 1, timeoutMs);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void addressOf(bool peer, int sock, std::string &ip, int &port)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    ip.clear();
    port = -1;
    if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&address), &length)
              : ::getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length))
        != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *in = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

// The connection as httplib reads and writes it: first the bytes already taken in for the
// head check, then the socket. The members carry no override mark: each httplib release names
// a few of them differently, and a member that the installed release lacks is merely unused.
class ReplayStream final : public httplib::Stream
{
public:
    ReplayStream(int sock, std::string taken)
        : m_sock(sock)
        , m_taken(std::move(taken))
        , m_start(std::chrono::steady_clock::now())
    { }

    using httplib::Stream::write;

    bool is_readable() const { return wait_readable(); }
    bool wait_readable() const
    {
        return m_offset < m_taken.size() || waitFor(m_sock, POLLIN, IO_TIMEOUT_MS);
    }
    bool is_writable() const { return wait_writable(); }
    bool wait_writable() const { return waitFor(m_sock, POLLOUT, IO_TIMEOUT_MS); }

    ssize_t read(char *ptr, size_t size)
    {
        if (m_offset < m_taken.size()) {
            const size_t count = std::min(size, m_taken.size() - m_offset);
            std::memcpy(ptr, m_taken.data() + m_offset, count);
            m_offset += count;
            return ssize_t(count);
        }
        if (!waitFor(m_sock, POLLIN, IO_TIMEOUT_MS))
            return -1;
        for (;;) {
            const ssize_t got = ::recv(m_sock, ptr, size, 0);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }
    ssize_t write(const char *ptr, size_t size)
    {
        if (!wait_writable())
            return -1;
        for (;;) {
            const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR)
                return sent;
        }
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const
    {
        addressOf(true, m_sock, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const
    {
        addressOf(false, m_sock, ip, port);
    }
    socket_t socket() const { return m_sock; }
    time_t duration() const
    {
        return time_t(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - m_start)
                          .count());
    }

private:
    int m_sock;
    std::string m_taken;
    std::size_t m_offset = 0;
    std::chrono::steady_clock::time_point m_start;
};

// Reads from the socket until the head has come whole (taken then ends with it and may hold
// the start of the body), the bound is passed, the time is up or the peer ends.
bool readHead(int sock, std::string &taken)
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(IO_TIMEOUT_MS);
    char buffer[4096];
    while (taken.size() <= MAX_HEAD_BYTES) {
        if (!waitFor(sock, POLLIN, millisecondsLeft(deadline)))
            return false;
        const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // The end may straddle two reads.
        const std::size_t from = taken.size() < 3 ? 0 : taken.size() - 3;
        taken.append(buffer, std::size_t(got));
        if (taken.find(HEAD_END, from) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

bool headIsAddressedTo(const std::string &head, const std::string &host)
{
    if (head.find('\0') != std::string::npos)
        return false;
    const std::size_t end = head.find(HEAD_END);
    if (end == std::string::npos)
        return false;
    // CR and LF come only as the pair that ends a line.
    for (std::size_t i = 0; i < end + 2; ++i) {
        if ((head[i] == '\r' && head[i + 1] != '\n')
            || (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')))
            return false;
    }

    int hosts = 0;
    bool hostMatches = false;
    std::size_t line = head.find("\r\n") + 2; // past the request line
    while (line < end + 2) {
        const std::size_t lineEnd = head.find("\r\n", line);
        const std::size_t colon = head.find(':', line);
        if (colon == std::string::npos || colon >= lineEnd || colon == line)
            return false;
        const std::string name = head.substr(line, colon - line);
        if (!std::all_of(name.begin(), name.end(), isNameChar))
            return false;
        if (isHostName(name)) {
            std::size_t from = colon + 1;
            std::size_t to = lineEnd;
            while (from < to && isBlank(head[from]))
                ++from;
            while (to > from && isBlank(head[to - 1]))
                --to;
            ++hosts;
            hostMatches = head.compare(from, to - from, host) == 0;
        }
        line = lineEnd + 2;
    }
    return hosts == 1 && hostMatches;
}

HostCheckedServer::HostCheckedServer(
    std::function<std::string()> host, std::function<void(const std::string &requestLine)> refused)
    : m_host(std::move(host))
    , m_refused(std::move(refused))
{ }

template <typename Self>
auto HostCheckedServer::processRequestOf(Self &self, httplib::Stream &stream, bool &closed, int)
    -> decltype(self.process_request(stream, true, closed, nullptr))
{
    return self.process_request(stream, true, closed, nullptr);
}

template <typename Self>
auto HostCheckedServer::processRequestOf(Self &self, httplib::Stream &stream, bool &closed, long)
    -> decltype(self.process_request(
        stream, std::string(), 0, std::string(), 0, true, closed, nullptr))
{
    std::string remoteIp;
    std::string localIp;
    int remotePort = -1;
    int localPort = -1;
    stream.get_remote_ip_and_port(remoteIp, remotePort);
    stream.get_local_ip_and_port(localIp, localPort);
    return self.process_request(
        stream, remoteIp, remotePort, localIp, localPort, true, closed, nullptr);
}

bool HostCheckedServer::processRequest(httplib::Stream &stream)
{
    bool closed = false;
    return processRequestOf(*this, stream, closed, 0);
}

bool HostCheckedServer::process_and_close_socket(socket_t sock)
{
    std::string taken;
    const bool whole = readHead(sock, taken);
    bool served = false;
    if (whole && headIsAddressedTo(taken, m_host())) {
        ReplayStream stream(sock, std::move(taken));
        served = processRequest(stream);
    } else if (!taken.empty()) {
        // A peer that sent nothing at all gets nothing back, as from the library itself.
        static const char answer[] = "HTTP/1.1 421 Misdirected Request\r\n"
                                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
        if (waitFor(sock, POLLOUT, IO_TIMEOUT_MS))
            ::send(sock, answer, sizeof answer - 1, MSG_NOSIGNAL);
        m_refused(taken.substr(0, taken.find("\r\n")));
        // Closed with unread bytes (a body), the connection would be reset, and the peer could
        // lose the answer: what is still coming is read and dropped for a moment first.
        ::shutdown(sock, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char buffer[4096];
        while (millisecondsLeft(deadline) > 0 && waitFor(sock, POLLIN, millisecondsLeft(deadline))
            && ::recv(sock, buffer, sizeof buffer, 0) > 0) { }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace standin
