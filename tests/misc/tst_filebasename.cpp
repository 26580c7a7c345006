// getFileBaseName looks for the extension only after the last "\" or "/", whichever comes last,
// as parseUrlFileName does for addresses.
#include "ulibrary/syscomm_misc.h"

#include <QTest>

class TestFileBaseName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void separators_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extName");

        // The dot in "v1.2" lies before the last backslash, so no extension is found and the whole
        // path stays as fileName.
        QTest::newRow("dot only in a folder after a backslash") << "C:\\data\\v1.2\\file"
                                                                << "C:\\data\\v1.2\\file"
                                                                << "";
        QTest::newRow("backslash path with extension") << "C:\\pics\\Cat.JPG"
                                                       << "C:\\pics\\Cat"
                                                       << "jpg";
        QTest::newRow("hidden file after a backslash") << "u\\.bashrc"
                                                       << "u\\.bashrc"
                                                       << "";
        // Here the backslash is the last separator, "d" after it has no dot, and the dot in "a.b"
        // is ignored.
        QTest::newRow("backslash last, slash earlier") << "a.b/c\\d"
                                                       << "a.b/c\\d"
                                                       << "";
        QTest::newRow("slash last, backslash earlier") << "a.b\\c/d"
                                                       << "a.b\\c/d"
                                                       << "";
        // The last separator is '/', so "w.PNG" is split there: the extension loses its dot and is
        // lower-cased, and fileName keeps the path up to "w".
        QTest::newRow("mixed, extension in the name") << "x.y\\z/w.PNG"
                                                      << "x.y\\z/w"
                                                      << "png";
    }

    // Each row checks both parts returned by getFileBaseName.
    void separators()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, extName);
        const syscomm::FileNameParts parts = syscomm::getFileBaseName(path);
        QCOMPARE(parts.fileName, fileName);
        QCOMPARE(parts.extName, extName);
    }
};

QTEST_MAIN(TestFileBaseName)
#include "tst_filebasename.moc"
