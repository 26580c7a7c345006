#include "ulibrary/syscomm_base64.h"

#include "ulibrary/error.h"
#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QFile>
#include <QFileInfo>

#include <vips/vips8>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syscomm {

namespace {

QString toBase64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what()).trimmed();
}

QString systemText(int error, const QString &path)
{
    return QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

// The whole content of a regular file. Anything else is refused without reading from it: a
// named pipe would block for ever, a device such as /dev/zero never ends. The file is opened
// without blocking and checked on the open handle, so it cannot be swapped after the check.
bool readRegularFile(const QString &path, QByteArray &bytes, QString &err)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = systemText(errno, path);
        return false;
    }
    struct ::stat info;
    std::memset(&info, 0, sizeof info);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        err = S_ISDIR(info.st_mode) ? QStringLiteral("Is a directory: '%1'").arg(path)
                                    : QStringLiteral("Not a regular file: '%1'").arg(path);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        err = file.errorString();
        ::close(fd);
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        err = file.errorString();
        return false;
    }
    return true;
}

} // namespace

Base64Result imgFileToBase64(const QString &_imgFile)
{
    try {
        QByteArray bytes;
        QString err;
        if (!readRegularFile(_imgFile, bytes, err))
            return { false, std::nullopt, err };
        return { true, toBase64Text(bytes), QString() };
    } catch (const std::exception &e) {
        return { false, std::nullopt, exceptionText(e) };
    }
}

Base64Result bytesToBase64(const QByteArray &_bytes)
{
    try {
        return { true, toBase64Text(_bytes), QString() };
    } catch (const std::exception &e) {
        return { false, std::nullopt, exceptionText(e) };
    }
}

Base64Result imgToBase64(
    const QString &_imgFile, const QString &_extName, const vips::VImage *_imgData, int _mode)
{
    try {
        initLibraries();
        vips::VImage image;
        QByteArray bytes;
        if (_mode == 0) {
            if (!QFileInfo(_imgFile).isFile())
                return { false, std::nullopt, QString() };
            QString err;
            if (!readRegularFile(_imgFile, bytes, err))
                return { false, std::nullopt, err };
        } else if (!_imgData || !_imgData->get_image()) {
            return { false, std::nullopt, QStringLiteral("No picture given") };
        }
        const picturework::ExclusiveUse exclusive;
        // A cut-off file fails, rather than being encoded padded with grey or black.
        image = _mode == 0 ? picturework::openBytes(bytes) : *_imgData;
        const QByteArray encoded = picturework::encode(image, _extName);
        picturework::ensureWhole(image);
        return { true, toBase64Text(encoded), std::nullopt };
    } catch (const std::exception &e) {
        return { false, std::nullopt, exceptionText(e) };
    }
}

QString imagePixelsToBase64(const vips::VImage &_imgData)
{
    if (!_imgData.get_image())
        throw Error(QStringLiteral("No picture given"));
    initLibraries();
    const picturework::ExclusiveUse exclusive;
    size_t length = 0;
    void *pixels = _imgData.write_to_memory(&length);
    const QByteArray bytes(static_cast<const char *>(pixels), qsizetype(length));
    g_free(pixels);
    picturework::ensureWhole(_imgData);
    return toBase64Text(bytes);
}

} // namespace syscomm
