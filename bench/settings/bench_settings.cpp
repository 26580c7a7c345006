// How long the start's read of system.ini takes when the file holds many keys of one section
// (keys of about 14 bytes: "k0000000 = v0"), at 1 MB, 3 MB and 10 MB:
//  - parse: IniFile::parse of the text;
//  - start: what the window does at start, the two keys it needs read with readIniKeys from
//    the file on disk (one read and one parse);
//  - each: the same two keys read one readIni call each, two reads and two parses, as a
//    yardstick of what one parse saves.
// And a value that holds the most references the reader follows (100,000), each to the last of
// 100,000 keys of its section: the cost of looking references up.
//
// usage: bench_settings [runs (default 5)]
#include "common/measure.h"
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"
#include "ulibrary/syscomm_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchmeasure::median;

QByteArray manyKeys(qsizetype bytes, const QByteArray &last)
{
    QByteArray text = "[system]\r\nlanguage = en_us\r\n";
    text.reserve(bytes + last.size() + 64);
    for (int i = 0; text.size() + last.size() < bytes; ++i)
        text += 'k' + QByteArray::number(i).rightJustified(7, '0') + " = v" + QByteArray::number(i)
            + "\r\n";
    return text + last;
}

template <typename Work> double seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    if (argc > 1 && std::atoi(argv[1]) > 0)
        runs = std::atoi(argv[1]);

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        fail("no scratch folder");

    std::printf("%d runs per cell, medians in seconds\n\n", runs);
    std::printf("%-6s %9s %9s %9s %9s\n", "MB", "keys", "parse", "start", "each");
    for (const int megabytes : { 1, 3, 10 }) {
        const QByteArray text = manyKeys(megabytes * 1000 * 1000, "api = http://127.0.0.1:1/\r\n");
        QFile file(QStringLiteral("system.ini"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            fail("cannot write system.ini");
        file.close();
        std::vector<double> parse, start, each;
        qsizetype keys = 0;
        for (int run = 0; run < runs; ++run) {
            parse.push_back(seconds([&] {
                keys
                    = IniFile::parse(text).rawValue(QStringLiteral("system"), QStringLiteral("api"))
                    ? text.count('\n')
                    : 0;
            }));
            start.push_back(seconds([&] {
                const QStringList values
                    = syscomm::readIniKeys(QStringLiteral("system.ini"), QStringLiteral("system"),
                        { { QStringLiteral("language"), QStringLiteral("zh_cn") },
                            { QStringLiteral("api"), QString() } });
                if (values.at(0) != u"en_us" || values.at(1) != u"http://127.0.0.1:1/")
                    fail("the start's keys were not read");
            }));
            each.push_back(seconds([&] {
                syscomm::readIni(QStringLiteral("system.ini"), QStringLiteral("system"),
                    QStringLiteral("language"));
                syscomm::readIni(
                    QStringLiteral("system.ini"), QStringLiteral("system"), QStringLiteral("api"));
            }));
        }
        if (keys == 0)
            fail("the file was not read");
        std::printf("%-6d %9lld %9.3f %9.3f %9.3f\n", megabytes, static_cast<long long>(keys),
            median(parse), median(start), median(each));
    }

    // The most references a value may hold, each to the last key of a large section.
    QByteArray references = "value = ";
    for (int i = 0; i < 100000; ++i)
        references += "%(k0099999)s";
    QByteArray text = "[system]\r\n";
    for (int i = 0; i < 100000; ++i)
        text += 'k' + QByteArray::number(i).rightJustified(7, '0') + " = \r\n";
    text += references + "\r\n";
    const IniFile ini = IniFile::parse(text);
    std::vector<double> expand;
    for (int run = 0; run < runs; ++run)
        expand.push_back(seconds([&] {
            if (!ini.value(QStringLiteral("system"), QStringLiteral("value")))
                fail("the references were not followed");
        }));
    std::printf("\n100,000 references into 100,000 keys: %.3f s\n", median(expand));
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
