// The web-address checks and the URL splitter: any text gives an answer or a syscomm::Error,
// never a crash, and never takes long.
#include "ulibrary/error.h"
#include "ulibrary/syscomm_misc.h"
#include "ulibrary/syscomm_weburl.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)syscomm::isWebUrl(text);
    (void)syscomm::isUrl(text);
    try {
        (void)syscomm::parseUrlFileName(text);
    } catch (const syscomm::Error &) { }
    (void)syscomm::getFileBaseName(text);
    return 0;
}
