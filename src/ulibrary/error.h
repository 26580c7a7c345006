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
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace syscomm
