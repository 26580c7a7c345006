/*
 * Checks the writers that turn a transcript JSON of segments (start, end, text) into SRT,
 * plain-text and Word files. The helpers build that JSON, and docxParagraphs opens a written .docx
 * with libzip, checks that its package parts are present and linked, then reads the body's
 * paragraph text from word/document.xml. Each success test first fills the target with old content
 * so that a full rewrite shows. The failure tests expect syscomm::Error from all three writers:
 * SRT keeps the blocks written before the failing segment, while TXT and Word leave the old file
 * as it was.
 */
#include "ulibrary/error.h"
#include "ulibrary/syscomm_transcript.h"

#include "support/tempworkdir.h"

#include <QFileInfo>
#include <QTest>
#include <QXmlStreamReader>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <memory>

using nlohmann::json;

namespace {

// Segments written as {start, end, text}; times may be numbers or texts.
json transcript(std::initializer_list<json> segments)
{
    // Every built transcript carries "language" beside its segments.
    return json { { "segments", json(segments) }, { "language", "zh" } };
}

// start and end are json values, so rows can pass numbers or strings, or leave a member out by
// building the object directly.
json seg(const json &start, const json &end, const std::string &text)
{
    return json { { "start", start }, { "end", end }, { "text", text } };
}

// Expected SRT bytes are written with \n and turned into CRLF. Every \n becomes \r\n, including
// one inside a segment's text.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

struct ZipCloser
{
    // zip_discard frees the archive without writing any change, which fits an archive that was
    // opened read-only.
    void operator()(zip_t *z) const { zip_discard(z); }
};

// Returns empty bytes when the entry is missing, cannot be opened or reads short. An empty entry
// also yields empty bytes, so each failure surfaces in the part checks.
QByteArray zipEntry(zip_t *archive, const char *name)
{
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) != 0)
        return QByteArray();
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file)
        return QByteArray();
    // Sized from zip_stat's uncompressed size and left uninitialized, since zip_fread fills it.
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    // A short read counts as a failure, not as a truncated part.
    return read == zip_int64_t(st.size) ? bytes : QByteArray();
}

// What a reader of the package sees: every part present, and the body's paragraphs in order.
QStringList docxParagraphs(const QString &path)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        QTest::qFail("not a zip archive", __FILE__, __LINE__);
        return {};
    }
    const QByteArray types = zipEntry(archive.get(), "[Content_Types].xml");
    const QByteArray rels = zipEntry(archive.get(), "_rels/.rels");
    const QByteArray docRels = zipEntry(archive.get(), "word/_rels/document.xml.rels");
    const QByteArray styles = zipEntry(archive.get(), "word/styles.xml");
    const QByteArray document = zipEntry(archive.get(), "word/document.xml");
    // Substring checks for the package links: the content types declare the main document part,
    // the root relationships point officeDocument at word/document.xml, the document's
    // relationships reach styles.xml, and styles define a default paragraph style.
    if (!types.contains("/word/document.xml")
        || !types.contains("wordprocessingml.document.main+xml")
        || !rels.contains("relationships/officeDocument\" Target=\"word/document.xml\"")
        || !docRels.contains("Target=\"styles.xml\"")
        || !styles.contains("w:type=\"paragraph\" w:default=\"1\"")) {
        QTest::qFail("package parts missing or unlinked", __FILE__, __LINE__);
        return {};
    }

    QStringList paragraphs;
    QXmlStreamReader xml(document);
    bool inParagraph = false;
    // Each w:p starts a new entry, even if it holds nothing. w:t adds its text, w:br a line feed
    // and w:tab a tab, while other elements are skipped.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.qualifiedName() == QLatin1String("w:p")) {
                paragraphs.append(QString());
                inParagraph = true;
            } else if (inParagraph && xml.qualifiedName() == QLatin1String("w:t")) {
                // readElementText consumes the w:t element through its end tag. The inParagraph
                // guard ignores runs outside a paragraph.
                paragraphs.last() += xml.readElementText();
            } else if (inParagraph && xml.qualifiedName() == QLatin1String("w:br")) {
                paragraphs.last() += QLatin1Char('\n');
            } else if (inParagraph && xml.qualifiedName() == QLatin1String("w:tab")) {
                paragraphs.last() += QLatin1Char('\t');
            }
        } else if (xml.isEndElement() && xml.qualifiedName() == QLatin1String("w:p")) {
            inParagraph = false;
        }
    }
    // A parse error is reported as a failure, yet the paragraphs read so far are still returned to
    // the comparison.
    if (xml.hasError())
        QTest::qFail(qPrintable("document part is not well-formed XML: " + xml.errorString()),
            __FILE__, __LINE__);
    return paragraphs;
}

} // namespace

