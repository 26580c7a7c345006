#include "ulibrary/syscomm_picture.h"

#include "ulibrary/pictureformat.h"
#include "ulibrary/syscomm_file.h"

#include "ulibrary/picturecodecs_p.h"
#include "ulibrary/picturework_p.h"

#include <QFile>
#include <QImageReader>

#include <curl/curl.h>
#include <vips/vips8>

#include <mutex>

#include <malloc.h>
#include <unistd.h>

namespace syscomm {

namespace {

// The picture library reports oddities of hostile pictures (a cut-off file, a bad marker) as
// warnings on the error stream; every failure that matters reaches the caller as a result, so
// the tool has nothing to add there.
void dropPictureWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) { }

// The only decoders libvips may run, each with its subclasses (file, buffer, source); every
// other loader is blocked, so not even a call that picks a loader by the bytes can reach one.
// ImageMagick's among them: it picks its own decoder from the bytes whatever it was asked for,
// and some of those run helper programs, read the files a picture names, or move a large
// picture's pixels to a file in the temporary folder. BMP, ICO and TGA are read and written by
// picturecodecs instead.
constexpr const char *ALLOWED_LOADERS[] = { "VipsForeignLoadJpeg", "VipsForeignLoadPng",
    "VipsForeignLoadWebp", "VipsForeignLoadTiff", "VipsForeignLoadHeif" };

// Nothing is written through ImageMagick either.
constexpr const char *BLOCKED_SAVERS[] = { "VipsForeignSaveMagick" };

void confineLibrary()
{
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char *loader : ALLOWED_LOADERS)
        vips_operation_block_set(loader, FALSE);
    for (const char *saver : BLOCKED_SAVERS)
        vips_operation_block_set(saver, TRUE);
}

// The largest picture the tool works on, in the bytes Qt's readers may allocate for it (four a
// pixel): within the tool's own limit, the readers' smaller default does not refuse a picture.
constexpr int QT_READ_LIMIT_MB = int((picturework::MAX_PIXELS * 4 + (1 << 20) - 1) >> 20);

} // namespace

bool initLibraries(QString *reason)
{
    static std::once_flag once;
    static QString failure;
    std::call_once(once, [] {
        // The first transfer may start on a worker thread: this libcurl initialises itself
        // thread-safely (7.84 and later report CURL_VERSION_THREADSAFE), and call_once keeps
        // our own callers in line.
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            failure = QStringLiteral("the HTTP library did not start: %1")
                          .arg(QString::fromUtf8(curl_easy_strerror(code)));
        if (VIPS_INIT("remove-background") != 0) {
            const QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
            vips_error_clear();
            failure = QStringLiteral("the picture library did not start: %1")
                          .arg(text.isEmpty() ? QStringLiteral("unknown fault") : text);
            return;
        }
        g_log_set_handler("VIPS",
            GLogLevelFlags(
                G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            dropPictureWarning, nullptr);
        // Every picture is used once; a cache would only make a long batch grow.
        vips_cache_set_max(0);
        confineLibrary();
        QImageReader::setAllocationLimit(QT_READ_LIMIT_MB);
        // libvips encodes on a thread of its own, whose malloc arena hands freed memory back to
        // the system as soon as 128 KiB lie free at its top: the encoder's state of every small
        // picture then costs a page-table flush on every CPU, a millisecond per picture in a
        // batch. Large blocks still come from and go back to the system directly.
        mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    });
    if (reason)
        *reason = failure;
    return failure.isEmpty();
}

std::optional<QSize> pictureSize(const QString &path)
{
    initLibraries();
    // A named pipe or a device would block or never end: only a regular file is opened.
    QFile file;
    qint64 size = 0;
    if (!openRegularFile(path, file, &size))
        return std::nullopt;
    const int fd = file.handle();
    char head[PICTURE_HEAD_SIZE];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::optional<PictureFormat> format
        = got > 0 ? pictureFormatOf(head, std::size_t(got)) : std::nullopt;
    if (!format)
        return std::nullopt;
    try {
        // Only the header is read, through the decoder of the format found, from the same
        // open file.
        if (picturecodecs::handles(*format))
            return picturecodecs::headerSize(*format, file);
        if (*format == PictureFormat::Avif) {
            const ReadAt fromFile = [fd](std::uint64_t offset, char *out, std::size_t n) {
                const ssize_t read = ::pread(fd, out, n, off_t(offset));
                return read > 0 ? std::size_t(read) : std::size_t(0);
            };
            if (!avifPicturesAreAv1(fromFile, std::uint64_t(size)))
                return std::nullopt;
        }
        const picturework::ExclusiveUse exclusive(picturework::ExclusiveUse::SkipWhenBusy);
        const vips::VImage image
            = openPictureSource(*format, vips::VSource::new_from_descriptor(fd));
        return QSize(image.width(), image.height());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace syscomm
