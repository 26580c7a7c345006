// The machine identity: disk listing from a fake sysfs tree, and the serial clean-up.
#include "ulibrary/syscomm_identity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using syscomm::DiskDrive;

// Tests the listing that turns a block-device folder and a udev database into DiskDrive values,
// and the step that reduces those drives to one serial string. FakeSystem lays out block entries,
// device links, attribute files and udev records under one temporary root. The listing tests pass
// its two folders to listDiskDrives and compare the result as one line built by describe. The
// serial tests feed hand-built drive vectors to hardDiskSnFrom, and the metatype declaration lets
// such a vector be a data column.
Q_DECLARE_METATYPE(std::vector<DiskDrive>)

namespace {

// A scratch copy of the two places the listing reads: the block class and udev's database.
class FakeSystem
{
public:
    // Both folders sit under the temporary root, so everything the listing reads is removed when
    // the FakeSystem goes away.
    QString blockDir() const { return m_root.filePath(QStringLiteral("sys/class/block")); }
    QString udevDir() const { return m_root.filePath(QStringLiteral("run/udev/data")); }

    // withDevice: the entry has a "device" link, as disks backed by hardware do.
    void addBlock(
        const QString &name, const QByteArray &dev, bool withDevice = true, bool partition = false)
    {
        const QString entry = blockDir() + QLatin1Char('/') + name;
        QDir().mkpath(entry);
        write(entry + QStringLiteral("/dev"), dev + "\n");
        // The device link points at a folder under sys/devices named after the entry; passing
        // false, as md0 does, leaves the entry without one.
        if (withDevice) {
            const QString target = m_root.filePath(QStringLiteral("sys/devices/") + name);
            QDir().mkpath(target);
            QFile::link(target, entry + QStringLiteral("/device"));
        }
        if (partition)
            write(entry + QStringLiteral("/partition"), "1\n");
    }
    void addAttribute(const QString &name, const QString &relative, const QByteArray &content)
    {
        // relative may pass through the device link, as "device/serial" does, so the file lands in
        // the linked sys/devices folder.
        write(blockDir() + QLatin1Char('/') + name + QLatin1Char('/') + relative, content);
    }
    void addUdev(const QByteArray &dev, const QByteArray &content)
    {
        QDir().mkpath(udevDir());
        // Records are named "b" followed by the device number, so dev "8:0" gives the file "b8:0".
        write(udevDir() + QStringLiteral("/b") + QString::fromLatin1(dev), content);
    }

private:
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        // QVERIFY here returns only from write, so a failed open marks the test failed while the
        // caller carries on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir m_root;
};

// Keeps the listing's order, writing each drive as name="serial" or name=none, so a whole listing
// compares as one string.
QString describe(const std::vector<DiskDrive> &drives)
{
    QStringList parts;
    for (const DiskDrive &d : drives)
        parts.append(d.name + QLatin1Char('=')
            + (d.serial ? QLatin1Char('"') + *d.serial + QLatin1Char('"')
                        : QStringLiteral("none")));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsPhysicalDisksInDeviceNumberOrder();
    void serialSources();
    void nothingListed();
    void serialFromDrives_data();
    void serialFromDrives();
    void thisMachine();
};

// The expected order follows the device numbers 8:0, 8:16, 65:160, 254:0, 259:0 rather than the
// names. sda1 is a partition, md0 has no device link and broken has no readable number. The loop,
// ram, zram, dm and sr entries are also expected to be absent.
void TestIdentity::listsPhysicalDisksInDeviceNumberOrder()
{
    FakeSystem sys;
    sys.addBlock(QStringLiteral("nvme0n1"), "259:0");
    sys.addBlock(QStringLiteral("sdaa"), "65:160");
    sys.addBlock(QStringLiteral("sdb"), "8:16");
    sys.addBlock(QStringLiteral("sda"), "8:0");
    sys.addBlock(QStringLiteral("sda1"), "8:1", true, true);
    sys.addBlock(QStringLiteral("vda"), "254:0");
    sys.addBlock(QStringLiteral("loop0"), "7:0");
    sys.addBlock(QStringLiteral("ram0"), "1:0");
    sys.addBlock(QStringLiteral("zram0"), "252:0");
    sys.addBlock(QStringLiteral("dm-0"), "253:0");
    sys.addBlock(QStringLiteral("sr0"), "11:0");
    sys.addBlock(QStringLiteral("md0"), "9:0", false); // software RAID: no device behind it
    sys.addBlock(QStringLiteral("broken"), "x");

    QCOMPARE(describe(syscomm::listDiskDrives(sys.blockDir(), sys.udevDir())),
        QStringLiteral("sda=none sdb=none sdaa=none vda=none nvme0n1=none"));
}

// For sda, udev's ID_SERIAL_SHORT is chosen over ID_SERIAL and device/serial. sdb has no short
// serial, so its device/serial is used with the blanks kept and the newline dropped. vda has its
// own serial file, and nvme0n1 has no source at all.
void TestIdentity::serialSources()
{
    FakeSystem sys;
    sys.addBlock(QStringLiteral("sda"), "8:0");
    sys.addUdev("8:0", "S:disk/by-id/x\nE:ID_SERIAL=Make_Model_WD-123\nE:ID_SERIAL_SHORT=WD-123\n");
    sys.addAttribute(QStringLiteral("sda"), QStringLiteral("device/serial"), "ignored\n");
    sys.addBlock(QStringLiteral("sdb"), "8:16");
    sys.addUdev("8:16", "E:ID_MODEL=no serial here\n");
    sys.addAttribute(QStringLiteral("sdb"), QStringLiteral("device/serial"), "  S 1  \n");
    sys.addBlock(QStringLiteral("vda"), "254:0");
    sys.addAttribute(QStringLiteral("vda"), QStringLiteral("serial"), "virt-1");
    sys.addBlock(QStringLiteral("nvme0n1"), "259:0");

    QCOMPARE(describe(syscomm::listDiskDrives(sys.blockDir(), sys.udevDir())),
        QStringLiteral("sda=\"WD-123\" sdb=\"  S 1  \" vda=\"virt-1\" nvme0n1=none"));
}

void TestIdentity::nothingListed()
{
    FakeSystem sys;
    sys.addBlock(QStringLiteral("loop0"), "7:0");
    QVERIFY(syscomm::listDiskDrives(sys.blockDir(), sys.udevDir()).empty());
    // A block folder that does not exist gives an empty list, not an error.
    QVERIFY(syscomm::listDiskDrives(QStringLiteral("/no/such/folder"), sys.udevDir()).empty());
}

void TestIdentity::serialFromDrives_data()
{
    QTest::addColumn<std::vector<DiskDrive>>("drives");
    QTest::addColumn<QString>("expected");

    using S = std::optional<QString>;
    QTest::newRow("no drive") << std::vector<DiskDrive> {} << QString();
    // Only underscore, hyphen, dot and colon are removed; blanks, slashes, backslashes, commas and
    // semicolons stay.
    QTest::newRow("separators removed, blanks kept")
        << std::vector<DiskDrive> { { "sda", S(" A_B-C.D:E f ") } } << " ABCDE f ";
    QTest::newRow("only the four separators")
        << std::vector<DiskDrive> { { "sda", S("a/b\\c,d;e_-.:") } } << "a/b\\c,d;e";
    QTest::newRow("first of several")
        << std::vector<DiskDrive> { { "sda", S("FIRST") }, { "sdb", S("SECOND") } } << "FIRST";
    // Only the first drive counts: when it has no serial, the second drive's serial is not used.
    QTest::newRow("first has no serial")
        << std::vector<DiskDrive> { { "sda", std::nullopt }, { "sdb", S("SECOND") } } << QString();
    QTest::newRow("empty serial") << std::vector<DiskDrive> { { "sda", S("") } } << QString();
    QTest::newRow("separators only")
        << std::vector<DiskDrive> { { "sda", S("_-.:") } } << QString();
}

void TestIdentity::serialFromDrives()
{
    QFETCH(std::vector<DiskDrive>, drives);
    QFETCH(QString, expected);
    QCOMPARE(syscomm::hardDiskSnFrom(drives), expected);
}

void TestIdentity::thisMachine()
{
    const QString sn = syscomm::getHardDiskSn();
    // The live result must hold none of the four removed separators and must equal what
    // hardDiskSnFrom makes of the live listing.
    for (const QChar c : { u'_', u'-', u'.', u':' })
        QVERIFY2(!sn.contains(c), qPrintable(sn));
    QCOMPARE(sn, syscomm::hardDiskSnFrom(syscomm::listDiskDrives()));
}

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
