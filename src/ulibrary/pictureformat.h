// The formats the tool takes a picture in from outside, told by their bytes, and the one way in
// to their decoders.
#pragma once

#include <vips/vips8>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace syscomm {

// A downloaded result, a chosen file or a batch file is decoded only in one of these formats.
// Nothing else is: the picture library would also take SVG, PostScript, PDF and a hundred more
// by their content, and some of their decoders start helper programs or read the files that a
// picture names.
enum class PictureFormat { Jpeg, Png, Bmp, Webp, Ico, Tga, Tiff, Avif };

// How many bytes from a picture's start pictureFormatOf reads at most: the same bytes give the
// same answer, whether a whole file or only its start is at hand.
constexpr std::size_t PICTURE_HEAD_SIZE = 256;

// The accepted format the bytes are in, told by their content alone (never by a file name);
// none for anything else. TGA has no signature: its header must hold together instead.
std::optional<PictureFormat> pictureFormatOf(const char *data, std::size_t size);

// Reads up to size bytes at offset into out, giving the count read (0 at the end or on failure).
using ReadAt = std::function<std::size_t(std::uint64_t offset, char *out, std::size_t size)>;

// Whether the pictures of a file of AVIF brands are AV1, as the format has them: its primary
// picture and every other item is an AV1 picture, one derived from such pictures, or metadata.
// A brand says nothing of the coding: HEVC under AVIF brands would reach another decoder. Reads
// the top-level box headers up to the item list, and that list, out of a file of fileSize bytes.
bool avifPicturesAreAv1(const ReadAt &read, std::uint64_t fileSize);

// Opens picture bytes from outside through the one decoder of the format pictureFormatOf finds
// in them; bytes of any other kind are refused before any decoder sees them. The bytes must
// outlive the picture; options go to libvips' decoders (the formats of picturecodecs are decoded
// at once, in memory). Throws vips::VError.
vips::VImage openPictureBuffer(
    const void *data, std::size_t size, vips::VOption *options = nullptr);

// Opens a picture from a source through libvips' decoder of format, which the caller found in
// the source's first bytes (and, for AVIF, checked with avifPicturesAreAv1); not for the formats
// of picturecodecs. Throws vips::VError.
vips::VImage openPictureSource(PictureFormat format, const vips::VSource &source);

} // namespace syscomm
