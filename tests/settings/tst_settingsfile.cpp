// readIni, writeIni, addIniSection and addFFMpegOsPath against files in a scratch working folder.
#include "support/pipeguard.h"
#include "support/tempworkdir.h"
#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/syscomm_settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace syscomm;

// Each test runs in a fresh scratch folder made by init, and the tests treat it as the current
// folder: the relative CONFIGFILE, QDir() and QDir::currentPath all resolve inside it. PATH is
// saved before each test and put back after it, so the addFFMpegOsPath tests do not affect one
// another.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readMissingFileSectionOrKeyGivesDefault();
    void readRegularFilesOnly_data();
    void readRegularFilesOnly();
    void readAsTheWindowDoes();
    void readFailuresPassOn();
    void writeRewritesInLayout();
    void writeThenRead();
    void writeFailureLeavesFileAsItWas_data();
    void writeFailureLeavesFileAsItWas();
    void writeToMissingFile();
    void writeIntoUnwritablePlace();
    void addSection();
    void addSectionKeepsPresentOrBrokenFile();
    void ffmpegPathAddedOnce();
    void ffmpegPathRules_data();
    void ffmpegPathRules();
    void ffmpegWithoutPathVariableFails();

private:
    // Owned scratch folder, created anew in init and dropped at the end of cleanup.
    std::unique_ptr<TempWorkDir> m_dir;
    // PATH as it was before the test, restored in cleanup before the folder goes.
    QByteArray m_savedPath;
};

void TestSettingsFile::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_savedPath = qgetenv("PATH");
}

void TestSettingsFile::cleanup()
{
    qputenv("PATH", m_savedPath);
    m_dir.reset();
}

// A missing file gives the caller's default, and reading does not create the file.
void TestSettingsFile::readMissingFileSectionOrKeyGivesDefault()
{
    QCOMPARE(readIni(CONFIGFILE, "system", "language", "zh_cn"), QStringLiteral("zh_cn"));
    QCOMPARE(readIni(CONFIGFILE, "system", "api"), QString());
    QVERIFY(!QFile::exists(CONFIGFILE));

    // Keys under DEFAULT are seen through every other section, so system/shared gives "d". Asking
    // for DEFAULT itself, however, gives the caller's default "x".
    m_dir->writeFile(CONFIGFILE, "[DEFAULT]\nshared = d\n[system]\napi = a\n");
    QCOMPARE(readIni(CONFIGFILE, "ffmpeg", "autopath", "dflt"), QStringLiteral("dflt"));
    QCOMPARE(readIni(CONFIGFILE, "system", "language", "zh_cn"), QStringLiteral("zh_cn"));
    QCOMPARE(readIni(CONFIGFILE, "DEFAULT", "shared", "x"), QStringLiteral("x"));
    QCOMPARE(readIni(CONFIGFILE, "system", "shared", "x"), QStringLiteral("d"));

    // A folder where the file should be reads as an empty file.
    QVERIFY(QDir().mkdir(QStringLiteral("folder.ini")));
    // A folder named like the file reads as an empty file, not as an error.
    QCOMPARE(readIni(QStringLiteral("folder.ini"), "system", "api", "d"), QStringLiteral("d"));
}

void TestSettingsFile::readRegularFilesOnly_data()
{
    // The pipe rows expect the default "zh_cn"; only the link to a regular file yields "en".
    QTest::addColumn<QString>("target"); // what the settings file's name is, or links to
    QTest::addColumn<QString>("language");
    QTest::newRow("pipe") << "pipe"
                          << "zh_cn";
    QTest::newRow("link to pipe") << "link to pipe"
                                  << "zh_cn";
    QTest::newRow("link to regular file") << "link to regular file"
                                          << "en";
}

