// A scripted stand-in of the removal service on 127.0.0.1: answers the token and the
// remove-background endpoints as the test scripts them, serves the result pictures and
// records every call it gets.
#pragma once

#include "support/testhttpserver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

struct RemoveCall
{
    QString mcode;
    QString ctoken;
    QString srcformat;
    QString tarformat;
    QByteArray source; // the decoded srimg: the source file's bytes as sent
    QByteArray body; // the request as it came
    QString contentType;
};

class ScriptedService final
{
public:
    // Further routes (a picture host, say) the test adds next to the service's own.
    using Routes = std::function<void(httplib::Server &)>;

    // Starts at once on 127.0.0.1.
    explicit ScriptedService(const Routes &moreRoutes = {});
    // Lets held calls go and stops the server before anything its handlers use goes away.
    ~ScriptedService();
    ScriptedService(const ScriptedService &) = delete;
    ScriptedService &operator=(const ScriptedService &) = delete;

    // The base address ("http://127.0.0.1:<port>/"), an address below it, and the endpoints.
    QString baseUrl() const { return m_http.url(); }
    QString url(const QString &path) const { return m_http.url(path); }
    QString tokenUrl() const { return m_http.url(QStringLiteral("api/getcoken/")); }
    QString removeBgUrl() const { return m_http.url(QStringLiteral("api/reovepbg/")); }

    // The token endpoint answers with this HTTP status and body. Without a body it answers
    // {"status":"100","token":"tok-<n>"}, n counting the token requests from 1.
    void setTokenAnswer(int httpStatus, const std::optional<QByteArray> &body = std::nullopt);

    // Every remove call from now on answers with this status ("100" at first); only "100"
    // comes with the result's address.
    void setRemoveStatus(const QString &status);
    // The remove call with this index (0 first) answers with this status instead.
    void failCall(int index, const QString &status);
    // Every remove call answers with exactly this; "%IMG%" stands for the result's address.
    void setRemoveAnswer(int httpStatus, const QByteArray &body);
    // Every remove call waits this long before it answers.
    void setAnswerDelayMs(int ms);
    // Remove calls wait, up to a minute, until release() or the end of the service.
    void holdRemovals();
    // Token requests are taken (and counted) but answered only after release() or at the end
    // of the service, up to a minute later: a service that accepts and does not answer.
    void holdTokens();
    void release();

    // The result picture handed out. Empty (the default): the n-th result is a PNG n pixels
    // wide and 3 high, so a test can tell outputs apart.
    void setResultPicture(const QByteArray &bytes);

    QVector<RemoveCall> calls() const;
    QList<QJsonObject> tokenRequests() const;

private:
    TestHttpServer m_http;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QVector<RemoveCall> m_calls;
    QList<QJsonObject> m_tokenRequests;
    int m_tokenStatus = 200;
    std::optional<QByteArray> m_tokenBody;
    QString m_removeStatus = QStringLiteral("100");
    QMap<int, QString> m_failures;
    int m_removeHttpStatus = 0; // 0: the scripted status answer, not a whole one
    QByteArray m_removeBody;
    int m_answerDelayMs = 0;
    bool m_holding = false;
    bool m_holdingTokens = false;
    QByteArray m_result;
};
