// A local stand-in of the background-removal service: the token endpoint, the
// remove-background endpoint and the download of the processed pictures.
#pragma once

#include "hostcheck.h"

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

namespace standin {

// Service codes this stand-in answers with (the text "100" means success).
inline const char *const STATUS_OK = "100";
inline const char *const STATUS_BAD_REQUEST = "405";
inline const char *const STATUS_TOKEN_REFUSED = "403";
inline const char *const STATUS_BAD_PICTURE = "406";

class StandinServer final
{
public:
    // Every request is logged on one line to log.
    explicit StandinServer(std::ostream &log);
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    // Binds to 127.0.0.1 only; port 0 picks a free port. Returns the bound port, or -1.
    int bind(int port);
    // Serves until stop() is called (from another thread).
    void listen();
    void stop();

    int port() const { return m_port; }
    // How many processed pictures are kept for download; older ones are dropped.
    static constexpr std::size_t KEPT_RESULTS = 16;

private:
    void handleToken(const httplib::Request &req, httplib::Response &res);
    void handleRemove(const httplib::Request &req, httplib::Response &res);
    void handleResult(const httplib::Request &req, httplib::Response &res);
    void logRequest(const httplib::Request &req, const httplib::Response &res);
    // The log line of a request refused before it was read through, from its request line.
    void logRefusal(const std::string &requestLine);
    void writeLogLine(const std::string &method, const std::string &path, int httpStatus,
        const std::string &rest);
    std::string newId();

    HostCheckedServer m_server;
    std::ostream &m_log;
    int m_port = -1;

    std::mutex m_mutex; // guards everything below; handlers run on the server's pool
    std::map<std::string, std::string> m_tokens; // machine code -> its current token
    std::deque<std::pair<std::string, std::string>> m_results; // id -> PNG bytes
    std::mutex m_logMutex;
};

} // namespace standin