// A pipe where the settings file should be is a file that cannot be opened, as a missing one
// is: the reader neither waits for a writer nor fails. A link to a regular file is read.
void TestSettingsFile::readRegularFilesOnly()
{
    QFETCH(QString, target);
    QFETCH(QString, language);
    const bool pipe = target.endsWith(QLatin1String("pipe"));
    // Made only for the pipe rows. If finish() returns true, the test fails with the message that
    // the reader waited.
    std::optional<PipeGuard> guard;
    if (pipe) {
        // The second argument puts the pipe behind a link for the "link to pipe" row. An empty
        // result means no pipe was made.
        const QString made
            = makePipe(m_dir->filePath(CONFIGFILE), target.startsWith(QLatin1String("link")));
        QVERIFY(!made.isEmpty());
        guard.emplace(made);
    } else {
        m_dir->writeFile(QStringLiteral("real"), "[system]\nlanguage = en\n");
        QVERIFY(makeLink(QStringLiteral("real"), m_dir->filePath(CONFIGFILE)));
    }
    QCOMPARE(readIni(CONFIGFILE, "system", "language", "zh_cn"), language);
    QCOMPARE(readIni(CONFIGFILE, "system", "api", "d"), QStringLiteral("d"));
    QVERIFY2(!guard || !guard->finish(), "the reader waited on the pipe");

    // stat follows links, so S_ISFIFO must still be true for both pipe rows: the reader left the
    // pipe where it was and did not replace it.
    struct ::stat info;
    QCOMPARE(::stat(QFile::encodeName(CONFIGFILE).constData(), &info), 0);
    QCOMPARE(S_ISFIFO(info.st_mode), pipe);
}

void TestSettingsFile::readAsTheWindowDoes()
{
    // The file opens with a byte-order mark, a ';' comment and CRLF line ends. The key "Language"
    // differs in case and is still read as language. The api line uses ':' as its separator.
    m_dir->writeFile(CONFIGFILE,
        "\xEF\xBB\xBF; written by an editor\r\n[system]\r\nLanguage = en\r\n"
        "api: http://10.0.0.1:8080/\r\n");
    QCOMPARE(readIni(CONFIGFILE, "system", "language", "zh_cn"), QStringLiteral("en"));
    QCOMPARE(readIni(CONFIGFILE, "system", "api", ""), QStringLiteral("http://10.0.0.1:8080/"));
    // readIniKeys takes pairs of key and default and returns the values in the order asked for,
    // with "missing" falling back to "d".
    QCOMPARE(readIniKeys(CONFIGFILE, "system",
                 { { "language", "zh_cn" }, { "api", "" }, { "missing", "d" } }),
        (QStringList { "en", "http://10.0.0.1:8080/", "d" }));
}

// Both kinds of failure name the file by its full path, so that a caller that read the relative
// name can tell the user which file to mend.
void TestSettingsFile::readFailuresPassOn()
{
    // The expected path is absolute and written with native separators.
    const QString fullPath = QDir::toNativeSeparators(QDir::current().absoluteFilePath(CONFIGFILE));
    // A line with neither '=' nor ':' makes the whole file fail, even when the key asked for is on
    // a good line.
    m_dir->writeFile(CONFIGFILE, "[system]\napi = 50%\nlanguage = en\nbroken\n");
    try {
        readIni(CONFIGFILE, "system", "language");
        QFAIL("a file with a broken line was read");
    } catch (const SettingsFileError &e) {
        QCOMPARE(e.path(), fullPath);
        QVERIFY2(e.message().contains(QStringLiteral("'broken'")), qPrintable(e.message()));
    }

    // A lone '%' fails only the key that holds it: language in the same file still reads as "en".
    m_dir->writeFile(CONFIGFILE, "[system]\napi = 50%\nlanguage = en\n");
    QCOMPARE(readIni(CONFIGFILE, "system", "language"), QStringLiteral("en"));
    try {
        readIni(CONFIGFILE, "system", "api");
        QFAIL("a lone % was read");
    } catch (const SettingsFileError &e) {
        QCOMPARE(e.path(), fullPath);
        QVERIFY2(e.message().contains(QStringLiteral("'api'")), qPrintable(e.message()));
    }

    // Read together, the keys fail in the order asked for, each as readIni of it would.
    m_dir->writeFile(CONFIGFILE, "[system]\napi = 50%\nlanguage = %(nope)s\n");
    for (const QString &first : { QStringLiteral("language"), QStringLiteral("api") }) {
        const QString second = first == u"api" ? QStringLiteral("language") : QStringLiteral("api");
        try {
            readIniKeys(CONFIGFILE, "system", { { first, "" }, { second, "" } });
            QFAIL("faulty values were read");
        } catch (const SettingsFileError &e) {
            QCOMPARE(e.path(), fullPath);
            QVERIFY2(e.message().contains(QLatin1Char('\'') + first + QLatin1Char('\'')),
                qPrintable(e.message()));
        }
    }
}

