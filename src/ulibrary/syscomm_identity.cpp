/*
 * Finds the physical disks listed in a sysfs block-class folder, gets each one's serial number and
 * derives a machine serial from the first of them. listDiskDrives walks the entries by name, drops
 * virtual and optical names, partitions and entries without a "device" entry, and reads each
 * disk's "major:minor" number. It looks that number up in udev's database and falls back to the
 * sysfs serial attributes, then reorders the disks by device number. hardDiskSnFrom takes the
 * first drive's serial and strips separators; getHardDiskSn chains the two over the default
 * folders.
 */
#include "ulibrary/syscomm_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace syscomm {

namespace {

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 KiB is read and a longer file is cut off there; an empty file gives an empty
    // array, while only a failed open gives none.
    return file.read(64 * 1024);
}

// Attribute files end in a line feed; the value itself is kept exactly, blanks included.
QString attributeText(const QByteArray &raw)
{
    QByteArray text = raw;
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

bool parseDevNumber(const QByteArray &raw, unsigned &major, unsigned &minor)
{
    // "8:0\n" trims and splits to "8" and "0", giving major 8 and minor 0; anything other than
    // exactly one colon, or a part that is not a number, fails.
    const QList<QByteArray> parts = raw.trimmed().split(':');
    if (parts.size() != 2)
        return false;
    bool okMajor = false;
    bool okMinor = false;
    major = parts[0].toUInt(&okMajor);
    minor = parts[1].toUInt(&okMinor);
    return okMajor && okMinor;
}

bool isVirtualOrOptical(const QString &name)
{
    // Matched by prefix, so "loop3", "sr0" and "dm-1" are all dropped.
    static const char *const prefixes[] = { "loop", "ram", "zram", "dm-", "sr" };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
        [&](const char *p) { return name.startsWith(QLatin1String(p)); });
}

std::optional<QString> udevSerial(const QString &udevDataDir, unsigned major, unsigned minor)
{
    // The record for device 8:0 is the file "b8:0" in udevDataDir.
    const auto data
        = readSmallFile(QStringLiteral("%1/b%2:%3")
                            .arg(udevDataDir, QString::number(major), QString::number(minor)));
    if (!data)
        return std::nullopt;
    static const QByteArray tag("E:ID_SERIAL_SHORT=");
    // The first ID_SERIAL_SHORT line wins, and its value is the rest of that line untrimmed.
    for (const QByteArray &line : data->split('\n')) {
        if (line.startsWith(tag))
            return QString::fromUtf8(line.mid(tag.size()));
    }
    return std::nullopt;
}

} // namespace

std::vector<DiskDrive> listDiskDrives(const QString &blockClassDir, const QString &udevDataDir)
{
    std::vector<DiskDrive> found;
    // The index makes every key unique, so the sort's order is fixed; two disks with the same
    // number keep their name order.
    std::vector<std::tuple<unsigned, unsigned, std::size_t>> order; // major, minor, index

    const QDir dir(blockClassDir);
    const QStringList names
        = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (isVirtualOrOptical(name))
            continue;
        const QString entry = dir.filePath(name);
        // A whole disk has a "device" entry and no "partition" file; a partition has both.
        if (!QFileInfo::exists(entry + QStringLiteral("/device"))
            || QFileInfo::exists(entry + QStringLiteral("/partition")))
            continue;
        const auto dev = readSmallFile(entry + QStringLiteral("/dev"));
        unsigned major = 0;
        unsigned minor = 0;
        // An entry whose number cannot be read or parsed is left out altogether, not listed
        // without a serial.
        if (!dev || !parseDevNumber(*dev, major, minor))
            continue;

        DiskDrive drive { name, udevSerial(udevDataDir, major, minor) };
        // An empty serial found in udev still counts as present, so the sysfs attributes are not
        // tried and the machine serial comes out empty.
        if (!drive.serial) {
            // Some drivers put the attribute on the disk itself, others on its device.
            for (const char *attr : { "/serial", "/device/serial" }) {
                if (const auto raw = readSmallFile(entry + QLatin1String(attr))) {
                    drive.serial = attributeText(*raw);
                    break;
                }
            }
        }
        // The index is taken before push_back, so it is the position the drive is about to get.
        order.emplace_back(major, minor, found.size());
        found.push_back(std::move(drive));
    }

    std::sort(order.begin(), order.end());
    std::vector<DiskDrive> drives;
    drives.reserve(found.size());
    for (const auto &entry : order)
        drives.push_back(std::move(found[std::get<2>(entry)]));
    return drives;
}

QString hardDiskSnFrom(const std::vector<DiskDrive> &drives)
{
    QString result;
    if (!drives.empty() && drives.front().serial)
        result = *drives.front().serial;
    // "WD-WX12_34.5:6" becomes "WDWX123456".
    if (!result.isEmpty()) {
        for (const QChar separator : { u'_', u'-', u'.', u':' })
            result.remove(separator);
    }
    return result;
}

QString getHardDiskSn()
{
    return hardDiskSnFrom(listDiskDrives());
}

} // namespace syscomm
