/*
 * Turns the paragraphs of a DocxDocument into a DOCX file. save first turns each paragraph into
 * WordprocessingML with paragraphXml and places the result between DOCUMENT_HEAD and
 * DOCUMENT_TAIL. packageBytes then zips that document with the fixed content-types, relationship
 * and style parts into a buffer in memory, using libzip. Only after that do the finished bytes go
 * to writeFileAtomically. Every failure throws Error. Because the text is checked while the body
 * is built, before any archive exists, a paragraph the package cannot hold stops the save before
 * any zip work or file access.
 */
#include "ulibrary/docxwriter_p.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace syscomm::detail {

namespace {

// Registers the relationship and plain XML parts by extension, and gives the main document and the
// styles part their content types by name. A part added to packageBytes needs a matching entry
// here.
const char CONTENT_TYPES[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
</Types>
)";

// The package's single relationship marks word/document.xml as the office document that a reader
// opens first.
const char PACKAGE_RELS[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>
)";

// The relationships of the document part. Its target is relative to word/, so it points at
// word/styles.xml.
const char DOCUMENT_RELS[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>
)";

// The defaults are in the standard's units: w:sz counts half-points, so 22 gives 11 pt, and
// w:after counts twentieths of a point, so 120 gives 6 pt after each paragraph.
const char STYLES[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults>
<w:rPrDefault><w:rPr><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault>
<w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault>
</w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>
</w:styles>
)";

// Every paragraph is placed between this head and DOCUMENT_TAIL, whose sectPr has to be the last
// child of the body.
const char DOCUMENT_HEAD[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:body>
)";

// A4 portrait with 2.54 cm margins.
const char DOCUMENT_TAIL[]
    = R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>
</w:body>
</w:document>
)";

// The Char rule of XML 1.0. Control characters other than tab, LF and CR are refused, as are
// surrogates, U+FFFE and U+FFFF. For example, U+000B is refused and U+00E9 is accepted.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Only &, < and > are escaped. The text ends up as element content, never as an attribute value,
// so quotes can stay as they are.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One paragraph: runs of text separated by <w:br/> for line ends and <w:tab/> for tabs.
QString paragraphXml(const QString &text)
{
    // An empty paragraph is written as an empty w:p, so it still takes up a line in the document.
    if (text.isEmpty())
        return QStringLiteral("<w:p/>\n");
    // The whole text is checked before any XML is built. The first bad code point is reported in
    // lower-case hex with at least four digits, so a vertical tab gives "U+000b".
    for (const char32_t c : text.toUcs4()) {
        if (!isXmlChar(c))
            throw Error(QStringLiteral("the text holds a character that a document cannot hold: "
                                       "U+%1")
                            .arg(uint(c), 4, 16, QLatin1Char('0')));
    }
    // All of the text goes into one run. Line breaks and tabs are child elements between its w:t
    // pieces.
    QString xml = QStringLiteral("<w:p><w:r>");
    QString run;
    // Writes the collected characters as one w:t; xml:space="preserve" keeps leading and trailing
    // spaces. Empty pieces are skipped, so "a\tb" gives t(a) tab t(b), while "\t" alone gives only
    // the tab.
    auto flush = [&]() {
        if (!run.isEmpty())
            xml += QStringLiteral("<w:t xml:space=\"preserve\">") + escaped(run)
                + QStringLiteral("</w:t>");
        run.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as a single break, and a lone CR or LF also gives one. So "a\r\nb"
            // gives one w:br, while "a\n\nb" gives two.
            if (c == QLatin1Char('\r') && i + 1 < text.size()
                && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            flush();
            xml += QStringLiteral("<w:br/>");
        } else if (c == QLatin1Char('\t')) {
            flush();
            xml += QStringLiteral("<w:tab/>");
        } else {
            run += c;
        }
    }
    flush();
    xml += QStringLiteral("</w:r></w:p>\n");
    return xml;
}

// zip_discard frees an archive without writing it. Used as the deleter, it drops an archive that
// is still open on every throw before zip_close succeeds.
struct ArchiveCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};

QString zipMessage(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// The package built in memory, so a failure never leaves a half-written file behind.
QByteArray packageBytes(const QByteArray &document)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory source. Opening it with ZIP_TRUNCATE below creates an empty archive that
    // is written into this buffer.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw Error(QStringLiteral("cannot prepare the document package"));
    // Holds the reference that this function keeps to the buffer. If the open fails, the buffer is
    // still ours and is freed here. zip_source_keep adds the reference that the archive gives up
    // when it closes.
    std::unique_ptr<zip_source_t, void (*)(zip_source_t *)> bufferOwner(buffer, zip_source_free);

    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        // The message is copied before zip_error_fini releases the error.
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(QStringLiteral("cannot prepare the document package: %1").arg(why));
    }
    zip_error_fini(&error);
    zip_source_keep(buffer); // read back after the archive is closed

    // [Content_Types].xml first, as the package format recommends.
    const std::pair<const char *, QByteArray> entries[] = {
        { "[Content_Types].xml", QByteArray(CONTENT_TYPES) },
        { "_rels/.rels", QByteArray(PACKAGE_RELS) },
        { "word/_rels/document.xml.rels", QByteArray(DOCUMENT_RELS) },
        { "word/styles.xml", QByteArray(STYLES) },
        { "word/document.xml", document },
    };
    for (const auto &[name, bytes] : entries) {
        // The archive copies nothing: the data stays owned by `entries` until the close below.
        zip_source_t *source
            = zip_source_buffer(archive.get(), bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            throw Error(QStringLiteral("cannot add %1 to the document: %2")
                            .arg(QLatin1String(name), zipMessage(archive.get())));
        // If the add fails, the archive has not taken the source, so it is freed here. Once added,
        // the source belongs to the archive.
        if (zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            throw Error(QStringLiteral("cannot add %1 to the document: %2")
                            .arg(QLatin1String(name), zipMessage(archive.get())));
        }
    }
    // zip_close writes the whole archive into the buffer. If it fails, the archive stays open; the
    // message is read first, and then ArchiveCloser discards the archive.
    if (zip_close(archive.get()) < 0)
        throw Error(
            QStringLiteral("cannot write the document package: %1").arg(zipMessage(archive.get())));
    // A successful zip_close has already freed the archive, so the deleter must not see it again.
    archive.release();

    // The stat gives the finished size, and the buffer is opened again for reading. A short read
    // throws rather than returning a cut package.
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0)
        throw Error(QStringLiteral("cannot read back the document package"));
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
    if (read != zip_int64_t(st.size))
        throw Error(QStringLiteral("cannot read back the document package"));
    return bytes;
}

} // namespace

// Every paragraph is converted before packaging. A bad character therefore throws before the file
// is touched. The UTF-8 body matches the encoding declared in DOCUMENT_HEAD.
void DocxDocument::save(const QString &path) const
{
    QString body;
    for (const QString &p : m_paragraphs)
        body += paragraphXml(p);
    const QByteArray document
        = QByteArray(DOCUMENT_HEAD) + body.toUtf8() + QByteArray(DOCUMENT_TAIL);
    const QByteArray package = packageBytes(document);
    writeFileAtomically(path, package);
}

} // namespace syscomm::detail