void TestSettingsFile::writeRewritesInLayout()
{
    // writeIni rewrites the whole file: comments and blank lines are dropped, keys are
    // lower-cased, separators become " = ", lines end in CRLF and each section ends with a blank
    // line. For example, "LANGUAGE:en" comes out as "language = en", and the new empty key comes
    // out as "extra = ".
    m_dir->writeFile(CONFIGFILE,
        "# comment\n\n[system]\nLANGUAGE:en\n\napi=http://old/\n[ffmpeg]\n"
        "autopath = 0\n");
    writeIni(CONFIGFILE, "system", "api", "http://new:81/");
    writeIni(CONFIGFILE, "system", "Extra", "");
    QCOMPARE(m_dir->readFile(CONFIGFILE),
        QByteArray("[system]\r\nlanguage = en\r\napi = http://new:81/\r\nextra = \r\n\r\n"
                   "[ffmpeg]\r\nautopath = 0\r\n\r\n"));
}

void TestSettingsFile::writeThenRead()
{
    m_dir->writeFile(CONFIGFILE, "[system]\nlanguage = en\n");
    // "%%x" is stored as given and reads back as "%x", so a literal percent must be doubled when
    // written.
    writeIni(CONFIGFILE, "system", "api", "http://h:1/%%x");
    QCOMPARE(readIni(CONFIGFILE, "system", "api"), QStringLiteral("http://h:1/%x"));
    writeIni(CONFIGFILE, "system", "api", "");
    // A key present with an empty value reads as empty, not as the default.
    QCOMPARE(readIni(CONFIGFILE, "system", "api", "d"), QString());
    // A non-ASCII value survives the round trip.
    writeIni(CONFIGFILE, "system", "language", "中文");
    QCOMPARE(readIni(CONFIGFILE, "system", "language"), QStringLiteral("中文"));
}

void TestSettingsFile::writeFailureLeavesFileAsItWas_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("value");

    // Each row makes writeIni throw: a lone '%' in the value, a section that is not there, a
    // section name whose case differs (section names are case-sensitive), an unparsable file, and
    // a key repeated in another case.
    const QByteArray good("# keep me\n[system]\napi = a\n");
    QTest::newRow("lone %") << good << "system"
                            << "5%";
    QTest::newRow("missing section") << good << "other"
                                     << "v";
    QTest::newRow("section case differs") << good << "System"
                                          << "v";
    QTest::newRow("unparsable file") << QByteArray("[system]\napi = a\njunk\n") << "system"
                                     << "v";
    QTest::newRow("duplicate key") << QByteArray("[system]\napi = a\nAPI = b\n") << "system"
                                   << "v";
}

void TestSettingsFile::writeFailureLeavesFileAsItWas()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, value);

    m_dir->writeFile(CONFIGFILE, content);
    QVERIFY_THROWS_EXCEPTION(Error, writeIni(CONFIGFILE, section, "api", value));
    QCOMPARE(m_dir->readFile(CONFIGFILE), content);
    // Only CONFIGFILE is left in the folder, hidden files included, so a failed write leaves no
    // stray file behind.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList { CONFIGFILE });
}

void TestSettingsFile::writeToMissingFile()
{
    // Writing to a missing file under a named section throws and creates nothing at all.
    QVERIFY_THROWS_EXCEPTION(Error, writeIni(CONFIGFILE, "system", "api", "v"));
    QVERIFY(QDir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());

    // The defaults need no section of their own, so that write does create the file.
    writeIni(CONFIGFILE, "DEFAULT", "api", "v");
    // Shows the layout a write produces in a file made from nothing: the section header, "key =
    // value", CRLF line ends and a closing blank line.
    QCOMPARE(m_dir->readFile(CONFIGFILE), QByteArray("[DEFAULT]\r\napi = v\r\n\r\n"));
}

void TestSettingsFile::writeIntoUnwritablePlace()
{
    // The parent folder does not exist, so even a DEFAULT write must throw and create nothing.
    const QString path = QStringLiteral("no-such-folder/system.ini");
    QVERIFY_THROWS_EXCEPTION(Error, writeIni(path, "DEFAULT", "api", "v"));
    QVERIFY(!QFile::exists(path));
}

void TestSettingsFile::addSection()
{
    // On a missing file, addIniSection creates it holding just the empty section.
    addIniSection(CONFIGFILE, "system");
    QCOMPARE(m_dir->readFile(CONFIGFILE), QByteArray("[system]\r\n\r\n"));
    writeIni(CONFIGFILE, "system", "api", "http://h/");
    QCOMPARE(readIni(CONFIGFILE, "system", "api"), QStringLiteral("http://h/"));

    // A new section goes after the existing ones, and the whole file is rewritten in the same
    // layout.
    addIniSection(CONFIGFILE, "ffmpeg");
    QCOMPARE(m_dir->readFile(CONFIGFILE),
        QByteArray("[system]\r\napi = http://h/\r\n\r\n[ffmpeg]\r\n\r\n"));
}

