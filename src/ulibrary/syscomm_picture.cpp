#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QFileInfo>

#include <curl/curl.h>
#include <vips/vips8>

#include <mutex>

namespace syscomm {

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (VIPS_INIT("remove-background") != 0)
            vips_error_clear();
        // Every picture is used once; a cache would only make a long batch grow.
        vips_cache_set_max(0);
    });
}

std::optional<QSize> pictureSize(const QString &path)
{
    initLibraries();
    // A named pipe or a device would block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        const picturework::ExclusiveUse exclusive;
        // Opening is lazy: only the header is read here.
        const vips::VImage image = vips::VImage::new_from_file(path.toUtf8().constData());
        return QSize(image.width(), image.height());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace syscomm
