// The shared file rules: a name's extension, which paths reach one file, the bound on a source
// file, and the write that replaces a file only once the new content is complete (the download into
// a file, the removal's output, the settings file and the transcripts included), on a full disk
// too, and never replaces anything but a regular file.
#include "ulibrary/error.h"
#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/syscomm_settings.h"
#include "ulibrary/syscomm_transcript.h"
#include "ulibrary/zovavar.h"

#include "support/pipeguard.h"
#include "support/scriptedservice.h"
#include "support/tempworkdir.h"
#include "support/testhttpserver.h"
#include "support/testpictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// The next fstat of the process fails with this error, when it is not 0. A file that opens
// but whose status cannot be read is otherwise hard to come by.
std::atomic<int> failNextFstat { 0 };

// Replaces the C library's fstat for the whole test binary. While failNextFstat is 0 it answers as
// fstat would; once it holds an error, the next caller gets -1 with that errno, whoever in the
// process makes the call.
extern "C" int fstat(int fd, struct stat *info) noexcept
{
    // exchange(0) reads and clears the error in one atomic step, so one stored error fails exactly
    // one call, even when another thread calls fstat at the same moment.
    if (const int error = failNextFstat.exchange(0)) {
        errno = error;
        return -1;
    }
    // AT_EMPTY_PATH with an empty name makes fstatat describe fd itself; calling fstat here
    // instead would re-enter this same function.
    return ::fstatat(fd, "", info, AT_EMPTY_PATH);
}