void TestSettingsFile::addSectionKeepsPresentOrBrokenFile()
{
    // When the section is already there, or is DEFAULT, the file is left byte for byte, comments
    // included.
    const QByteArray present("# hand-written\n[system]\napi=x\n");
    m_dir->writeFile(CONFIGFILE, present);
    addIniSection(CONFIGFILE, "system");
    addIniSection(CONFIGFILE, "DEFAULT");
    QCOMPARE(m_dir->readFile(CONFIGFILE), present);

    // A key before any section header makes the file unparsable, so addIniSection throws and the
    // file stays as it was.
    const QByteArray broken("api = x\n");
    m_dir->writeFile(CONFIGFILE, broken);
    QVERIFY_THROWS_EXCEPTION(Error, addIniSection(CONFIGFILE, "system"));
    QCOMPARE(m_dir->readFile(CONFIGFILE), broken);
}

void TestSettingsFile::ffmpegPathAddedOnce()
{
    // With autopath 1, the first call puts "<current folder>/ffmpeg" in front of PATH with ':'.
    // For example, "/usr/bin:/bin" becomes folder + ":/usr/bin:/bin". The second call adds
    // nothing, and the folder itself is never created.
    m_dir->writeFile(CONFIGFILE, "[ffmpeg]\nautopath = 1\n");
    qputenv("PATH", "/usr/bin:/bin");
    const QString folder = QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator()
        + QStringLiteral("ffmpeg");

    addFFMpegOsPath();
    addFFMpegOsPath();
    QCOMPARE(qEnvironmentVariable("PATH"), folder + QStringLiteral(":/usr/bin:/bin"));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestSettingsFile::ffmpegPathRules_data()
{
    QTest::addColumn<QByteArray>("content");
    // Only "1", after blanks are trimmed, switches the feature on; "yes", "0" and a missing file
    // leave PATH alone. A PATH in which the folder text already appears, even as the start of a
    // longer entry, is also left alone. An empty PATH becomes just the folder, with no trailing
    // ':'.
    QTest::addColumn<QString>("pathBefore"); // "@" stands for the ffmpeg folder
    QTest::addColumn<QString>("pathAfter");

    QTest::newRow("switched off") << QByteArray("[ffmpeg]\nautopath = 0\n") << "/bin"
                                  << "/bin";
    QTest::newRow("yes is not 1") << QByteArray("[ffmpeg]\nautopath = yes\n") << "/bin"
                                  << "/bin";
    QTest::newRow("no settings file") << QByteArray() << "/bin"
                                      << "/bin";
    QTest::newRow("blanks around 1") << QByteArray("[ffmpeg]\nautopath =  1  \n") << "/bin"
                                     << "@:/bin";
    QTest::newRow("longer entry holds it")
        << QByteArray("[ffmpeg]\nautopath = 1\n") << "/bin:@-6.1/bin"
        << "/bin:@-6.1/bin";
    QTest::newRow("empty PATH gets no empty entry") << QByteArray("[ffmpeg]\nautopath = 1\n") << ""
                                                    << "@";
}

void TestSettingsFile::ffmpegPathRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, pathBefore);
    QFETCH(QString, pathAfter);

    if (!content.isEmpty())
        m_dir->writeFile(CONFIGFILE, content);
    const QString folder = QDir::currentPath() + QStringLiteral("/ffmpeg");
    // Each '@' is replaced with the full folder path before PATH is set.
    qputenv("PATH", QString(pathBefore).replace(u'@', folder).toLocal8Bit());
    addFFMpegOsPath();
    QCOMPARE(qEnvironmentVariable("PATH"), QString(pathAfter).replace(u'@', folder));
}

void TestSettingsFile::ffmpegWithoutPathVariableFails()
{
    m_dir->writeFile(CONFIGFILE, "[ffmpeg]\nautopath = 1\n");
    // With PATH unset, the call throws and leaves PATH unset rather than creating it.
    qunsetenv("PATH");
    QVERIFY_THROWS_EXCEPTION(Error, addFFMpegOsPath());
    QVERIFY(!qEnvironmentVariableIsSet("PATH"));
}

// Runs without a GUI application object, since none of these tests shows a window.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
