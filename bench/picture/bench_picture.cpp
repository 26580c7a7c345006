// The tool's local work on a downloaded picture (open the bytes, Lanczos-3 to 1920 wide, white
// fill, RGB for JPEG, save) against the picture library doing the same steps on its own, in
// the same run, interleaved. Three 4000x3000 inputs: flat discs on transparency (PNG), a
// photo-like picture with a soft alpha (PNG), and the same photo as an opaque JPEG. Each case
// runs with one thread and with the library's default pool, to JPG and to PNG; it prints the
// medians, the median of the pairwise ratios of wall and CPU time, and the peak memory of one
// run above a baseline taken once the input is in memory, measured in a fresh process.
//
// usage: bench_picture [pairs (default 7)] [--keep-inputs DIR] [--write-outputs DIR]
//        (--keep-inputs writes the three inputs to DIR, to run other programs on them;
//        --write-outputs writes the tool's result of each case to DIR and stops)
//        bench_picture --memory-child {tool|anchor} INPUT FORMAT THREADS
#include "common/measure.h"
#include "support/testhttpserver.h"
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <vips/vips8>

using vips::VImage;

namespace {

using benchmeasure::median;
using benchmeasure::statusKib;

constexpr int TARGET_WIDTH = 1920;

RemoveBgParams workParams(const QString &format, const QString &out, bool white)
{
    RemoveBgParams params;
    params.tarpic = out;
    params.tarformat = format.toUpper();
    params.isresize = true;
    params.size_ratio = 0;
    params.size_w = TARGET_WIDTH;
    if (white)
        params.bgcolor = RgbaColor { 255, 255, 255, 255 };
    return params;
}

// The tool's own local work of one removal, as removeBg does it after the download: open,
// Lanczos-3 to the width, over white or not, what the format needs, atomic save.
void toolRun(const QByteArray &downloaded, const QString &format, const QString &out, bool white)
{
    const RemoveBgParams params = workParams(format, out, white);
    try {
        processResultPicture(downloaded, params);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(out), e.what());
        std::exit(1);
    }
}

