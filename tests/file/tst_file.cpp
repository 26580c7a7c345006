// The shared file rules: a name's extension, and the write that replaces a file only once the
// new content is complete (the download into a file included).
#include "ulibrary/error.h"
#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"

#include "support/tempworkdir.h"
#include "support/testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Lowers the process's file-size limit for its lifetime, so that writing past it fails the
// way a full disk does (the signal that would end the process is ignored meanwhile).
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_previous {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

QStringList entries(const TempWorkDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "photo.png"
                               << ".png";
        QTest::newRow("case kept") << "photo.final.PNG"
                                   << ".PNG";
        QTest::newRow("two extensions") << "cat.tar.gz"
                                        << ".gz";
        QTest::newRow("no dot") << "picture"
                                << "";
        QTest::newRow("dot in a folder only") << "/data/v1.2/file"
                                              << "";
        QTest::newRow("dot in a backslash folder only") << "C:\\data\\v1.2\\file"
                                                        << "";
        QTest::newRow("drive path") << "C:\\pics\\cat.jpg"
                                    << ".jpg";
        QTest::newRow("mixed separators") << "C:/pics\\x.y/cat"
                                          << "";
        QTest::newRow("hidden file") << "/home/u/.bashrc"
                                     << "";
        QTest::newRow("only leading dots") << "..x"
                                           << "";
        QTest::newRow("leading dots then extension") << "..x.png"
                                                     << ".png";
        QTest::newRow("name is a format") << "/pics/.png"
                                          << "";
        QTest::newRow("trailing dot") << "/a/b."
                                      << ".";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << "/a/.."
                                 << "";
        QTest::newRow("ends in separator") << "/a.b/"
                                           << "";
        QTest::newRow("web address") << "https://example.com/a/p.webp"
                                     << ".webp";
        QTest::newRow("web address without path") << "https://example.com"
                                                  << ".com";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pathExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(syscomm::pathExtension(path), extension);
    }

    void sourceBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("empty") << qint64(0) << true;
        QTest::newRow("at the bound") << syscomm::DOWNLOAD_LIMIT << true;
        QTest::newRow("one byte over") << syscomm::DOWNLOAD_LIMIT + 1 << false;
        QTest::newRow("2 GiB") << (qint64(2) << 30) << false;
    }

    // A source is read up to the bound and refused past it, by its size alone (the files are
    // sparse: they cost nothing on disk, and a refused one is never read).
    void sourceBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        TempWorkDir dir;
        QFile file(dir.filePath(QStringLiteral("huge.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        file.close();

        QByteArray bytes("untouched");
        QString err;
        QCOMPARE(syscomm::readSourceFile(file.fileName(), &bytes, &err), read);
        if (read) {
            QCOMPARE(bytes.size(), size);
            QCOMPARE(err, QString());
        } else {
            QCOMPARE(bytes, QByteArray("untouched"));
            QVERIFY2(err.contains(QStringLiteral("larger than")), qPrintable(err));
        }
    }

    // A kernel file reports no size but has content: it is read whole all the same.
    void sourceOfUnknownSize()
    {
        QByteArray bytes;
        QString err;
        QVERIFY2(syscomm::readSourceFile(QStringLiteral("/proc/self/status"), &bytes, &err),
            qPrintable(err));
        QVERIFY(bytes.startsWith("Name:"));
        QVERIFY(bytes.contains("VmRSS:"));
    }

    void writeReplacesTheFile()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("a.bin"), "an earlier and longer content");
        syscomm::writeFileAtomically(dir.filePath(QStringLiteral("a.bin")), "new");
        QCOMPARE(dir.readFile(QStringLiteral("a.bin")), QByteArray("new"));
        syscomm::writeFileAtomically(dir.filePath(QStringLiteral("b.bin")), QByteArray());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("b.bin"))).isFile());
        QCOMPARE(entries(dir), QStringList({ "a.bin", "b.bin" }));
    }

    void writeIntoMissingFolderFails()
    {
        TempWorkDir dir;
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::writeFileAtomically(dir.filePath(QStringLiteral("no/a.bin")), "x"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
    }

    // A write that breaks off half-way leaves the earlier file byte for byte, and no partial
    // file beside it.
    void failedWriteKeepsTheEarlierFile()
    {
        TempWorkDir dir;
        const QByteArray earlier("earlier");
        dir.writeFile(QStringLiteral("a.bin"), earlier);
        {
            FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            QVERIFY_THROWS_EXCEPTION(syscomm::Error,
                syscomm::writeFileAtomically(
                    dir.filePath(QStringLiteral("a.bin")), QByteArray(100000, 'x')));
        }
        QCOMPARE(dir.readFile(QStringLiteral("a.bin")), earlier);
        QCOMPARE(entries(dir), QStringList({ "a.bin" }));
    }

    void failedDownloadKeepsTheEarlierFile()
    {
        syscomm::initLibraries();
        TestHttpServer http;
        http.server().Get("/pic", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(100000, 'p'), "image/png");
        });
        http.start();
        TempWorkDir dir;
        const QByteArray earlier("earlier");
        dir.writeFile(QStringLiteral("out.png"), earlier);
        syscomm::DownloadResult result;
        {
            FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            result = syscomm::downNetImage(
                http.url(QStringLiteral("pic")), dir.filePath(QStringLiteral("out.png")));
        }
        QVERIFY(!result.ok);
        QVERIFY(!result.err.isEmpty());
        QCOMPARE(dir.readFile(QStringLiteral("out.png")), earlier);
        QCOMPARE(entries(dir), QStringList({ "out.png" }));
    }
};

QTEST_GUILESS_MAIN(TestFile)
#include "tst_file.moc"
