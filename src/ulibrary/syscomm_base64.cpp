#include "ulibrary/syscomm_base64.h"

#include "ulibrary/syscomm_file.h"
#include "ulibrary/syscomm_picture.h"

#include "ulibrary/picturework_p.h"

#include <QFile>
#include <QFileInfo>

#include <vips/vips8>

namespace syscomm {

namespace {

QString toBase64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString exceptionText(const std::exception &e)
{
    vips_error_clear();
    return QString::fromUtf8(e.what()).trimmed();
}

} // namespace

Base64Result imgFileToBase64(const QString &_imgFile)
{
    try {
        QByteArray bytes;
        QString err;
        if (!readSourceFile(_imgFile, &bytes, &err))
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
        if (_mode == 0) {
            if (!QFileInfo(_imgFile).isFile())
                return { false, std::nullopt, QString() };
            // A cut-off file must fail, not be encoded padded with grey.
            image = vips::VImage::new_from_file(_imgFile.toUtf8().constData(),
                vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        } else {
            if (!_imgData)
                return { false, std::nullopt, QStringLiteral("No picture given") };
            image = *_imgData;
        }
        const QByteArray bytes = picturework::encode(image, _extName);
        return { true, toBase64Text(bytes), std::nullopt };
    } catch (const std::exception &e) {
        return { false, std::nullopt, exceptionText(e) };
    }
}

QString imagePixelsToBase64(const vips::VImage &_imgData)
{
    initLibraries();
    size_t length = 0;
    void *pixels = _imgData.write_to_memory(&length);
    const QByteArray bytes(static_cast<const char *>(pixels), qsizetype(length));
    g_free(pixels);
    return toBase64Text(bytes);
}

} // namespace syscomm
