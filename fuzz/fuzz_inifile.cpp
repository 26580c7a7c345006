// The settings file reader: any bytes must parse or fail with syscomm::Error, every value must
// expand or fail the same way, and what the writer makes of a parsed file reads back the same.
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Key-like texts of the input: what stands before the first "=" or ":" of a line.
QStringList candidateKeys(const QByteArray &bytes)
{
    QSet<QString> keys;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const qsizetype colon = line.indexOf(':');
        qsizetype cut = eq < 0 ? colon : (colon < 0 ? eq : std::min(eq, colon));
        if (cut > 0)
            keys.insert(QString::fromUtf8(line.left(cut)).trimmed());
        if (keys.size() >= 32)
            break;
    }
    return QStringList(keys.cbegin(), keys.cend());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini;
    try {
        ini = IniFile::parse(bytes);
    } catch (const syscomm::Error &) {
        return 0;
    }

    const QStringList keys = candidateKeys(bytes);
    const QStringList sections = ini.sections();
    for (int s = 0; s < sections.size() && s < 16; ++s) {
        for (const QString &key : keys) {
            try {
                (void)ini.value(sections.at(s), key);
            } catch (const syscomm::Error &) { }
        }
    }

    // The writer's layout is a fixed point: writing what was read from it changes nothing.
    QByteArray written;
    try {
        written = ini.toBytes();
    } catch (const syscomm::Error &) {
        return 0;
    }
    QByteArray rewritten;
    try {
        rewritten = IniFile::parse(written).toBytes();
    } catch (const syscomm::Error &) {
        abort(); // the writer produced a file its own reader refuses
    }
    if (rewritten != written)
        abort();
    return 0;
}
