// Times the local work the removal client does on one downloaded picture: open the bytes,
// Lanczos resize of a 4000x3000 RGBA picture to 1920 wide, fill, conversion, save as JPG and
// as PNG. Prints the median of several runs and the process's peak memory.
//
// Usage: bench_picture [runs]   (default 7)
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <vips/vips8>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using vips::VImage;

namespace {

// A busy RGBA picture (noise over a gradient) with a transparent surround and soft edges,
// as a background-removal service hands back.
QByteArray sourcePicture(int width, int height)
{
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy[0], y = xy[1];
    const VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 40));
    const VImage red = (x * (255.0 / width) + noise).cast(VIPS_FORMAT_UCHAR);
    const VImage green = (y * (255.0 / height) + noise).cast(VIPS_FORMAT_UCHAR);
    const VImage blue = (noise + 128).cast(VIPS_FORMAT_UCHAR);
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) * 0.4;
    const VImage distance = ((x - cx).pow(2) + (y - cy).pow(2)).pow(0.5);
    const VImage alpha = ((r - distance) * 8).cast(VIPS_FORMAT_UCHAR); // clipped: 0..255 edge
    const VImage rgba
        = red.bandjoin({ green, blue, alpha })
              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void *buffer = nullptr;
    size_t length = 0;
    rgba.write_to_buffer(".png", &buffer, &length);
    QByteArray bytes(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    syscomm::initLibraries();
    QTemporaryDir dir;

    std::printf("making the 4000x3000 RGBA source picture...\n");
    const QByteArray downloaded = sourcePicture(4000, 3000);
    std::printf("source: %.1f MB of PNG; peak memory so far %.1f MB\n", downloaded.size() / 1e6,
        peakKilobytes() / 1024.0);
    const long baseline = peakKilobytes();

    struct Target
    {
        const char *name;
        bool toRgb; // what the client does for this format
    };
    const Target targets[] = { { "jpg", true }, { "png", false } };
    for (const Target &target : targets) {
        // Resized to 1920 wide keeping the proportions, on white, as the client would.
        RemoveBgParams params;
        params.isresize = true;
        params.size_ratio = 0;
        params.size_w = 1920;
        params.bgcolor = RgbaColor { 255, 255, 255, 255 };
        params.tarformat = QString::fromLatin1(target.name);
        params.tarpic = QDir(dir.path()).filePath(QStringLiteral("out.") + target.name);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            try {
                processResultPicture(downloaded, params);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("open + resize to 1920 + white fill%s + save %s: median %.0f ms over %d runs "
                    "(min %.0f, max %.0f)\n",
            target.toRgb ? " + RGB" : "", target.name, median(times), runs,
            *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()));
    }
    std::printf("peak memory: %.1f MB (%.1f MB above the source set-up)\n",
        peakKilobytes() / 1024.0, (peakKilobytes() - baseline) / 1024.0);
    return 0;
}
