// Reading and writing single keys of the INI settings file, and the ffmpeg search-path setter.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace syscomm {

// The key's value with references expanded, or defaultValue when the file, the section or the
// key is missing. A file that cannot be parsed, or a faulty reference, throws
// syscomm::SettingsFileError naming the file by its full path.
QString readIni(const QString &confFile, const QString &node, const QString &key,
    const QString &defaultValue = QString());

// A key to read and the value it has when the file, the section or the key is missing.
struct IniKey
{
    QString key;
    QString defaultValue;
};

// Several keys of one section from a single read of the file, each value as readIni gives it,
// in the order asked for. Failures as readIni; the keys are read in their order, so a faulty
// value fails as readIni of that key would.
QStringList readIniKeys(const QString &confFile, const QString &node, const QList<IniKey> &keys);

// Sets one key of an existing section (or of DEFAULT) and rewrites the whole file. The file is
// replaced only once the new content is complete, so on any failure (thrown as syscomm::Error)
// it stays as it was.
void writeIni(
    const QString &confFile, const QString &node, const QString &key, const QString &value);

// Makes sure the section exists, creating the file when missing, so that a following writeIni
// into it succeeds. Does nothing when the section is already there.
void addIniSection(const QString &confFile, const QString &node);

// Like writeIni, but first creates the section (and the file) when missing. The section and the
// value are written in one replacement of the file: on any failure the file stays as it was,
// or absent.
void writeIniAddingSection(
    const QString &confFile, const QString &node, const QString &key, const QString &value);

// When the settings file switches it on, puts the ffmpeg folder below the working folder in
// front of the process's PATH (once).
void addFFMpegOsPath();

} // namespace syscomm
