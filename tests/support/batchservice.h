// A scripted stand-in of the removal service for the batch tests: answers the token and the
// remove-background endpoints, serves result pictures and records every call it gets.
#pragma once

#include "support/testhttpserver.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <mutex>

struct RemoveCall
{
    QString mcode;
    QString ctoken;
    QString srcformat;
    QString tarformat;
    QByteArray source; // the decoded srimg: the source file's bytes as sent
};

class BatchService final
{
public:
    // Starts at once on 127.0.0.1.
    BatchService();

    // The base address ("http://127.0.0.1:<port>/") and the remove-background endpoint.
    QString baseUrl() const { return m_http.url(); }
    QString removeBgUrl() const { return m_http.url(QStringLiteral("api/reovepbg/")); }

    // The remove call with this index (0 first) answers with this status instead of "100".
    void failCall(int index, const QString &status);
    // The token endpoint answers with this HTTP status (200 gives a token).
    void setTokenHttpStatus(int status);
    // Every remove call waits this long before it answers.
    void setAnswerDelayMs(int ms);

    QVector<RemoveCall> calls() const;
    int tokenRequests() const;

private:
    TestHttpServer m_http;
    mutable std::mutex m_mutex;
    QVector<RemoveCall> m_calls;
    QMap<int, QString> m_failures;
    int m_tokenStatus = 200;
    int m_answerDelayMs = 0;
    int m_tokenRequests = 0;
};

// Bytes of a small RGBA PNG of the given size.
QByteArray makePngBytes(int width, int height);
