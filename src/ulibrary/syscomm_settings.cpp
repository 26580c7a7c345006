#include "ulibrary/syscomm_settings.h"

#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"
#include "ulibrary/syscomm_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace syscomm {

namespace {

// Unlike readIni, an existing file that cannot be read is not taken for an empty one:
// rewriting it would lose its content. A file the save would refuse is refused before it is
// read: reading a pipe would wait for a writer.
IniFile loadForRewrite(const QString &confFile, bool &exists)
{
    ensureReplaceable(confFile);
    QFile file(confFile);
    exists = file.exists();
    if (!exists)
        return IniFile();
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(confFile, file.errorString()));
    return IniFile::parse(file.readAll(), confFile);
}

} // namespace

QString readIni(
    const QString &confFile, const QString &node, const QString &key, const QString &defaultValue)
{
    return readIniKeys(confFile, node, { { key, defaultValue } }).constFirst();
}

QStringList readIniKeys(const QString &confFile, const QString &node, const QList<IniKey> &keys)
{
    try {
        const IniFile ini = IniFile::load(confFile);
        QStringList values;
        values.reserve(keys.size());
        for (const IniKey &key : keys)
            values.append(ini.value(node, key.key).value_or(key.defaultValue));
        return values;
    } catch (const Error &e) {
        // Every failure here comes from the file's content (an unopenable file reads as empty).
        throw SettingsFileError(
            QDir::toNativeSeparators(QFileInfo(confFile).absoluteFilePath()), e.message());
    }
}

void writeIni(
    const QString &confFile, const QString &node, const QString &key, const QString &value)
{
    ensureReplaceable(confFile);
    IniFile ini = IniFile::load(confFile);
    ini.setValue(node, key, value);
    ini.save(confFile);
}

void addIniSection(const QString &confFile, const QString &node)
{
    bool exists = false;
    IniFile ini = loadForRewrite(confFile, exists);
    const bool isDefaults = node.isEmpty() || node == IniFile::DEFAULT_SECTION;
    if (exists && (isDefaults || ini.hasSection(node)))
        return;
    ini.addSection(node);
    ini.save(confFile);
}

void writeIniAddingSection(
    const QString &confFile, const QString &node, const QString &key, const QString &value)
{
    // The section and the value go into the file together, so a value that cannot be stored
    // leaves neither a new section nor a new file behind.
    bool exists = false;
    IniFile ini = loadForRewrite(confFile, exists);
    ini.addSection(node);
    ini.setValue(node, key, value);
    ini.save(confFile);
}

void addFFMpegOsPath()
{
    if (readIni(CONFIGFILE, QStringLiteral("ffmpeg"), QStringLiteral("autopath")) != u"1")
        return;

    QString folder = QDir::toNativeSeparators(QDir::currentPath());
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    folder += QStringLiteral("ffmpeg");

    if (!qEnvironmentVariableIsSet("PATH"))
        throw Error(QStringLiteral("the environment has no PATH variable"));
    const QString path = qEnvironmentVariable("PATH");
    if (path.contains(folder))
        return;
    // An empty entry would put the working folder itself on the search path.
    const QString updated = path.isEmpty() ? folder : folder + QLatin1Char(':') + path;
    qputenv("PATH", updated.toLocal8Bit());
}

} // namespace syscomm
