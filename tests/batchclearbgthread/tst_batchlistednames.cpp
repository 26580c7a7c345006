// Pictures the walk finds under a name or path the tool cannot address as text: such a picture
// ends the run at its place with code 301, never leaving it out of a batch reported as done.
#include "app/batchclearbgthread.h"
#include "batchrun.h"
#include "support/handletree.h"
#include "ulibrary/define.h"
#include "ulibrary/syscomm.h"

#include "support/scriptedservice.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stand-ins in a relative path for a run of long folder names: "@file" brings the path's folder
// close to the system's limit and adds a file name that takes the whole path over it; "@folder"
// takes the folder's own path over the limit.
constexpr char DEEP_FILE[] = "@file";
constexpr char DEEP_FOLDER[] = "@folder";

// Long folder names, "/" between them, that take a path of baseLen bytes to at least target.
QByteArray longFolders(qsizetype baseLen, qsizetype target)
{
    QByteArray rel;
    while (baseLen + 1 + rel.size() < target) {
        if (!rel.isEmpty())
            rel += '/';
        rel += QByteArray(qMin<qsizetype>(200, target - baseLen - 1 - rel.size()), 'd');
    }
    return rel;
}

QByteArray expandDeep(const QByteArray &rel, qsizetype rootLen)
{
    QByteArray out = rel;
    if (out.contains(DEEP_FILE)) {
        const qsizetype at = out.indexOf(DEEP_FILE);
        const QByteArray folders = longFolders(rootLen + at, PATH_MAX - 120);
        out.replace(DEEP_FILE, folders + '/' + QByteArray(150, 'p') + ".png");
    }
    if (out.contains(DEEP_FOLDER)) {
        const qsizetype at = out.indexOf(DEEP_FOLDER);
        out.replace(DEEP_FOLDER, longFolders(rootLen + at, PATH_MAX + 50));
    }
    return out;
}

