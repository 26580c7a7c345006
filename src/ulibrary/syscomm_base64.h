// Base64 encoders of pictures: file bytes, bytes in memory, an encoded picture, raw pixels.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vips {
class VImage;
}

namespace syscomm {

struct Base64Result
{
    bool ok = false;
    std::optional<QString> text; // standard alphabet, padded, one line; none on failure
    std::optional<QString> err; // see each routine for its value on success
};

// The file's bytes exactly as stored. Success: (true, text, ""). Never throws.
Base64Result imgFileToBase64(const QString &_imgFile);

// Success: (true, text, ""). Never throws.
Base64Result bytesToBase64(const QByteArray &_bytes);

// With _mode 0 the picture in _imgFile, else *_imgData, encoded in memory in the format
// _extName ("jpg" means JPEG) with the codec's defaults. Success: (true, text, none); a
// missing file in mode 0 gives (false, none, ""). Never throws.
Base64Result imgToBase64(const QString &_imgFile, const QString &_extName,
    const vips::VImage *_imgData = nullptr, int _mode = 0);

// The picture's raw pixel bytes (rows top to bottom, channels in band order).
// Failures reach the caller as exceptions.
QString imagePixelsToBase64(const vips::VImage &_imgData);

} // namespace syscomm
