/*
 * Turns a picture file, raw bytes or an opened libvips picture into Base64 text. The first two
 * functions encode bytes exactly as given. imgToBase64 re-encodes a picture in the format named by
 * _extName: mode 0 decodes the file, and any other mode takes _imgData. imagePixelsToBase64 gives
 * the raw pixel memory and throws on failure, where the others return their failure text.
 */
#include "ulibrary/syscomm_base64.h"

#include "ulibrary/error.h"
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
    return QString::fromUtf8(e.what()).trimmed();
}

} // namespace

// The file's bytes go out unchanged, without decoding, so any content passes.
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
        QByteArray bytes;
        if (_mode == 0) {
            if (!QFileInfo(_imgFile).isFile())
                return { false, std::nullopt, QString() };
            QString err;
            if (!readSourceFile(_imgFile, &bytes, &err))
                return { false, std::nullopt, err };
        } else if (!_imgData || !_imgData->get_image()) {
            return { false, std::nullopt, QStringLiteral("No picture given") };
        }
        // Held through the encoding and ensureWhole, so that libvips' error text belongs to this
        // call alone.
        const picturework::ExclusiveUse exclusive;
        // A cut-off file fails, rather than being encoded padded with grey or black.
        image = _mode == 0 ? picturework::openBytes(bytes) : *_imgData;
        const picturework::Encoded encoded = picturework::encode(image, _extName);
        // Comes after encode because the pixels are decoded only while encode computes them. A
        // picture that did not come from openBytes has no guard and passes.
        picturework::ensureWhole(image);
        return { true, toBase64Text(encoded.bytes()), std::nullopt };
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
    // Computes every pixel into a g_malloc buffer, which is copied and then freed.
    void *pixels = _imgData.write_to_memory(&length);
    const QByteArray bytes(static_cast<const char *>(pixels), qsizetype(length));
    g_free(pixels);
    picturework::ensureWhole(_imgData);
    return toBase64Text(bytes);
}

} // namespace syscomm
