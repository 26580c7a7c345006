#include "ulibrary/syscomm_file.h"

#include "ulibrary/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace syscomm {

QString pathExtension(const QString &path)
{
    const qsizetype start
        = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    for (qsizetype i = start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return path.mid(dot);
    }
    return QString();
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
}

bool readSourceFile(const QString &path, QByteArray *bytes, QString *err)
{
    try {
        if (QFileInfo(path).isDir()) {
            *err = QStringLiteral("Is a directory: '%1'").arg(path);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *err = file.errorString();
            return false;
        }
        *bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            *err = file.errorString();
            bytes->clear();
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        *err = QString::fromUtf8(e.what()).trimmed();
        return false;
    }
}

} // namespace syscomm
