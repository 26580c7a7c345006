// Starts the tool's window and a bare QMainWindow program in turn, offscreen, and prints the
// time from just before each process is started to its first paint (the child reads the same
// monotonic clock), the median of the pairwise ratios, and the shared objects mapped then.
//
// usage: bench_startup [pairs (default 15)]
#include "common/measure.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using benchmeasure::median;
using benchmeasure::statusKib;

// The result of one child start. The defaults of -1 mark a failed start, which main detects
// through ms < 0.
struct Start
{
    double ms = -1;
    int sharedObjects = -1;
};

// This is the same CLOCK_MONOTONIC the child prints at its first paint, so the two readings can be
// subtracted across processes.
long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Parses the child's output "first-paint-ns N shared-objects M". For example, the words
// [first-paint-ns, 5000000000, shared-objects, 40] with started at 4900000000 give 100 ms and 40.
Start startOnce(const QString &program, const QString &folder)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    child.setStandardErrorFile(QProcess::nullDevice());
    // The clock is read before start, so process creation counts in the time.
    const long long started = monotonicNs();
    child.start(program, {});
    // A child that times out after 60 s or exits nonzero yields the default Start of -1 and -1.
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    const int at = int(words.indexOf("first-paint-ns"));
    // Both numbers after the marker must exist, so at + 3 has to be a valid index.
    if (at < 0 || at + 3 >= words.size())
        return {};
    return { (words[at + 1].toLongLong() - started) / 1e6, words[at + 3].toInt() };
}

// A working folder laid out as the tool's own: its settings file and its translations.
bool copyRunFolder(const QString &from, const QString &to)
{
    // The target folders are made before any copy, because QFile::copy fails when the destination
    // folder is missing.
    QDir().mkpath(to + QStringLiteral("/lang/11"));
    if (!QFile::copy(from + QStringLiteral("/system.ini"), to + QStringLiteral("/system.ini")))
        return false;
    const QDir lang(from + QStringLiteral("/lang/11"));
    for (const QString &name : lang.entryList({ QStringLiteral("*.qm") }, QDir::Files))
        if (!QFile::copy(lang.filePath(name), to + QStringLiteral("/lang/11/") + name))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric, zero or negative argument gives 1 pair, since toInt returns 0 and the max
    // lifts it to 1.
    const int pairs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    QTemporaryDir folder;
    if (!copyRunFolder(QStringLiteral(RUN_DIR), folder.path())) {
        std::fprintf(stderr, "bench_startup: cannot copy the working folder %s\n", RUN_DIR);
        return 1;
    }
    const QString tool = QStringLiteral(TOOL_STARTUP_PATH);
    const QString bare = QStringLiteral(BARE_STARTUP_PATH);
    startOnce(tool, folder.path()); // not counted: file caches
    startOnce(bare, folder.path());

    std::vector<double> toolMs, bareMs, ratios;
    int toolObjects = -1, bareObjects = -1;
    for (int p = 0; p < pairs; ++p) {
        Start t, b;
        // The order alternates so that the second start of a pair, which may find warmer caches,
        // is not always the same program.
        if (p % 2 == 0) {
            t = startOnce(tool, folder.path());
            b = startOnce(bare, folder.path());
        } else {
            b = startOnce(bare, folder.path());
            t = startOnce(tool, folder.path());
        }
        // One failed start ends the whole run with 1; the pair is not skipped.
        if (t.ms < 0 || b.ms < 0) {
            std::fprintf(stderr, "bench_startup: a start failed\n");
            return 1;
        }
        toolMs.push_back(t.ms);
        bareMs.push_back(b.ms);
        // Each pair gives its own ratio, and the median of those ratios is taken. For example,
        // 120/60 and 90/50 give 2.0 and 1.8.
        ratios.push_back(t.ms / b.ms);
        // Only the last pair's shared object counts are kept and printed.
        toolObjects = t.sharedObjects;
        bareObjects = b.sharedObjects;
    }
    std::printf(
        "start-up to the first paint, offscreen, %d interleaved pairs (order alternates)\n", pairs);
    std::printf("  tool window    %6.1f ms median (min %.1f)  %d shared objects\n", median(toolMs),
        *std::min_element(toolMs.begin(), toolMs.end()), toolObjects);
    std::printf("  bare window    %6.1f ms median (min %.1f)  %d shared objects\n", median(bareMs),
        *std::min_element(bareMs.begin(), bareMs.end()), bareObjects);
    std::printf("  ratio          %6.2fx (median of per-pair tool/bare)\n", median(ratios));
    return 0;
}
