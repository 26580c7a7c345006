// The window's calls into the work library through the loader, with the library opened from
// the executable's folder, and the visible failure when it is not there, cut short or not of
// this build.
#include "support/standinprocess.h"
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/define.h"
#include "ulibrary/workloader.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <cstring>
#include <limits>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#ifndef WORK_LIBRARY_MISSING
#ifndef WORK_LIBRARY_STALE
namespace {

using ElfHeader = ElfW(Ehdr);
using ElfSegment = ElfW(Phdr);

QByteArray builtLibrary()
{
    QFile file(QStringLiteral(WORK_LIBRARY_PATH));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeCopy(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

#ifndef WORK_LIBRARY_TRUNCATED
ElfHeader headerOf(const QByteArray &elf)
{
    ElfHeader header {};
    if (elf.size() >= qsizetype(sizeof header))
        std::memcpy(&header, elf.constData(), sizeof header);
    return header;
}

// Where each entry of the header table lies in the file.
QList<qsizetype> segmentPlaces(const QByteArray &elf)
{
    const ElfHeader header = headerOf(elf);
    QList<qsizetype> places;
    for (int i = 0; i < header.e_phnum; ++i)
        places.append(qsizetype(header.e_phoff + i * sizeof(ElfSegment)));
    return places;
}

ElfSegment segmentAt(const QByteArray &elf, qsizetype place)
{
    ElfSegment segment;
    std::memcpy(&segment, elf.constData() + place, sizeof segment);
    return segment;
}

// Past this end lies only what the loader never reads (the debugger's symbols, the section
// table), so a copy cut there is whole as far as the loader goes.
qsizetype loadedEnd(const QByteArray &elf)
{
    qsizetype end = 0;
    for (qsizetype place : segmentPlaces(elf)) {
        const ElfSegment segment = segmentAt(elf, place);
        if (segment.p_type == PT_LOAD)
            end = qMax(end, qsizetype(segment.p_offset + segment.p_filesz));
    }
    return end;
}
#endif

} // namespace
#endif
#endif

class TstWorkLoader final : public QObject
{
    Q_OBJECT

    static QString libraryBesideTheExecutable()
    {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/')
            + QLatin1String(workloader::WORK_LIBRARY_FILE);
    }

private Q_SLOTS:
    void notLinked()
    {
        // Otherwise the loader would find the library in the process and test nothing here.
        QVERIFY(!dlsym(RTLD_DEFAULT, workloader::WORK_TABLE_SYMBOL));
    }

#ifdef WORK_LIBRARY_TRUNCATED
    // Before anything asks for the table: the loader takes it once per process.
    void initTestCase()
    {
        const QByteArray whole = builtLibrary();
        QVERIFY2(whole.size() > 64 * 1024, WORK_LIBRARY_PATH);
        writeCopy(libraryBesideTheExecutable(), whole.left(64 * 1024));
    }
#endif

#if !defined(WORK_LIBRARY_MISSING) && !defined(WORK_LIBRARY_STALE)                                 \
    && !defined(WORK_LIBRARY_TRUNCATED)
    void singleJobThroughTheLoadedLibrary()
    {
        TempWorkDir dir;
        const QString src = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(testpictures::framed(40, 30).save(src));

        QCOMPARE(workloader::pictureSize(src), std::optional<QSize>(QSize(40, 30)));

        StandinProcess standin;
        QVERIFY(standin.start());
        const TokenResult token
            = workloader::fetchToken(standin.url() + URL_GETTOKEN_PATH, QStringLiteral("MC1"));
        QVERIFY(token.token);

        RemoveBgParams params;
        params.machine_code = QStringLiteral("MC1");
        params.token = token.token;
        params.srcpic = src;
        params.srcformat = QStringLiteral("png");
        params.tarpic = dir.filePath(QStringLiteral("out.png"));
        params.tarformat = QStringLiteral("png");
        const RemoveBgResult result
            = workloader::removeBg(standin.url() + URL_REMOVEBG_PATH, params);
        QVERIFY2(result.ok, qPrintable(result.err));
        QCOMPARE(QImage(params.tarpic).size(), QSize(40, 30));
    }

    // Every one of these once got through on its version number alone: the calls then read
    // records of another layout, or jumped to a null entry.
    void refusesALibraryOfAnotherBuild_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("another stamp") << "libstalework_stamp.so"
                                       << "of another build";
        QTest::newRow("this stamp and more") << "libstalework_longer_stamp.so"
                                             << "of another build";
        QTest::newRow("no stamp") << "libstalework_no_stamp.so"
                                  << "of another build";
        QTest::newRow("first version") << "libstalework_first_version.so"
                                       << "another version";
        QTest::newRow("larger table") << "libstalework_table_size.so"
                                      << "lays out";
        QTest::newRow("smaller parameters") << "libstalework_params_size.so"
                                            << "lays out";
        QTest::newRow("null entry") << "libstalework_null_entry.so"
                                    << "lacks the entry removeBg";
        QTest::newRow("no table") << "libstalework_no_table.so"
                                  << "hands out no table";
        QTest::newRow("no entry symbol")
            << "libstalework_no_symbol.so" << workloader::WORK_TABLE_SYMBOL;
    }
    void refusesALibraryOfAnotherBuild()
    {
        QFETCH(QString, file);
        QFETCH(QString, reasonPart);
        const QString path = QStringLiteral(STALE_DIR "/") + file;
        QVERIFY2(QFile::exists(path), qPrintable(path));

        QString reason;
        QCOMPARE(workloader::openWorkLibrary(path, &reason), nullptr);
        QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
        QVERIFY2(reason.contains(file), qPrintable(reason));
    }

    // dlopen maps what the headers name straight from the file, and a part missing from it
    // killed the process with SIGBUS at the first job.
    void refusesACopyCutShort_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray whole = builtLibrary();
        QVERIFY2(!whole.isEmpty(), WORK_LIBRARY_PATH);
        const qsizetype loaded = loadedEnd(whole);
        // The fixed lengths below must cut into what is loaded.
        QVERIFY2(loaded > 64 * 1024, qPrintable(QString::number(loaded)));

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("30 bytes") << whole.left(30);
        QTest::newRow("one byte short of its header") << whole.left(sizeof(ElfHeader) - 1);
        QTest::newRow("inside its header table")
            << whole.left(sizeof(ElfHeader) + sizeof(ElfSegment));
        QTest::newRow("4 KiB") << whole.left(4 * 1024);
        QTest::newRow("64 KiB") << whole.left(64 * 1024);
        QTest::newRow("half its loaded part") << whole.left(loaded / 2);
        QTest::newRow("one byte short of its loaded part") << whole.left(loaded - 1);

        // Offsets near the top of the range, where a plain sum wraps round to a small number.
        QByteArray farTable = whole;
        ElfHeader header = headerOf(whole);
        header.e_phoff = std::numeric_limits<decltype(header.e_phoff)>::max() - 8;
        std::memcpy(farTable.data(), &header, sizeof header);
        QTest::newRow("header table offset wraps round") << farTable;

        QByteArray longPart = whole;
        for (qsizetype place : segmentPlaces(whole)) {
            ElfSegment segment = segmentAt(whole, place);
            if (segment.p_type != PT_LOAD || segment.p_offset == 0)
                continue;
            segment.p_filesz
                = std::numeric_limits<decltype(segment.p_filesz)>::max() - segment.p_offset + 2;
            std::memcpy(longPart.data() + place, &segment, sizeof segment);
            break;
        }
        QVERIFY(longPart != whole);
        QTest::newRow("loaded part's length wraps round") << longPart;
    }
    void refusesACopyCutShort()
    {
        QFETCH(QByteArray, content);
        TempWorkDir dir;
        const QString path = dir.filePath(QLatin1String(workloader::WORK_LIBRARY_FILE));
        writeCopy(path, content);

        QString reason = QStringLiteral("unchanged");
        QCOMPARE(workloader::openWorkLibrary(path, &reason), nullptr);
        // As dlopen words a file shorter than an ELF header.
        QCOMPARE(reason, path + QLatin1String(": file too short"));
    }

