// The stand-in's HTTP server that answers only requests addressed to it by its own address and
// port, judged on the request's bytes as they came in.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

namespace standin {

// Whether a request head (the request line and the header lines, up to and including the empty
// line that ends them) holds exactly one Host header whose value, without the blanks around it,
// is host byte for byte. A head that is not plainly made of "name: value" lines (a line without
// a colon, a name with a blank, a folded line, a NUL, a CR or LF on its own) is never for it:
// the HTTP library would read such lines its own way, one release differently from another.
bool headIsAddressedTo(const std::string &head, const std::string &host);

// An httplib server that reads each request's head from the connection itself before the
// library sees a byte of it. A head that is not addressed to host() is answered with 421
// Misdirected Request and refused() is told its request line; any other request goes to the
// library's own handling, its bytes untouched. One request per connection.
class HostCheckedServer final : public httplib::Server
{
public:
    HostCheckedServer(std::function<std::string()> host,
        std::function<void(const std::string &requestLine)> refused);

private:
    // httplib's own per-connection handling, which the head check stands in front of.
    bool process_and_close_socket(socket_t sock) override;
    bool processRequest(httplib::Stream &stream);

    // httplib changed the arguments of process_request over its releases: whichever of the two
    // forms this one has is called.
    template <typename Self>
    static auto processRequestOf(Self &self, httplib::Stream &stream, bool &closed, int)
        -> decltype(self.process_request(stream, true, closed, nullptr));
    template <typename Self>
    static auto processRequestOf(Self &self, httplib::Stream &stream, bool &closed, long)
        -> decltype(self.process_request(
            stream, std::string(), 0, std::string(), 0, true, closed, nullptr));

    std::function<std::string()> m_host;
    std::function<void(const std::string &)> m_refused;
};

} // namespace standin
