// Picture objects of the software platform: bitmaps and icons made from
// pixels in memory, and pictures loaded from BMP, ICO and PNG files.
//
// Pixels are COLORREF words, 0x00BBGGRR, row 0 first. Loaded pictures:
//   - a BMP file gives a bitmap (Type 1). Its alpha bytes, if any, are
//     ignored, as bitmaps carry none;
//   - a PNG file gives a bitmap (Type 1), its transparency composited over
//     white (the window background), since a bitmap picture has no alpha;
//   - an ICO file gives an icon (Type 3) made from its largest image (the
//     first of the largest when several share that size; among images of
//     one size, the deepest colour). Images may be classic bitmaps with an
//     AND mask, 32-bit bitmaps with alpha, or PNG images.
// A damaged, truncated or unsupported file raises run-time error 481
// ("Invalid picture") with a description naming the file and the fault;
// nothing is made then.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/picture.h"

namespace bx::soft {

// The largest width or height a picture may have, checked before anything is
// allocated for it.
inline constexpr int kMaxPictureSide = 16384;
// The most pixels a picture may have: those of the largest bitmap the
// drawing services make. A file that claims more is refused before any of
// it is decoded.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;
// The largest picture file read: room for the largest uncompressed bitmap.
inline constexpr std::uint64_t kMaxPictureFileBytes = 4 * kMaxPicturePixels + (1 << 20);

// A bitmap picture owning a 32-bit bitmap made from width * height pixels;
// the bitmap is deleted when the last reference to the picture goes. Sizes
// outside 0 ... kMaxPictureSide, or a pixel count that does not match,
// raise error 5.
PictureRef MakeBitmapPicture(int width, int height, const std::vector<std::uint32_t>& pixels);

// An icon picture: `transparent` marks the pixels where the background shows
// (the AND mask), one flag a pixel. When no pixel carries alpha, the colour of
// transparent pixels is cleared so that drawing leaves the background as it
// is; when some pixel carries alpha (top byte), the icon blends by alpha.
PictureRef MakeIconPicture(int width, int height, const std::vector<std::uint32_t>& pixels,
                           const std::vector<bool>& transparent);

// A picture of the given Type for tests: 0 none, 1 a white 16 x 16 bitmap,
// 2 a metafile and 4 an enhanced metafile (16 x 16 in size, no handle: the
// software platform has no metafiles), 3 a 16 x 16 icon. Other types raise
// error 5.
PictureRef MakePictureOfType(Integer type);

// Decoded image, before it becomes a picture.
struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // COLORREF, alpha in the top byte for icons
  std::vector<bool> transparent;      // icons: the AND mask
  bool is_icon = false;
  bool has_alpha = false;
};

// The decoders; `name` names the source in error descriptions.
DecodedImage DecodeBmp(std::span<const std::uint8_t> data, const std::string& name);
DecodedImage DecodeIco(std::span<const std::uint8_t> data, const std::string& name);
DecodedImage DecodePng(std::span<const std::uint8_t> data, const std::string& name);
// Picks the decoder by the file's first bytes (not by its name).
DecodedImage DecodePicture(std::span<const std::uint8_t> data, const std::string& name);

PictureRef PictureFromImage(const DecodedImage& image);
PictureRef LoadPictureBytes(std::span<const std::uint8_t> data, const std::string& name);
PictureRef LoadPictureFile(const std::string& path);

// Writes a bitmap picture as a 24-bit bottom-up BMP file. False when the
// picture is no bitmap or the file cannot be written.
bool SavePictureBmp(const Picture& picture, const std::string& path);

}  // namespace bx::soft
