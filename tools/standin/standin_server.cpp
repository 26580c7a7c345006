#include "standin_server.h"

#include "keyout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <random>
#include <sstream>

namespace standin {

namespace {

using json = nlohmann::json;

// What the handler decided, for the log line that httplib writes on the same thread once the
// answer is sent (the body itself may be compressed by then).
thread_local std::string t_serviceStatus;
thread_local std::string t_error;
thread_local std::string t_warnings;
thread_local double t_serviceMs = 0;

// Runs a handler and keeps its time for the log line, so that a client can tell the service's
// own time from its own.
template <typename Handler> void timed(Handler &&handler)
{
    const auto start = std::chrono::steady_clock::now();
    handler();
    t_serviceMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
}

// The service's answers are JSON objects with a status text.
void answer(httplib::Response &res, const json &body)
{
    res.status = 200;
    res.set_content(body.dump(), "application/json");
    t_serviceStatus = body.value("status", "");
}

bool decodeBase64(const std::string &in, std::string &out)
{
    static const std::string alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    out.reserve(in.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : in) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos || padding > 0)
            return false;
        buffer = (buffer << 6) | unsigned(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return padding <= 2;
}

std::string oneLine(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

const json *stringMember(const json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

} // namespace

StandinServer::StandinServer(std::ostream &log)
    : m_server([this] { return "127.0.0.1:" + std::to_string(m_port); },
        [this](const std::string &requestLine) { logRefusal(requestLine); })
    , m_log(log)
{
    // A picture's Base64 text is about a third larger than the picture; this bounds a request.
    m_server.set_payload_max_length(64u * 1024 * 1024);
    // httplib's default also sets SO_REUSEPORT, which would let a second stand-in share the
    // port and split the tokens between two processes; a busy port must be an error instead.
    m_server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Only a request addressed to this server by its own address and port is answered. Any
    // other Host means a client that reached it under another name, such as a web page in the
    // user's browser through a name that resolves to 127.0.0.1. The server judges the request's
    // own bytes before the library reads them; the library's reading is checked once more here.
    m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value_count("Host") == 1
            && req.get_header_value("Host") == "127.0.0.1:" + std::to_string(m_port))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 421; // Misdirected Request
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server.Post("/api/getcoken/",
        [this](const auto &req, auto &res) { timed([&] { handleToken(req, res); }); });
    m_server.Post("/api/reovepbg/",
        [this](const auto &req, auto &res) { timed([&] { handleRemove(req, res); }); });
    m_server.Get(R"(/result/([0-9a-f]+)\.png)",
        [this](const auto &req, auto &res) { timed([&] { handleResult(req, res); }); });
    m_server.set_logger([this](const auto &req, const auto &res) { logRequest(req, res); });
}

StandinServer::~StandinServer()
{
    stop();
}

int StandinServer::bind(int port)
{
    if (port == 0)
        m_port = m_server.bind_to_any_port("127.0.0.1");
    else
        m_port = m_server.bind_to_port("127.0.0.1", port) ? port : -1;
    return m_port;
}

void StandinServer::listen()
{
    m_server.listen_after_bind();
}

void StandinServer::stop()
{
    m_server.stop();
}

std::string StandinServer::newId()
{
    static thread_local std::mt19937_64 engine { std::random_device {}() };
    std::ostringstream id;
    id << std::hex << std::setfill('0') << std::setw(16) << engine() << std::setw(16) << engine();
    return id.str();
}

void StandinServer::handleToken(const httplib::Request &req, httplib::Response &res)
{
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        res.status = 400;
        return;
    }
    const json *mcode = stringMember(body, "mcode");
    if (!mcode) {
        answer(res, { { "status", STATUS_BAD_REQUEST } });
        return;
    }
    // Each request replaces the machine's token, so an older token is refused from then on.
    const std::string token = newId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tokens.size() >= 4096 && !m_tokens.count(mcode->get<std::string>()))
            m_tokens.clear();
        m_tokens[mcode->get<std::string>()] = token;
    }
    answer(res, { { "status", STATUS_OK }, { "token", token } });
}

