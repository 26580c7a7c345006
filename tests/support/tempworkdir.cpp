/*
 * Makes a temporary folder the process's current folder until the object ends, then restores the
 * earlier one, and reads and writes files named relative to it.
 */
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TempWorkDir::TempWorkDir()
    : m_previous(QDir::currentPath())
{
    // A folder that cannot be made or entered throws instead of leaving the test in the caller's
    // folder.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        throw std::runtime_error("cannot make a temporary working folder");
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

void TempWorkDir::writeFile(const QString &name, const QByteArray &content) const
{
    const QString full = filePath(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray TempWorkDir::readFile(const QString &name) const
{
    QFile file(filePath(name));
    // A missing or unreadable file reads as empty bytes, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
