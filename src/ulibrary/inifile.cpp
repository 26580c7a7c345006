/*
 * Reads, queries and writes settings in the INI format. parse decodes UTF-8 text and gathers
 * sections in file order. Keys are lower-cased, indented continuation lines join multi-line
 * values, and duplicates and unreadable lines are rejected. The keys of the DEFAULT section are
 * kept apart and serve as a fallback for every section. value finds the stored text through
 * rawValue, then expands %(name)s references in interpolate, which limits depth, length and
 * reference count through a budget shared by the whole expansion. setValue checks that a value's
 * references are well formed. toBytes writes the data back in the same order, with CR LF line ends
 * and tab-indented continuation lines, and save stores it atomically. Entries keeps the order of
 * insertion in a list, with a hash index for lookup.
 */
#include "ulibrary/inifile.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_file.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

// Compared exactly and with case, both in parse and in setValue and addSection. This section never
// enters m_sections; its keys sit in m_defaults.
const QString IniFile::DEFAULT_SECTION = QStringLiteral("DEFAULT");

namespace {

// References may nest this deep before the chain counts as a loop.
constexpr int MAX_REFERENCE_DEPTH = 10;
// Ten levels of nesting still allow each level to repeat the one below: a few hundred bytes
// would otherwise expand to gigabytes. No real setting comes near these bounds. The reference
// count also bounds the work of references that expand to nothing.
constexpr qsizetype MAX_EXPANDED_CHARS = 1024 * 1024;
// The count covers the whole expansion of one value, across all nesting levels, because it lives
// in the ExpansionBudget passed down by reference.
constexpr qsizetype MAX_EXPANDED_REFERENCES = 100 * 1000;

// An empty source name, as when parse is given text that came from no file, is shown as a
// placeholder in messages.
QString describe(const QString &sourceName)
{
    return sourceName.isEmpty() ? QStringLiteral("<settings text>") : sourceName;
}

// Lines end in LF, CR LF or CR.
QStringList splitLines(const QString &text)
{
    // A line end at the very end adds no empty line, but blank lines in between are kept. So
    // "a\r\nb\n" gives ["a", "b"], "a\n\nb" gives ["a", "", "b"], and an empty text gives no
    // lines.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Counts the leading whitespace characters, with a tab counting as one like a space. parse never
// passes it a blank line, because it deals with those first.
int indentOf(const QString &line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.at(i).isSpace())
            return int(i);
    }
    return 0;
}

// Removes trailing whitespace only; leading whitespace stays. Used on keys and on joined values.
QString stripEnd(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

[[noreturn]] void throwBadValue(const QString &section, const QString &key, const QString &why)
{
    throw syscomm::Error(QStringLiteral("bad value of key %1 in section %2: %3")
                             .arg(quoted(key), quoted(section), why));
}

} // namespace

