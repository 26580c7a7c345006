// Client of the background-removal service: the token exchange, and the call that sends a
// picture and saves the result.
#pragma once

#include "ulibrary/rgbacolor.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct RemoveBgParams
{
    QString machine_code;
    std::optional<QString> token;
    QString srcpic; // a file path, or a web address when isremote is set
    QString srcformat; // extension without the dot, as the service receives it
    bool isremote = false;
    QString tarpic; // output path; its extension decides the file format
    QString tarformat; // extension without the dot, as the service receives it
    bool isresize = false;
    int size_ratio = 0; // 0 keep proportions by width, 1 by height, else fixed size
    int size_w = 0;
    int size_h = 0;
    std::optional<RgbaColor> bgcolor; // none keeps the transparency
    // Only the batch form fills these two; removeBg never reads them.
    QString srcpath;
    QString tarpath;
};

struct RemoveBgResult
{
    bool ok = false;
    int code = 300;
    QString err;
};

// What one token request found. Every member starts as none; status is 333 and err
// "Unknown error" until the answer says otherwise.
struct TokenResult
{
    std::optional<QString> token;
    std::optional<qint64> status; // 302 for a failed call, 100, or the service's status
    std::optional<QString> err; // "Network error", "status code:<n>" or "Unknown error"
};

// Service answers nested deeper than this are not understood: their reading stops there.
constexpr int MAX_ANSWER_DEPTH = 256;

// What the removal endpoint's answer body says, worked out from the bytes alone (no I/O): either
// ready, with the address of the processed picture in img, or the code and text removeBg ends
// with (304 for an answer without a status or nested too deep, the service's own code, or 300).
// Never throws.
struct RemoveBgAnswer
{
    bool ready = false;
    int code = 300;
    QString err;
    QString img;
};
RemoveBgAnswer readRemoveBgAnswer(const QByteArray &_body);

// The request removeBg posts: a JSON object with mcode, ctoken, srcformat, tarformat and srimg
// (the Base64 text of _source) in this order, byte for byte what a JSON library writes for
// them, built without intermediate copies of the picture. Throws syscomm::Error without a token.
QByteArray removeBgRequestBody(const RemoveBgParams &_params, const QByteArray &_source);

// Asks the token endpoint _apiUrl for an access token with the machine code alone. Blocks
// until the answer is read; never throws.
TokenResult fetchToken(const QString &_apiUrl, const QString &_machineCode);

// The local work on the picture the service sent back, as removeBg does it: opens the bytes,
// resizes and fills when _params ask for it, drops the alpha band for the formats that hold no
// transparency (by tarformat) and saves at tarpic in the format of its extension. Throws
// std::exception on failure, leaving an earlier file at tarpic as it was.
void processResultPicture(const QByteArray &_bytes, const RemoveBgParams &_params);

class ZovavAr final
{
public:
    explicit ZovavAr(QString _api_url_removebg);

    RemoveBgResult removeBg(const RemoveBgParams &_params) const;

    const QString api_url_removebg;
};
