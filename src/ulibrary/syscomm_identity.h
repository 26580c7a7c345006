// Machine identity: the serial number of the first disk drive, from which the machine code is made.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace syscomm {

// One physical disk as the system lists it; serial is absent when the drive reports none.
struct DiskDrive
{
    QString name;
    std::optional<QString> serial;
};

// The physical disks below a sysfs block-class folder, ordered by device number (major, then
// minor), which is how the kernel numbers them. Whole disks backed by a device only: no
// partitions, loop, ram, zram, device-mapper or optical nodes. The serial comes from udev's
// database (ID_SERIAL_SHORT) when it has one, else from the sysfs attribute.
std::vector<DiskDrive> listDiskDrives(
    const QString &blockClassDir = QStringLiteral("/sys/class/block"),
    const QString &udevDataDir = QStringLiteral("/run/udev/data"));

// The first drive's serial with "_", "-", "." and ":" removed; empty when there is no drive or
// the first drive has no serial.
QString hardDiskSnFrom(const std::vector<DiskDrive> &drives);

QString getHardDiskSn();

} // namespace syscomm