void StandinServer::handleRemove(const httplib::Request &req, httplib::Response &res)
{
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        res.status = 400;
        return;
    }
    const json *mcode = stringMember(body, "mcode");
    const json *ctoken = stringMember(body, "ctoken");
    const json *srimg = stringMember(body, "srimg");
    if (!mcode || !ctoken || !srimg || !stringMember(body, "srcformat")
        || !stringMember(body, "tarformat")) {
        answer(res, { { "status", STATUS_BAD_REQUEST } });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_tokens.find(mcode->get<std::string>());
        if (it == m_tokens.end() || it->second != ctoken->get<std::string>()) {
            answer(res, { { "status", STATUS_TOKEN_REFUSED } });
            return;
        }
    }

    std::string picture;
    std::string png;
    std::string error;
    if (!decodeBase64(srimg->get<std::string>(), picture) || picture.empty()) {
        answer(res, { { "status", STATUS_BAD_PICTURE } });
        return;
    }
    std::string warnings;
    const bool keyed = removeBackgroundToPng(picture, png, error, warnings);
    t_warnings = warnings;
    if (!keyed) {
        t_error = oneLine(error);
        answer(res, { { "status", STATUS_BAD_PICTURE } });
        return;
    }

    const std::string id = newId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.emplace_back(id, std::move(png));
        while (m_results.size() > KEPT_RESULTS)
            m_results.pop_front();
    }
    answer(res,
        { { "status", STATUS_OK },
            { "img", "http://127.0.0.1:" + std::to_string(m_port) + "/result/" + id + ".png" } });
}

void StandinServer::handleResult(const httplib::Request &req, httplib::Response &res)
{
    const std::string id = req.matches[1];
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[key, png] : m_results) {
        if (key == id) {
            res.set_content(png, "image/png");
            return;
        }
    }
    res.status = 404;
}

void StandinServer::logRequest(const httplib::Request &req, const httplib::Response &res)
{
    // Tokens and pictures are never logged: only what the request was and how it ended.
    const std::string status = t_serviceStatus.empty() ? "" : " status=" + t_serviceStatus;
    const std::string detail = (t_error.empty() ? "" : " error=\"" + t_error + "\"")
        + (t_warnings.empty() ? "" : " warning=\"" + t_warnings + "\"");
    t_serviceStatus.clear();
    t_error.clear();
    t_warnings.clear();
    std::ostringstream took;
    took << std::fixed << std::setprecision(3) << t_serviceMs;
    t_serviceMs = 0;

    std::ostringstream rest;
    rest << status << " in=" << req.body.size() << " out=" << res.body.size()
         << " ms=" << took.str() << detail;
    writeLogLine(req.method, req.path, res.status, rest.str());
}

void StandinServer::logRefusal(const std::string &requestLine)
{
    // The request line is the client's own text: only printable characters reach the log.
    const std::size_t methodEnd = std::min(requestLine.find(' '), requestLine.size());
    const std::size_t pathStart = std::min(methodEnd + 1, requestLine.size());
    const std::size_t pathEnd
        = std::min(requestLine.find_first_of(" ?", pathStart), requestLine.size());
    const auto printable = [](std::string text) {
        if (text.size() > 200)
            text.resize(200);
        for (char &c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                c = '?';
        return text;
    };
    writeLogLine(printable(requestLine.substr(0, methodEnd)),
        printable(requestLine.substr(pathStart, pathEnd - pathStart)), 421, " in=0 out=0 ms=0.000");
}

void StandinServer::writeLogLine(
    const std::string &method, const std::string &path, int httpStatus, const std::string &rest)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::ostringstream line;
    line << std::put_time(&utc, "%Y-%m-%dT%H:%M:%SZ") << ' ' << method << ' ' << path
         << " http=" << httpStatus << rest << '\n';
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log << line.str() << std::flush;
}

} // namespace standin
