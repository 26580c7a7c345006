/*
 * Runs a local HTTP server whose token, remove-background and result-picture routes answer as the
 * test scripts them, and records every token request and remove call. Handlers on server threads
 * share all state with the test under m_mutex. holdTokens and holdRemovals park handlers on
 * m_released until release() is called or a minute passes. Remove calls are numbered in arrival
 * order, which failCall and the result URLs use. The caller may add extra routes before the server
 * starts.
 */
#include "support/scriptedservice.h"

#include "support/testpictures.h"

#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace {

QJsonObject jsonOf(const std::string &body)
{
    // A body that is not a JSON object yields an empty object, so its fields read as empty
    // strings.
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

ScriptedService::ScriptedService(const Routes &moreRoutes)
{
    auto &server = m_http.server();

    server.Post("/api/getcoken/", [this](const httplib::Request &req, httplib::Response &res) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_tokenRequests.append(jsonOf(req.body));
        // wait_for drops the mutex while parked, so the test can call release() and other requests
        // can be recorded.
        m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_holdingTokens; });
        res.status = m_tokenStatus;
        const std::string body = m_tokenBody
            ? m_tokenBody->toStdString()
            : compact({ { "status", "100" },
                { "token", QStringLiteral("tok-%1").arg(m_tokenRequests.size()) } });
        res.set_content(body, "application/json");
    });

    server.Post("/api/reovepbg/", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = jsonOf(req.body);
        RemoveCall call;
        call.mcode = body.value("mcode").toString();
        call.ctoken = body.value("ctoken").toString();
        call.srcformat = body.value("srcformat").toString();
        call.tarformat = body.value("tarformat").toString();
        call.source = QByteArray::fromBase64(body.value("srimg").toString().toLatin1());
        call.body = QByteArray::fromStdString(req.body);
        call.contentType = QString::fromStdString(req.get_header_value("Content-Type"));

        int index = 0;
        int delayMs = 0;
        QString status;
        int httpStatus = 0;
        QByteArray whole;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            index = m_calls.size();
            m_calls.append(call);
            // The call is recorded before the hold, so calls() shows a held request at once.
            m_released.wait_for(lock, std::chrono::minutes(1), [this] { return !m_holding; });
            // A status set with failCall for this index wins over the one from setRemoveStatus.
            status = m_failures.value(index, m_removeStatus);
            httpStatus = m_removeHttpStatus;
            whole = m_removeBody;
            delayMs = m_answerDelayMs;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const QString img = m_http.url(QStringLiteral("result/%1.png").arg(index + 1));
        // A nonzero status from setRemoveAnswer sends the scripted body raw, with each %IMG%
        // replaced by this call's result URL; for example, the second call gets result/2.png.
        if (httpStatus != 0) {
            res.status = httpStatus;
            res.set_content(whole.replace("%IMG%", img.toUtf8()).toStdString(), "application/json");
            return;
        }
        QJsonObject answer { { "status", status } };
        if (status == QLatin1String("100"))
            answer.insert("img", img);
        res.set_content(compact(answer), "application/json");
    });

    server.Get(
        R"(/result/(\d+)\.png)", [this](const httplib::Request &req, httplib::Response &res) {
            QByteArray png;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                png = m_result;
            }
            // Without a picture from setResultPicture, a generated picture is as wide as the
            // number in the path and three pixels high.
            if (png.isEmpty())
                png = testpictures::pngBytes(
                    testpictures::greenWithClearCorner(std::stoi(req.matches[1]), 3));
            res.set_content(png.toStdString(), "image/png");
        });

    if (moreRoutes)
        moreRoutes(server);
    m_http.start();
}

ScriptedService::~ScriptedService()
{
    // Releasing first wakes handlers parked on a hold, so they answer instead of waiting out their
    // minute while the server stops.
    release();
    m_http.stop();
}

void ScriptedService::setTokenAnswer(int httpStatus, const std::optional<QByteArray> &body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokenStatus = httpStatus;
    m_tokenBody = body;
}

void ScriptedService::setRemoveStatus(const QString &status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removeStatus = status;
}

void ScriptedService::failCall(int index, const QString &status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.insert(index, status);
}

void ScriptedService::setRemoveAnswer(int httpStatus, const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removeHttpStatus = httpStatus;
    m_removeBody = body;
}

void ScriptedService::setAnswerDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerDelayMs = ms;
}

void ScriptedService::holdRemovals()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

void ScriptedService::holdTokens()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdingTokens = true;
}

void ScriptedService::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_holdingTokens = false;
    }
    // Notified after the lock is dropped, so woken handlers can take it at once.
    m_released.notify_all();
}

void ScriptedService::setResultPicture(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = bytes;
}

QVector<RemoveCall> ScriptedService::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

QList<QJsonObject> ScriptedService::tokenRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenRequests;
}
