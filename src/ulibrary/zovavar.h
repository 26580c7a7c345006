// Client of the background-removal service: one call sends a picture and saves the result.
#pragma once

#include <QString>

#include <optional>

struct RgbaColor
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
};

inline bool operator==(const RgbaColor &a, const RgbaColor &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
inline bool operator!=(const RgbaColor &a, const RgbaColor &b) { return !(a == b); }

struct RemoveBgParams
{
    QString machine_code;
    std::optional<QString> token;
    QString srcpic;     // a file path, or a web address when isremote is set
    QString srcformat;  // extension without the dot, as the service receives it
    bool isremote = false;
    QString tarpic;     // output path; its extension decides the file format
    QString tarformat;  // extension without the dot, as the service receives it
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

class ZovavAr final
{
public:
    explicit ZovavAr(QString _api_url_removebg);

    RemoveBgResult removeBg(const RemoveBgParams &_params) const;

    const QString api_url_removebg;
};
