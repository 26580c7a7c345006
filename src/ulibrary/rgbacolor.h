// A colour as the tool passes it around: red, green, blue and alpha, each 0 to 255.
#pragma once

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
inline bool operator!=(const RgbaColor &a, const RgbaColor &b)
{
    return !(a == b);
}