namespace {

// Lowers the process's file-size limit for its lifetime, so that writing past it fails the
// way a full disk does (the signal that would end the process is ignored meanwhile).
class FileSizeLimit final
{
public:
    // Saves the current limits and the SIGXFSZ disposition for the destructor. Only the soft limit
    // is lowered and the hard one is kept, so the restore can raise it again. setrlimit refuses a
    // soft limit above the hard one, and ok() then reports false.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // The signal is ignored before the limit is lowered. A write past the limit then fails
        // with EFBIG or comes back short, and the process is not ended.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit is restored before the handler. No write can exceed the lowered limit once SIGXFSZ
    // has its old action back.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    // Not copyable: a copy's destructor would restore the limit and the handler a second time,
    // perhaps after another FileSizeLimit has changed them.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }

private:
    // Keeps both the soft and the hard limit as they were, plus the disposition std::signal
    // returned, which may be SIG_DFL.
    rlimit m_previous {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

// A small tmpfs mounted on a temporary folder for the object's lifetime, and unmounted however
// the test ends. Mounting needs the right to mount (root, or CAP_SYS_ADMIN).
class SmallFileSystem final
{
public:
    // The size string goes straight into tmpfs's size= option; "4m" gives four mebibytes. On any
    // failure m_mounted stays false and m_error holds the reason, the strerror text when the mount
    // is refused. The temporary folder then stays an ordinary folder.
    explicit SmallFileSystem(const char *size)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = QByteArray("size=") + size;
        // MS_NOSUID and MS_NODEV stop set-user-ID bits and device nodes on this scratch mount from
        // taking effect.
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData())
            != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    // Members are destroyed after this body runs, so the mount is gone before QTemporaryDir
    // removes its folder. That folder is empty again once the tmpfs no longer covers it.
    ~SmallFileSystem()
    {
        // A file still open there must not keep it mounted: detach it then.
        const QByteArray path = QFile::encodeName(m_dir.path());
        // Without flags, umount2 fails with EBUSY while a file there is open. MNT_DETACH then
        // takes the mount out of the tree at once and frees it when its last user closes.
        if (m_mounted && ::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Lists only files at the top of the mount, hidden ones included. That is enough to show that
    // nothing but the filler and the target is left.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Fills the file system with one file until no more than room bytes are left.
    bool fill(qint64 room) const
    {
        // Unbuffered, so each write goes to the file system at once and a full disk stops the loop
        // at the write that fails, not at a later flush.
        QFile filler(filePath(QStringLiteral("fill")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        struct ::statvfs info;
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &info) != 0)
            return false;
        // f_bavail counts free blocks of f_frsize bytes. With 1000 free blocks of 4096 and room 0,
        // left is 4096000: a thousand full writes.
        qint64 left = qint64(info.f_bavail) * qint64(info.f_frsize) - room;
        const QByteArray block(4096, 'f');
        // The last write is cut to what is left. A write that fails or writes nothing ends the
        // loop early, and the call still returns true, because a disk that fills before left
        // reaches 0 is full all the same.
        while (left > 0 && filler.write(block.constData(), std::min<qint64>(left, 4096)) > 0)
            left -= 4096;
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

// Random pixels: a PNG of them is as large as the pixels themselves.
QImage noise(int side)
{
    // With 512 as side there are 262144 opaque pixels, at least 3 bytes each once compression
    // finds nothing to shrink. That is far over the 256 KiB of room in the "too little room" rows.
    QImage image(side, side, QImage::Format_ARGB32);
    // A fixed seed gives the same picture on every run, so each run's output has the same size.
    quint32 state = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // One 32-bit linear congruential step; quint32 arithmetic wraps modulo 2^32, which is
            // the generator's modulus.
            state = state * 1664525u + 1013904223u;
            // Setting the top byte makes each pixel fully opaque, and the low 24 bits of the state
            // give its colour.
            image.setPixel(x, y, state | 0xff000000u);
        }
    return image;
}

QStringList entries(const TempWorkDir &dir)
{
    // Files directly in the work folder, hidden ones included, so that a temporary file left
    // beside the target shows in the comparisons.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A Unix socket bound at a path for the object's lifetime.
class BoundSocket final
{
public:
    // The name must fit in sun_path with a terminating zero after it. The zero comes from the
    // zero-initialized address. A name too long, a failed socket or a failed bind leave m_fd at
    // -1, and ok() is then false.
    explicit BoundSocket(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file at the path, which is what the link in saveTargetKinds
        // points at.
        if (m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket &) = delete;
    BoundSocket &operator=(const BoundSocket &) = delete;

    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Every entry of the folder as it lies on disk, links not followed: its kind, where a link
// points, what a regular file holds.
QStringList diskState(const QString &folder)
{
    // Each line starts with the entry's name, in name order. Two states compare equal only if no
    // entry was added, removed, changed in kind, pointed elsewhere or rewritten.
    QStringList state;
    const QDir dir(folder);
    // QDir::System adds the pipes, sockets and device files that QDir::AllEntries alone would
    // leave out.
    for (const QString &name : dir.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        struct ::stat info;
        // lstat describes a link by itself, so a link to a pipe or to nothing is not taken for
        // what it points at. An entry that vanished after the listing is recorded, not skipped.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            state << name + QStringLiteral(": gone");
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlink writes no terminating zero, so only length bytes are taken. A failed
            // readlink returns -1, which is clamped to 0 and records an empty target.
            const ssize_t length
                = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            state << name + QStringLiteral(" -> ")
                    + QFile::decodeName(QByteArray(target, int(std::max<ssize_t>(length, 0))));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The bytes are recorded as hex, so a change to any byte, binary output included,
            // changes the line.
            state << name + QStringLiteral(": file ") + QString::fromLatin1(file.readAll().toHex());
        } else if (S_ISCHR(info.st_mode)) {
            // A device is recorded by its major and minor numbers, so one node put in place of
            // another still shows as a change.
            state << name
                    + QStringLiteral(": character device %1,%2")
                          .arg(major(info.st_rdev))
                          .arg(minor(info.st_rdev));
        } else {
            const char *kind = S_ISFIFO(info.st_mode) ? "pipe"
                : S_ISSOCK(info.st_mode)              ? "socket"
                : S_ISDIR(info.st_mode)               ? "folder"
                                                      : "other";
            state << name + QStringLiteral(": ") + QLatin1String(kind);
        }
    }
    return state;
}

// One removal of srcPic into target, PNG to PNG, against the scripted service.
RemoveBgResult removeInto(
    const ScriptedService &service, const QString &srcPic, const QString &target)
{
    // Only the token, the source, both formats and the target are set; every other field keeps its
    // default. The result of ZovavAr's removeBg against the scripted service's address is returned
    // as it is.
    RemoveBgParams p;
    p.token = QStringLiteral("t");
    p.srcpic = srcPic;
    p.srcformat = p.tarformat = QStringLiteral("PNG");
    p.tarpic = target;
    return ZovavAr(service.removeBgUrl()).removeBg(p);
}

} // namespace

// Each case makes its own scratch folder, so the cases share no files. Process-wide state, the
// pending fstat failure and the file-size limit, is reset by the case that set it.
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

    // The rows sit exactly at syscomm::DOWNLOAD_LIMIT and one byte past it, with an empty file and
    // a 2 GiB one as the far ends. A file at the bound itself is still read.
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
        // resize grows the empty file as a hole, so even the 2 GiB row writes no data.
        QVERIFY(file.resize(size));
        file.close();

        // bytes starts out non-empty, so the check can see that a refusal leaves it as it was
        // rather than clearing it.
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

    // Each reason is the system's error text followed by the quoted path. The exception is the
    // pipe, whose text says it is not a regular file. Input/output error is the text for EIO,
    // which failNextFstat feeds in.
    void openRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // %1 stands for the path; empty: it opens
        QTest::newRow("regular file") << "regular file" << QString();
        QTest::newRow("link to regular file") << "link to regular file" << QString();
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory: '%1'";
        QTest::newRow("folder") << "folder"
                                << "Is a directory: '%1'";
        QTest::newRow("pipe") << "pipe"
                              << "Not a regular file: '%1'";
        QTest::newRow("status unreadable") << "status unreadable"
                                           << "Input/output error: '%1'";
    }

    // Each refusal names its own reason; the size and the reason may be left out.
    void openRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        TempWorkDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        // The link row writes the content under real and makes file a link to it, so the path
        // opens through the link.
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"pipe")
            QVERIFY(!makePipe(path, false).isEmpty());
        else if (kind != u"missing")
            dir.writeFile(
                kind == u"link to regular file" ? QStringLiteral("real") : QStringLiteral("file"),
                "12345");
        if (kind == u"link to regular file")
            QVERIFY(makeLink(QStringLiteral("real"), path));

        // Every row runs twice: once with the size and reason outputs, once without them. That
        // checks that the short call opens or refuses the same files.
        for (const bool withOutputs : { true, false }) {
            QFile file;
            qint64 size = -1;
            QString err;
            // The failure is set just before the call and cleared just after it. A pending failure
            // that openRegularFile never used cannot then hit a later fstat.
            if (kind == u"status unreadable")
                failNextFstat = EIO;
            const bool opened = withOutputs ? syscomm::openRegularFile(path, file, &size, &err)
                                            : syscomm::openRegularFile(path, file);
            failNextFstat = 0;
            QCOMPARE(opened, reason.isEmpty());
            QCOMPARE(file.isOpen(), opened);
            if (!withOutputs)
                continue;
            QCOMPARE(err, reason.isEmpty() ? QString() : reason.arg(path));
            // size stays -1 on a refusal; 5 is the length of "12345".
            QCOMPARE(size, opened ? 5 : -1);
            if (opened)
                QCOMPARE(file.readAll(), QByteArray("12345"));
        }
    }

    // A kernel file reports no size but has content: it is read whole all the same.
    void sourceOfUnknownSize()
    {
        QByteArray bytes;
        QString err;
        // A /proc file reports size 0 yet has content. A reader that stopped at the reported size
        // would return nothing, so the checks look for two lines of that file.
        QVERIFY2(syscomm::readSourceFile(QStringLiteral("/proc/self/status"), &bytes, &err),
            qPrintable(err));
        QVERIFY(bytes.startsWith("Name:"));
        QVERIFY(bytes.contains("VmRSS:"));
    }

    // Each path is compared with a.png of a scratch folder that also holds a copy of it, a hard
    // link and a link to it, a link to the folder itself and a link that leads nowhere.
    void fileIdentity_data()
    {
        // same means fileId equals a.png's id, other that it differs, none that there is no id.
        // The copy with equal bytes must be other, so the id cannot come from the content.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("identity"); // "same", "other" or "none"
        QTest::newRow("the same path") << "a.png"
                                       << "same";
        QTest::newRow("relative to the working folder") << "rel:a.png"
                                                        << "same";
        QTest::newRow("through dots") << "sub/../a.png"
                                      << "same";
        QTest::newRow("hard link") << "hard.png"
                                   << "same";
        QTest::newRow("link to the file") << "soft.png"
                                          << "same";
        QTest::newRow("through a linked folder") << "here/a.png"
                                                 << "same";
        QTest::newRow("copy with the same bytes") << "copy.png"
                                                  << "other";
        QTest::newRow("missing") << "b.png"
                                 << "none";
        QTest::newRow("link that leads nowhere") << "dangling.png"
                                                 << "none";
        QTest::newRow("below a file") << "a.png/x.png"
                                      << "none";
    }
    void fileIdentity()
    {
        QFETCH(QString, path);
        QFETCH(QString, identity);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("a.png"), "picture");
        dir.writeFile(QStringLiteral("copy.png"), "picture");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QByteArray a = QFile::encodeName(dir.filePath(QStringLiteral("a.png")));
        // ::link makes a hard link, a second name for the same file. QFile::link makes symbolic
        // links: to a.png, to the folder itself as here, and to gone.png, which is never made.
        QCOMPARE(::link(a.constData(), QFile::encodeName(dir.filePath("hard.png")).constData()), 0);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.png")), dir.filePath("soft.png")));
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("here"))));
        QVERIFY(
            QFile::link(dir.filePath(QStringLiteral("gone.png")), dir.filePath("dangling.png")));

        const std::optional<syscomm::FileId> original = syscomm::fileId(QFile::decodeName(a));
        QVERIFY(original.has_value());
        // A rel: row passes the bare name, which resolves against the process's working folder.
        // Its expected same holds only while that folder is the scratch folder.
        const std::optional<syscomm::FileId> id
            = syscomm::fileId(path.startsWith("rel:") ? path.mid(4) : dir.filePath(path));
        if (identity == QLatin1String("none")) {
            QVERIFY(!id.has_value());
            return;
        }
        QVERIFY(id.has_value());
        // Equality must match the row, and equal ids must hash alike so they work as QHash keys.
        QCOMPARE(*id == *original, identity == QLatin1String("same"));
        if (identity == QLatin1String("same"))
            QCOMPARE(qHash(*id), qHash(*original));
    }

    void writeReplacesTheFile()
    {
        // The earlier content is longer than the new one, so a write in place would leave its tail
        // behind. The empty write must still make a regular file, and the listing shows no
        // temporary file beside the two.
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
        // The missing folder is not created: the write throws syscomm::Error, and no entry named
        // no appears.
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
            // A 100-byte limit lets the write start but not finish its 100000 bytes. The block
            // lifts the limit again before the checks and before any later case.
            FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            QVERIFY_THROWS_EXCEPTION(syscomm::Error,
                syscomm::writeFileAtomically(
                    dir.filePath(QStringLiteral("a.bin")), QByteArray(100000, 'x')));
        }
        QCOMPARE(dir.readFile(QStringLiteral("a.bin")), earlier);
        QCOMPARE(entries(dir), QStringList({ "a.bin" }));
    }

    // Room 0 leaves no byte free. 256 KiB lets a write start and then fail part-way, which needs
    // an output far larger, about a million bytes. For the download, size is the body's length.
    // For the picture, a size above 1000 selects the noise image, and the settings row does not
    // use it.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("room"); // bytes left free
        QTest::addColumn<int>("size"); // of the output, about
        // A short file goes through a buffer that only the commit would write.
        QTest::newRow("picture, disk full") << "picture" << qint64(0) << 200;
        QTest::newRow("picture, too little room") << "picture" << qint64(256 * 1024) << 1000000;
        QTest::newRow("download, disk full") << "download" << qint64(0) << 100;
        QTest::newRow("download, too little room") << "download" << qint64(256 * 1024) << 1000000;
        QTest::newRow("settings, disk full") << "settings" << qint64(0) << 0;
    }

    // On a full disk the output of the removal, the download into a file and the settings
    // file each fail with the system's reason, and an earlier file there stays byte for byte.
    void fullDisk()
    {
        QFETCH(QString, what);
        QFETCH(qint64, room);
        QFETCH(int, size);
        syscomm::initLibraries();

        // The picture host and the service answer before the disk is filled.
        const QByteArray picture = what == QLatin1String("picture") && size > 1000
            ? testpictures::pngBytes(noise(512))
            : testpictures::pngBytes(testpictures::filled(4, 4, Qt::red));
        // The /pic handler answers the download rows with size bytes of 'p'. The removal rows are
        // answered with the result picture set below instead.
        ScriptedService service([&](httplib::Server &s) {
            s.Get("/pic", [size](const httplib::Request &, httplib::Response &res) {
                res.set_content(std::string(size_t(size), 'p'), "image/png");
            });
        });
        // Every removal returns this PNG, so in the large picture row the output to save is the
        // noise picture.
        service.setResultPicture(picture);
        TempWorkDir work;
        work.writeFile(QStringLiteral("src.png"), "source");

        // A 4 MiB tmpfs is small enough to fill quickly. Where mounting is refused, the case is
        // skipped, not failed.
        SmallFileSystem disk("4m");
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (%1): the full-disk "
                                            "case needs the right to mount")
                                 .arg(disk.error())));
        const QString name
            = what == QLatin1String("settings") ? QStringLiteral("system.ini") : "out.png";
        const QString target = disk.filePath(name);
        // Each row writes this content to the target before the fill, so the same bytes must
        // survive the failed write, whichever writer failed.
        const QByteArray earlier = "[system]\r\napi = http://earlier/\r\n";
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        }
        // The fill comes after the earlier file is written, so that file keeps its blocks while
        // nothing more fits.
        QVERIFY(disk.fill(room));

        QString err;
        if (what == QLatin1String("picture")) {
            const RemoveBgResult r
                = removeInto(service, work.filePath(QStringLiteral("src.png")), target);
            // The removal answers a failed save of its output with code 300, the same code
            // saveTargetKinds expects for a refused target.
            QCOMPARE(r.code, 300);
            err = r.err;
        } else if (what == QLatin1String("download")) {
            const syscomm::DownloadResult r
                = syscomm::downNetImage(service.url(QStringLiteral("pic")), target);
            QVERIFY(!r.ok);
            err = r.err;
        } else {
            // writeIni reports failure by throwing. If it does not throw, err stays empty and the
            // check below fails.
            try {
                syscomm::writeIni(
                    target, QStringLiteral("system"), QStringLiteral("api"), "http://new/");
            } catch (const syscomm::Error &e) {
                err = e.message();
            }
        }
        // The message must carry the system's own reason for ENOSPC, not just a generic failure.
        QVERIFY2(err.contains(QStringLiteral("No space left on device")), qPrintable(err));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        // Only the filler and the target remain, so the failed write left no temporary file on the
        // full disk.
        QCOMPARE(disk.entries(), QStringList({ "fill", name }));
    }

    // What a save target is, or leads to; only a regular file (through a link too) is written.
    void saveTargetKinds_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason"); // empty: the save goes through

        const QStringList writers
            = { "picture", "download", "settings", "document", "subtitles", "text" };
        // Each writer is crossed with each kind: 6 writers by 7 kinds make 42 rows. A link to
        // itself loops when followed, and like a link to nothing it ends at no file, so the two
        // share a reason.
        const std::pair<const char *, const char *> targets[] = {
            { "pipe", "Not a regular file" },
            { "link to pipe", "Not a regular file" },
            { "link to socket", "Not a regular file" },
            { "link to device", "Not a regular file" },
            { "link to nothing", "The link leads to no file" },
            { "link to itself", "The link leads to no file" },
            { "link to regular file", "" },
        };
        for (const QString &writer : writers)
            for (const auto &[target, reason] : targets)
                QTest::addRow("%s, %s", qPrintable(writer), target)
                    << writer << QString::fromLatin1(target) << QString::fromLatin1(reason);
    }

    // Each atomic writer of the tool refuses a target that is, or leads to, anything but a
    // regular file with the failure it gives for a failed save, and leaves everything on disk
    // as it was. Through a link to a regular file the save goes on: the link stays, its file
    // takes the new content.
    void saveTargetKinds()
    {
        QFETCH(QString, writer);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        syscomm::initLibraries();

        ScriptedService service([](httplib::Server &s) {
            s.Get("/pic", [](const httplib::Request &, httplib::Response &res) {
                res.set_content("downloaded", "image/png");
            });
        });
        service.setResultPicture(testpictures::pngBytes(testpictures::filled(4, 4, Qt::red)));
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("src.png"), "source");
        // Each writer gets its own extension, so the target, the missing file a link names and the
        // real file all carry that writer's format.
        const QString extension = writer == QLatin1String("settings") ? QStringLiteral(".ini")
            : writer == QLatin1String("document")                     ? QStringLiteral(".docx")
            : writer == QLatin1String("subtitles")                    ? QStringLiteral(".srt")
            : writer == QLatin1String("text")                         ? QStringLiteral(".txt")
                                                                      : QStringLiteral(".png");
        const QString name = QStringLiteral("out") + extension;
        const QString path = dir.filePath(name);

        // Both are held to the end of the case, so the socket and the pipe's guard outlive the
        // write and the checks.
        std::unique_ptr<BoundSocket> socket;
        std::optional<PipeGuard> guard;
        if (target.endsWith(QLatin1String("pipe"))) {
            // The second argument is true for the link-to-pipe row only; the returned path goes to
            // the guard, which is checked after the write.
            const QString pipe = makePipe(path, target != QLatin1String("pipe"));
            QVERIFY(!pipe.isEmpty());
            guard.emplace(pipe);
        } else if (target == QLatin1String("link to socket")) {
            socket = std::make_unique<BoundSocket>(dir.filePath(QStringLiteral("socket")));
            QVERIFY(socket->ok());
            QVERIFY(makeLink(QStringLiteral("socket"), path));
        } else if (target == QLatin1String("link to device")) {
            // A node of the test's own, so that no device of the system is ever at stake.
            if (::geteuid() != 0)
                QSKIP("making a device node needs root");
            // mknod can still fail as root, for one where making nodes is not allowed; the case is
            // then skipped with the system's reason.
            if (::mknod(QFile::encodeName(dir.filePath("device")).constData(), S_IFCHR | 0600,
                    makedev(1, 3))
                != 0)
                QSKIP(qPrintable(QStringLiteral("cannot make a device node here: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
            QVERIFY(makeLink(QStringLiteral("device"), path));
        } else if (target == QLatin1String("link to nothing")) {
            // The link names gone plus the extension, which is never created, so it leads to no
            // file.
            QVERIFY(makeLink(QStringLiteral("gone") + extension, path));
        } else if (target == QLatin1String("link to itself")) {
            // The link's target is its own name, so following it comes back to the link itself.
            QVERIFY(makeLink(name, path));
        } else {
            // The real file holds only an [other] section, so the settings writer has to add a
            // system section beside it.
            dir.writeFile(QStringLiteral("real") + extension, "[other]\r\nkey = 1\r\n");
            QVERIFY(makeLink(QStringLiteral("real") + extension, path));
        }
        // Taken after all setup, so any later difference comes from the writer alone.
        const QStringList before = diskState(dir.path());

        bool failed = false;
        QString err;
        if (writer == QLatin1String("picture")) {
            const RemoveBgResult r
                = removeInto(service, dir.filePath(QStringLiteral("src.png")), path);
            // The removal returns 0 when its output is saved and 300 when the target is refused.
            QCOMPARE(r.code, reason.isEmpty() ? 0 : 300);
            failed = r.code != 0;
            err = r.err;
        } else if (writer == QLatin1String("download")) {
            const syscomm::DownloadResult r
                = syscomm::downNetImage(service.url(QStringLiteral("pic")), path);
            failed = !r.ok;
            err = r.err;
        } else {
            // One segment, from 0 to 1 second with the text a, gives the small exact subtitle and
            // text outputs compared below.
            const nlohmann::json transcript { { "segments",
                { { { "start", 0 }, { "end", 1 }, { "text", "a" } } } } };
            try {
                if (writer == QLatin1String("settings"))
                    syscomm::writeIniAddingSection(
                        path, QStringLiteral("system"), QStringLiteral("api"), "http://new/");
                else if (writer == QLatin1String("subtitles"))
                    syscomm::saveFileSrt(transcript, path);
                else if (writer == QLatin1String("text"))
                    syscomm::saveFileTxt(transcript, path);
                else
                    syscomm::saveFileWord(transcript, 0, path);
            } catch (const syscomm::Error &e) {
                failed = true;
                err = e.message();
            }
        }
        // guard is set in the pipe rows only. There finish() must report false, since true is what
        // the message calls the writer waiting on the pipe.
        QVERIFY2(!guard || !guard->finish(), "the writer waited on the pipe");

        if (!reason.isEmpty()) {
            QVERIFY(failed);
            // The message must be exactly "cannot write", then the path as given (the link, not
            // what it leads to), then the reason.
            QCOMPARE(err, QStringLiteral("cannot write %1: %2").arg(path, reason));
            QCOMPARE(diskState(dir.path()), before);
            return;
        }
        QVERIFY2(!failed, qPrintable(err));
        // symLinkTarget shows that the path is still the link to the real file, not a regular file
        // written in its place.
        QCOMPARE(QFileInfo(path).symLinkTarget(), dir.filePath(QStringLiteral("real") + extension));
        const QByteArray written = dir.readFile(QStringLiteral("real") + extension);
        // Each writer's output is recognized by its bytes: the PNG signature, the served body, the
        // setting read back, the subtitle and text from the single segment, and for the document
        // the PK that begins a zip container.
        if (writer == QLatin1String("picture"))
            QVERIFY(written.startsWith("\x89PNG"));
        else if (writer == QLatin1String("download"))
            QCOMPARE(written, QByteArray("downloaded"));
        else if (writer == QLatin1String("settings"))
            QCOMPARE(syscomm::readIni(path, QStringLiteral("system"), QStringLiteral("api")),
                QStringLiteral("http://new/"));
        else if (writer == QLatin1String("subtitles"))
            QCOMPARE(written, QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\n\r\n"));
        else if (writer == QLatin1String("text"))
            QCOMPARE(written, QByteArray("a\xE3\x80\x82")); // "a。"
        else
            QVERIFY(written.startsWith("PK"));
        // Apart from the linked file's content, nothing changed: no temporary file is left.
        const auto withoutRealFile = [&extension](QStringList state) {
            // Only the real file's line is dropped from both states. The link's line, which
            // records its target, must still match.
            state.removeIf([&extension](const QString &line) {
                return line.startsWith(QStringLiteral("real") + extension + QLatin1Char(':'));
            });
            return state;
        };
        QCOMPARE(withoutRealFile(diskState(dir.path())), withoutRealFile(before));
    }

    void failedDownloadKeepsTheEarlierFile()
    {
        syscomm::initLibraries();
        // The server sends a 100000-byte body for /pic, so under the 100-byte limit the download
        // fails part-way through writing.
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
            // The limit ends with the block, so the checks below read the file and list the folder
            // without it.
            FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            result = syscomm::downNetImage(
                http.url(QStringLiteral("pic")), dir.filePath(QStringLiteral("out.png")));
        }
        QVERIFY(!result.ok);
        QVERIFY(!result.err.isEmpty());
        QCOMPARE(dir.readFile(QStringLiteral("out.png")), earlier);
        // out.png alone remains: the failed download left nothing beside it.
        QCOMPARE(entries(dir), QStringList({ "out.png" }));
    }
};

QTEST_GUILESS_MAIN(TestFile)
#include "tst_file.moc"
