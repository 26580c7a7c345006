// The formats the tool takes a picture in from outside, told by their bytes, and the one way in
// to their decoders.
#pragma once

#include <vips/vips8>

#include <cstddef>
#include <optional>

namespace syscomm {

// A downloaded result, a chosen file or a batch file is decoded only in one of these formats.
// Nothing else is: the picture library would also take SVG, PostScript, PDF and a hundred more
// by their content, and some of their decoders start helper programs or read the files that a
// picture names.
enum class PictureFormat { Jpeg, Png, Bmp, Webp, Ico, Tga, Tiff, Avif };

// How many bytes from a picture's start pictureFormatOf needs at most.
constexpr std::size_t PICTURE_HEAD_SIZE = 256;

// The accepted format the bytes are in, told by their content alone (never by a file name);
// none for anything else. TGA has no signature: its header must hold together instead.
std::optional<PictureFormat> pictureFormatOf(const char *data, std::size_t size);

// Whether the format's decoder reads only from memory (ImageMagick's, for BMP, ICO and TGA).
bool decodedFromMemory(PictureFormat format);

// Opens picture bytes from outside through the one decoder of the format pictureFormatOf finds
// in them; bytes of any other kind are refused before any decoder sees them. The bytes must
// outlive the picture; options go to the decoder. Throws vips::VError.
vips::VImage openPictureBuffer(
    const void *data, std::size_t size, vips::VOption *options = nullptr);

// Opens a picture from a source through the decoder of format, which the caller found in the
// source's first bytes; not for a format decodedFromMemory. Throws vips::VError.
vips::VImage openPictureSource(PictureFormat format, const vips::VSource &source);

} // namespace syscomm