// The yardstick: the picture library alone, sequential decode from the bytes, Lanczos-3 to
// 1920 wide, over white, three 8-bit bands, saved by suffix. A PNG without a fill keeps its
// alpha, and a picture with alpha is then resized premultiplied, as the tool resizes it and as
// the library's thumbnail does on its own: premultiply (to float), Lanczos-3, unpremultiply,
// back to the stored format. Over white it is resized as stored and then composited, the
// library's own order (the composite premultiplies at the small size); the tool flattens first
// and resizes plain colour, which is exact where this order lets transparent pixels' colour
// into the edges.
void anchorRun(const QByteArray &downloaded, const QString &out, bool white)
{
    const VImage in = VImage::new_from_buffer(downloaded.constData(), size_t(downloaded.size()), "",
        VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const double scale = double(TARGET_WIDTH) / in.width();
    const int height = int(in.height() * scale);
    const auto lanczos3 = [&](const VImage &picture) {
        return picture.resize(scale,
            VImage::option()
                ->set("vscale", double(height) / in.height())
                ->set("kernel", VIPS_KERNEL_LANCZOS3));
    };
    if (!white && out.endsWith(QLatin1String(".png"))) {
        const VImage resized = in.has_alpha()
            ? lanczos3(in.premultiply()).unpremultiply().cast(in.format())
            : lanczos3(in);
        resized.write_to_file(out.toUtf8().constData());
        return;
    }
    const VImage resized = lanczos3(in);
    const VImage canvas
        = VImage::black(resized.width(), resized.height(), VImage::option()->set("bands", 4))
              .new_from_image(std::vector<double> { 255, 255, 255, 255 })
              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const VImage over = canvas.composite2(resized, VIPS_BLEND_MODE_OVER);
    over.extract_band(0, VImage::option()->set("n", 3))
        .cast(VIPS_FORMAT_UCHAR)
        .write_to_file(out.toUtf8().constData());
}

QByteArray encodedBuffer(const VImage &image, const char *suffix)
{
    void *buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length);
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// 4000x3000 RGBA: a few hundred opaque discs of random colours on transparency.
VImage flatDiscs()
{
    constexpr int width = 4000, height = 3000;
    std::mt19937 random(1);
    auto between = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    VImage canvas = VImage::black(width, height, VImage::option()->set("bands", 4))
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    for (int i = 0; i < 400; ++i) {
        const int x = between(500, 3500), y = between(400, 2600), r = between(20, 200);
        canvas.draw_circle(
            { double(between(0, 255)), double(between(0, 255)), double(between(0, 255)), 255.0 }, x,
            y, r, VImage::option()->set("fill", true));
    }
    return canvas;
}

// 4000x3000 photo-like RGB: smooth shapes of light and colour with fine grain, as a camera
// gives; and a soft-edged alpha (a feathered ellipse) as a removal service returns.
VImage photoLike(VImage *alpha)
{
    constexpr int width = 4000, height = 3000;
    auto smooth = [](int seed) {
        // Coarse noise enlarged: large soft shapes without hard edges.
        const VImage coarse = VImage::gaussnoise(
            40, 30, VImage::option()->set("sigma", 50)->set("mean", 128)->set("seed", seed));
        return coarse.resize(100, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
    };
    const VImage grain
        = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 6)->set("seed", 7));
    const VImage rgb = VImage::bandjoin({ smooth(1) + grain, smooth(2) + grain, smooth(3) + grain })
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const VImage xy = VImage::xyz(width, height);
    const VImage dx = (xy[0] - width / 2.0) / (width * 0.38);
    const VImage dy = (xy[1] - height / 2.0) / (height * 0.42);
    const VImage distance = (dx.pow(2) + dy.pow(2)).pow(0.5);
    // 255 inside, falling to 0 over the outer tenth of the radius.
    *alpha = ((1.0 - distance) * (255.0 * 10)).cast(VIPS_FORMAT_UCHAR).gaussblur(4);
    return rgb;
}