// The raw entries keep the file order of sections and keys, which toBytes later writes back
// unchanged.
IniFile IniFile::parse(const QByteArray &content, const QString &sourceName)
{
    QByteArray bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Only one mark is skipped; a second one is text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw syscomm::Error(
            QStringLiteral("%1 is not valid UTF-8 text").arg(describe(sourceName)));

    // Values are gathered line by line, joined once the file has been read.
    using RawEntries = std::vector<std::pair<QString, QStringList>>;
    RawEntries defaults;
    std::vector<std::pair<QString, RawEntries>> sections;

    // current stays null until the first header, so a key line before it throws. Comments and
    // blank lines before it are allowed, because they are handled earlier.
    RawEntries *current = nullptr;
    QString currentName;
    // Reset to -1 at each header, so an indented line right after a header is read as a key line
    // of its own rather than as a continuation.
    qsizetype currentKey = -1; // index into *current of the key whose value is open
    int indentLevel = 0;
    QSet<QString> seenSections;
    // A section name cannot contain a line feed, because it comes from a single line. The joined
    // pair is therefore unique for each section and key. Repeated [DEFAULT] headers share the name
    // "DEFAULT", so a key repeated across them is still caught.
    QSet<QString> seenKeys; // "section\nkey"
    // Collected rather than thrown, so the error lists every bad line at once.
    QStringList badLines;

    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString &line = lines.at(i);
        const QString value = line.trimmed();

        // Only a marker at the first non-space character makes a comment, and it is dropped even
        // inside a multi-line value. In "a = x # y" the value is "x # y".
        if (value.startsWith(u'#') || value.startsWith(u';'))
            continue;
        if (value.isEmpty()) {
            // Inside a multi-line value a blank line belongs to the value.
            if (current && currentKey >= 0 && !(*current)[currentKey].first.isEmpty())
                (*current)[currentKey].second.append(QString());
            continue;
        }

        const int indent = indentOf(line);
        // A line continues the open value only if it is indented deeper than the line that started
        // it. With "key = a" in column 0, the line "  b" continues it. If the key line is itself
        // indented by 2, a continuation needs at least 3.
        if (current && currentKey >= 0 && !(*current)[currentKey].first.isEmpty()
            && indent > indentLevel) {
            (*current)[currentKey].second.append(value);
            continue;
        }
        // Set by every line that is not a continuation, headers included, so each key line fixes
        // the depth its own continuations have to exceed.
        indentLevel = indent;

        // The name runs to the last "]" of the line, so a name may itself hold one.
        const qsizetype close = value.startsWith(u'[') ? value.lastIndexOf(u']') : -1;
        // close >= 2 requires a non-empty name. "[]" falls through to the key parsing, has no
        // delimiter and counts as bad.
        if (close >= 2) {
            const QString name = value.mid(1, close - 1);
            // All DEFAULT headers write to the same entries. DEFAULT is not recorded in
            // seenSections, so it may appear more than once.
            if (name == DEFAULT_SECTION) {
                current = &defaults;
            } else {
                if (seenSections.contains(name))
                    throw syscomm::Error(
                        QStringLiteral("%1, line %2: section %3 appears twice")
                            .arg(describe(sourceName), QString::number(lineNo), quoted(name)));
                seenSections.insert(name);
                sections.emplace_back(name, RawEntries());
                current = &sections.back().second;
            }
            currentName = name;
            currentKey = -1;
            continue;
        }

        if (!current)
            throw syscomm::Error(
                QStringLiteral("%1, line %2: text before the first section "
                               "header: %3")
                    .arg(describe(sourceName), QString::number(lineNo), quoted(line)));

        qsizetype delimiter = -1;
        for (qsizetype k = 0; k < value.size(); ++k) {
            if (value.at(k) == u'=' || value.at(k) == u':') {
                delimiter = k;
                break;
            }
        }
        if (delimiter < 0) {
            badLines.append(QStringLiteral("line %1: %2").arg(lineNo).arg(quoted(line)));
            continue;
        }
        // The line is counted as bad but still stored under an empty key. The parse as a whole
        // fails once all lines have been read.
        if (delimiter == 0)
            badLines.append(QStringLiteral("line %1: %2").arg(lineNo).arg(quoted(line)));

        // Keys are lower-cased here, and rawValue and setValue lower-case theirs too, so
        // "Language" and "language" are the same key and count as duplicates.
        const QString key = stripEnd(value.left(delimiter)).toLower();
        const QString seenKey = currentName + QLatin1Char('\n') + key;
        if (seenKeys.contains(seenKey))
            throw syscomm::Error(QStringLiteral("%1, line %2: key %3 appears twice in section %4")
                                     .arg(describe(sourceName), QString::number(lineNo),
                                         quoted(key), quoted(currentName)));
        seenKeys.insert(seenKey);

        // A key seen before has failed above: this one is new to its section and goes to its
        // end without a search of the keys before it.
        current->emplace_back(key, QStringList { value.mid(delimiter + 1).trimmed() });
        currentKey = qsizetype(current->size()) - 1;
    }

    if (!badLines.isEmpty())
        throw syscomm::Error(QStringLiteral("%1 has lines that cannot be parsed:\n%2")
                                 .arg(describe(sourceName), badLines.join(QLatin1Char('\n'))));

    // Joins the parts with LF and strips trailing whitespace. Each key is new to its section, so
    // set always appends.
    auto join = [](const RawEntries &raw) {
        Entries entries;
        entries.reserve(raw.size());
        for (const auto &[key, parts] : raw)
            entries.set(key, stripEnd(parts.join(QLatin1Char('\n'))));
        return entries;
    };
    IniFile ini;
    ini.m_defaults = join(defaults);
    for (const auto &[name, raw] : sections)
        ini.m_sections.push_back({ name, join(raw) });
    return ini;
}

