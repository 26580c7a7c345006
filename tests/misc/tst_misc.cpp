/*
 * Tests the syscomm helpers: hex colour parsing, dated folder creation, unique ids, file names
 * taken from addresses or paths, and the address check. Each data-driven slot reads the rows of
 * its `_data` table through QFETCH and compares one helper's result with the expected columns.
 * Tests that touch the disk work inside a TempWorkDir, which is also where relative paths resolve
 * during the test. The date checks read the current day both before and after a call, so a run
 * that crosses midnight still passes.
 */
#include "ulibrary/error.h"
#include "ulibrary/syscomm_misc.h"

#include "support/tempworkdir.h"
#include "support/testformat.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {
// Builds the expected colour field by field for the table below.
RgbaColor rgba(int r, int g, int b, int a)
{
    RgbaColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}
} // namespace

class TestMisc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One or more leading '#' are stripped, and the first six digits give red, green and blue in
    // pairs. Exactly eight digits take alpha from the last pair. Seven digits, or nine and more,
    // ignore the digits past six and use the alpha argument.
    void hexToRgba_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<RgbaColor>("color");
        QTest::newRow("one hash") << "#FF8000" << 255 << rgba(255, 128, 0, 255);
        QTest::newRow("no hash") << "FF8000" << 255 << rgba(255, 128, 0, 255);
        QTest::newRow("two hashes") << "##FF8000" << 255 << rgba(255, 128, 0, 255);
        QTest::newRow("lower case") << "#ff8000" << 255 << rgba(255, 128, 0, 255);
        QTest::newRow("mixed case") << "#fF80aB" << 255 << rgba(255, 128, 171, 255);
        QTest::newRow("six digits ignore alpha") << "#FF8000" << 128 << rgba(255, 128, 0, 255);
        // The trailing pair "80" is 128 and overrides the alpha argument of 10.
        QTest::newRow("eight digits carry alpha") << "#FF800080" << 10 << rgba(255, 128, 0, 128);
        QTest::newRow("seven digits take alpha") << "FF80001" << 7 << rgba(255, 128, 0, 7);
        // With five digits, blue comes from the single digit "f", which is 15.
        QTest::newRow("five digits: blue of one digit") << "FF80f" << 9 << rgba(255, 128, 15, 9);
        // "aa", "bb" and "cc" give 170, 187 and 204; "dd" is not read as alpha because there are
        // more than eight digits, so the argument 42 is used.
        QTest::newRow("nine and more: rest ignored")
            << "aabbccddeeff" << 42 << rgba(170, 187, 204, 42);
    }
    void hexToRgba()
    {
        QFETCH(QString, hex);
        QFETCH(int, alpha);
        QFETCH(RgbaColor, color);
        QCOMPARE(syscomm::hexToRgba(hex, alpha), color);
    }

    void hexToRgbaDefaultAlpha()
    {
        // Seven digits leave alpha to the argument, and leaving the argument out gives 255.
        QCOMPARE(syscomm::hexToRgba(QStringLiteral("0000001")).alpha, 255);
    }

    // Refused inputs: fewer than five digits after the hashes, characters that are not hex digits
    // (a blank or sign included), a non-hex alpha pair, and a blank in front of the '#'.
    void hexToRgbaRefusesBadDigits_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << "";
        QTest::newRow("hashes only") << "##";
        QTest::newRow("four digits") << "abcd";
        QTest::newRow("not hex") << "#GG0000";
        QTest::newRow("blank inside") << "#FF 000";
        QTest::newRow("sign") << "+F0000";
        QTest::newRow("bad alpha") << "#FF8000ZZ";
        QTest::newRow("blank before hash") << " #FF8000";
    }
    void hexToRgbaRefusesBadDigits()
    {
        QFETCH(QString, hex);
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::hexToRgba(hex));
    }

    void createYmdDir()
    {
        TempWorkDir dir;
        const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        // fullDir is the given parent followed by the day as yyyyMMdd, in native separators.
        const syscomm::YmdDir inside = syscomm::createYmdDir(dir.path() + QDir::separator());
        const QString after = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        QVERIFY(inside.ymd == before || inside.ymd == after);
        QCOMPARE(inside.fullDir, QDir::toNativeSeparators(dir.path() + '/' + inside.ymd));
        QVERIFY(QFileInfo(inside.fullDir).isDir());

        // The same day twice: same folder, no failure.
        const syscomm::YmdDir again = syscomm::createYmdDir(dir.path() + QDir::separator());
        // If midnight passed between the two calls the folders differ, and only the absence of a
        // failure is checked.
        if (again.ymd == inside.ymd)
            QCOMPARE(again.fullDir, inside.fullDir);

        // Without a trailing separator the date is glued to the folder's own name.
        const syscomm::YmdDir sibling = syscomm::createYmdDir(dir.filePath(QStringLiteral("out")));
        // The folder made is a sibling named "out" followed by the day's digits, not a folder
        // inside "out".
        QCOMPARE(sibling.fullDir, QDir::toNativeSeparators(dir.filePath("out" + sibling.ymd)));
        QVERIFY(QFileInfo(sibling.fullDir).isDir());

        // Missing parents are made; "." and ".." segments and doubled separators are normalised.
        const syscomm::YmdDir nested
            = syscomm::createYmdDir(dir.path() + QStringLiteral("//a/./b/../c/"));
        // Worked trace: the parent "//a/./b/../c/" resolves to "a/c/", and the day's folder is
        // created beneath it.
        QCOMPARE(nested.fullDir, QDir::toNativeSeparators(dir.path() + "/a/c/" + nested.ymd));
        QVERIFY(QFileInfo(nested.fullDir).isDir());

        // Relative parents resolve against the working folder.
        const syscomm::YmdDir relative = syscomm::createYmdDir(QStringLiteral("rel/"));
        // A relative parent stays relative in fullDir, while the folder itself is created under
        // the working folder, which is dir here.
        QCOMPARE(relative.fullDir, QDir::toNativeSeparators("rel/" + relative.ymd));
        QVERIFY(QFileInfo(dir.filePath("rel/" + relative.ymd)).isDir());
    }

    // Two ways to fail: the parent path names a file, or a file already holds the day's name
    // inside the parent.
    void createYmdDirFailsWithAFileInTheWay()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("blocked"), "x");
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::createYmdDir(dir.filePath(QStringLiteral("blocked/"))));
        const QString ymd = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        dir.writeFile("p/" + ymd, "x");
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::createYmdDir(dir.filePath(QStringLiteral("p/"))));
    }

    // An id is 32 lower-case hex digits; two calls with the same factor differ, and empty or
    // non-ASCII factors still give a well-formed id.
    void genUniqId()
    {
        static const QRegularExpression hex32(QStringLiteral("\\A[0-9a-f]{32}\\z"));
        const QString a = syscomm::genUniqId(QStringLiteral("factor"));
        const QString b = syscomm::genUniqId(QStringLiteral("factor"));
        QVERIFY2(hex32.match(a).hasMatch(), qPrintable(a));
        QVERIFY2(hex32.match(b).hasMatch(), qPrintable(b));
        QVERIFY(a != b);
        QVERIFY(hex32.match(syscomm::genUniqId(QString())).hasMatch());
        QVERIFY(hex32.match(syscomm::genUniqId(QStringLiteral("中文"))).hasMatch());
    }

    // Only the path's last segment is used, so query and fragment never supply the extension.
    // Unlike getFileBaseName, extName keeps its dot and its case.
    void parseUrlFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extName");
        QTest::newRow("query and fragment")
            << "https://example.com/a/photo.final.PNG?size=1&x=.jpg#part.gif"
            << "photo.final.PNG"
            << ".PNG";
        QTest::newRow("ends in slash") << "https://example.com/pics/"
                                       << ""
                                       << "";
        QTest::newRow("no path") << "https://example.com"
                                 << ""
                                 << "";
        // The host's own dot is no extension, and there is no path to take a name from.
        QTest::newRow("host with a dot only") << "https://example.com?x=a.png"
                                              << ""
                                              << "";
        // Leading dots start no extension: ".hidden" and "..x" have none, but "..x.png" ends in
        // ".png".
        QTest::newRow("leading dot only") << "https://example.com/.hidden"
                                          << ".hidden"
                                          << "";
        QTest::newRow("two leading dots") << "https://example.com/..x"
                                          << "..x"
                                          << "";
        QTest::newRow("dots then name") << "https://example.com/..x.png"
                                        << "..x.png"
                                        << ".png";
        QTest::newRow("no dot") << "https://example.com/picture"
                                << "picture"
                                << "";
        // Parameters after ';' in the last segment are cut for http and for a bare path, but not
        // for file addresses.
        QTest::newRow("parameters of the last segment")
            << "http://example.com/a;v=1/b.png;jsessionid=7"
            << "b.png"
            << ".png";
        QTest::newRow("parameters without a scheme") << "dir/b.jpg;x"
                                                     << "b.jpg"
                                                     << ".jpg";
        QTest::newRow("no parameters for file") << "file:///tmp/x;y.png"
                                                << "x;y.png"
                                                << ".png";
        // Backslashes separate segments just as slashes do.
        QTest::newRow("backslash") << "https://example.com/a\\b\\c.webp"
                                   << "c.webp"
                                   << ".webp";
        QTest::newRow("drive path") << "C:\\pics\\cat.jpg"
                                    << "cat.jpg"
                                    << ".jpg";
        QTest::newRow("bare name") << "cat.tar.gz"
                                   << "cat.tar.gz"
                                   << ".gz";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void parseUrlFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        QFETCH(QString, extName);
        const syscomm::FileNameParts parts = syscomm::parseUrlFileName(url);
        QCOMPARE(parts.fileName, fileName);
        QCOMPARE(parts.extName, extName);
    }

    void parseUrlFileNameOfMalformedHostFails()
    {
        // A host with an unclosed bracket throws instead of returning empty parts; isUrl gives
        // false for the same text.
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::parseUrlFileName(QStringLiteral("http://[::1/a.png")));
    }

    // The expected fileName keeps the whole path with only the extension removed, and the
    // extension is lower-cased without its dot.
    void getFileBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extName");
        QTest::newRow("upper-case extension") << "/data/pics/Cat.JPG"
                                              << "/data/pics/Cat"
                                              << "jpg";
        QTest::newRow("dot in a folder only") << "/data/v1.2/file"
                                              << "/data/v1.2/file"
                                              << "";
        QTest::newRow("hidden file") << "/home/u/.bashrc"
                                     << "/home/u/.bashrc"
                                     << "";
        QTest::newRow("two extensions") << "x.tar.GZ"
                                        << "x.tar"
                                        << "gz";
        // A trailing dot is removed, and the extension is left empty.
        QTest::newRow("trailing dot") << "/a/b."
                                      << "/a/b"
                                      << "";
        QTest::newRow("relative") << "pics/a.png"
                                  << "pics/a"
                                  << "png";
        QTest::newRow("no extension") << "noext"
                                      << "noext"
                                      << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // The extension is looked for only after the last "\\" or "/", whichever comes last, as
        // parseUrlFileName does for addresses.
        QTest::newRow("dot only in a folder after a backslash") << "C:\\data\\v1.2\\file"
                                                                << "C:\\data\\v1.2\\file"
                                                                << "";
        QTest::newRow("backslash path with extension") << "C:\\pics\\Cat.JPG"
                                                       << "C:\\pics\\Cat"
                                                       << "jpg";
        QTest::newRow("hidden file after a backslash") << "u\\.bashrc"
                                                       << "u\\.bashrc"
                                                       << "";
        QTest::newRow("backslash last, slash earlier") << "a.b/c\\d"
                                                       << "a.b/c\\d"
                                                       << "";
        QTest::newRow("slash last, backslash earlier") << "a.b\\c/d"
                                                       << "a.b\\c/d"
                                                       << "";
        QTest::newRow("mixed, extension in the name") << "x.y\\z/w.PNG"
                                                      << "x.y\\z/w"
                                                      << "png";
    }

    void getFileBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, extName);
        const syscomm::FileNameParts parts = syscomm::getFileBaseName(path);
        QCOMPARE(parts.fileName, fileName);
        QCOMPARE(parts.extName, extName);
    }

    // A valid address needs a scheme starting with a letter, then "://" and a non-empty host. A
    // bracketed host must be IPv6, which may end in an IPv4 part, or the "v" future form; names
    // and plain IPv4 inside brackets are refused.
    void isUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("expected");
        QTest::newRow("http") << "http://example.com/a.png" << true;
        QTest::newRow("https without path") << "https://example.com" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://Example.com/x" << true;
        QTest::newRow("ftp") << "ftp://host/file.bin" << true;
        QTest::newRow("port and user") << "http://u:p@host:8080/a" << true;
        QTest::newRow("IPv6 host") << "http://[::1]:8080/a.png" << true;
        QTest::newRow("IPv6 with IPv4 tail") << "http://[::ffff:10.0.0.1]/" << true;
        QTest::newRow("future address literal") << "http://[v1.fe80::a+en1]/" << true;
        // A drive letter followed by a colon is not taken as a scheme: in both forms no "//"
        // follows the colon.
        QTest::newRow("drive path") << "C:\\pics\\a.png" << false;
        QTest::newRow("drive path with slashes") << "C:/pics/a.png" << false;
        QTest::newRow("no scheme") << "//example.com/a.png" << false;
        QTest::newRow("no network location") << "http:///path/a.png" << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false;
        QTest::newRow("scheme starting with a digit") << "1http://example.com" << false;
        QTest::newRow("plain path") << "/tmp/a.png" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unclosed bracket") << "http://[::1/a.png" << false;
        QTest::newRow("unopened bracket") << "http://::1]/a.png" << false;
        QTest::newRow("bracketed name") << "http://[example.com]/" << false;
        QTest::newRow("bracketed IPv4") << "http://[127.0.0.1]/" << false;
        // Nine groups is more than IPv6 allows, and the next row uses "::" twice, which IPv6
        // allows only once.
        QTest::newRow("bracketed bad IPv6") << "http://[1:2:3:4:5:6:7:8:9]/" << false;
        QTest::newRow("two gaps") << "http://[1::2::3]/" << false;
    }
    void isUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, expected);
        QCOMPARE(syscomm::isUrl(url), expected);
    }
};

QTEST_GUILESS_MAIN(TestMisc)
#include "tst_misc.moc"
