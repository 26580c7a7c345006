#include "ulibrary/syscomm_weburl.h"

#include <QTest>

class TestWebUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isWebUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("web");

        QTest::newRow("http picture") << "http://example.com/pic.png" << true;
        QTest::newRow("https no path") << "https://example.com" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://Example.COM/a.JPG" << true;
        QTest::newRow("every scheme: ftp") << "ftp://files.example.org/a.png" << true;
        QTest::newRow("every scheme: telnet") << "telnet://host.example.net" << true;
        QTest::newRow("scheme outside the list") << "file://example.com/a.png" << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false;
        QTest::newRow("no scheme") << "example.com/a.png" << false;
        QTest::newRow("drive letter path") << "C:\\pictures\\a.png" << false;
        QTest::newRow("drive letter slashes") << "c://pictures/a.png" << false;
        QTest::newRow("unix path") << "/home/user/a.png" << false;
        QTest::newRow("bare machine name") << "http://localhost/a.png" << false;
        QTest::newRow("bare name with port") << "http://server:8080/a.png" << false;
        QTest::newRow("one-letter tld") << "http://example.c/a.png" << false;
        QTest::newRow("tld ends in digit") << "http://example.co1" << false;
        QTest::newRow("label starts with hyphen") << "http://-bad.example.com" << false;
        QTest::newRow("empty label") << "http://example..com" << false;
        QTest::newRow("ipv4") << "http://127.0.0.1:8765/result/a.png" << true;
        QTest::newRow("ipv4 out of range") << "http://256.1.1.1/a.png" << false;
        QTest::newRow("ipv4 three parts") << "http://10.0.1/a.png" << false;
        QTest::newRow("ipv6 bracketed") << "http://[::1]/a.png" << true;
        QTest::newRow("ipv6 with port") << "http://[2001:db8::7]:8080/a.png" << true;
        QTest::newRow("ipv6 full") << "http://[2001:db8:0:0:0:0:2:1]/" << true;
        QTest::newRow("ipv6 bad group") << "http://[2001:db8::g]/" << false;
        QTest::newRow("ipv6 unbracketed") << "http://::1/a.png" << false;
        QTest::newRow("port max") << "http://example.com:65535/a" << true;
        QTest::newRow("port zero") << "http://example.com:0/a" << false;
        QTest::newRow("port too big") << "http://example.com:65536/a" << false;
        QTest::newRow("port not a number") << "http://example.com:80a/a" << false;
        QTest::newRow("empty port") << "http://example.com:/a" << false;
        QTest::newRow("user info") << "ftp://user:secret@example.com/a.png" << true;
        QTest::newRow("user only") << "ftp://user@example.com/a.png" << true;
        QTest::newRow("two at signs") << "http://a@b@example.com/" << false;
        QTest::newRow("blank inside") << "http://example.com/my pic.png" << false;
        QTest::newRow("blank around") << " http://example.com/a.png" << false;
        QTest::newRow("tab inside") << "http://example.com/a\t.png" << false;
        QTest::newRow("query pairs") << "https://example.com/a.png?w=10&h=20" << true;
        QTest::newRow("query without value") << "https://example.com/a.png?raw" << false;
        QTest::newRow("query all values empty") << "https://example.com/a.png?a=" << false;
        QTest::newRow("query one empty value") << "https://example.com/a.png?a=&b=1" << true;
        QTest::newRow("percent escapes") << "http://example.com/my%20pic.png" << true;
        QTest::newRow("fragment") << "http://example.com/a.png#top" << true;
        QTest::newRow("angle bracket in path") << "http://example.com/<a>.png" << false;
        QTest::newRow("backslash in path") << "http://example.com\\a.png" << false;
        QTest::newRow("non-ascii path") << QString::fromUtf8("http://example.com/图片.png") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("scheme only") << "http://" << false;
    }

    void isWebUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, web);
        QCOMPARE(syscomm::isWebUrl(text), web);
    }
};

QTEST_MAIN(TestWebUrl)
#include "tst_weburl.moc"
