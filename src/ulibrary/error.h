// The library's own failure type, for the routines that pass failures on to their caller.
#pragma once

#include <QString>

#include <stdexcept>

namespace syscomm {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
    { }

    QString message() const { return QString::fromUtf8(what()); }
};

// A settings file whose content cannot be used. The message is the reader's own; the full path
// lets a caller that read a relative name say which file the user has to mend.
class SettingsFileError final : public Error
{
public:
    SettingsFileError(const QString &path, const QString &message)
        : Error(message)
        , m_path(path)
    { }

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace syscomm