    // Long enough to hold an ELF header, but none: dlopen's own reason says best what it is.
    void leavesAFileThatIsNoLibraryToDlopen()
    {
        TempWorkDir dir;
        const QString path = dir.filePath(QLatin1String(workloader::WORK_LIBRARY_FILE));
        writeCopy(path, QByteArray(4 * 1024, 'x'));

        QString reason;
        QCOMPARE(workloader::openWorkLibrary(path, &reason), nullptr);
        QVERIFY2(reason.startsWith(path + QLatin1String(": ")), qPrintable(reason));
        QVERIFY2(!reason.contains(QLatin1String("file too short")), qPrintable(reason));
    }

    // The check must not refuse a library that the loader can map: only the loaded parts count.
    void takesACopyWithEveryLoadedPart_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray whole = builtLibrary();
        QVERIFY2(!whole.isEmpty(), WORK_LIBRARY_PATH);
        QVERIFY(loadedEnd(whole) < whole.size());
        QTest::newRow("cut where its loaded part ends") << whole.left(loadedEnd(whole));
        QTest::newRow("all but its last byte") << whole.left(whole.size() - 1);
    }
    void takesACopyWithEveryLoadedPart()
    {
        QFETCH(QByteArray, content);
        TempWorkDir dir;
        const QString path = dir.filePath(QLatin1String(workloader::WORK_LIBRARY_FILE));
        writeCopy(path, content);

        QString reason;
        QVERIFY2(workloader::openWorkLibrary(path, &reason), qPrintable(reason));
        QCOMPARE(reason, QString());
    }

    void takesTheLibraryOfThisBuild()
    {
        QString reason;
        const workloader::WorkTable *table
            = workloader::openWorkLibrary(libraryBesideTheExecutable(), &reason);
        QVERIFY2(table, qPrintable(reason));
        QCOMPARE(reason, QString());
        QCOMPARE(workloader::workTable(), table);
    }
#else
    void unusableLibraryIsTheJobsError()
    {
        QString reason;
        QVERIFY(!workloader::workTable(&reason));
        QVERIFY2(reason.contains(QLatin1String(workloader::WORK_LIBRARY_FILE)), qPrintable(reason));
#ifdef WORK_LIBRARY_STALE
        QVERIFY2(reason.contains(QLatin1String("lacks the entry removeBg")), qPrintable(reason));
#endif
#ifdef WORK_LIBRARY_TRUNCATED
        QCOMPARE(reason,
            QLatin1String("Cannot load the picture work library: ") + libraryBesideTheExecutable()
                + QLatin1String(": file too short"));
#endif

        RemoveBgParams params;
        params.token = QStringLiteral("TK");
        const RemoveBgResult result
            = workloader::removeBg(QStringLiteral("http://127.0.0.1:1/"), params);
        QCOMPARE(result.ok, false);
        QCOMPARE(result.code, 300);
        QCOMPARE(result.err, reason);

        const TokenResult token
            = workloader::fetchToken(QStringLiteral("http://127.0.0.1:1/"), QString());
        QVERIFY(!token.token);
        QCOMPARE(token.status, std::optional<qint64>(302));
        QCOMPARE(token.err, std::optional<QString>(reason));

        QCOMPARE(workloader::pictureSize(QStringLiteral("in.png")), std::optional<QSize>());
    }
#endif
};

QTEST_MAIN(TstWorkLoader)
#include "tst_workloader.moc"
