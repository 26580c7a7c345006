#include "ulibrary/syscomm_settings.h"

#include "ulibrary/define.h"
#include "ulibrary/error.h"
#include "ulibrary/inifile.h"

#include <QDir>
#include <QFile>

namespace syscomm {

QString readIni(
    const QString &confFile, const QString &node, const QString &key, const QString &defaultValue)
{
    const IniFile ini = IniFile::load(confFile);
    if (const std::optional<QString> value = ini.value(node, key))
        return *value;
    return defaultValue;
}

void writeIni(
    const QString &confFile, const QString &node, const QString &key, const QString &value)
{
    IniFile ini = IniFile::load(confFile);
    ini.setValue(node, key, value);
    ini.save(confFile);
}

void addIniSection(const QString &confFile, const QString &node)
{
    // Unlike readIni, an existing file that cannot be read is not taken for an empty one:
    // rewriting it would lose its content.
    QFile file(confFile);
    const bool exists = file.exists();
    if (exists && !file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(confFile, file.errorString()));
    IniFile ini = exists ? IniFile::parse(file.readAll(), confFile) : IniFile();
    file.close();
    const bool isDefaults = node.isEmpty() || node == IniFile::DEFAULT_SECTION;
    if (exists && (isDefaults || ini.hasSection(node)))
        return;
    ini.addSection(node);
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