// If openRegularFile reports false, the result is an empty IniFile. A file that opens but cannot
// be parsed still throws.
IniFile IniFile::load(const QString &path)
{
    QFile file;
    if (!syscomm::openRegularFile(path, file))
        return IniFile();
    return parse(file.readAll(), path);
}

const QString *IniFile::Entries::find(const QString &lowerKey) const
{
    const auto at = m_index.constFind(lowerKey);
    return at == m_index.cend() ? nullptr : &m_list[*at].second;
}

// An existing key is updated in place and keeps its position. A new key is appended, and the index
// records its position in the list, so toBytes writes keys in the order they were first set.
void IniFile::Entries::set(const QString &lowerKey, const QString &value)
{
    const auto at = m_index.constFind(lowerKey);
    if (at != m_index.cend()) {
        m_list[*at].second = value;
        return;
    }
    m_index.insert(lowerKey, m_list.size());
    m_list.emplace_back(lowerKey, value);
}

void IniFile::Entries::reserve(std::size_t count)
{
    m_list.reserve(count);
    m_index.reserve(qsizetype(count));
}

// Searched one by one, by exact name with case. DEFAULT is never found here.
const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &section : m_sections) {
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

bool IniFile::hasSection(const QString &name) const
{
    return findSection(name) != nullptr;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &section : m_sections)
        names.append(section.name);
    return names;
}

// Without the section the answer is nullopt, even if DEFAULT has the key. The section's own entry
// comes first, then the defaults. Asking for the section "DEFAULT" finds nothing.
std::optional<QString> IniFile::rawValue(const QString &section, const QString &key) const
{
    const Section *sec = findSection(section);
    if (!sec)
        return std::nullopt;
    const QString lower = key.toLower();
    if (const QString *v = sec->entries.find(lower))
        return *v;
    if (const QString *v = m_defaults.find(lower))
        return *v;
    return std::nullopt;
}

struct IniFile::ExpansionBudget
{
    qsizetype references = 0;
};

// findSection cannot fail at the call below, because rawValue has just found the section. The
// outermost text counts as depth 1.
std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const std::optional<QString> raw = rawValue(section, key);
    if (!raw)
        return std::nullopt;
    // Nothing to expand: the stored text, however long, is what the file holds.
    if (!raw->contains(u'%'))
        return raw;
    QString out;
    ExpansionBudget budget;
    interpolate(section, key.toLower(), *raw, findSection(section)->entries, out, 1, budget);
    return out;
}

// References are always looked up in the asking section's own entries first, even when the text
// came from DEFAULT. With root = /a in section S and dir = %(root)s/x in DEFAULT, dir in S expands
// to "/a/x". Errors name the outermost section and key.
void IniFile::interpolate(const QString &section, const QString &key, const QString &text,
    const Entries &own, QString &out, int depth, ExpansionBudget &budget) const
{
    // A loop such as a = %(b)s and b = %(a)s reaches depth 11 and throws here.
    if (depth > MAX_REFERENCE_DEPTH)
        throwBadValue(section, key,
            QStringLiteral("references nest more than %1 levels deep").arg(MAX_REFERENCE_DEPTH));

    // Checked before every append, so the text never grows past the bound.
    auto append = [&](QStringView part) {
        if (out.size() + part.size() > MAX_EXPANDED_CHARS)
            throwBadValue(section, key,
                QStringLiteral("references expand to more than %1 characters")
                    .arg(MAX_EXPANDED_CHARS));
        out += part;
    };

    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype percent = text.indexOf(u'%', pos);
        if (percent < 0) {
            append(QStringView(text).mid(pos));
            return;
        }
        append(QStringView(text).mid(pos, percent - pos));
        // A "%" at the end of the text gives a null next character and is rejected by the final
        // branch.
        const QChar next = percent + 1 < text.size() ? text.at(percent + 1) : QChar();
        if (next == u'%') {
            append(u"%");
            pos = percent + 2;
        } else if (next == u'(') {
            const qsizetype close = text.indexOf(u')', percent + 2);
            // The name must be non-empty and followed directly by ")s". In "%(home)s/x", percent
            // is 0, close is 6, the name is "home", and the scan goes on from 8.
            if (close <= percent + 2 || close + 1 >= text.size() || text.at(close + 1) != u's')
                throwBadValue(section, key,
                    QStringLiteral("bad reference %1").arg(quoted(text.mid(percent))));
            const QString name = text.mid(percent + 2, close - percent - 2).toLower();
            pos = close + 2;
            const QString *target = own.find(name);
            if (!target)
                target = m_defaults.find(name);
            if (!target)
                throwBadValue(
                    section, key, QStringLiteral("reference to missing key %1").arg(quoted(name)));
            // Counted before the target is expanded, so references that expand to nothing still
            // use up the budget.
            if (++budget.references > MAX_EXPANDED_REFERENCES)
                throwBadValue(section, key,
                    QStringLiteral("more than %1 references to expand")
                        .arg(MAX_EXPANDED_REFERENCES));
            // Only a target that contains "%" is expanded again, at one level deeper, which also
            // turns its "%%" into "%". Any other target is appended as it stands.
            if (target->contains(u'%'))
                interpolate(section, key, *target, own, out, depth + 1, budget);
            else
                append(*target);
        } else {
            throwBadValue(section, key,
                QStringLiteral("\"%\" must be followed by \"%\" or \"(\", found %1")
                    .arg(quoted(text.mid(percent))));
        }
    }
}

