/*
 * Decodes BMP, ICO and PNG data into a common DecodedImage, makes picture objects from such images
 * or from plain pixel arrays, and writes bitmaps out as BMP files. LoadPictureFile passes its
 * bytes to LoadPictureBytes; there DecodePicture chooses the decoder by the leading bytes, and
 * PictureFromImage builds the bitmap or icon. Pixels travel top row first as 0xAABBGGRR. The BMP
 * and ICO decoders read through Bytes, whose accessors rely on an earlier range check. Bad picture
 * data raises InvalidPicture with the name of its source, while bad sizes from a caller raise
 * InvalidProcedureCall.
 */
#include "platform/soft/picture_objects.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/errors.h"
#include "platform/soft/property_bag_file.h"

namespace bx::soft {
namespace {

// --- picture objects ---------------------------------------------------------

// A picture object of the software platform. A bitmap or an icon owns its
// drawing object and frees it the way it was made; the empty picture and
// metafiles, which the software platform cannot draw, own none (handle 0).
class SoftPicture : public Picture {
 public:
  // Takes over `handle`, which the destructor frees. Width and height are in pixels and become
  // HIMETRIC units in Width() and Height().
  SoftPicture(Integer type, gdi::Handle handle, int width, int height)
      : type_(type), handle_(handle), width_(width), height_(height) {}
  ~SoftPicture() override {
    if (!handle_) return;
    if (type_ == kPicTypeIcon) gdi::DestroyIcon(handle_);
    else gdi::DeleteObject(handle_);
  }
  // A copy would free the same handle a second time.
  SoftPicture(const SoftPicture&) = delete;
  SoftPicture& operator=(const SoftPicture&) = delete;

  gdi::Handle Handle() const override { return handle_; }
  gdi::HPALETTE hPal() const override { return 0; }
  Integer Type() const override { return type_; }
  Long Width() const override { return PixelsToHimetric(width_); }
  Long Height() const override { return PixelsToHimetric(height_); }

