// The picture the service hands back: whatever its bytes, the local work (open, resize, fill,
// convert, save) either saves a whole picture or fails with an exception, never crashes, and
// never starts a program (a decoder that does would show in the children's page faults).
// The first input byte picks the target format and the options, the rest is the picture.
#include "ulibrary/syscomm_picture.h"
#include "ulibrary/zovavar.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>

#include <sys/resource.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const char *const formats[] = { "png", "jpg", "bmp", "webp", "ico" };
    if (size < 1 || !dir.isValid())
        return 0;
    syscomm::initLibraries();
    const uint8_t choice = data[0];
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    RemoveBgParams params;
    const QString format = QString::fromLatin1(formats[choice % 5]);
    params.tarformat = format.toUpper();
    params.tarpic = dir.filePath(QStringLiteral("out.") + format);
    params.isresize = (choice & 0x08) != 0;
    params.size_ratio = (choice >> 4) % 3;
    params.size_w = 1 + (choice >> 6) * 40;
    params.size_h = 1 + (choice >> 6) * 30;
    if (choice & 0x80)
        params.bgcolor = RgbaColor { 10, 200, 30, (choice & 0x04) ? 255 : 128 };
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    try {
        processResultPicture(bytes, params);
    } catch (const std::exception &) { }
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    if (after.ru_minflt != before.ru_minflt)
        std::abort();
    return 0;
}
