#include "ulibrary/syscomm_picture.h"

#include "ulibrary/pictureformat.h"
#include "ulibrary/syscomm_file.h"

#include "ulibrary/picturework_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// BMP, ICO and TGA are read (and BMP and ICO written) by ImageMagick, which picks its own
// decoder from the bytes whatever it was asked for, and some of its decoders run helper
// programs or open the files that a picture names. It reads its policy once, searching
// MAGICK_CONFIGURE_PATH first; this policy of the process's own lets it use no helper program
// and no decoder but the ones these three formats need (an icon may hold PNG pictures).
constexpr char MAGICK_POLICY[] = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*" />
  <policy domain="path" rights="none" pattern="@*" />
  <policy domain="coder" rights="none" pattern="*" />
  <policy domain="coder" rights="read|write" pattern="{BMP,ICO,ICON,TGA,PNG}" />
</policymap>
)";

// The only decoders the library may run, each with its subclasses (file, buffer, source);
// every other loader is blocked, so not even a call that picks a loader by the bytes can reach
// one.
constexpr const char *ALLOWED_LOADERS[] = { "VipsForeignLoadJpeg", "VipsForeignLoadPng",
    "VipsForeignLoadWebp", "VipsForeignLoadTiff", "VipsForeignLoadHeif", "VipsForeignLoadMagick" };

// Whether ImageMagick follows the policy above: it must refuse to read a GIF, a format the
// policy leaves out (one whose decoder starts nothing, in case it does not). Asking it also
// makes it read its policy now, while the folder holding it exists.
bool magickFollowsPolicy()
{
    // A GIF of one transparent pixel.
    static const unsigned char gif[]
        = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x21,
              0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };
    VipsBlob *blob = vips_blob_new(nullptr, gif, sizeof gif);
    bool refused = false;
    try {
        vips::VImage::magickload_buffer(blob).avg();
    } catch (const vips::VError &) {
        refused = true;
    }
    vips_area_unref(reinterpret_cast<VipsArea *>(blob));
    vips_error_clear();
    return refused;
}

void confineDecoders(bool policyWritten)
{
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char *loader : ALLOWED_LOADERS)
        vips_operation_block_set(loader, FALSE);
    // Without the policy in force, ImageMagick would pick any decoder it likes for bytes that
    // only begin like a BMP, ICO or TGA: those three formats are then not read at all.
    if (!policyWritten || !magickFollowsPolicy())
        vips_operation_block_set("VipsForeignLoadMagick", TRUE);
}

} // namespace

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first transfer may start on a worker thread: this libcurl initialises itself
        // thread-safely (7.84 and later report CURL_VERSION_THREADSAFE), and call_once keeps
        // our own callers in line.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // The policy must be in its place before ImageMagick starts, and only until it has
        // read it: the folder goes when this ends.
        QTemporaryDir policyFolder(QDir::tempPath() + QStringLiteral("/removebg-magick-XXXXXX"));
        bool policyWritten = false;
        if (policyFolder.isValid()) {
            QFile policy(policyFolder.filePath(QStringLiteral("policy.xml")));
            policyWritten = policy.open(QIODevice::WriteOnly)
                && policy.write(MAGICK_POLICY, qint64(sizeof MAGICK_POLICY - 1))
                    == qint64(sizeof MAGICK_POLICY - 1);
            policy.close();
            if (policyWritten)
                qputenv("MAGICK_CONFIGURE_PATH", QFile::encodeName(policyFolder.path()));
        }
        if (VIPS_INIT("remove-background") != 0)
            vips_error_clear();
        g_log_set_handler("VIPS",
            GLogLevelFlags(
                G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
            dropPictureWarning, nullptr);
        // Every picture is used once; a cache would only make a long batch grow.
        vips_cache_set_max(0);
        confineDecoders(policyWritten);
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
    // A named pipe or a device would block or never end: only a regular file is opened.
    QFile file;
    QString err;
    if (!openRegularFile(path, file))
        return std::nullopt;
    const int fd = file.handle();
    char head[PICTURE_HEAD_SIZE];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::optional<PictureFormat> format
        = got > 0 ? pictureFormatOf(head, std::size_t(got)) : std::nullopt;
    if (!format)
        return std::nullopt;
    try {
        const picturework::ExclusiveUse exclusive(picturework::ExclusiveUse::SkipWhenBusy);
        if (decodedFromMemory(*format)) {
            // The bytes are told apart once more there, so a file changed since is judged by
            // what is read.
            QByteArray bytes;
            if (!readSourceFile(path, &bytes, &err))
                return std::nullopt;
            const vips::VImage image = openPictureBuffer(bytes.constData(), size_t(bytes.size()));
            return QSize(image.width(), image.height());
        }
        // The decoder of the format found reads the same open file; opening is lazy, so only
        // the header is read here.
        const vips::VImage image
            = openPictureSource(*format, vips::VSource::new_from_descriptor(fd));
        return QSize(image.width(), image.height());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace syscomm