 private:
  Integer type_;
  gdi::Handle handle_;
  int width_, height_;
};

// Accepts 0 as a side. The bounds come first, so that a negative side can't become a huge size_t
// in the product below.
void CheckSize(int width, int height, std::size_t count, const char* what) {
  if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    Raise(ErrorCode::InvalidProcedureCall,
          std::string(what) + ": a picture of " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels is outside 0 ... " +
              std::to_string(kMaxPictureSide));
  if (count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    Raise(ErrorCode::InvalidProcedureCall,
          std::string(what) + ": " + std::to_string(count) + " values given for " +
              std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

// The icon as drawing objects: the AND mask and the colour image are copied
// into the icon, so the two bitmaps are deleted again at once.
PictureRef MakeIconFromMasks(int width, int height, const std::vector<std::uint32_t>& color,
                             const std::vector<bool>& transparent) {
  // std::vector<bool> packs its bits and has no array of bytes to hand out, so the mask is spread
  // to one byte per pixel; 1 lets the background show.
  std::vector<std::uint8_t> mask(transparent.size());
  for (std::size_t i = 0; i < transparent.size(); ++i) mask[i] = transparent[i] ? 1 : 0;
  gdi::ICONINFO info;
  info.fIcon = 1;
  info.hbmMask = gdi::CreateMonoBitmapFromBits(width, height, mask.data());
  info.hbmColor = gdi::CreateBitmapFromPixels(width, height, color.data());
  gdi::HICON icon = 0;
  // The icon needs both bitmaps. If one couldn't be made, the other is still deleted below.
  if (info.hbmMask && info.hbmColor) icon = gdi::CreateIconIndirect(&info);
  if (info.hbmMask) gdi::DeleteObject(info.hbmMask);
  if (info.hbmColor) gdi::DeleteObject(info.hbmColor);
  // An icon with an empty side may have handle 0; for other sizes a missing icon is an error.
  if (!icon && width > 0 && height > 0)
    Raise(ErrorCode::OutOfMemory, "no icon of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels could be made");
  return std::make_shared<SoftPicture>(kPicTypeIcon, icon, width, height);
}

// --- reading bytes safely -------------------------------------------------------

[[noreturn]] void Invalid(const std::string& name, const std::string& what) {
  Raise(ErrorCode::InvalidPicture, "Invalid picture: " + name + ": " + what);
}

// A claimed size more than a bitmap can hold is refused before anything is
// decoded or allocated for it.
void CheckPixelCount(const std::string& name, const char* what, std::int64_t width,
                     std::int64_t height) {
  // The callers have already held both sides to kMaxPictureSide, so the 64-bit product can't
  // overflow.
  if (width * height > kMaxPicturePixels)
    Invalid(name, std::string(what) + " of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels is more than the " +
                      std::to_string(kMaxPicturePixels) + " pixels a bitmap may have");
}

// A little-endian view of borrowed bytes. U8, U16, U32, I32 and Slice don't check their range:
// call Need, or test Has, for the whole range first.
class Bytes {
 public:
  Bytes(std::span<const std::uint8_t> data, const std::string& name) : data_(data), name_(name) {}
  std::size_t size() const { return data_.size(); }
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    // Written as a subtraction because offset + count could wrap around. With 100 bytes, offset 90
    // and count 20, the test is 20 <= 10 and fails.
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  void Need(std::uint64_t offset, std::uint64_t count, const char* what) const {
    if (!Has(offset, count))
      Invalid(name_, std::string("truncated: ") + what + " needs " + std::to_string(count) +
                         " bytes at offset " + std::to_string(offset) + ", the data has " +
                         std::to_string(data_.size()));
  }
  std::uint8_t U8(std::uint64_t at) const { return data_[at]; }
  std::uint16_t U16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  std::uint32_t U32(std::uint64_t at) const {
    return std::uint32_t{data_[at]} | (std::uint32_t{data_[at + 1]} << 8) |
           (std::uint32_t{data_[at + 2]} << 16) | (std::uint32_t{data_[at + 3]} << 24);
  }
  std::int32_t I32(std::uint64_t at) const { return static_cast<std::int32_t>(U32(at)); }
  std::span<const std::uint8_t> Slice(std::uint64_t offset, std::uint64_t count) const {
    return data_.subspan(offset, count);
  }
  const std::string& name() const { return name_; }

 private:
  std::span<const std::uint8_t> data_;
  // A reference, not a copy: the string must outlive this view, as must the data.
  const std::string& name_;
};

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(std::span<const std::uint8_t> data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

// Red goes into the lowest byte, so pure red is 0x0000FF.
std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
}

// One colour channel from a bit-field mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0, bits = 0;
  // Measures the first run of ones in the mask: 0x03E0 gives shift 5 and bits 5. A zero mask has
  // to return early, since the search for its lowest set bit would never end.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  std::uint8_t Of(std::uint32_t value) const {
    if (!bits) return 0;
    std::uint32_t v = (value & mask) >> shift;
    // Wider channels lose their low bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    std::uint32_t max = (1u << bits) - 1;
    // Stretches a narrow channel to 0 ... 255 and rounds to nearest. For 5 bits max is 31, so 31
    // gives 255 and 16 gives (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// A zero mask passes and stands for an absent channel, for which Channel::Of gives 0.
bool Contiguous(std::uint32_t mask) {
  if (!mask) return true;
  while (!(mask & 1)) mask >>= 1;
  // With the trailing zeros gone, an unbroken run of ones shares no bit with its successor: 0111 &
  // 1000 is 0, but 0101 & 0110 is 0100.
  return (mask & (mask + 1)) == 0;
}

// The device-independent bitmap behind a BMP file or an icon image.
struct DibHeader {
  std::uint32_t header_size = 0;
  // 64 bits wide, so that DecodeBmp can negate even the smallest 32-bit height.
  std::int64_t width = 0, height = 0;  // height as stored (negative: top-down)
  int bpp = 0;
  std::uint32_t compression = 0;
  // 0 stands for the full 2^bpp colours.
  std::uint32_t colors_used = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  bool core = false;            // the 12-byte header with 3-byte palette entries
};

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4,
                        kBiPng = 5;

// Reads the header at `at`; returns the offset just past it (and past the
// three masks that follow a 40-byte header with bit fields).
std::uint64_t ReadDibHeader(const Bytes& b, std::uint64_t at, DibHeader& h) {
  // The size field has to be read before the header's full length is known, so it gets a check of
  // its own.
  b.Need(at, 4, "the bitmap header");
  h.header_size = b.U32(at);
  if (h.header_size == 12) {
    b.Need(at, 12, "the bitmap header");
    h.core = true;
    h.width = b.U16(at + 4);
    // The height is signed here as well, so a negative one means top-down rows, as with the longer
    // headers.
    h.height = static_cast<std::int16_t>(b.U16(at + 6));
    if (b.U16(at + 8) != 1) Invalid(b.name(), "the bitmap has " + std::to_string(b.U16(at + 8)) + " planes, not 1");
    h.bpp = b.U16(at + 10);
    return at + 12;
  }
  // At least 40 bytes are needed for the fixed fields read below, the last of which ends at offset
  // 36.
  if (h.header_size < 40 || h.header_size > 1024)
    Invalid(b.name(), "unsupported bitmap header of " + std::to_string(h.header_size) + " bytes");
  b.Need(at, h.header_size, "the bitmap header");
  h.width = b.I32(at + 4);
  h.height = b.I32(at + 8);
  if (b.U16(at + 12) != 1) Invalid(b.name(), "the bitmap has " + std::to_string(b.U16(at + 12)) + " planes, not 1");
  h.bpp = b.U16(at + 14);
  h.compression = b.U32(at + 16);
  h.colors_used = b.U32(at + 32);
  std::uint64_t end = at + h.header_size;
  if (h.compression == kBiBitfields) {
    // From 52 bytes on the header holds the masks itself, and from 56 bytes an alpha mask too. A
    // shorter header has three masks behind it, which push the palette or pixels 12 bytes further.
    if (h.header_size >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = b.U32(at + 40 + 4 * i);
      if (h.header_size >= 56) h.masks[3] = b.U32(at + 52);
    } else {
      b.Need(end, 12, "the colour masks");
      for (int i = 0; i < 3; ++i) h.masks[i] = b.U32(end + 4 * i);
      end += 12;
    }
  }
  return end;
}

// Checks what the decoder supports and gives the bytes of one pixel row.
std::uint64_t CheckDib(const Bytes& b, DibHeader& h, std::int64_t rows) {
  // Besides checking, this fills in the default masks of `h`, so it must run before ReadPixels
  // builds its channels. `rows` is passed separately because the stored height may be negative or,
  // in an icon, count the mask rows as well.
  switch (h.compression) {
    case kBiRgb:
    case kBiBitfields: break;
    case kBiRle8: Invalid(b.name(), "RLE8-compressed bitmaps are not supported");
    case kBiRle4: Invalid(b.name(), "RLE4-compressed bitmaps are not supported");
    case kBiJpeg: Invalid(b.name(), "JPEG-compressed bitmaps are not supported");
    case kBiPng: Invalid(b.name(), "PNG-compressed bitmaps are not supported");
    default: Invalid(b.name(), "unknown bitmap compression " + std::to_string(h.compression));
  }
  switch (h.bpp) {
    case 1: case 4: case 8: case 24:
      if (h.compression != kBiRgb)
        Invalid(b.name(), "bit fields need 16 or 32 bits per pixel, not " + std::to_string(h.bpp));
      break;
    case 16: case 32: break;
    default: Invalid(b.name(), std::to_string(h.bpp) + " bits per pixel are not supported");
  }
  // Channel sees only the first run of ones, so a mask with a gap would give wrong colours.
  if (h.compression == kBiBitfields) {
    for (int i = 0; i < 4; ++i)
      if (!Contiguous(h.masks[i]))
        Invalid(b.name(), "a colour mask whose bits are not contiguous");
  } else if (h.bpp == 16) {
    // Without bit fields, 16 bits per pixel means 5 bits each for red, green and blue; the top bit
    // belongs to no mask.
    h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
  } else if (h.bpp == 32) {
    h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF;
    h.masks[3] = 0xFF000000;
  }
  if (h.width <= 0 || rows <= 0)
    Invalid(b.name(), "a bitmap of " + std::to_string(h.width) + " x " + std::to_string(rows) +
                          " pixels");
  if (h.width > kMaxPictureSide || rows > kMaxPictureSide)
    Invalid(b.name(), "a bitmap of " + std::to_string(h.width) + " x " + std::to_string(rows) +
                          " pixels is larger than " + std::to_string(kMaxPictureSide) + " x " +
                          std::to_string(kMaxPictureSide));
  CheckPixelCount(b.name(), "a bitmap", h.width, rows);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, 16 bytes.
  return ((static_cast<std::uint64_t>(h.width) * h.bpp + 31) / 32) * 4;
}

// Reads the palette at `at`; `end` becomes the offset just past it.
// The old 12-byte header gives no colour count: its palette fills the room
// before `pixels_at` (when known), up to the full 2^bpp entries.
std::vector<std::uint32_t> ReadPalette(const Bytes& b, const DibHeader& h, std::uint64_t at,
                                       std::uint64_t& end, std::uint64_t pixels_at = 0) {
  std::vector<std::uint32_t> palette;
  end = at;
  // Deeper images hold their colours directly; `end` then stays at `at`.
  if (h.bpp > 8) return palette;
  std::uint32_t max = 1u << h.bpp;
  std::uint32_t count = h.colors_used ? h.colors_used : max;
  // With a 12-byte header the palette starts at 26 in a BMP file. If the pixels start at 74, there
  // is room for 48 / 3 = 16 entries, even at 8 bits per pixel.
  if (h.core && pixels_at > at && (pixels_at - at) / 3 < count)
    count = static_cast<std::uint32_t>((pixels_at - at) / 3);
  // Bounds the count, which may come straight from the header, before any entry is read.
  if (count > 256)
    Invalid(b.name(), "a palette of " + std::to_string(count) + " colours");
  unsigned entry = h.core ? 3 : 4;
  b.Need(at, std::uint64_t{count} * entry, "the palette");
  end = at + std::uint64_t{count} * entry;
  // Indexes past a short palette stay black.
  palette.assign(max, 0);
  // Entries beyond 2^bpp are skipped but still counted in `end`: a 1-bit image that lists 16
  // colours uses two, and an icon's pixels start after all 16.
  for (std::uint32_t i = 0; i < count && i < max; ++i) {
    std::uint64_t p = at + std::uint64_t{i} * entry;
    // Entries are stored blue, green, red. A fourth byte, where there is one, is ignored.
    palette[i] = Rgb(b.U8(p + 2), b.U8(p + 1), b.U8(p));
  }
  return palette;
}

// Decodes `rows` rows of pixels starting at `at`, bottom row first unless
// `top_down`. Gives the colours and, for 32-bit images, the alpha bytes.
void ReadPixels(const Bytes& b, const DibHeader& h, const std::vector<std::uint32_t>& palette,
                std::uint64_t at, std::uint64_t stride, int width, int rows, bool top_down,
                DecodedImage& out, bool keep_alpha) {
  // One check covers all the rows, so the slices and byte reads below need none. `stride` must
  // come from CheckDib for the same header.
  b.Need(at, stride * static_cast<std::uint64_t>(rows), "the pixel data");
  out.width = width;
  out.height = rows;
  out.pixels.assign(static_cast<std::size_t>(width) * rows, 0);
  Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  bool any_alpha = false;
  for (int y = 0; y < rows; ++y) {
    // Turns bottom-up storage into top-down pixels: of 3 rows, stored row 0 goes to row 2.
    int dest_row = top_down ? y : rows - 1 - y;
    std::span<const std::uint8_t> row = b.Slice(at + stride * y, stride);
    std::uint32_t* dest = out.pixels.data() + static_cast<std::size_t>(dest_row) * width;
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = 0;
      switch (h.bpp) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. The
        // index has at most bpp bits, so it always falls within the 2^bpp palette entries.
        case 1: c = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        // Even columns take the high half of the byte, odd ones the low half.
        case 4: c = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: c = palette[row[x]]; break;
        case 24: c = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case 16: {
          std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
          c = Rgb(red.Of(v), green.Of(v), blue.Of(v));
          break;
        }
        case 32: {
          std::uint32_t v = std::uint32_t{row[4 * x]} | (std::uint32_t{row[4 * x + 1]} << 8) |
                            (std::uint32_t{row[4 * x + 2]} << 16) |
                            (std::uint32_t{row[4 * x + 3]} << 24);
          c = Rgb(red.Of(v), green.Of(v), blue.Of(v));
          // Without keep_alpha the top byte of the result stays 0, whatever the file stores there.
          if (keep_alpha) {
            std::uint32_t a = alpha.Of(v);
            if (a) any_alpha = true;
            c |= a << 24;
          }
          break;
        }
      }
      dest[x] = c;
    }
  }
  // If the alpha of all pixels is 0, the image counts as having none. An icon then needs its AND
  // mask to tell what is transparent.
  out.has_alpha = any_alpha;
}

// --- ICO -------------------------------------------------------------------------

DecodedImage DecodeIconBitmap(const Bytes& b, std::uint64_t at, std::uint64_t size) {
  // The image must lie wholly within its directory entry's bytes.
  std::span<const std::uint8_t> own = b.Slice(at, size);
  // Offsets from here on count from the start of this image, including those in error messages.
  Bytes img(own, b.name());
  DibHeader h;
  std::uint64_t palette_at = ReadDibHeader(img, 0, h);
  // The stored height counts the colour rows and the AND mask rows together: 64 means an icon 32
  // pixels high.
  if (h.height <= 0 || h.height % 2)
    Invalid(b.name(), "an icon image whose stored height " + std::to_string(h.height) +
                          " is not twice a positive height");
  // Clamping to one past the limit keeps the number small and still lets CheckDib refuse it.
  int rows = static_cast<int>(std::min<std::int64_t>(h.height / 2, kMaxPictureSide + 1));
  std::uint64_t stride = CheckDib(img, h, rows);
  int width = static_cast<int>(h.width);
  std::uint64_t pixels_at = 0;
  // An icon image has no pixel offset of its own: the pixels begin where the palette ends.
  std::vector<std::uint32_t> palette = ReadPalette(img, h, palette_at, pixels_at);
  DecodedImage out;
  out.is_icon = true;
  ReadPixels(img, h, palette, pixels_at, stride, width, rows, false, out, h.bpp == 32);
  // The AND mask follows the colour rows directly, with one bit per pixel and rows padded to 4
  // bytes: 48 pixels take 8 bytes.
  std::uint64_t mask_at = pixels_at + stride * rows;
  std::uint64_t mask_stride = ((static_cast<std::uint64_t>(width) + 31) / 32) * 4;
  out.transparent.assign(out.pixels.size(), false);
  // A mask that is present decides transparency even if the image has alpha. A set bit means the
  // background shows, and its rows are stored bottom first like the colours.
  if (img.Has(mask_at, mask_stride * rows)) {
    for (int y = 0; y < rows; ++y) {
      std::span<const std::uint8_t> row = img.Slice(mask_at + mask_stride * y, mask_stride);
      for (int x = 0; x < width; ++x)
        out.transparent[static_cast<std::size_t>(rows - 1 - y) * width + x] =
            (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else if (out.has_alpha) {
    // A 32-bit image with alpha may come without its AND mask: the alpha
    // says where the background shows.
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
      out.transparent[i] = (out.pixels[i] >> 24) == 0;
  } else {
    // Has has just failed for this same range, so this call raises the truncation error.
    img.Need(mask_at, mask_stride * rows, "the icon's AND mask");
  }
  return out;
}

}  // namespace

DecodedImage DecodeBmp(std::span<const std::uint8_t> data, const std::string& name) {
  Bytes b(data, name);
  b.Need(0, 14, "the file header");
  if (b.U8(0) != 'B' || b.U8(1) != 'M') Invalid(name, "not a BMP file (no \"BM\" signature)");
  std::uint32_t pixels_at = b.U32(10);
  DibHeader h;
  std::uint64_t palette_at = ReadDibHeader(b, 14, h);
  bool top_down = h.height < 0;
  // The sign gives only the row order; the checks and the decoder work with a positive count.
  std::int64_t rows = top_down ? -h.height : h.height;
  std::uint64_t stride = CheckDib(b, h, rows);
  std::uint64_t palette_end = 0;
  std::vector<std::uint32_t> palette = ReadPalette(b, h, palette_at, palette_end, pixels_at);
  // The file header gives the pixel offset itself, so a gap after the palette is allowed.
  // ReadPixels checks that the rows end within the data.
  if (pixels_at < palette_at) Invalid(name, "the pixel data starts inside the headers");
  DecodedImage out;
  ReadPixels(b, h, palette, pixels_at, stride, static_cast<int>(h.width),
             static_cast<int>(rows), top_down, out, false);
  return out;
}

DecodedImage DecodeIco(std::span<const std::uint8_t> data, const std::string& name) {
  Bytes b(data, name);
  b.Need(0, 6, "the icon header");
  if (b.U16(0) != 0 || b.U16(2) != 1) {
    // Cursors share the icon layout but have type 2, so they get a message of their own.
    if (b.U16(0) == 0 && b.U16(2) == 2) Invalid(name, "cursor files are not supported");
    Invalid(name, "not an ICO file");
  }
  unsigned count = b.U16(4);
  if (count == 0) Invalid(name, "the icon file holds no image");
  b.Need(6, 16ull * count, "the icon directory");
  // The largest image; among equals, the deepest colour, then the first.
  unsigned best = 0;
  std::uint64_t best_area = 0;
  unsigned best_bits = 0;
  for (unsigned i = 0; i < count; ++i) {
    std::uint64_t e = 6 + 16ull * i;
    // A side is stored in one byte, where 0 stands for 256.
    std::uint64_t w = b.U8(e) ? b.U8(e) : 256, hgt = b.U8(e + 1) ? b.U8(e + 1) : 256;
    unsigned bits = b.U16(e + 6);
    // Strict comparisons keep the earlier of two equal entries. From 32 x 32 at 32 bits, 48 x 48
    // at 4 bits and 48 x 48 at 8 bits, the third wins. The sizes come from the directory; the
    // images themselves aren't opened yet.
    if (i == 0 || w * hgt > best_area || (w * hgt == best_area && bits > best_bits)) {
      best = i;
      best_area = w * hgt;
      best_bits = bits;
    }
  }
  std::uint64_t e = 6 + 16ull * best;
  std::uint32_t size = b.U32(e + 8), offset = b.U32(e + 12);
  b.Need(offset, size, "the icon image");
  std::span<const std::uint8_t> image = b.Slice(offset, size);
  // An entry may hold a complete PNG file in place of a headerless bitmap.
  if (IsPng(image)) {
    DecodedImage out = DecodePng(image, name);
    out.is_icon = true;
    // DecodePng sets has_alpha when a pixel isn't fully opaque. For icons it means that some alpha
    // is above 0, as in ReadPixels, so it is worked out again.
    out.has_alpha = false;
    out.transparent.assign(out.pixels.size(), false);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      if (out.pixels[i] >> 24) out.has_alpha = true;
      // Only a fully transparent pixel goes into the mask; a partly transparent one keeps its
      // alpha in the colour.
      out.transparent[i] = (out.pixels[i] >> 24) == 0;
    }
    return out;
  }
  return DecodeIconBitmap(b, offset, size);
}

// PNG through the simplified reading interface of libpng, which reports
// every fault as a message rather than by a long jump.
DecodedImage DecodePng(std::span<const std::uint8_t> data, const std::string& name) {
  if (!IsPng(data)) Invalid(name, "not a PNG file (no PNG signature)");
  // The reader stops once it has the pixels; a file that ends before its
  // closing IEND chunk is truncated all the same.
  for (std::uint64_t at = 8;;) {
    // A chunk takes at least 12 bytes: length, type and checksum. Testing the size first keeps the
    // subtraction from wrapping below zero.
    if (data.size() < 12 || at > data.size() - 12)
      Invalid(name, "truncated: the PNG data ends before its IEND chunk");
    // PNG lengths are big-endian, unlike the fields that Bytes reads.
    std::uint64_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                           (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    if (std::memcmp(&data[at + 4], "IEND", 4) == 0) break;
    // Moves on by at least 12, so the loop ends. A first chunk with 13 bytes of data leads from 8
    // to 33.
    at += 12 + length;
  }
  png_image image;
  // libpng expects a zeroed structure with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    Invalid(name, std::string("damaged PNG data: ") + image.message);
  // Frees the reader's state on the way out, also when Invalid cuts the decoding short. Freeing
  // again after libpng has done so itself does nothing.
  struct Release {
    png_image* p;
    ~Release() { png_image_free(p); }
  } release{&image};
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide ||
      image.height > kMaxPictureSide)
    Invalid(name, "a PNG image of " + std::to_string(image.width) + " x " +
                      std::to_string(image.height) + " pixels is outside 1 ... " +
                      std::to_string(kMaxPictureSide));
  CheckPixelCount(name, "a PNG image", image.width, image.height);
  // Deflate expands at most about 1032 times: data far too short for the
  // size it claims is refused before that size is allocated.
  std::uint64_t min_raw = (std::uint64_t{image.width} + 7) / 8 + 1;
  // min_raw assumes one bit per pixel and a filter byte per row. 1000 x 1000 pixels need at least
  // 126 * 1000 raw bytes, so fewer than 123 bytes of file are refused.
  if (data.size() * 1032ull < min_raw * image.height)
    Invalid(name, "truncated: " + std::to_string(data.size()) + " bytes cannot hold a " +
                      std::to_string(image.width) + " x " + std::to_string(image.height) +
                      " image");
  // Must be set before PNG_IMAGE_SIZE, which depends on it. libpng converts any PNG to these four
  // bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    Invalid(name, std::string("damaged PNG data: ") + image.message);
  DecodedImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    out.pixels[i] = Rgb(p[0], p[1], p[2]) | (std::uint32_t{p[3]} << 24);
    // Stays false for a fully opaque image, which PictureFromImage can then use without blending.
    if (p[3] != 255) out.has_alpha = true;
  }
  return out;
}

DecodedImage DecodePicture(std::span<const std::uint8_t> data, const std::string& name) {
  if (IsPng(data)) return DecodePng(data, name);
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, name);
  // Lets type 2 through as well, so that DecodeIco can say that cursors aren't supported.
  if (data.size() >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) &&
      data[3] == 0)
    return DecodeIco(data, name);
  if (data.empty()) Invalid(name, "the file is empty");
  Invalid(name, "not a BMP, ICO or PNG file");
}

PictureRef PictureFromImage(const DecodedImage& image) {
  // Icons are handled before the alpha test: their alpha is kept beside the mask and not blended
  // away.
  if (image.is_icon) return MakeIconFromMasks(image.width, image.height, image.pixels,
                                              image.transparent);
  if (!image.has_alpha) return MakeBitmapPicture(image.width, image.height, image.pixels);
  // A bitmap carries no alpha: blend over white, the window background.
  std::vector<std::uint32_t> flat(image.pixels.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    std::uint32_t c = image.pixels[i], a = c >> 24;
    auto blend = [&](int shift) {
      std::uint32_t v = (c >> shift) & 0xFF;
      // The 127 rounds to nearest. Alpha 255 keeps v and alpha 0 gives 255; black at alpha 128
      // gives (255 * 127 + 127) / 255 = 127.
      return ((v * a + 255 * (255 - a) + 127) / 255) << shift;
    };
    flat[i] = blend(0) | blend(8) | blend(16);
  }
  return MakeBitmapPicture(image.width, image.height, flat);
}

PictureRef LoadPictureBytes(std::span<const std::uint8_t> data, const std::string& name) {
  return PictureFromImage(DecodePicture(data, name));
}

PictureRef LoadPictureFile(const std::string& path) {
  std::optional<std::string> data;
  // Turns a std::runtime_error from reading into the same picture error that the decoders raise,
  // with the path as name.
  try {
    data = textfile::ReadFile(path, kMaxPictureFileBytes);
  } catch (const std::runtime_error& e) {
    Invalid(path, e.what());
  }
  if (!data) Invalid(path, "no such file");
  // The span borrows from `data`, which lives until the picture is made.
  return LoadPictureBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()), path);
}

