#include "app/dialogfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The folder itself, or the folder a file lies in; empty when that folder does not exist.
QString existingFolder(const QString &path, bool isFolder)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QFileInfo info(trimmed);
    const QFileInfo folder = isFolder ? info : QFileInfo(info.absolutePath());
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

} // namespace

QString DialogFolders::startFolder(const QString &_fieldPath, bool _fieldIsFolder) const
{
    if (const QString field = existingFolder(_fieldPath, _fieldIsFolder); !field.isEmpty())
        return field;
    // The folder chosen last may have gone since.
    if (!m_lastChosen.isEmpty() && QFileInfo(m_lastChosen).isDir())
        return m_lastChosen;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void DialogFolders::remember(const QString &_chosen, bool _isFolder)
{
    if (const QString folder = existingFolder(_chosen, _isFolder); !folder.isEmpty())
        m_lastChosen = folder;
}
