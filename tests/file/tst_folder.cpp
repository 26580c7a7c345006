// The folder listing of the library: every kind of entry as the walk of a batch must see it,
// names kept as raw bytes, folders deeper than one system call takes, and no handle left open.
#include "support/handletree.h"
#include "ulibrary/syscomm_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The listing as "name:folder" or "name:file", sorted: the file system's own order is its own.
QList<QByteArray> described(const std::vector<syscomm::FolderEntry> &entries)
{
    QList<QByteArray> out;
    for (const syscomm::FolderEntry &entry : entries)
        out << entry.name + (entry.isFolder ? ":folder" : ":file");
    std::sort(out.begin(), out.end());
    return out;
}

// The process's open descriptors.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

bool writeAt(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Makes one folder chain of long names below dirFd whose path from root takes the full path
// past the system's limit, one name at a time; gives its path relative to dirFd.
QByteArray deepChain(int dirFd, qsizetype rootLen)
{
    QByteArray rel;
    int fd = ::dup(dirFd);
    while (fd >= 0 && rootLen + rel.size() < PATH_MAX + 100) {
        const QByteArray name(200, 'd');
        ::mkdirat(fd, name.constData(), 0755);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        rel += (rel.isEmpty() ? "" : "/") + name;
    }
    if (fd >= 0) {
        writeAt(fd, "deep.png");
        ::close(fd);
    }
    return rel;
}

} // namespace

class TestFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKindOfEntry()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray root = QFile::encodeName(tmp.path());
        const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        QVERIFY(writeAt(rootFd, "plain.png"));
        QVERIFY(writeAt(rootFd, "b\xff.png"));
        QCOMPARE(::mkdirat(rootFd, "sub", 0755), 0);
        QCOMPARE(::mkdirat(rootFd, "d\xe9", 0755), 0);
        QCOMPARE(::symlinkat(root.constData(), rootFd, "folderlink"), 0);
        QCOMPARE(::symlinkat("plain.png", rootFd, "filelink.png"), 0);
        QCOMPARE(::symlinkat("nowhere", rootFd, "dangling.png"), 0);
        QCOMPARE(::mkfifoat(rootFd, "pipe.png", 0600), 0);
        ::close(rootFd);

        QList<QByteArray> expected { "plain.png:file", "b\xff.png:file", "sub:folder",
            "d\xe9:folder", "filelink.png:file", "dangling.png:file", "pipe.png:file" };
        std::sort(expected.begin(), expected.end());
        QCOMPARE(described(syscomm::listFolder(root)), expected);
        // A trailing separator names the same folder.
        QCOMPARE(described(syscomm::listFolder(root + '/')), expected);
        QCOMPARE(described(syscomm::listFolder(root + "/sub")), QList<QByteArray>());
    }

    void unlistableGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("rel"); // below a scratch folder
        QTest::newRow("missing") << QByteArray("gone");
        QTest::newRow("a file") << QByteArray("file.png");
        QTest::newRow("below a file") << QByteArray("file.png/x");
        QTest::newRow("empty path") << QByteArray();
    }

    void unlistableGivesNothing()
    {
        QFETCH(QByteArray, rel);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray root = QFile::encodeName(tmp.path());
        QVERIFY(QFile(tmp.filePath("file.png")).open(QIODevice::WriteOnly));
        const QByteArray path = rel.isEmpty() ? rel : root + '/' + rel;
        QVERIFY(syscomm::listFolder(path).empty());
    }

    // A folder whose path is longer than the system takes in one call is listed like any other,
    // and one whose chain breaks gives nothing; neither leaves a handle open.
    void deepFolders()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray root = QFile::encodeName(tmp.path());
        const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        QCOMPARE(::mkdirat(rootFd, "t", 0755), 0);
        const int treeFd = ::openat(rootFd, "t", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const QByteArray rel = deepChain(treeFd, root.size() + 3);
        ::close(treeFd);
        const QByteArray deep = root + "/t/" + rel;
        QVERIFY(deep.size() > PATH_MAX);

        const int before = openDescriptors();
        QCOMPARE(described(syscomm::listFolder(deep)), QList<QByteArray> { "deep.png:file" });
        QVERIFY(syscomm::listFolder(deep + "/missing").empty());
        QVERIFY(syscomm::listFolder(deep.left(deep.size() - 5) + "/gone/" + QByteArray(200, 'x'))
                    .empty());
        QVERIFY(syscomm::listFolder(root + "/gone").empty());
        QCOMPARE(openDescriptors(), before);

        removeTreeAt(rootFd, "t");
        ::close(rootFd);
    }

    void readablePath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("/in/a.png") << QString("/in/a.png");
        QTest::newRow("UTF-8 kept") << QByteArray("/in/\xc3\xa9t\xc3\xa9.png")
                                    << QString::fromUtf8("/in/\xc3\xa9t\xc3\xa9.png");
        QTest::newRow("four-byte character")
            << QByteArray("\xf0\x9f\x98\x80.png") << QString::fromUtf8("\xf0\x9f\x98\x80.png");
        QTest::newRow("stray byte") << QByteArray("/in/b\xff.png") << QString("/in/b\\xff.png");
        QTest::newRow("Latin-1") << QByteArray("\xe9t\xe9") << QString("\\xe9t\\xe9");
        QTest::newRow("cut sequence at the end") << QByteArray("a\xc3") << QString("a\\xc3");
        QTest::newRow("cut sequence before a character")
            << QByteArray("\xe2\x82z") << QString("\\xe2\\x82z");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void readablePath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, text);
        QCOMPARE(syscomm::readablePath(path), text);
    }
};

QTEST_GUILESS_MAIN(TestFolder)
#include "tst_folder.moc"
