// The token exchange against a scripted token endpoint on 127.0.0.1: what is sent, and what
// every kind of answer leaves in the result.
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include "support/manykeysanswer.h"
#include "support/scriptedservice.h"
#include "support/testhttpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

// Registers the optional types so they can be used as QTest data columns and fetched with QFETCH;
// without these declarations the data-driven test does not compile.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// An empty optional: the expected token for every row whose answer yields none. It is distinct
// from tok(""), which holds an empty string.
const std::optional<QString> NO_TOKEN;
// The error text for rows that set no other error, including the rows that succeed, because
// answers() always compares err as a present value.
const QString UNKNOWN = QStringLiteral("Unknown error");

} // namespace

class TestToken : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test function, so the library is set up before fetchToken or removeBg
    // is called.
    void initTestCase() { syscomm::initLibraries(); }

    // Each row scripts one server answer and its expected result. Transport failures and HTTP
    // statuses other than 200 give status 302. A parsed service status other than 100 gives that
    // number, with an err that quotes the raw status text. Answers that are not understood give
    // 333 with UNKNOWN.
    void answers_data()
    {
        // 0 is never sent as an HTTP status. It makes answers() aim the request at a port where
        // nothing listens.
        QTest::addColumn<int>("httpStatus"); // 0: nothing listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<qint64>>("status");
        QTest::addColumn<QString>("err");

        // Wraps the expected values in optionals so that each row reads like its result fields.
        const auto tok = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const auto st = [](qint64 s) { return std::optional<qint64>(s); };
        // Numeric status texts beyond 64 bits are expected to clamp to these bounds rather than be
        // rejected.
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();

        QTest::newRow("token") << 200 << QByteArray(R"({"status":"100","token":"tok-1"})")
                               << tok("tok-1") << st(100) << UNKNOWN;
        // An empty string token is returned as present but empty. A null or missing token is
        // returned as absent.
        QTest::newRow("empty token is held")
            << 200 << QByteArray(R"({"token":"","status":"100"})") << tok("") << st(100) << UNKNOWN;
        // No request reaches the server here, so answers() expects zero recorded requests.
        QTest::newRow("connection refused")
            << 0 << QByteArray() << NO_TOKEN << st(302) << QStringLiteral("Network error");
        // An HTTP error status with an empty body still ends as status 302, and err quotes the
        // HTTP code.
        QTest::newRow("http 500") << 500 << QByteArray() << NO_TOKEN << st(302)
                                  << QStringLiteral("status code:500");
        // Only 200 counts as success: 204 with no body fails like 500.
        QTest::newRow("http 204") << 204 << QByteArray() << NO_TOKEN << st(302)
                                  << QStringLiteral("status code:204");
        // A service status other than 100 withholds the token even though the token member is
        // present.
        QTest::newRow("service status 402")
            << 200 << QByteArray(R"({"status":"402","token":""})") << NO_TOKEN << st(402)
            << QStringLiteral("status code:402");
        // Outer blanks are allowed when parsing, so " 7 " becomes 7, but err quotes the text
        // unchanged, blanks included.
        QTest::newRow("status with blanks kept in the text")
            << 200 << QByteArray(R"({"status":" 7 ","token":null})") << NO_TOKEN << st(7)
            << QStringLiteral("status code: 7 ");
        // A leading minus or plus sign is accepted. err keeps the sign just as it was sent, for
        // example "+403".
        QTest::newRow("signed status") << 200 << QByteArray(R"({"status":"-5","token":"t"})")
                                       << NO_TOKEN << st(-5) << QStringLiteral("status code:-5");
        QTest::newRow("plus sign") << 200 << QByteArray(R"({"status":"+403","token":"t"})")
                                   << NO_TOKEN << st(403) << QStringLiteral("status code:+403");
        // Too large for an int, still a number.
        QTest::newRow("beyond int")
            << 200 << QByteArray(R"({"status":"99999999999","token":"t"})") << NO_TOKEN
            << st(99999999999LL) << QStringLiteral("status code:99999999999");
        // The digits overflow 64 bits and clamp to 9223372036854775807. The negative row below
        // clamps to the minimum, and err still quotes the full text.
        QTest::newRow("beyond 64 bits")
            << 200 << QByteArray(R"({"status":"123456789012345678901234","token":"t"})") << NO_TOKEN
            << st(highest) << QStringLiteral("status code:123456789012345678901234");
        QTest::newRow("beyond 64 bits, negative")
            << 200 << QByteArray(R"({"status":"-123456789012345678901234","token":"t"})")
            << NO_TOKEN << st(lowest) << QStringLiteral("status code:-123456789012345678901234");
        // The body must parse as a JSON object: HTML or an array is not understood and gives 333.
        QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << NO_TOKEN << st(333)
                                  << UNKNOWN;
        QTest::newRow("json array")
            << 200 << QByteArray(R"(["status","token"])") << NO_TOKEN << st(333) << UNKNOWN;
        // A missing token member gives 333. Compare "token null" below, where the member exists
        // and the status 100 is kept.
        QTest::newRow("no token member")
            << 200 << QByteArray(R"({"status":"100"})") << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("no status member")
            << 200 << QByteArray(R"({"token":"t"})") << NO_TOKEN << st(333) << UNKNOWN;
        // The status must be a JSON string. The number 100 is not accepted, even though its value
        // matches.
        QTest::newRow("status a number")
            << 200 << QByteArray(R"({"status":100,"token":"t"})") << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("status null") << 200 << QByteArray(R"({"status":null,"token":"t"})")
                                     << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("status not a number") << 200 << QByteArray(R"({"status":"ok","token":"t"})")
                                             << NO_TOKEN << st(333) << UNKNOWN;
        // These rows show the status text must be a plain decimal integer made of ASCII digits.
        // Empty text, a fraction, hex, an inner blank and full-width digits all give 333.
        QTest::newRow("status empty")
            << 200 << QByteArray(R"({"status":"","token":"t"})") << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("status a fraction") << 200 << QByteArray(R"({"status":"4.5","token":"t"})")
                                           << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("status in hex") << 200 << QByteArray(R"({"status":"0x1F","token":"t"})")
                                       << NO_TOKEN << st(333) << UNKNOWN;
        QTest::newRow("status with inner blank")
            << 200 << QByteArray(R"({"status":"4 02","token":"t"})") << NO_TOKEN << st(333)
            << UNKNOWN;
        QTest::newRow("status in full-width digits")
            << 200 << QByteArray(R"({"status":"４０２","token":"t"})") << NO_TOKEN << st(333)
            << UNKNOWN;
        // Nested past the bound, in the status or in another member: not understood.
        QTest::newRow("status nested 100000 deep")
            << 200 << "{\"status\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
            << NO_TOKEN << st(333) << UNKNOWN;
        // The nesting sits in an unrelated member "x", yet the whole answer is rejected, even
        // though status and token are both valid.
        QTest::newRow("member nested 100000 deep") << 200
                                                   << "{\"x\":" + QByteArray(100000, '[')
                + QByteArray(100000, ']') + ",\"status\":\"100\",\"token\":\"t\"}"
                                                   << NO_TOKEN << st(333) << UNKNOWN;
        // The token alone is JSON_ANSWER_LIMIT bytes, so the whole body exceeds the bound. Unlike
        // a malformed answer, this fails like a transport error: 302 with "Network error".
        QTest::newRow("answer over the bound") << 200
                                               << "{\"status\":\"100\",\"token\":\""
                + QByteArray(int(syscomm::JSON_ANSWER_LIMIT), 't')
                + "\"}" << NO_TOKEN << st(302) << QStringLiteral("Network error");
        // Only the answer's own members count, a repeated one by its last value; the text
        // must be JSON to its end.
        QTest::newRow("repeated members, the last wins")
            << 200 << QByteArray(R"({"status":"402","token":"a","status":"100","token":"b"})")
            << tok("b") << st(100) << UNKNOWN;
        // The later "403" replaces the earlier "100", so token "a" is withheld and err quotes 403.
        QTest::newRow("repeated status, the last refuses")
            << 200 << QByteArray(R"({"status":"100","token":"a","status":"403"})") << NO_TOKEN
            << st(403) << QStringLiteral("status code:403");
        // status and token appear only inside "x" and "y". The top level has neither, so the
        // result is 333.
        QTest::newRow("members only inside another member")
            << 200 << QByteArray(R"({"x":{"status":"100","token":"t"},"y":["status","token"]})")
            << NO_TOKEN << st(333) << UNKNOWN;
        // The status is understood, so 100 is kept, but a non-string token yields no token.
        QTest::newRow("token an object")
            << 200 << QByteArray(R"({"status":"100","token":{"token":"t"}})") << NO_TOKEN << st(100)
            << UNKNOWN;
        // The trailing "]" makes the text invalid JSON as a whole, so the valid object in front of
        // it does not count.
        QTest::newRow("text after the answer")
            << 200 << QByteArray(R"({"status":"100","token":"t"}])") << NO_TOKEN << st(333)
            << UNKNOWN;
        // A null or numeric token keeps status 100 but yields no token.
        QTest::newRow("token null") << 200 << QByteArray(R"({"status":"100","token":null})")
                                    << NO_TOKEN << st(100) << UNKNOWN;
        QTest::newRow("token a number")
            << 200 << QByteArray(R"({"status":"100","token":7})") << NO_TOKEN << st(100) << UNKNOWN;
        // A NUL never shortens what the service said: a token holding one is no token, and a
        // raw NUL does not end the answer early.
        QTest::newRow("token holding \\u0000")
            << 200 << QByteArray(R"({"status":"100","token":"ab\u0000cd"})") << NO_TOKEN << st(100)
            << UNKNOWN;
        // A token made only of an escaped NUL is rejected like one that holds a NUL among other
        // characters.
        QTest::newRow("token only \\u0000")
            << 200 << QByteArray(R"({"status":"100","token":"\u0000"})") << NO_TOKEN << st(100)
            << UNKNOWN;
        // The raw NUL does not end the text, so the "]" after it is still seen and the answer is
        // rejected.
        QTest::newRow("raw NUL, then text after the answer")
            << 200 << QByteArray(R"({"status":"100","token":"t"})") + '\0' + "]" << NO_TOKEN
            << st(333) << UNKNOWN;
        // A raw NUL alone after the object also counts as trailing text, giving 333 rather than
        // the token.
        QTest::newRow("raw NUL after the answer")
            << 200 << QByteArray(R"({"status":"100","token":"t"})") + '\0' << NO_TOKEN << st(333)
            << UNKNOWN;
    }

    void answers()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<qint64>, status);
        QFETCH(QString, err);

        // A fresh server per row, so each row's request count starts at zero.
        TestHttpServer http;
        // The handler runs on the server's thread, so requests is only touched under this mutex,
        // here and in the check below.
        std::mutex mutex;
        QList<QByteArray> requests;
        http.server().Post(
            "/api/getcoken/", [&](const httplib::Request &req, httplib::Response &res) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    requests << QByteArray::fromStdString(req.body);
                }
                // Sets the scripted HTTP status and body from the current row. Rows with 0 never
                // reach this handler.
                res.status = httpStatus;
                res.set_content(body.toStdString(), "application/json");
            });
        http.start();
        // For rows with httpStatus 0 the server is still started but never used. The request
        // targets another local port instead.
        const QString url = httpStatus == 0
            ? QStringLiteral("http://127.0.0.1:%1/api/getcoken/").arg(unusedLocalPort())
            : http.url(QStringLiteral("api/getcoken/"));

        // "MC-1" is the machine code that the server must receive in the request body checked
        // below.
        const TokenResult result = fetchToken(url, QStringLiteral("MC-1"));
        QCOMPARE(result.token, token);
        QCOMPARE(result.status, status);
        // err is compared as a present optional in every row, so even a returned token comes with
        // UNKNOWN.
        QCOMPARE(result.err, std::optional<QString>(err));

        std::lock_guard<std::mutex> lock(mutex);
        // Exactly one request when a server answers, and none when nothing listens. The body must
        // equal the shown JSON byte for byte.
        QCOMPARE(requests.size(), httpStatus == 0 ? 0 : 1);
        if (httpStatus != 0)
            QCOMPARE(requests.first(), QByteArray(R"({"mcode":"MC-1"})"));
    }

    // An answer of close to a million short keys, as large as the answer bound allows, is read
    // in one pass: a few seconds at most even in a slow instrumented build, where a reader that
    // pays for each key with a look at all before it takes many minutes.
    void answerOfManyKeys()
    {
        // Builds a body of many short keys that fills JSON_ANSWER_LIMIT and carries the two
        // members of an accepted answer.
        const std::string body
            = manyKeysAnswer(syscomm::JSON_ANSWER_LIMIT, R"("status":"100","token":"t")")
                  .toStdString();
        // Confirms the body really holds over 900000 key-value pairs (one ':' each), so the timing
        // measures what it claims.
        QVERIFY(std::count(body.begin(), body.end(), ':') > 900000);
        TestHttpServer http;
        // A type the server does not compress, so that the time is the reader's alone.
        http.server().Post("/t", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/json; charset=utf-8");
        });
        http.start();
        // The clock covers the whole fetchToken call, transfer and parsing alike. 60000 ms is far
        // above one pass and far below a per-key rescan.
        QElapsedTimer clock;
        clock.start();
        const TokenResult result = fetchToken(http.url(QStringLiteral("t")), QStringLiteral("M"));
        const qint64 ms = clock.elapsed();
        QCOMPARE(result.token, std::optional<QString>(QStringLiteral("t")));
        QCOMPARE(result.status, std::optional<qint64>(100));
        // On failure, the message shows the measured milliseconds.
        QVERIFY2(ms < 60000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // The removal shares the status rule, but its result code is an int: a status beyond it
    // ends the call with code 300, as a status that is no number does.
    void removalStatusBeyondInt_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("largest int") << QByteArray(R"({"status":"2147483647"})") << 2147483647;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
        // -2147483648 would not be an int expression.
        QTest::newRow("smallest int")
            << QByteArray(R"({"status":"-2147483648"})") << -2147483647 - 1;
        // One past either end of int, as text or as a JSON number (here 99999999999 and 1e30),
        // ends with 300.
        QTest::newRow("text beyond int") << QByteArray(R"({"status":"99999999999"})") << 300;
        QTest::newRow("text below int") << QByteArray(R"({"status":"-2147483649"})") << 300;
        QTest::newRow("number beyond int") << QByteArray(R"({"status":99999999999})") << 300;
        QTest::newRow("number beyond 64 bits") << QByteArray(R"({"status":1e30})") << 300;
    }
    void removalStatusBeyondInt()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        // A real 5-byte source file exists, so the result depends on the server's answer rather
        // than on a missing source path.
        QTemporaryDir dir;
        QFile source(dir.filePath(QStringLiteral("src.png")));
        QVERIFY(source.open(QIODevice::WriteOnly) && source.write("bytes") == 5);
        source.close();

        TestHttpServer http;
        http.server().Post("/r", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(body.toStdString(), "application/json");
        });
        http.start();
        RemoveBgParams params;
        params.token = QStringLiteral("t");
        params.srcpic = source.fileName();
        params.srcformat = params.tarformat = QStringLiteral("png");
        params.tarpic = dir.filePath(QStringLiteral("out.png"));
        // The server answers POST on /r with the row's body. Every row expects failure.
        const RemoveBgResult result = ZovavAr(http.url(QStringLiteral("r"))).removeBg(params);
        QCOMPARE(result.ok, false);
        QCOMPARE(result.code, code);
        // A failed removal must leave no output file behind.
        QVERIFY(!QFile::exists(params.tarpic));
    }

    // An empty machine code is sent all the same.
    void emptyMachineCodeIsSent()
    {
        TestHttpServer http;
        QByteArray sent;
        // sent is assigned inside the handler and compared only after http.stop().
        http.server().Post("/t", [&](const httplib::Request &req, httplib::Response &res) {
            sent = QByteArray::fromStdString(req.body);
            res.set_content(R"({"status":"100","token":"x"})", "application/json");
        });
        http.start();
        const TokenResult result = fetchToken(http.url(QStringLiteral("t")), QString());
        QCOMPARE(result.token, std::optional<QString>(QStringLiteral("x")));
        http.stop();
        // Compared as a parsed object, so "mcode" must arrive as an empty string member and not be
        // left out.
        QCOMPARE(QJsonDocument::fromJson(sent).object(),
            QJsonObject({ { QStringLiteral("mcode"), QString() } }));
    }
};

// Generates main with a QCoreApplication, so the tests need no GUI.
QTEST_GUILESS_MAIN(TestToken)
#include "tst_token.moc"
