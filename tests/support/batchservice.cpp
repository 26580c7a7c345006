/*
 * Runs a local HTTP server with three routes: a token route, a remove-background route that
 * records each request, and a route that draws result pictures on demand. Handlers run on server
 * threads while the test scripts and reads from its own thread, so all shared state sits behind
 * m_mutex. Remove calls are numbered in arrival order, and failCall and the result URL both use
 * that number.
 */
#include "support/batchservice.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

QByteArray makePngBytes(int width, int height)
{
    // ARGB32 keeps an alpha channel, so the saved PNG is RGBA.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    // A transparent corner keeps the picture's alpha channel meaningful.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

BatchService::BatchService()
{
    auto &server = m_http.server();

    server.Post("/api/getcoken/", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count includes this request, so the first token is tok-1 and the second tok-2.
        ++m_tokenRequests;
        // Only the HTTP status follows setTokenHttpStatus; the JSON body with a token is sent
        // whatever the status.
        res.status = m_tokenStatus;
        const QString token = QStringLiteral("tok-%1").arg(m_tokenRequests);
        res.set_content(QJsonDocument(QJsonObject { { "status", "100" }, { "token", token } })
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
            "application/json");
    });

    server.Post("/api/reovepbg/", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body
            = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        RemoveCall call;
        call.mcode = body.value("mcode").toString();
        call.ctoken = body.value("ctoken").toString();
        call.srcformat = body.value("srcformat").toString();
        call.tarformat = body.value("tarformat").toString();
        call.source = QByteArray::fromBase64(body.value("srimg").toString().toLatin1());

        int index = 0;
        int delayMs = 0;
        QString status;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The index is the list size before the append, so the first call gets 0, which
            // matches the numbering failCall uses.
            index = m_calls.size();
            m_calls.append(call);
            status = m_failures.value(index, QStringLiteral("100"));
            delayMs = m_answerDelayMs;
        }
        // The sleep runs after the lock is released, so other requests and the test's getters are
        // not held up meanwhile.
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The n-th result picture is n + 1 pixels wide, so a test can tell outputs apart.
        const QString img = m_http.url(QStringLiteral("result/%1.png").arg(index + 1));
        res.set_content(QJsonDocument(QJsonObject { { "status", status }, { "img", img } })
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
            "application/json");
    });

    server.Get(R"(/result/(\d+)\.png)", [](const httplib::Request &req, httplib::Response &res) {
        // The number in the path sets the width: result/3.png is 3 by 3 pixels.
        const int width = std::stoi(req.matches[1]);
        const QByteArray png = makePngBytes(width, 3);
        res.set_content(png.constData(), static_cast<size_t>(png.size()), "image/png");
    });

    m_http.start();
}

void BatchService::failCall(int index, const QString &status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.insert(index, status);
}

void BatchService::setAnswerDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerDelayMs = ms;
}

void BatchService::setTokenHttpStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokenStatus = status;
}

QVector<RemoveCall> BatchService::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int BatchService::tokenRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenRequests;
}
