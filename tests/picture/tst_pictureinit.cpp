// The picture and HTTP libraries start on first use, from whichever thread comes first, and
// the picture library's warnings about hostile pictures never reach the error stream.
#include "support/tempworkdir.h"
#include "support/testpictures.h"

#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <QTest>

#include <curl/curl.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs work with the process's error stream sent to a file, and returns what was written.
template <typename Work> QByteArray errorStreamOf(Work work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArrayLiteral("cannot capture the error stream");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    work();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestPictureInit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first transfer may start on a worker thread; that is safe only with a libcurl whose
    // global start-up is thread-safe.
    void curlStartsSafelyOnAnyThread()
    {
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        QVERIFY(info);
        QVERIFY2(info->features & CURL_VERSION_THREADSAFE, info->version);
    }

    void cutOffPictureWarnsNothing_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("JPG");
        QTest::newRow("png") << QByteArray("PNG");
    }

    void cutOffPictureWarnsNothing()
    {
        QFETCH(QByteArray, format);
        QImage image(64, 48, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 4, y * 5, (x * y) & 255, 255));
        const QByteArray whole = encoded(image, format.constData());
        QVERIFY(!whole.isEmpty());
        const QByteArray cut = whole.left(whole.size() * 2 / 3);

        TempWorkDir dir;
        RemoveBgParams params;
        params.tarformat = QStringLiteral("PNG");
        params.tarpic = dir.filePath(QStringLiteral("out.png"));
        const QByteArray printed = errorStreamOf([&] {
            try {
                processResultPicture(cut, params);
            } catch (const std::exception &) {
                // Refusing the picture is as good as keeping what it holds; either way quietly.
            }
        });
        QVERIFY2(printed.isEmpty(), printed.constData());
    }
};

QTEST_MAIN(TestPictureInit)
#include "tst_pictureinit.moc"