PictureRef MakeBitmapPicture(int width, int height, const std::vector<std::uint32_t>& pixels) {
  CheckSize(width, height, pixels.size(), "MakeBitmapPicture");
  std::vector<std::uint32_t> plain(pixels.size());
  // Clears the top byte, so that alpha left in the caller's pixels doesn't reach the bitmap.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = pixels[i] & 0x00FFFFFF;
  gdi::HBITMAP bitmap = gdi::CreateBitmapFromPixels(width, height, plain.data());
  // With an empty side, handle 0 is accepted and the picture simply owns nothing.
  if (!bitmap && width > 0 && height > 0)
    Raise(ErrorCode::OutOfMemory, "no bitmap of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels could be made");
  return std::make_shared<SoftPicture>(kPicTypeBitmap, bitmap, width, height);
}

PictureRef MakeIconPicture(int width, int height, const std::vector<std::uint32_t>& pixels,
                           const std::vector<bool>& transparent) {
  CheckSize(width, height, pixels.size(), "MakeIconPicture");
  // The mask is indexed by pixel number below, so it must have exactly as many entries as the
  // colours.
  CheckSize(width, height, transparent.size(), "MakeIconPicture mask");
  // One pixel with a non-zero top byte is enough to treat the whole array as carrying alpha.
  bool alpha = std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t c) { return c >> 24; });
  std::vector<std::uint32_t> color = pixels;
  // Classic icon drawing ANDs the mask and then XORs the colour, so a colour other than black
  // under a set mask bit would invert the background. Colours with alpha stay as given.
  // PictureFromImage doesn't pass through this step.
  if (!alpha)
    for (std::size_t i = 0; i < color.size(); ++i)
      if (transparent[i]) color[i] = 0;
  return MakeIconFromMasks(width, height, color, transparent);
}

