/*
 * Checks that the shared definitions hold the settings file name, the service's base address and
 * its two request paths, each spelled exactly as compared.
 */
#include "ulibrary/define.h"

#include <QTest>

class TestDefine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constants()
    {
        QCOMPARE(CONFIGFILE, QStringLiteral("system.ini"));
        QCOMPARE(API_DOMAIN, QStringLiteral("http://127.0.0.1:8765/"));
        QCOMPARE(URL_GETTOKEN_PATH, QStringLiteral("api/getcoken/"));
        QCOMPARE(URL_REMOVEBG_PATH, QStringLiteral("api/reovepbg/"));
    }
};

QTEST_MAIN(TestDefine)
#include "tst_define.moc"
