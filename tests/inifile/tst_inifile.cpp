// The settings file dialect: parsing, references, the writer's layout and round trips.
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"

#include <QTest>

// Found means value() returned text equal to the expected column, Missing means it returned no
// value, and Fails means parse() or value() threw a syscomm::Error whose message contains the
// expected column.
enum class Outcome { Found, Missing, Fails };
// Registers Outcome with Qt's meta-type system, which QTest needs before addColumn<Outcome> can
// store it in a data row.
Q_DECLARE_METATYPE(Outcome)

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void badLinesReportedTogether();
    void manyKeys_data();
    void manyKeys();
    void writerLayout();
    void setValueRules_data();
    void setValueRules();
    void roundTrip();
};

void TestIniFile::read_data()
{
    // The rows come in three groups: how lines are laid out and parsed, how % sequences expand,
    // and which inputs fail.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Outcome>("outcome");
    // For rows that fail, only a fragment of the message is given, so wording around it can change
    // without breaking the row.
    QTest::addColumn<QString>("expected"); // the value, or a piece of the failure message

    const auto found = Outcome::Found;
    const auto missing = Outcome::Missing;
    const auto fails = Outcome::Fails;

    QTest::newRow("plain") << QByteArray("[system]\nlanguage = en\n") << "system"
                           << "language" << found << "en";
    QTest::newRow("blanks trimmed")
        << QByteArray("[system]\n  api   =   http://x/  \t\n") << "system"
        << "api" << found << "http://x/";
    QTest::newRow("comment lines")
        << QByteArray("# top\n[system]\n; one\n   # two\napi = v\n") << "system"
        << "api" << found << "v";
    QTest::newRow("no comment after a value")
        << QByteArray("[system]\napi = v # not a comment ; nor this\n") << "system"
        << "api" << found << "v # not a comment ; nor this";
    QTest::newRow("blank lines between entries")
        << QByteArray("\n\n[system]\n\nlanguage = en\n\n\napi = v\n") << "system"
        << "api" << found << "v";
    QTest::newRow("text after the header ignored")
        << QByteArray("[system] trailing\napi = v\n") << "system"
        << "api" << found << "v";
    // The section name runs up to the last ']' on the line, so "[a]b] c" names section "a]b" and
    // the text after that bracket is dropped.
    QTest::newRow("name runs to the last ]") << QByteArray("[a]b] c\napi = v\n") << "a]b"
                                             << "api" << found << "v";
    QTest::newRow("header with leading blanks") << QByteArray("  [system]\napi = v\n") << "system"
                                                << "api" << found << "v";
    QTest::newRow("empty value") << QByteArray("[system]\napi =\n") << "system"
                                 << "api" << found << "";
    // Keys are folded to lower case both when stored and when looked up, so "API" in the file
    // answers a request for "Api". Section names keep their case, as the next row shows.
    QTest::newRow("key case folded") << QByteArray("[system]\nAPI = v\n") << "system"
                                     << "Api" << found << "v";
    QTest::newRow("section case kept") << QByteArray("[System]\napi = v\n") << "system"
                                       << "api" << missing << "";
    QTest::newRow("missing key") << QByteArray("[system]\napi = v\n") << "system"
                                 << "language" << missing << "";
    QTest::newRow("missing section") << QByteArray("[system]\napi = v\n") << "ffmpeg"
                                     << "api" << missing << "";
    QTest::newRow("empty text") << QByteArray() << "system"
                                << "api" << missing << "";
    // A key that is not in the requested section is looked up in DEFAULT. The next row shows that
    // the section's own key still wins when DEFAULT comes later in the file.
    QTest::newRow("DEFAULT fallback")
        << QByteArray("[DEFAULT]\nlanguage = en\n[system]\napi = v\n") << "system"
        << "language" << found << "en";
    QTest::newRow("section overrides DEFAULT")
        << QByteArray("[system]\nlanguage = zh\n[DEFAULT]\nlanguage = en\n") << "system"
        << "language" << found << "zh";
    // DEFAULT only serves as a fallback: asking for it by name reports the key as missing.
    QTest::newRow("DEFAULT is no section") << QByteArray("[DEFAULT]\nlanguage = en\n") << "DEFAULT"
                                           << "language" << missing << "";
    // Whichever of '=' or ':' comes first splits key from value, and later delimiters stay in the
    // value. Here '=' comes first, so the value is "a:b".
    QTest::newRow("= before :") << QByteArray("[s]\nk = a:b\n") << "s"
                                << "k" << found << "a:b";
    QTest::newRow(": before =") << QByteArray("[s]\nk: a = b\n") << "s"
                                << "k" << found << "a = b";
    QTest::newRow("address after =")
        << QByteArray("[s]\napi = https://h.example:8443/p?q=1\n") << "s"
        << "api" << found << "https://h.example:8443/p?q=1";
    QTest::newRow("address after :") << QByteArray("[s]\napi: http://h:80/\n") << "s"
                                     << "api" << found << "http://h:80/";
    // A line indented deeper than its key continues the value. "one", "two", the blank line and
    // "three" are trimmed and joined with newlines, while "next" at column zero starts a new key.
    QTest::newRow("continuation lines")
        << QByteArray("[s]\nk = one\n    two\n\n  three\nnext = x\n") << "s"
        << "k" << found << "one\ntwo\n\nthree";
    // Trailing empty continuation lines are dropped and each piece is trimmed, so the value ends
    // at "two" with no trailing blanks.
    QTest::newRow("trailing empty lines dropped")
        << QByteArray("[s]\nk = one\n  two   \n\n\n[t]\n") << "s"
        << "k" << found << "one\ntwo";
    QTest::newRow("comment inside a value skipped")
        << QByteArray("[s]\nk = one\n# note\n  two\n") << "s"
        << "k" << found << "one\ntwo";
    // Continuation needs more indent than the key's own line, so "j" at the same two-space indent
    // is a separate key.
    QTest::newRow("same indent is a new key") << QByteArray("[s]\n  k = one\n  j = two\n") << "s"
                                              << "k" << found << "one";
    // The indent makes "[t]" continuation text rather than a header, so it becomes the value's
    // second line.
    QTest::newRow("indented header continues a value") << QByteArray("[s]\nk = one\n  [t]\n") << "s"
                                                       << "k" << found << "one\n[t]";
    QTest::newRow("CR LF line ends") << QByteArray("[s]\r\nk = v\r\nj = w\r\n") << "s"
                                     << "j" << found << "w";
    QTest::newRow("CR line ends") << QByteArray("[s]\rk = v\rj = w\r") << "s"
                                  << "j" << found << "w";
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBF[system]\r\nlanguage = en\r\n") << "system"
        << "language" << found << "en";
    QTest::newRow("UTF-8 text") << QByteArray("[系统]\n语言 = 中文\n") << "系统"
                                << "语言" << found << "中文";
    QTest::newRow("same key in two sections") << QByteArray("[a]\nk = 1\n[b]\nk = 2\n") << "b"
                                              << "k" << found << "2";

    // Expansion happens when value() is called: "%%" yields one '%'.
    QTest::newRow("%% reads as %") << QByteArray("[s]\nk = 100%%\n") << "s"
                                   << "k" << found << "100%";
    QTest::newRow("reference") << QByteArray("[s]\nhost = h\nk = http://%(host)s/\n") << "s"
                               << "k" << found << "http://h/";
    QTest::newRow("reference ignores case") << QByteArray("[s]\nhost = h\nk = %(HOST)s\n") << "s"
                                            << "k" << found << "h";
    QTest::newRow("reference into DEFAULT")
        << QByteArray("[DEFAULT]\nhost = d\n[s]\nk = %(host)s\n") << "s"
        << "k" << found << "d";
    // Worked trace: a = "1%%" expands to "1%", b = "%(a)s2" gives "1%2", and c = "%(b)s3" gives
    // "1%23".
    QTest::newRow("nested references")
        << QByteArray("[s]\na = 1%%\nb = %(a)s2\nc = %(b)s3\n") << "s"
        << "c" << found << "1%23";
    // Only the key being read is expanded, so the stray '%' in "bad" does not stop "k" from
    // reading.
    QTest::newRow("bad reference in another key") << QByteArray("[s]\nbad = 5%\nk = v\n") << "s"
                                                  << "k" << found << "v";

    QTest::newRow("lone %") << QByteArray("[s]\nk = 5%\n") << "s"
                            << "k" << fails << "\"%\"";
    QTest::newRow("% then other") << QByteArray("[s]\nk = 5%x\n") << "s"
                                  << "k" << fails << "\"%\"";
    QTest::newRow("reference without s") << QByteArray("[s]\nk = %(a)x\na = 1\n") << "s"
                                         << "k" << fails << "bad reference";
    QTest::newRow("empty reference") << QByteArray("[s]\nk = %()s\n") << "s"
                                     << "k" << fails << "bad reference";
    QTest::newRow("reference to missing key") << QByteArray("[s]\nk = %(nope)s\n") << "s"
                                              << "k" << fails << "'nope'";
    // A key that refers to itself keeps recursing until references are nested ten levels deep; the
    // message names that depth.
    QTest::newRow("reference loop") << QByteArray("[s]\nk = %(k)s\n") << "s"
                                    << "k" << fails << "10 levels";
    QTest::newRow("text before any header")
        << QByteArray("\n# c\nlanguage = en\n[system]\n") << "system"
        << "language" << fails << "line 3";
    // Only one byte-order mark is skipped. The second one counts as text before the first header.
    QTest::newRow("byte-order mark twice")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[system]\n") << "system"
        << "api" << fails << "before the first section header";
    // A repeated section fails at parse time, even though the section being read is a different
    // one.
    QTest::newRow("duplicate section")
        << QByteArray("[system]\na = 1\n[other]\n[system]\n") << "other"
        << "a" << fails << "appears twice";
    // "Api" and "api" fold to the same key, so the second one is reported as a repeat.
    QTest::newRow("duplicate key in any case")
        << QByteArray("[system]\nApi = 1\napi = 2\n") << "system"
        << "api" << fails << "appears twice";
    QTest::newRow("line without delimiter") << QByteArray("[system]\napi = v\njunk\n") << "system"
                                            << "api" << fails << "line 3";
    QTest::newRow("empty key") << QByteArray("[system]\n= v\n") << "system"
                               << "api" << fails << "line 2";
    // "[]" is not taken as a header, so the failure reads as text before the first section header.
    QTest::newRow("empty brackets") << QByteArray("[]\n") << "system"
                                    << "api" << fails << "before the first section header";
    QTest::newRow("invalid UTF-8") << QByteArray("[system]\napi = \xFF\xFE\n") << "system"
                                   << "api" << fails << "UTF-8";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(Outcome, outcome);
    QFETCH(QString, expected);

    // parse() and value() both sit inside the try, so a throw from either one lands in the catch
    // and is checked against the row.
    try {
        const IniFile ini = IniFile::parse(content, QStringLiteral("system.ini"));
        const std::optional<QString> value = ini.value(section, key);
        // Reaching this line means nothing threw, which fails every row that expects a failure.
        QVERIFY2(outcome != Outcome::Fails, "expected a failure");
        // Comparing presence with Found lets a Missing row pass only when no value comes back.
        QCOMPARE(value.has_value(), outcome == Outcome::Found);
        if (value)
            QCOMPARE(*value, expected);
    } catch (const syscomm::Error &e) {
        QVERIFY2(outcome == Outcome::Fails, qPrintable(e.message()));
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
}

void TestIniFile::badLinesReportedTogether()
{
    try {
        IniFile::parse("[s]\nfirst bad\nk = v\n=second\nthird bad\n", QStringLiteral("f.ini"));
        QFAIL("parsed a file with bad lines");
    } catch (const syscomm::Error &e) {
        const QString message = e.message();
        QVERIFY2(message.contains(QStringLiteral("f.ini")), qPrintable(message));
        for (const char *piece : { "line 2", "line 4", "line 5", "first bad", "third bad" })
            QVERIFY2(message.contains(QLatin1String(piece)), qPrintable(message));
    }
}

void TestIniFile::manyKeys_data()
{
    // Each row appends one final line after the generated keys.
    QTest::addColumn<QByteArray>("tail"); // the file's last line
    // The expected failure is the full message and is written for section 'system'; manyKeys
    // adjusts it for DEFAULT.
    QTest::addColumn<QString>("failure"); // empty: the file reads

    QTest::newRow("all different") << QByteArray("last = end\n") << QString();
    QTest::newRow("duplicate at the end")
        << QByteArray("K000007 = again\n")
        << "big.ini, line 150003: key 'k000007' appears twice in section 'system'";
    QTest::newRow("bad line at the end") << QByteArray("no delimiter\n")
                                         << "big.ini has lines that cannot be parsed:\n"
                                            "line 150003: 'no delimiter'";
}

// A settings file of 150,000 keys (2.5 MB) in one section, or in DEFAULT, reads in a moment.
// The test's time limit would end a reader whose key search grows with the square of the keys
// long before it got through.
void TestIniFile::manyKeys()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, failure);

    constexpr int keys = 150000;
    // Every row runs twice: once with the keys in [system], and once with them in DEFAULT, reached
    // through the fallback.
    for (const QString &section : { QStringLiteral("system"), QStringLiteral("DEFAULT") }) {
        QByteArray content = "[" + section.toUtf8() + "]\n";
        // A generated line is at most 18 bytes ('k', six digits, " = v", up to six digits and a
        // newline), so 20 bytes per key covers the whole file without regrowing.
        content.reserve(keys * 20);
        // Zero-padding to six digits gives keys k000000 to k149999, which the lookups below then
        // ask for by exact name.
        for (int i = 0; i < keys; ++i)
            content += 'k' + QByteArray::number(i).rightJustified(6, '0') + " = v"
                + QByteArray::number(i) + '\n';
        content += "api = http://h/\n" + tail;
        // Keys of DEFAULT are found through any section.
        if (section == IniFile::DEFAULT_SECTION)
            content += "[system]\n";

        try {
            const IniFile ini = IniFile::parse(content, QStringLiteral("big.ini"));
            QVERIFY2(failure.isEmpty(), "the file was read");
            const QString system = QStringLiteral("system");
            QCOMPARE(ini.value(system, QStringLiteral("k000000")), QStringLiteral("v0"));
            // Asking in upper case checks that case folding also holds for the last of the 150,000
            // keys.
            QCOMPARE(ini.value(system, QStringLiteral("K149999")), QStringLiteral("v149999"));
            QCOMPARE(ini.value(system, QStringLiteral("api")), QStringLiteral("http://h/"));
            // "last" exists only in the row whose tail defines it; the other rows throw before
            // they get here.
            QCOMPARE(ini.value(system, QStringLiteral("last")), QStringLiteral("end"));
        } catch (const syscomm::Error &e) {
            QString expected = failure;
            // Puts the section under test into the expected message, so that for DEFAULT it reads
            // 'DEFAULT' instead of 'system'.
            expected.replace(QStringLiteral("'system'"), QLatin1Char('\'') + section + '\'');
            QCOMPARE(e.message(), expected);
        }
    }
}

