// A temporary folder made the process's working folder for the life of the object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempWorkDir final
{
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes bytes to a file below the folder, creating missing sub-folders.
    void writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