// Opens (and with create, makes) each folder of rel below the folder dirFd, one name at a time,
// so that no call is given a path longer than one name; the last name is a file when isFile.
int openChain(int dirFd, const QByteArray &rel, bool create, bool isFile)
{
    const QList<QByteArray> names = rel.split('/');
    int fd = ::dup(dirFd);
    for (qsizetype i = 0; fd >= 0 && i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        int next = -1;
        if (last && isFile) {
            next = ::openat(fd, names[i].constData(),
                create ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0644);
        } else {
            if (create)
                ::mkdirat(fd, names[i].constData(), 0755);
            next = ::openat(fd, names[i].constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The file's bytes, or a null array when it cannot be read.
QByteArray readAt(int rootFd, const QByteArray &rel)
{
    const int fd = openChain(rootFd, rel, false, true);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return got < 0 ? QByteArray() : bytes;
}

} // namespace

class TestBatchListedNames : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    int rootFd = -1; // the scratch folder, which holds "in" and "out"

    QByteArray srcBytes() const { return QFile::encodeName(tmp.path()) + "/in"; }

    // Writes each source under its raw relative name; its bytes are that name.
    void makeSources(const QList<QByteArray> &rels)
    {
        for (const QByteArray &rel : rels) {
            const int fd = openChain(rootFd, "in/" + rel, true, true);
            QVERIFY2(fd >= 0, rel.left(80).constData());
            QCOMPARE(::write(fd, rel.constData(), rel.size()), ssize_t(rel.size()));
            ::close(fd);
        }
    }

    BatchOutcome runBatch(ScriptedService &service, const QString &tarFormat)
    {
        return runBatchWorker(
            service.removeBgUrl(), QFile::decodeName(srcBytes()), tmp.filePath("out"), tarFormat);
    }

    // Runs a batch over the files and checks that it stopped at failing with code 301, with the
    // done pictures before it processed and every source left as it was.
    void expectRunStopsAt(
        QList<QByteArray> files, QByteArray failing, int done, const QString &shown)
    {
        const qsizetype rootLen = srcBytes().size() + 1;
        for (QByteArray &rel : files)
            rel = expandDeep(rel, rootLen);
        failing = expandDeep(failing, rootLen);
        makeSources(files);

        ScriptedService service;
        const BatchOutcome out = runBatch(service, "PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, false);
        QCOMPARE(out.code, 301);
        QCOMPARE(out.succeedCount, done);
        QVERIFY2(out.err.endsWith(shown), qPrintable(out.err.right(200)));
        QCOMPARE(service.calls().size(), done);

        // Every source stays as it was; only the pictures before the failing one got outputs.
        for (const QByteArray &rel : files)
            QCOMPARE(readAt(rootFd, "in/" + rel), rel);
        const qsizetype failingAt = files.indexOf(failing);
        QVERIFY(failingAt >= 0);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray output = "out/" + files[i].chopped(4) + ".png";
            QCOMPARE(::faccessat(rootFd, output.constData(), F_OK, 0) == 0, i < failingAt);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        syscomm::initLibraries();
        QVERIFY(tmp.isValid());
        rootFd
            = ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
    }

    void cleanupTestCase()
    {
        if (rootFd >= 0)
            ::close(rootFd);
    }

    void init() { QCOMPARE(::mkdirat(rootFd, "in", 0755), 0); }

    // QTemporaryDir cannot remove a tree deeper than the path limit itself.
    void cleanup()
    {
        removeTreeAt(rootFd, "in");
        removeTreeAt(rootFd, "out");
    }

    void unaddressablePictureEndsRun_data()
    {
        QTest::addColumn<QList<QByteArray>>("files"); // in walk order where it matters
        QTest::addColumn<QByteArray>("failing"); // the picture the run stops at
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("shown"); // part of the error text

        // Files come before sub-folders, so the one in "sub" is met after a.png.
        QTest::newRow("file name not valid UTF-8")
            << QList<QByteArray> { "a.png", "sub/b\xff.png" } << QByteArray("sub/b\xff.png") << 1
            << "in/sub/b\\xff.png: file name is not valid UTF-8";
        QTest::newRow("Latin-1 name, extension in upper case")
            << QList<QByteArray> { "a.png", "sub/\xe9t\xe9.PNG" } << QByteArray("sub/\xe9t\xe9.PNG")
            << 1 << "in/sub/\\xe9t\\xe9.PNG: file name is not valid UTF-8";
        QTest::newRow("folder name not valid UTF-8")
            << QList<QByteArray> { "a.png", "d\xff/c.png" } << QByteArray("d\xff/c.png") << 1
            << "in/d\\xff/c.png: file name is not valid UTF-8";
        QTest::newRow("first picture met, later ones untouched")
            << QList<QByteArray> { "b\xff.png", "sub/a.png" } << QByteArray("b\xff.png") << 0
            << "in/b\\xff.png: file name is not valid UTF-8";
        QTest::newRow("folder's path too long")
            << QList<QByteArray> { "a.png", QByteArray("sub/") + DEEP_FOLDER + "/p.png" }
            << QByteArray("sub/") + DEEP_FOLDER + "/p.png" << 1 << "/p.png: path too long";
    }

    void unaddressablePictureEndsRun()
    {
        QFETCH(QList<QByteArray>, files);
        QFETCH(QByteArray, failing);
        QFETCH(int, done);
        QFETCH(QString, shown);
        expectRunStopsAt(files, failing, done, shown);
    }

    // A picture in a folder that is still within the limit, whose own path is not: the walk
    // names the reason itself, at the same place in the run as the reader would have failed.
    void longPicturePathEndsRun()
    {
        expectRunStopsAt({ "a.png", QByteArray("sub/") + DEEP_FILE },
            QByteArray("sub/") + DEEP_FILE, 1, "pppp.png: path too long");
    }

    // Only the extension makes a picture: an undecodable or deep file of another kind is passed
    // over as any other file is, and the run stays a success.
    void unaddressableOtherFilesPassedOver()
    {
        const qsizetype rootLen = srcBytes().size() + 1;
        makeSources({ "a.png", "c\xff.txt", "d\xff/notes",
            expandDeep(QByteArray("e/") + DEEP_FOLDER + "/x.txt", rootLen),
            expandDeep(QByteArray("f/") + DEEP_FILE, rootLen).replace(".png", ".txt") });
        ScriptedService service;
        const BatchOutcome out = runBatch(service, "PNG");
        QVERIFY(out.reported);
        QCOMPARE(out.ok, true);
        QCOMPARE(out.code, 0);
        QCOMPARE(out.succeedCount, 1);
        QCOMPARE(service.calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBatchListedNames)
#include "tst_batchlistednames.moc"
