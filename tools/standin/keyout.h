// Keys out a picture's flat background: the colour that touches the border becomes transparent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Per-channel distance within which a pixel still counts as the background colour.
constexpr int KEY_TOLERANCE = 24;

// rgba holds width × height pixels of four bytes. The most frequent border colour is the key;
// every pixel connected to the border through pixels within the tolerance of that key gets
// alpha 0. Pixels of the key colour enclosed by the subject stay as they are. Returns the
// number of pixels made transparent.
std::size_t keyOutBorder(
    std::vector<std::uint8_t> &rgba, int width, int height, int tolerance = KEY_TOLERANCE);

// Decodes a picture (any format libvips reads), keys out its background and encodes the
// result as PNG. On failure returns false and describes the fault in error. What libvips
// warned about on the way (a cut-off file, say) is given in warnings, on one line, and nothing
// when it only told of its own work; pictures are keyed one at a time so that every warning
// belongs to the picture that caused it.
bool removeBackgroundToPng(
    const std::string &picture, std::string &png, std::string &error, std::string &warnings);

// Sends libvips' warnings to the picture being keyed instead of the error stream, whose lines
// are the server's log. Call once, after libvips is started.
void collectPictureWarnings();

// Pictures larger than this are refused, which bounds the server's memory per request.
constexpr long long MAX_PIXELS = 40LL * 1000 * 1000;

} // namespace standin
