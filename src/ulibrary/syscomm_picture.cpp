#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QFileInfo>

#include <curl/curl.h>
#include <vips/vips8>

#include <mutex>

#include <malloc.h>

namespace syscomm {

namespace {

// The picture library reports oddities of hostile pictures (a cut-off file, a bad marker) as
// warnings on the error stream; every failure that matters reaches the caller as a result, so
// the tool has nothing to add there.
void dropPictureWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) { }

} // namespace

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first transfer may start on a worker thread: this libcurl initialises itself
        // thread-safely (7.84 and later report CURL_VERSION_THREADSAFE), and call_once keeps
        // our own callers in line.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (VIPS_INIT("remove-background") != 0)
            vips_error_clear();
        g_log_set_handler("VIPS",
            GLogLevelFlags(
                G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            dropPictureWarning, nullptr);
        // Every picture is used once; a cache would only make a long batch grow.
        vips_cache_set_max(0);
        // libvips encodes on a thread of its own, whose malloc arena hands freed memory back to
        // the system as soon as 128 KiB lie free at its top: the encoder's state of every small
        // picture then costs a page-table flush on every CPU, a millisecond per picture in a
        // batch. Large blocks still come from and go back to the system directly.
        mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    });
}

std::optional<QSize> pictureSize(const QString &path)
{
    initLibraries();
    // A named pipe or a device would block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        const picturework::ExclusiveUse exclusive(picturework::ExclusiveUse::SkipWhenBusy);
        // Opening is lazy: only the header is read here.
        const vips::VImage image = vips::VImage::new_from_file(path.toUtf8().constData());
        return QSize(image.width(), image.height());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace syscomm