struct Input
{
    const char *name;
    QByteArray bytes;
    double decodedMb;
};

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One run in this fresh process: the baseline is the resident size once the input bytes are
// in memory and the library is set up; the peak counter is reset to it (clear_refs 5) and the
// figure is the peak above it.
int memoryChild(
    const QString &who, const QString &input, const QString &format, int threads, bool white)
{
    syscomm::initLibraries();
    vips_cache_set_max(0);
    if (threads > 0)
        vips_concurrency_set(threads);
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.") + format);
    const long baseline = statusKib("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    if (who == QLatin1String("tool"))
        toolRun(bytes, format, out, white);
    else
        anchorRun(bytes, out, white);
    std::printf("%ld\n", statusKib("VmHWM:") - baseline);
    return 0;
}

double memoryAboveBaselineMb(
    const QString &who, const QString &input, const QString &format, int threads, bool white)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--memory-child"), who, input, format, QString::number(threads),
            QLatin1String(white ? "white" : "none") });
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong() / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == QLatin1String("--memory-child"))
        return memoryChild(
            args[2], args[3], args[4], args[5].toInt(), args[6] == QLatin1String("white"));
    int pairs = 7;
    QString keepInputs;
    bool callOnly = false;
    QString writeOutputs;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--keep-inputs") && i + 1 < args.size())
            keepInputs = args[++i];
        else if (args[i] == QLatin1String("--call-only"))
            callOnly = true;
        else if (args[i] == QLatin1String("--write-outputs") && i + 1 < args.size())
            writeOutputs = args[++i];
        else
            pairs = std::max(1, args[i].toInt());
    }

    syscomm::initLibraries();
    vips_cache_set_max(0);
    const int defaultThreads = vips_concurrency_get();
    QTemporaryDir dir;

    std::printf("making the inputs...\n");
    std::vector<Input> inputs;
    {
        const VImage flat = flatDiscs();
        inputs.push_back({ "flat RGBA PNG", encodedBuffer(flat, ".png"), 4000 * 3000 * 4 / 1e6 });
        VImage alpha;
        const VImage photo = photoLike(&alpha);
        const VImage photoAlpha = photo.bandjoin(alpha);
        inputs.push_back(
            { "photo soft-alpha PNG", encodedBuffer(photoAlpha, ".png"), 4000 * 3000 * 4 / 1e6 });
        inputs.push_back(
            { "photo JPEG (opaque)", encodedBuffer(photo, ".jpg[Q=90]"), 4000 * 3000 * 3 / 1e6 });
    }
    QStringList inputFiles;
    const QDir inputDir(keepInputs.isEmpty() ? dir.path() : keepInputs);
    const char *const inputNames[] = { "flat_rgba.png", "photo_soft_alpha.png", "photo.jpg" };
    for (const Input &input : inputs) {
        const QString path = inputDir.filePath(QString::fromLatin1(inputNames[inputFiles.size()]));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input.bytes) != input.bytes.size())
            return 1;
        inputFiles << path;
        std::printf("  %-22s %5.1f MB encoded, %5.1f MB decoded\n", input.name,
            input.bytes.size() / 1e6, input.decodedMb);
    }
    if (!writeOutputs.isEmpty()) {
        // The tool's result of every case, to compare two builds' results picture by picture.
        for (size_t i = 0; i < inputs.size(); ++i)
            for (const QString &format : { QStringLiteral("jpg"), QStringLiteral("png") })
                for (const bool white : { true, false })
                    toolRun(inputs[i].bytes, format,
                        QDir(writeOutputs)
                            .filePath(
                                QStringLiteral("%1-%2.%3")
                                    .arg(QString::fromLatin1(inputNames[i]).section('.', 0, 0),
                                        QLatin1String(white ? "white" : "none"), format)),
                        white);
        return 0;
    }
    std::printf("%d interleaved pairs per row (order alternates); default pool %d threads; "
                "ratio = median of per-pair tool/anchor\n\n",
        pairs, defaultThreads);
    std::printf("%-22s %-4s %-5s %-7s %9s %9s %7s %9s   %-16s %-16s\n", "input", "out", "fill",
        "threads", "tool ms", "anchor ms", "ratio", "cpu ratio", "tool mem", "anchor mem");

    for (const int threads : { 1, defaultThreads }) {
        if (callOnly)
            break;
        vips_concurrency_set(threads);
        for (size_t i = 0; i < inputs.size(); ++i) {
            for (const QString &format : { QStringLiteral("jpg"), QStringLiteral("png") }) {
                for (const bool white : { true, false }) {
                    const QString toolOut = dir.filePath(QStringLiteral("tool.") + format);
                    const QString anchorOut = dir.filePath(QStringLiteral("anchor.") + format);
                    std::vector<double> toolWall, anchorWall, ratios, cpuRatios;
                    // One run of each first, not counted: file caches and the thread pool.
                    toolRun(inputs[i].bytes, format, toolOut, white);
                    anchorRun(inputs[i].bytes, anchorOut, white);
                    for (int p = 0; p < pairs; ++p) {
                        double wall[2], cpu[2];
                        for (int k = 0; k < 2; ++k) {
                            const bool tool = (k == 0) == (p % 2 == 0);
                            const double w0 = wallSeconds(), c0 = cpuSeconds();
                            if (tool)
                                toolRun(inputs[i].bytes, format, toolOut, white);
                            else
                                anchorRun(inputs[i].bytes, anchorOut, white);
                            wall[tool ? 0 : 1] = wallSeconds() - w0;
                            cpu[tool ? 0 : 1] = cpuSeconds() - c0;
                        }
                        toolWall.push_back(wall[0] * 1000);
                        anchorWall.push_back(wall[1] * 1000);
                        ratios.push_back(wall[0] / wall[1]);
                        cpuRatios.push_back(cpu[0] / cpu[1]);
                    }
                    const double toolMem = memoryAboveBaselineMb(
                        QStringLiteral("tool"), inputFiles[int(i)], format, threads, white);
                    const double anchorMem = memoryAboveBaselineMb(
                        QStringLiteral("anchor"), inputFiles[int(i)], format, threads, white);
                    std::printf("%-22s %-4s %-5s %-7d %9.0f %9.0f %6.2fx %8.2fx   %4.0f MB %4.2fx "
                                "  %4.0f MB %4.2fx\n",
                        inputs[i].name, qPrintable(format), white ? "white" : "none", threads,
                        median(toolWall), median(anchorWall), median(ratios), median(cpuRatios),
                        toolMem, toolMem / inputs[i].decodedMb, anchorMem,
                        anchorMem / inputs[i].decodedMb);
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("\nmem: peak resident memory of one run above the process's resident size once "
                "the input bytes are in memory (fresh process each), and its share of the "
                "decoded picture.\n\n");

    // The whole call: the source's upload and the result's download on 127.0.0.1 on top of the
    // local step, which alone is the yardstick here. No fill, to JPG: transparent into a format
    // without it.
    std::printf("whole removal call against 127.0.0.1 vs its local step (no fill, to jpg)\n");
    std::printf("%-22s %-7s %9s %9s %7s\n", "input", "threads", "call ms", "local ms", "ratio");
    // A lean service: the scripted one of the tests decodes and keeps every request, which is
    // its own time, not the tool's. This one answers at once and serves the result's bytes.
    TestHttpServer service;
    QByteArray result;
    // The request's body is read and dropped, and the result is served from the bytes in place:
    // a copy of either would be this server's time, not the tool's.
    service.server().Post("/api/reovepbg/",
        [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader &read) {
            read([](const char *, size_t) { return true; });
            res.set_content(
                "{\"status\":\"100\",\"img\":\"" + service.url("result.png").toStdString() + "\"}",
                "application/json");
        });
    service.server().Get("/result.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(result.size()), "image/png",
            [&](size_t offset, size_t length, httplib::DataSink &sink) {
                return sink.write(result.constData() + offset, length);
            });
    });
    service.start();
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(inputs[2].bytes) <= 0)
            return 1;
    }
    const ZovavAr client(service.url("api/reovepbg/"));
    for (const int threads : { 1, defaultThreads }) {
        vips_concurrency_set(threads);
        for (size_t i = 0; i < inputs.size(); ++i) {
            result = inputs[i].bytes;
            const QString out = dir.filePath(QStringLiteral("call.jpg"));
            RemoveBgParams params = workParams(QStringLiteral("jpg"), out, false);
            params.machine_code = QStringLiteral("MC");
            params.token = QStringLiteral("TK");
            params.srcpic = source;
            params.srcformat = QStringLiteral("jpg");
            const auto call = [&] {
                const RemoveBgResult r = client.removeBg(params);
                if (!r.ok) {
                    std::fprintf(stderr, "the call failed: %d %s\n", r.code, qPrintable(r.err));
                    std::exit(1);
                }
            };
            call();
            toolRun(inputs[i].bytes, QStringLiteral("jpg"), out, false);
            std::vector<double> callWall, localWall, ratios;
            for (int p = 0; p < pairs; ++p) {
                double wall[2];
                for (int k = 0; k < 2; ++k) {
                    const bool whole = (k == 0) == (p % 2 == 0);
                    const double w0 = wallSeconds();
                    if (whole)
                        call();
                    else
                        toolRun(inputs[i].bytes, QStringLiteral("jpg"), out, false);
                    wall[whole ? 0 : 1] = wallSeconds() - w0;
                }
                callWall.push_back(wall[0] * 1000);
                localWall.push_back(wall[1] * 1000);
                ratios.push_back(wall[0] / wall[1]);
            }
            std::printf("%-22s %-7d %9.0f %9.0f %6.2fx\n", inputs[i].name, threads,
                median(callWall), median(localWall), median(ratios));
            std::fflush(stdout);
        }
    }
    return 0;
}
