// Small files that cost much: an icon of a thousand entries that all point at one PNG, and a
// run-length TGA of 8000x6000 grey pixels in 750 KB. Each is opened and decoded whole the way
// the tool opens a result, beside the anchor, a plain PNG of the same picture size, in the same
// run, interleaved. Prints the medians of the wall time, their ratio, and the peak memory of one
// decode above the process's baseline, each measured in a fresh process.
//
// usage: bench_codecs [rounds (default 7)]
//        bench_codecs --memory-child CASE {subject|anchor}
#include "common/measure.h"
#include "support/testpictures.h"
#include "ulibrary/pictureformat.h"
#include "ulibrary/syscomm_picture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <vips/vips8>

namespace {

using benchmeasure::median;
using benchmeasure::statusKib;

struct Case
{
    const char *name;
    std::function<QByteArray()> subject;
    std::function<QByteArray()> anchor;
};

// An icon of count directory entries that all point at one PNG of side x side pixels.
QByteArray iconOfOnePng(int count, int side)
{
    return testpictures::iconOfOnePng(
        count, testpictures::pngBytes(testpictures::framed(side, side)), side);
}

QByteArray greyPng(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(((qint64(y) * width + x) / 128) % 200);
    }
    return testpictures::pngBytes(image);
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        { "ico, 1000 entries of one 256x256 png", [] { return iconOfOnePng(1000, 256); },
            [] { return testpictures::pngBytes(testpictures::framed(256, 256)); } },
        { "ico, 1024 entries of one 467x467 png", [] { return iconOfOnePng(1024, 467); },
            [] { return testpictures::pngBytes(testpictures::framed(467, 467)); } },
        { "tga, 8000x6000 grey, run-length",
            [] { return testpictures::greyRunLengthTga(8000, 6000); },
            [] { return greyPng(8000, 6000); } },
    };
    return all;
}

// Opens the bytes as the tool opens a result and decodes every pixel; false when refused.
bool decodeWhole(const QByteArray &bytes)
{
    try {
        const vips::VImage image
            = syscomm::openPictureBuffer(bytes.constData(), size_t(bytes.size()));
        image.avg();
        return true;
    } catch (const vips::VError &) {
        vips_error_clear();
        return false;
    }
}

double secondsOf(const QByteArray &bytes, bool *ok)
{
    const auto start = std::chrono::steady_clock::now();
    *ok = decodeWhole(bytes);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int memoryChild(int index, bool anchor)
{
    const Case &c = cases().at(size_t(index));
    const QByteArray bytes = anchor ? c.anchor() : c.subject();
    syscomm::initLibraries();
    decodeWhole(QByteArray("warm")); // the libraries' own start-up is not the picture's
    const long before = statusKib("VmRSS:");
    const bool ok = decodeWhole(bytes);
    std::printf("%ld %d\n", statusKib("VmHWM:") - before, ok ? 1 : 0);
    return 0;
}

long peakKib(const QString &self, int index, bool anchor)
{
    QProcess child;
    child.start(self,
        { QStringLiteral("--memory-child"), QString::number(index),
            anchor ? QStringLiteral("anchor") : QStringLiteral("subject") });
    if (!child.waitForFinished(600000))
        return -1;
    return child.readAllStandardOutput().split(' ').value(0).trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--memory-child")
        return memoryChild(std::atoi(argv[2]), std::string(argv[3]) == "anchor");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    syscomm::initLibraries();

    std::printf("%-40s %10s %10s %8s %12s %12s %s\n", "case", "subject", "anchor", "ratio",
        "subject mem", "anchor mem", "size of the file");
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case &c = cases()[i];
        const QByteArray subject = c.subject();
        const QByteArray anchor = c.anchor();
        std::vector<double> subjectTimes, anchorTimes, ratios;
        bool subjectOk = true, anchorOk = true;
        for (int round = 0; round < rounds; ++round) {
            bool ok = false;
            const double s = secondsOf(subject, &ok);
            subjectOk = subjectOk && ok;
            const double a = secondsOf(anchor, &ok);
            anchorOk = anchorOk && ok;
            subjectTimes.push_back(s);
            anchorTimes.push_back(a);
            ratios.push_back(s / a);
        }
        const QString self = QCoreApplication::applicationFilePath();
        std::printf("%-40s %8.2fms %8.2fms %8.2f %9ld KiB %9ld KiB %lld bytes%s\n", c.name,
            median(subjectTimes) * 1000, median(anchorTimes) * 1000, median(ratios),
            peakKib(self, int(i), false), peakKib(self, int(i), true), qint64(subject.size()),
            subjectOk && anchorOk ? "" : " (a decode was refused)");
    }
    return 0;
}