// Checks form only. "%%" pairs are removed first and then every reference; any "%" left over is an
// error. "50%%" and "%(a)s%%" pass, "50%" fails. Whether the referenced keys exist is only found
// out by value.
void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // Static, so the pattern is compiled once. It requires a non-empty name, just as interpolate
    // does.
    static const QRegularExpression reference(QStringLiteral("%\\(([^)]+)\\)s"));
    QString rest = value;
    rest.replace(QStringLiteral("%%"), QString());
    rest.remove(reference);
    if (rest.contains(u'%'))
        throw syscomm::Error(QStringLiteral("the value %1 holds a \"%\" that is neither \"%%\" "
                                            "nor a reference")
                                 .arg(quoted(value)));

    Entries *entries = nullptr;
    // A section other than DEFAULT must exist already; a caller calls addSection first.
    if (section.isEmpty() || section == DEFAULT_SECTION) {
        entries = &m_defaults;
    } else {
        for (Section &s : m_sections) {
            if (s.name == section)
                entries = &s.entries;
        }
        if (!entries)
            throw syscomm::Error(QStringLiteral("no section %1").arg(quoted(section)));
    }

    // Lower-cased to match parse and the lookups.
    entries->set(key.toLower(), value);
}

// Does nothing for an empty name, for DEFAULT and for an existing section, so it may be called
// before every setValue. A name containing CR or LF is refused, because it would split the header
// line that toBytes writes.
void IniFile::addSection(const QString &name)
{
    if (name.isEmpty() || name == DEFAULT_SECTION || hasSection(name))
        return;
    if (name.contains(u'\n') || name.contains(u'\r'))
        throw syscomm::Error(QStringLiteral("%1 cannot be a section name").arg(quoted(name)));
    m_sections.push_back({ name, {} });
}

// A value "a\nb" is written as "key = a", CR LF, tab, "b". The tab puts each continuation deeper
// than its key line, which toBytes always writes in column 0, so parse joins the lines again.
// DEFAULT is written first, and only when it has keys. Each section ends with a blank line.
QByteArray IniFile::toBytes() const
{
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    auto writeSection = [&](const QString &name, const Entries &entries) {
        text += QLatin1Char('[') + name + QLatin1Char(']') + lineEnd;
        for (const auto &[key, value] : entries) {
            QString shown = value;
            // Later lines of a multi-line value become continuation lines.
            shown.replace(QLatin1Char('\n'), lineEnd + QLatin1Char('\t'));
            text += key + QStringLiteral(" = ") + shown + lineEnd;
        }
        text += lineEnd;
    };
    if (!m_defaults.empty())
        writeSection(DEFAULT_SECTION, m_defaults);
    for (const Section &section : m_sections)
        writeSection(section.name, section.entries);

    // No WriteBom flag is given, so no byte-order mark is written. Text with no UTF-8 form, such
    // as a lone surrogate, sets the error.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw syscomm::Error(QStringLiteral("the settings hold text that cannot be stored"));
    return bytes;
}

// toBytes throws before any write, so a failure to encode leaves the file untouched.
void IniFile::save(const QString &path) const
{
    syscomm::writeFileAtomically(path, toBytes());
}