// Lets json be used as a QTest data column.
Q_DECLARE_METATYPE(json)

class TestTranscript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Times in seconds become HH:MM:SS,mmm. Blocks are numbered from 1 and each ends with a blank
    // line.
    void srt_data()
    {
        QTest::addColumn<json>("audioRes");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("two blocks")
            << transcript({ seg(0, 1.5, "a"), seg(2, 3.25, "b") })
            << crlf("1\n00:00:00,000 --> 00:00:01,500\na\n\n2\n00:00:02,000 --> "
                    "00:00:03,250\nb\n\n");
        // 3725.5 s is 1 h, 2 min and 5.5 s, so the start reads 01:02:05,500.
        QTest::newRow("over an hour") << transcript({ seg(3725.5, 3726, "x") })
                                      << crlf("1\n01:02:05,500 --> 01:02:06,000\nx\n\n");
        // Time texts are parsed with outer blanks allowed: " 13 " becomes 13.000.
        QTest::newRow("times as texts") << transcript({ seg("12.5", " 13 ", "x") })
                                        << crlf("1\n00:00:12,500 --> 00:00:13,000\nx\n\n");
        QTest::newRow("traditional to simplified")
            << transcript({ seg(0, 1, "這是繁體中文，歡迎觀看") })
            << crlf("1\n00:00:00,000 --> 00:00:01,000\n这是繁体中文，欢迎观看\n\n");
        QTest::newRow("line feed inside a text")
            << transcript({ seg(0, 1, "first\nsecond") })
            << crlf("1\n00:00:00,000 --> 00:00:01,000\nfirst\nsecond\n\n");
        // With no segments the old file is replaced by an empty one.
        QTest::newRow("no segments") << transcript({}) << QByteArray();
    }
    void srt()
    {
        QFETCH(json, audioRes);
        QFETCH(QByteArray, content);
        TempWorkDir dir;
        // The old content is longer than some expected outputs, so any leftover bytes would fail
        // the comparison.
        dir.writeFile(QStringLiteral("out.srt"), "old content that must go");
        syscomm::saveFileSrt(audioRes, dir.filePath(QStringLiteral("out.srt")));
        QCOMPARE(dir.readFile(QStringLiteral("out.srt")), content);
    }

    void srtKeepsWhatWasWrittenBeforeAFailure()
    {
        TempWorkDir dir;
        const QString path = dir.filePath(QStringLiteral("out.srt"));
        // The second segment has no start. The writer has already written block 1 and the index
        // line "2", which stay in the file after the throw.
        json bad = transcript({ seg(0, 1, "a"), json { { "end", 2 }, { "text", "b" } } });
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::saveFileSrt(bad, path));
        QCOMPARE(dir.readFile(QStringLiteral("out.srt")),
            crlf("1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n"));

        dir.writeFile(QStringLiteral("out.srt"), "old");
        // With no segments member, the old file is still emptied before the error.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::saveFileSrt(json::object(), path));
        QCOMPARE(dir.readFile(QStringLiteral("out.srt")), QByteArray());

        // A start text that is not a number, or one that is not valid UTF-8, also throws.
        json notNumeric = transcript({ seg("soon", 1, "a") });
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::saveFileSrt(notNumeric, path));
        json brokenText = transcript({ seg(std::string("\xff"), 1, "a") });
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::saveFileSrt(brokenText, path));
    }

    // When the partial file cannot be written either, the caller still hears of the transcript's
    // own failure, not of the write's.
    void srtFailureSurvivesAFailedWrite()
    {
        TempWorkDir dir;
        // The target lies in a folder that does not exist, so writing the partial output fails
        // too.
        const QString path = dir.filePath(QStringLiteral("missing folder/out.srt"));
        const json bad = transcript({ seg(0, 1, "a"), json { { "end", 2 }, { "text", "b" } } });
        try {
            syscomm::saveFileSrt(bad, path);
            QFAIL("a transcript without a start was written");
        } catch (const syscomm::Error &e) {
            // The message is the segment's own failure, not the failed write's.
            QCOMPARE(e.message(), QStringLiteral("a segment has no \"start\""));
        }
        // The failed write must not create the missing folder.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing folder"))));
    }

    void txt_data()
    {
        QTest::addColumn<json>("audioRes");
        QTest::addColumn<QByteArray>("content");
        // Texts are joined with the full-width comma and closed with the full-width full stop.
        QTest::newRow("three texts")
            << transcript({ seg(0, 1, "a"), seg(1, 2, "b"), seg(2, 3, "c") })
            << QByteArray("a，b，c。");
        QTest::newRow("no segments") << transcript({}) << QByteArray();
        // An empty first text adds no separator, while an empty middle text keeps both of its
        // separators ("a，，c。"). All empty texts give an empty file.
        QTest::newRow("empty first text")
            << transcript({ seg(0, 1, ""), seg(1, 2, "b") }) << QByteArray("b。");
        QTest::newRow("empty middle text")
            << transcript({ seg(0, 1, "a"), seg(1, 2, ""), seg(2, 3, "c") })
            << QByteArray("a，，c。");
        QTest::newRow("all empty") << transcript({ seg(0, 1, ""), seg(1, 2, "") }) << QByteArray();
        QTest::newRow("traditional to simplified")
            << transcript({ seg(0, 1, "會議開始"), seg(1, 2, "請發言") })
            << QByteArray("会议开始，请发言。");
        // A line feed inside a text becomes CRLF in the file.
        QTest::newRow("line feed inside a text")
            << transcript({ seg(0, 1, "a\nb") }) << QByteArray("a\r\nb。");
        // Only the texts are read: no times needed.
        QTest::newRow("text only")
            << json { { "segments", { { { "text", "x" } } } } } << QByteArray("x。");
    }
    void txt()
    {
        QFETCH(json, audioRes);
        QFETCH(QByteArray, content);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("out.txt"), "old content that must go");
        syscomm::saveFileTxt(audioRes, dir.filePath(QStringLiteral("out.txt")));
        QCOMPARE(dir.readFile(QStringLiteral("out.txt")), content);
    }

    void txtWritesNothingOnAFailure()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("out.txt"), "old");
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        // The second segment lacks text, the object lacks segments, and then the text is a number.
        // Each throws and the old file stays untouched.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileTxt(transcript({ seg(0, 1, "a"), json { { "start", 1 } } }), path));
        QVERIFY_THROWS_EXCEPTION(syscomm::Error, syscomm::saveFileTxt(json { { "x", 1 } }, path));
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileTxt(json { { "segments", { { { "text", 5 } } } } }, path));
        QCOMPARE(dir.readFile(QStringLiteral("out.txt")), QByteArray("old"));

        // A missing folder throws as well.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileTxt(transcript({ seg(0, 1, "a") }), dir.filePath("missing/out.txt")));
    }

    // A segment joins the current group when its end is at most 20 s after the previous segment's
    // end, and otherwise opens a new one: in "two groups" 12−5=7 joins, 45−12=33 opens, 50−45=5
    // joins. A group is labelled at fileCTime plus its first start, shown on the UTC+8 clock, so
    // time 0 reads 08:00:00.
    void word_data()
    {
        QTest::addColumn<json>("audioRes");
        QTest::addColumn<double>("fileCTime");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("two groups")
            << transcript({ seg(0, 5, "a"), seg(8, 12, "b"), seg(40, 45, "c"), seg(44, 50, "d") })
            << 0.0
            << QStringList { "1970-01-01 08:00:00：", "a，b。", "1970-01-01 08:00:40：", "c，d。" };
        // 30−5=25 exceeds 20, so b opens a new group even though it starts 1 s after a ends.
        QTest::newRow("own length counts toward the gap")
            << transcript({ seg(0, 5, "a"), seg(6, 30, "b") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "a。", "1970-01-01 08:00:06：", "b。" };
        // 25−5 is exactly 20, which still joins.
        QTest::newRow("exactly 20 seconds continues")
            << transcript({ seg(0, 5, "a"), seg(10, 25, "b") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "a，b。" };
        QTest::newRow("three groups")
            << transcript({ seg(0, 5, "a"), seg(30, 35, "b"), seg(70, 75, "c") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "a。", "1970-01-01 08:00:30：", "b。",
                   "1970-01-01 08:01:10：", "c。" };
        QTest::newRow("long first segment opens the first group")
            << transcript({ seg(3, 25, "a"), seg(26, 30, "b") }) << 0.0
            << QStringList { "1970-01-01 08:00:03：", "a，b。" };
        // A group whose texts are all empty gives an empty paragraph, with no separators.
        QTest::newRow("group of empty texts")
            << transcript({ seg(0, 5, ""), seg(6, 10, ""), seg(40, 45, "c") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "", "1970-01-01 08:00:40：", "c。" };
        // b opens a group, since 30−0.5=29.5. Its label falls on the same second as a's, and only
        // the later group's text remains under it.
        QTest::newRow("labels on the same second")
            << transcript({ seg(0.1, 0.5, "a"), seg(0.9, 30, "b"), seg(60, 65, "c") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "b。", "1970-01-01 08:01:00：", "c。" };
        QTest::newRow("no segments") << transcript({}) << 0.0 << QStringList {};
        // 1700000000 s is 2023-11-15 06:13:20 at UTC+8. Adding start 10 gives the label 06:13:30.
        QTest::newRow("wall clock in Shanghai, converted, times as texts")
            << transcript({ seg("10", "12.5", "開會"), seg("13", "14", "結束") }) << 1700000000.0
            << QStringList { "2023-11-15 06:13:30：", "开会，结束。" };
        // 1700000000.5+0.6=1700000001.1. The fraction is dropped, giving 06:13:21.
        QTest::newRow("fraction of the creation time") << transcript(
            { seg(0.6, 1, "a") }) << 1700000000.5 << QStringList { "2023-11-15 06:13:21：", "a。" };
        // Characters that are special in XML survive the round trip, and the line feed and tab
        // come back as read by docxParagraphs.
        QTest::newRow("characters XML must escape, line feed, tab")
            << transcript({ seg(0, 1, "a<b> & \"c\" 'd'\nnext\tcol") }) << 0.0
            << QStringList { "1970-01-01 08:00:00：", "a<b> & \"c\" 'd'\nnext\tcol。" };
        // Near the end of year 9999: a label past it cannot be made; the group takes the next
        // segment's label, and a group that never gets one is dropped.
        QTest::newRow("labels out of range")
            << transcript({ seg(20, 1, "a"), seg(0, 2, "b"), seg(30, 40, "c") }) << 253402271989.0
            << QStringList { "9999-12-31 23:59:49：", "a，b。" };
        // A segment that joins a labelled group is never asked for its start.
        QTest::newRow("start read only for labels")
            << json { { "segments", { seg(0, 5, "a"), json { { "end", 6 }, { "text", "b" } } } } }
            << 0.0 << QStringList { "1970-01-01 08:00:00：", "a，b。" };
    }
    // The label and text paragraphs alternate per group, in order. In the out-of-range row, a's
    // label at 23:59:49 plus 20 s is beyond year 9999, so the group takes b's label, and c's group
    // is dropped.
    void word()
    {
        QFETCH(json, audioRes);
        QFETCH(double, fileCTime);
        QFETCH(QStringList, paragraphs);
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("out.docx"), "old content that must go");
        const QString path = dir.filePath(QStringLiteral("out.docx"));
        syscomm::saveFileWord(audioRes, fileCTime, path);
        QCOMPARE(docxParagraphs(path), paragraphs);
    }

    void wordWritesNothingOnAFailure()
    {
        TempWorkDir dir;
        dir.writeFile(QStringLiteral("out.docx"), "old");
        const QString path = dir.filePath(QStringLiteral("out.docx"));
        // The second segment's end is "x", which fails while grouping. Segments that are a number,
        // and a text holding U+0001, also throw. None of these touch the old file.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileWord(transcript({ seg(0, 5, "a"), seg(8, "x", "b") }), 0, path));
        QVERIFY_THROWS_EXCEPTION(
            syscomm::Error, syscomm::saveFileWord(json { { "segments", 3 } }, 0, path));
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileWord(transcript({ seg(0, 5, std::string("a\x01", 2)) }), 0, path));
        QCOMPARE(dir.readFile(QStringLiteral("out.docx")), QByteArray("old"));

        // An unreachable target folder also throws.
        QVERIFY_THROWS_EXCEPTION(syscomm::Error,
            syscomm::saveFileWord(
                transcript({ seg(0, 1, "a") }), 0, dir.filePath("missing/out.docx")));
    }
};

// Generates main with a QCoreApplication, so the tests need no GUI.
QTEST_GUILESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