// Makes a simple picture of the wanted type: a white bitmap, an opaque red icon, or a metafile
// that has a size but no handle. Types outside the switch raise an error.
PictureRef MakePictureOfType(Integer type) {
  constexpr int kSide = 16;
  switch (type) {
    case kPicTypeNone: return std::make_shared<SoftPicture>(kPicTypeNone, 0, 0, 0);
    case kPicTypeBitmap:
      return MakeBitmapPicture(kSide, kSide, std::vector<std::uint32_t>(kSide * kSide, 0xFFFFFF));
    case kPicTypeMetafile:
    case kPicTypeEnhMetafile: return std::make_shared<SoftPicture>(type, 0, kSide, kSide);
    case kPicTypeIcon:
      return MakeIconPicture(kSide, kSide, std::vector<std::uint32_t>(kSide * kSide, 0x0000FF),
                             std::vector<bool>(kSide * kSide, false));
  }
  Raise(ErrorCode::InvalidProcedureCall, "MakePictureOfType: no picture type " +
                                             std::to_string(type));
}

// Writes a 24-bit file without alpha. It reports failure by returning false, including for a
// picture that isn't a bitmap.
bool SavePictureBmp(const Picture& picture, const std::string& path) {
  if (picture.Type() != kPicTypeBitmap) return false;
  gdi::PixelView view = gdi::LockBitmap(picture.Handle());
  if (view.bits_per_pixel == 0 || view.width <= 0 || view.height <= 0) return false;
  std::uint32_t stride = ((static_cast<std::uint32_t>(view.width) * 24 + 31) / 32) * 4;
  std::uint32_t image_size = stride * static_cast<std::uint32_t>(view.height);
  // 54 is the 14-byte file header plus the 40-byte bitmap header. The zero fill also serves as row
  // padding and as the value of the header fields not set below, such as compression.
  std::vector<std::uint8_t> file(54 + image_size, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    file[at] = v & 0xFF;
    file[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(view.width));
  // A positive height means bottom row first, which is why the loop below reads the view from its
  // last row upwards.
  put32(22, static_cast<std::uint32_t>(view.height));
  put16(26, 1);
  put16(28, 24);
  put32(34, image_size);
  put32(38, 3780);  // 96 dots per inch
  put32(42, 3780);
  for (int y = 0; y < view.height; ++y) {
    const std::uint32_t* row =
        view.pixels + static_cast<std::size_t>(view.height - 1 - y) * view.stride_pixels;
    std::uint8_t* out = &file[54 + static_cast<std::size_t>(stride) * y];
    for (int x = 0; x < view.width; ++x) {
      // The file wants blue, green, red, while the view has red in the lowest byte.
      out[3 * x] = (row[x] >> 16) & 0xFF;
      out[3 * x + 1] = (row[x] >> 8) & 0xFF;
      out[3 * x + 2] = row[x] & 0xFF;
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first in the expression, so the file is closed even after a short write. Its
  // result counts because buffered data may fail to be written only then.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace bx::soft
