// How long the removal's answer takes to read when a hostile service fills it with short keys
// ("0000":0,"0001":0,... with the status at the end), in the same run:
//  - readRemoveBgAnswer, what removeBg and the token request do with an answer;
//  - the anchor: the same text parsed into an ordered document (members kept in their order,
//    each key looked up by a scan of those before it), at 50,000 keys;
//  - a plain document parse (a map of members) as a yardstick at every size.
// Sizes: 50,000 keys (0.45 MB), 400,000 keys (3.6 MB) and the answer bound of 8 MiB (about
// 932,000 keys). The ordered parse of the two large sizes takes minutes to tens of minutes and
// runs only with --ordered-large.
//
// usage: bench_answer [runs (default 5)] [--ordered-large]
#include "common/measure.h"
#include "support/manykeysanswer.h"
#include "ulibrary/syscomm_net.h"
#include "ulibrary/zovavar.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchmeasure::median;

// count members, the refusal closing them.
QByteArray manyKeys(qsizetype count)
{
    const QByteArray last = "\"status\":\"402\"";
    return manyKeysAnswer(2 + count * MANY_KEYS_MEMBER_SIZE + last.size(), last);
}

template <typename Work> double seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double toolRead(const QByteArray &body)
{
    return seconds([&] {
        if (readRemoveBgAnswer(body).code != 402) {
            std::fprintf(stderr, "the answer was not read as a refusal\n");
            std::exit(1);
        }
    });
}

template <typename Json> double documentParse(const QByteArray &body)
{
    return seconds([&] {
        const Json answer = Json::parse(body.cbegin(), body.cend());
        if (answer.at("status") != "402")
            std::exit(1);
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool orderedLarge = args.contains(QStringLiteral("--ordered-large"));
    int runs = 5;
    for (const QString &arg : args.mid(1))
        if (arg.toInt() > 0)
            runs = arg.toInt();

    const qsizetype bound = (syscomm::JSON_ANSWER_LIMIT - 16) / 9;
    std::printf(
        "%d runs per cell, medians in seconds; the ordered parse is the earlier reader\n\n", runs);
    std::printf("%-10s %8s %10s %12s %12s %10s\n", "keys", "MB", "tool", "plain parse", "ordered",
        "ordered/tool");
    for (const qsizetype keys : { qsizetype(50000), qsizetype(400000), bound }) {
        const QByteArray body = manyKeys(keys);
        std::vector<double> tool, plain, ordered;
        const bool withOrdered = keys <= 50000 || orderedLarge;
        for (int run = 0; run < runs; ++run) {
            tool.push_back(toolRead(body));
            plain.push_back(documentParse<nlohmann::json>(body));
            // Minutes each at the large sizes: once is enough there.
            if (withOrdered && (keys <= 50000 || ordered.empty()))
                ordered.push_back(documentParse<nlohmann::ordered_json>(body));
        }
        const double t = median(tool);
        if (withOrdered) {
            const double o = median(ordered);
            std::printf("%-10lld %8.2f %10.3f %12.3f %12.3f %9.0fx\n", (long long)keys,
                body.size() / 1e6, t, median(plain), o, o / t);
        } else {
            std::printf("%-10lld %8.2f %10.3f %12.3f %12s %10s\n", (long long)keys,
                body.size() / 1e6, t, median(plain), "-", "-");
        }
        std::fflush(stdout);
    }
    return 0;
}