// toBytes writes DEFAULT first and then the sections in file order. Keys come out lower-cased in
// their original order, each as "key = value" with CR LF line ends and a blank line after every
// section. Comments are dropped and continuation lines start with a tab, with an empty one written
// as a lone tab. setValue replaces the value of an existing key in place and appends a new key at
// the end of its section. Values are written raw, so "%(x)s" and "5%%" stay unexpanded.
void TestIniFile::writerLayout()
{
    IniFile ini = IniFile::parse("# settings\n"
                                 "[system]\n"
                                 "Language: zh_cn\n"
                                 "\n"
                                 "API=http://old/   ; kept\n"
                                 "note = line one\n"
                                 "   line two\n"
                                 "\n"
                                 "   line four\n"
                                 "[ffmpeg]\n"
                                 "autopath=\n"
                                 "[DEFAULT]\n"
                                 "base = %(x)s and 5%%\n");
    ini.setValue(QStringLiteral("system"), QStringLiteral("api"), QStringLiteral("http://new/"));
    ini.setValue(QStringLiteral("system"), QStringLiteral("NewKey"), QStringLiteral("n"));

    const QByteArray expected = "[DEFAULT]\r\n"
                                "base = %(x)s and 5%%\r\n"
                                "\r\n"
                                "[system]\r\n"
                                "language = zh_cn\r\n"
                                "api = http://new/\r\n"
                                "note = line one\r\n"
                                "\tline two\r\n"
                                "\t\r\n"
                                "\tline four\r\n"
                                "newkey = n\r\n"
                                "\r\n"
                                "[ffmpeg]\r\n"
                                "autopath = \r\n"
                                "\r\n";
    QCOMPARE(ini.toBytes(), expected);

    // An empty IniFile writes nothing at all, not even a DEFAULT header.
    QCOMPARE(IniFile().toBytes(), QByteArray());
}

