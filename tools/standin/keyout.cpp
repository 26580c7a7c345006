#include "keyout.h"

#include "ulibrary/pictureformat.h"

#include <vips/vips8>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace standin {

namespace {

std::uint32_t pixelAt(const std::vector<std::uint8_t> &rgba, std::size_t index)
{
    const std::size_t o = index * 4;
    return std::uint32_t(rgba[o]) | std::uint32_t(rgba[o + 1]) << 8
        | std::uint32_t(rgba[o + 2]) << 16 | std::uint32_t(rgba[o + 3]) << 24;
}

bool nearKey(
    const std::vector<std::uint8_t> &rgba, std::size_t index, std::uint32_t key, int tolerance)
{
    const std::size_t o = index * 4;
    // A pixel that is already transparent belongs to the background whatever its colour.
    if (rgba[o + 3] == 0)
        return true;
    for (int c = 0; c < 4; ++c) {
        const int k = int((key >> (8 * c)) & 0xff);
        if (std::abs(int(rgba[o + c]) - k) > tolerance)
            return false;
    }
    return true;
}

} // namespace

std::size_t keyOutBorder(std::vector<std::uint8_t> &rgba, int width, int height, int tolerance)
{
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4)
        return 0;
    const std::size_t w = std::size_t(width);
    const std::size_t h = std::size_t(height);

    std::vector<std::size_t> border;
    for (std::size_t x = 0; x < w; ++x) {
        border.push_back(x);
        if (h > 1)
            border.push_back((h - 1) * w + x);
    }
    for (std::size_t y = 1; y + 1 < h; ++y) {
        border.push_back(y * w);
        if (w > 1)
            border.push_back(y * w + w - 1);
    }

    std::map<std::uint32_t, std::size_t> counts;
    for (std::size_t i : border)
        ++counts[pixelAt(rgba, i)];
    const std::uint32_t key
        = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
              return a.second < b.second;
          })->first;

    // Breadth-first fill from every border pixel near the key; the visited mark doubles as
    // the queue's guard, so each pixel is handled at most once.
    std::vector<std::uint8_t> seen(w * h, 0);
    std::vector<std::size_t> queue;
    queue.reserve(border.size());
    for (std::size_t i : border) {
        if (!seen[i] && nearKey(rgba, i, key, tolerance)) {
            seen[i] = 1;
            queue.push_back(i);
        }
    }
    std::size_t cleared = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t i = queue[head];
        rgba[i * 4 + 3] = 0;
        ++cleared;
        const std::size_t x = i % w;
        const std::size_t y = i / w;
        const std::size_t next[4] = { x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
            y + 1 < h ? i + w : i };
        for (std::size_t n : next) {
            if (!seen[n] && nearKey(rgba, n, key, tolerance)) {
                seen[n] = 1;
                queue.push_back(n);
            }
        }
    }
    return cleared;
}

namespace {

// Only one picture is keyed at a time: libvips warns from its own worker threads, so the only
// way to tell which request a warning belongs to is that no other request is decoding.
std::mutex g_keying;
std::mutex g_warningsMutex;
std::vector<std::string> *g_warnings = nullptr; // the keyed picture's list, under g_warningsMutex

void collectWarning(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    // Info and debug messages narrate the library's own work ("threadpool completed with 4
    // workers" from libvips 8.16 on, for every picture): they say nothing about the picture, and
    // are caught only so that they never reach the log as lines of their own.
    if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG))
        return;
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    // A cut-off PNG repeats the same warning once per missing row.
    if (!g_warnings || !message || g_warnings->size() >= 4
        || std::find(g_warnings->begin(), g_warnings->end(), message) != g_warnings->end())
        return;
    g_warnings->emplace_back(message);
}

class WarningsOf final
{
public:
    explicit WarningsOf(std::vector<std::string> &list)
    {
        std::lock_guard<std::mutex> lock(g_warningsMutex);
        g_warnings = &list;
    }
    ~WarningsOf()
    {
        std::lock_guard<std::mutex> lock(g_warningsMutex);
        g_warnings = nullptr;
    }
    WarningsOf(const WarningsOf &) = delete;
    WarningsOf &operator=(const WarningsOf &) = delete;
};

std::string joinedWarnings(const std::vector<std::string> &list)
{
    std::string text;
    for (std::string warning : list) {
        while (!warning.empty() && std::isspace(static_cast<unsigned char>(warning.back())))
            warning.pop_back();
        if (!text.empty())
            text += "; ";
        text += warning;
    }
    for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t' || c == '"')
            c = c == '"' ? '\'' : ' ';
    return text;
}

} // namespace

void collectPictureWarnings()
{
    g_log_set_handler("VIPS",
        GLogLevelFlags(
            G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
        collectWarning, nullptr);
}

bool removeBackgroundToPng(
    const std::string &picture, std::string &png, std::string &error, std::string &warnings)
{
    std::lock_guard<std::mutex> keying(g_keying);
    std::vector<std::string> seen;
    struct Report
    {
        std::vector<std::string> &seen;
        std::string &warnings;
        ~Report() { warnings = joinedWarnings(seen); }
    } report { seen, warnings };
    const WarningsOf collecting(seen);
    try {
        // Only a picture of a format the tool itself takes, by that format's decoder: the
        // picture library would decode far more, some of it through helper programs.
        vips::VImage image = syscomm::openPictureBuffer(picture.data(), picture.size());
        if (image.width() <= 0 || image.height() <= 0
            || (long long)image.width() * image.height() > MAX_PIXELS) {
            error = "picture too large";
            return false;
        }
        image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
        if (image.bands() == 3)
            image = image.bandjoin_const({ 255 });
        else if (image.bands() > 4)
            image = image.extract_band(0, vips::VImage::option()->set("n", 4));
        if (image.bands() != 4) {
            error = "unexpected band count";
            return false;
        }

        const int width = image.width();
        const int height = image.height();
        size_t size = 0;
        void *raw = image.write_to_memory(&size);
        std::vector<std::uint8_t> rgba(
            static_cast<std::uint8_t *>(raw), static_cast<std::uint8_t *>(raw) + size);
        g_free(raw);
        keyOutBorder(rgba, width, height);

        vips::VImage out
            = vips::VImage::new_from_memory(
                rgba.data(), rgba.size(), width, height, 4, VIPS_FORMAT_UCHAR)
                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        void *buf = nullptr;
        size_t len = 0;
        out.write_to_buffer(".png", &buf, &len);
        png.assign(static_cast<const char *>(buf), len);
        g_free(buf);
        return true;
    } catch (const vips::VError &e) {
        error = e.what();
        vips_error_clear();
        return false;
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
}

} // namespace standin
