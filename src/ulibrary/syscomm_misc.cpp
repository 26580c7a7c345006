/*
 * Small conversions shared by the tool. hexToRgba drops leading "#", pads six digits with an
 * opaque alpha and reads each pair through hexPair, which throws Error on anything but hex digits.
 * createYmdDir makes a dated folder, genUniqId hashes a factor, a random number and the time.
 * parseUrlFileName and getFileBaseName both cut extensions with splitExtension, and isUrl turns a
 * parse Error into false.
 */
#include "ulibrary/syscomm_misc.h"

#include "ulibrary/error.h"
#include "ulibrary/urlsplit.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace syscomm {

namespace {

int hexPair(const QString &hex, int from, int length)
{
    // The whole pair must be hex digits; a pair past the end of the text is empty or short and
    // fails too.
    static const QRegularExpression digits(QStringLiteral(R"(\A[0-9a-fA-F]+\z)"));
    const QString pair = hex.mid(from, length);
    if (!digits.match(pair).hasMatch())
        throw Error(
            QStringLiteral("invalid hexadecimal colour value \"%1\" in \"%2\"").arg(pair, hex));
    return pair.toInt(nullptr, 16);
}

// Splits a name at its extension: from the last "." after the last separator, unless every
// character before that dot in the name is a dot too (".bashrc", "..x" have none).
FileNameParts splitExtension(const QString &path, const QString &separators)
{
    // With no separators, as parseUrlFileName passes, sep stays -1 and the whole text is the name.
    int sep = -1;
    for (const QChar c : separators)
        sep = std::max(sep, int(path.lastIndexOf(c)));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > sep) {
        for (int i = sep + 1; i < dot; ++i) {
            if (path.at(i) != QLatin1Char('.'))
                return { path.left(dot), path.mid(dot) };
        }
    }
    return { path, QString() };
}

} // namespace

RgbaColor hexToRgba(const QString &_hexColor, int _alpha)
{
    QString hex = _hexColor;
    int hashes = 0;
    while (hashes < hex.size() && hex.at(hashes) == QLatin1Char('#'))
        ++hashes;
    hex.remove(0, hashes);
    // "#ff8000" becomes "ff8000FF", giving 255, 128, 0 and alpha 255.
    if (hex.size() == 6)
        hex += QStringLiteral("FF");

    RgbaColor color;
    color.red = hexPair(hex, 0, 2);
    color.green = hexPair(hex, 2, 2);
    color.blue = hexPair(hex, 4, 2);
    // Seven digits such as "abcdef1" give ab, cd, ef and take _alpha; three digits such as "abc"
    // throw, since the third pair is empty.
    color.alpha = hex.size() == 8 ? hexPair(hex, 6, 2) : _alpha;
    return color;
}

YmdDir createYmdDir(const QString &_parentDir)
{
    YmdDir result;
    result.ymd = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The parent and the digits are joined with no separator, so a parent without a trailing one
    // gets the date appended to its last name instead of a subfolder.
    result.fullDir = QDir::toNativeSeparators(QDir::cleanPath(_parentDir + result.ymd));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(result.fullDir))
        throw Error(QStringLiteral("cannot create the folder %1").arg(result.fullDir));
    return result;
}

QString genUniqId(const QString &_factor)
{
    // Always five digits, 10000 to 99999.
    const int random = QRandomGenerator::global()->bounded(10000, 100000);
    using namespace std::chrono;
    const qint64 micros
        = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const double now = double(micros) / 1e6;
    QString seconds = QString::number(now, 'f', QLocale::FloatingPointShortest);
    // A whole second would print without a fraction; ".0" keeps the text's form the same for every
    // call.
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    const QString source = _factor + QString::number(random) + seconds;
    return QString::fromLatin1(
        QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex());
}

FileNameParts parseUrlFileName(const QString &_url)
{
    const detail::UrlParts parts = detail::urlSplit(_url, true);
    const int sep = std::max(
        parts.path.lastIndexOf(QLatin1Char('/')), parts.path.lastIndexOf(QLatin1Char('\\')));
    const QString fileName = parts.path.mid(sep + 1);
    // The extension comes from the last segment only, with its dot and its case.
    return { fileName, splitExtension(fileName, QString()).extName };
}

FileNameParts getFileBaseName(const QString &_filePath)
{
    FileNameParts parts = splitExtension(_filePath, QStringLiteral("\\/"));
    // "file.TXT" gives ("file", "txt"); ".bashrc" gives (".bashrc", "").
    while (parts.extName.startsWith(QLatin1Char('.')))
        parts.extName.remove(0, 1);
    parts.extName = parts.extName.toLower();
    return parts;
}

bool isUrl(const QString &_url)
{
    try {
        const detail::UrlParts parts = detail::urlSplit(_url, false);
        return !parts.scheme.isEmpty() && !parts.netloc.isEmpty();
    } catch (const Error &) {
        return false;
    }
}

} // namespace syscomm