// A value is accepted only if every '%' in it forms "%%" or "%(name)s". "%%(a)s" passes because
// "%%" is read first and "(a)s" is then plain text. "%%%" leaves a lone '%'. The section must
// exist exactly as written, except DEFAULT, which an empty name also selects.
void TestIniFile::setValueRules_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "system"
                           << "http://h:1/" << true;
    QTest::newRow("doubled %") << "system"
                               << "100%%" << true;
    QTest::newRow("reference") << "system"
                               << "%(api)s/x" << true;
    QTest::newRow("%% then reference") << "system"
                                       << "%%(a)s" << true;
    QTest::newRow("lone %") << "system"
                            << "5%" << false;
    QTest::newRow("% then letter") << "system"
                                   << "%d" << false;
    QTest::newRow("reference without s") << "system"
                                         << "%(a)" << false;
    QTest::newRow("triple %") << "system"
                              << "%%%" << false;
    QTest::newRow("missing section") << "other"
                                     << "v" << false;
    QTest::newRow("section case differs") << "System"
                                          << "v" << false;
    QTest::newRow("DEFAULT") << "DEFAULT"
                             << "v" << true;
    QTest::newRow("empty section name means DEFAULT") << ""
                                                      << "v" << true;
}

// A refused setValue must leave the written bytes exactly as they were before the call.
void TestIniFile::setValueRules()
{
    QFETCH(QString, section);
    QFETCH(QString, value);
    QFETCH(bool, accepted);

    IniFile ini = IniFile::parse("[system]\napi = old\n");
    const QByteArray before = ini.toBytes();
    try {
        ini.setValue(section, QStringLiteral("k"), value);
        QVERIFY(accepted);
        const QString where = section.isEmpty() ? IniFile::DEFAULT_SECTION : section;
        QVERIFY(ini.toBytes().contains(("[" + where + "]\r\n").toUtf8()));
        // An accepted value is stored verbatim, unexpanded, on its own "k = value" line.
        QVERIFY(ini.toBytes().contains(("k = " + value + "\r\n").toUtf8()));
    } catch (const syscomm::Error &e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        QCOMPARE(ini.toBytes(), before);
    }
}

// Values containing delimiters, comment marks, % sequences, newlines, nothing at all or non-ASCII
// text must come back unchanged from rawValue after a write and re-parse. value() then expands
// "%(api)s" and "%%", and finds "fallback" through DEFAULT.
void TestIniFile::roundTrip()
{
    const QList<QPair<QString, QString>> values = {
        { "api", "http://192.168.1.2:8080/path?a=b#frag" },
        { "Mixed", "value ; with # marks: and = signs" },
        { "percent", "100%% of %(api)s" },
        { "multi", "first\nsecond\n\nfourth" },
        { "empty", "" },
        { "unicode", "背景 – ü" },
    };
    IniFile ini = IniFile::parse("[system]\n");
    for (const auto &[key, value] : values)
        ini.setValue(QStringLiteral("system"), key, value);
    ini.setValue(QStringLiteral("DEFAULT"), QStringLiteral("fallback"), QStringLiteral("d"));

    const IniFile back = IniFile::parse(ini.toBytes());
    for (const auto &[key, value] : values)
        QCOMPARE(back.rawValue(QStringLiteral("system"), key), std::optional<QString>(value));
    QCOMPARE(back.value(QStringLiteral("system"), QStringLiteral("percent")),
        std::optional<QString>(QStringLiteral("100% of http://192.168.1.2:8080/path?a=b#frag")));
    QCOMPARE(back.value(QStringLiteral("system"), QStringLiteral("fallback")),
        std::optional<QString>(QStringLiteral("d")));
    // Writing the re-parsed file gives identical bytes, so the writer's layout is stable across
    // round trips.
    QCOMPARE(back.toBytes(), ini.toBytes());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
