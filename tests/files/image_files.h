// Builders of small BMP, ICO and PNG files for the decoder tests, written
// from the published layouts, independent of the decoders under test.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bx::testfiles {

using ByteVec = std::vector<std::uint8_t>;

// Builds BMP, ICO and PNG files in memory from an Image. MakeBmp joins a file header, InfoHeader,
// a palette and DibRows; MakeIco collects bodies from IconImageBytes, which reuses the same parts
// with a doubled height and a mask, or passes PNG bytes through. Put16 and Put32 append the low
// byte first, so the order of the calls is the layout of the file. An Image keeps red in the low
// byte while palettes and 24-bit rows want blue first, so the BMP and icon builders reverse the
// channels. Rows hold palette indexes found by search, so they must be made with the palette that
// is written.
inline void Put16(ByteVec& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(ByteVec& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites four bytes that are already there, low byte first; at + 4 must not pass the end of
// the buffer.
inline void Set32(ByteVec& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A picture to encode: COLORREF pixels (0x00BBGGRR), row 0 at the top.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A test pattern using at most `colors` distinct colours.
inline Image Pattern(int w, int h, int colors) {
  static const std::uint32_t kColors[16] = {
      0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
      0x808080, 0x123456, 0x654321, 0xABCDEF, 0x0F0F0F, 0xF0F0F0, 0x336699, 0x996633};
  Image img{w, h, {}};
  // colors must lie between 1 and 16, the size of the table. The x * y term gives each row a step
  // of its own: with 2 colours, row 0 alternates black and white while row 1 is all white.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.pixels.push_back(kColors[(x * 3 + y * 5 + x * y) % colors]);
  return img;
}

struct BmpOptions {
  int bpp = 24;
  bool top_down = false;
  bool bitfields = false;       // 16/32-bit with explicit masks
  // In the order red, green, blue. For 16-bit bitfields the caller must give masks within the low
  // 16 bits, since only two bytes of each pixel are written.
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  std::uint32_t header_size = 40;  // 40 or 124 (the fifth version)
};

// The palette of an indexed image: its distinct colours, in order met.
inline std::vector<std::uint32_t> PaletteOf(const Image& img) {
  // The image must not hold more distinct colours than the depth can number: 2 at 1 bit, 16 at 4
  // bits, 256 at 8 bits.
  std::vector<std::uint32_t> pal;
  for (std::uint32_t c : img.pixels) {
    bool found = false;
    for (std::uint32_t p : pal) found = found || p == c;
    if (!found) pal.push_back(c);
  }
  return pal;
}

inline int IndexOf(const std::vector<std::uint32_t>& pal, std::uint32_t c) {
  for (std::size_t i = 0; i < pal.size(); ++i)
    if (pal[i] == c) return static_cast<int>(i);
  throw std::logic_error("colour not in palette");
}

// The pixel rows of a DIB (bottom-up unless top_down), `bpp` bits a pixel.
inline ByteVec DibRows(const Image& img, int bpp, bool top_down,
                       const std::vector<std::uint32_t>& pal, const std::uint32_t masks[3],
                       const std::vector<std::uint8_t>* alpha = nullptr) {
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32
  // gives 3 words or 12 bytes, and the last 3 bytes stay 0.
  std::size_t stride = ((static_cast<std::size_t>(img.width) * bpp + 31) / 32) * 4;
  ByteVec out;
  for (int r = 0; r < img.height; ++r) {
    // A bottom-up file begins with the last row: at height 4, r = 0 takes y = 3.
    int y = top_down ? r : img.height - 1 - r;
    ByteVec row(stride, 0);
    for (int x = 0; x < img.width; ++x) {
      std::uint32_t c = img.at(x, y);
      std::uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
      switch (bpp) {
        // The leftmost pixel goes into the highest bits: at 1 bit x = 2 is shifted by 5, and at 4
        // bits an even x takes the upper half of the byte.
        case 1: row[x / 8] |= IndexOf(pal, c) << (7 - x % 8); break;
        case 4: row[x / 2] |= IndexOf(pal, c) << ((x % 2) ? 0 : 4); break;
        case 8: row[x] = static_cast<std::uint8_t>(IndexOf(pal, c)); break;
        case 24:
          row[3 * x] = blue, row[3 * x + 1] = green, row[3 * x + 2] = red;
          break;
        case 16:
        case 32: {
          // Fits an 8-bit channel to its mask, whose set bits must be adjacent. For 0x7C00 it
          // finds shift 10 and 5 bits, so 255 drops to 31 and lands as 0x7C00. A mask of 0 has to
          // return first, because the search for its lowest set bit would find none.
          auto place = [](std::uint32_t v8, std::uint32_t mask) {
            if (!mask) return 0u;
            int shift = 0, bits = 0;
            while (!((mask >> shift) & 1)) ++shift;
            while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
            std::uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
            return (v << shift) & mask;
          };
          std::uint32_t word = place(red, masks[0]) | place(green, masks[1]) | place(blue, masks[2]);
          // Alpha is indexed like the pixels, row 0 at the top, whatever the row order of the
          // file. It takes bits 24 to 31, which the masks must leave free.
          if (bpp == 32 && alpha) word |= std::uint32_t{(*alpha)[static_cast<std::size_t>(y) * img.width + x]} << 24;
          for (int k = 0; k < bpp / 8; ++k) row[bpp / 8 * x + k] = (word >> (8 * k)) & 0xFF;
          break;
        }
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

inline ByteVec InfoHeader(std::uint32_t size, int w, int h, int bpp, std::uint32_t compression,
                          std::uint32_t colors, const std::uint32_t masks[3], std::uint32_t image_size) {
  ByteVec b;
  Put32(b, size);
  Put32(b, static_cast<std::uint32_t>(w));
  // A negative height keeps its two's complement bits, which marks a top-down DIB.
  Put32(b, static_cast<std::uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bpp));
  Put32(b, compression);
  Put32(b, image_size);
  Put32(b, 3780);
  Put32(b, 3780);
  Put32(b, colors);
  Put32(b, 0);
  // The fields so far fill 40 bytes. Longer headers carry the masks themselves, and the resize
  // below fills the rest with zeros; after a 40-byte header the masks are left to the caller.
  if (size >= 52) {
    for (int i = 0; i < 3; ++i) Put32(b, masks[i]);
    Put32(b, 0);  // alpha mask
  }
  b.resize(size, 0);
  return b;
}

inline ByteVec MakeBmp(const Image& img, const BmpOptions& o = {}) {
  std::vector<std::uint32_t> pal;
  if (o.bpp <= 8) pal = PaletteOf(img);
  std::uint32_t default16[3] = {0x7C00, 0x03E0, 0x001F};
  // Without bitfields a reader assumes the 5-5-5 layout at 16 bits, so the rows must use it
  // whatever o.masks holds.
  const std::uint32_t* masks = o.bitfields ? o.masks : (o.bpp == 16 ? default16 : o.masks);
  ByteVec rows = DibRows(img, o.bpp, o.top_down, pal, masks);
  std::uint32_t compression = o.bitfields ? 3 : 0;
  ByteVec info = InfoHeader(o.header_size, img.width, o.top_down ? -img.height : img.height, o.bpp,
                            compression, static_cast<std::uint32_t>(pal.size()), masks,
                            static_cast<std::uint32_t>(rows.size()));
  // Only the short header needs the masks after it; with the long one they would be 12 stray bytes
  // before the pixels.
  if (o.bitfields && o.header_size == 40)
    for (int i = 0; i < 3; ++i) Put32(info, masks[i]);
  for (std::uint32_t c : pal) {
    info.push_back((c >> 16) & 0xFF);
    info.push_back((c >> 8) & 0xFF);
    info.push_back(c & 0xFF);
    info.push_back(0);
  }
  ByteVec file = {'B', 'M'};
  Put32(file, static_cast<std::uint32_t>(14 + info.size() + rows.size()));
  Put32(file, 0);
  // The offset of the pixels, taken once info also holds the masks and palette: 4 palette colours
  // after a 40-byte header give 14 + 40 + 16 = 70.
  Put32(file, static_cast<std::uint32_t>(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

// PNG through libpng's simplified writer; `alpha` (optional) per pixel.
inline ByteVec MakePng(const Image& img, const std::vector<std::uint8_t>* alpha = nullptr) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    std::uint32_t c = img.pixels[i];
    rgba.push_back(c & 0xFF);
    rgba.push_back((c >> 8) & 0xFF);
    rgba.push_back((c >> 16) & 0xFF);
    rgba.push_back(alpha ? (*alpha)[i] : 255);
  }
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed. The second writes the data and
  // sets size to the bytes used, to which out is then cut.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  ByteVec out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  out.resize(size);
  return out;
}

// One image of an icon file: a DIB with its AND mask (1 = transparent), or
// a PNG image when `png` is not empty.
struct IconImage {
  Image image;
  int bpp = 24;
  // One flag per pixel, row 0 at the top. It must be filled unless omit_mask or png is set, since
  // it is indexed without a check.
  std::vector<bool> transparent;       // the AND mask
  std::vector<std::uint8_t> alpha;     // 32-bit images: per-pixel alpha
  bool omit_mask = false;              // 32-bit images written without AND mask
  // image must still have its width and height set, because the directory entry takes them from
  // there.
  ByteVec png;
};

inline ByteVec IconImageBytes(const IconImage& icon) {
  if (!icon.png.empty()) return icon.png;
  const Image& img = icon.image;
  std::vector<std::uint32_t> pal;
  if (icon.bpp <= 8) pal = PaletteOf(img);
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  ByteVec rows = DibRows(img, icon.bpp, false, pal, masks, icon.alpha.empty() ? nullptr : &icon.alpha);
  // The height field counts the colour rows and the mask rows together, so a 16-pixel icon states
  // 32; it stays doubled when the mask is omitted.
  ByteVec out = InfoHeader(40, img.width, img.height * 2, icon.bpp, 0,
                           static_cast<std::uint32_t>(pal.size()), masks, 0);
  for (std::uint32_t c : pal) {
    out.push_back((c >> 16) & 0xFF);
    out.push_back((c >> 8) & 0xFF);
    out.push_back(c & 0xFF);
    out.push_back(0);
  }
  out.insert(out.end(), rows.begin(), rows.end());
  if (!icon.omit_mask) {
    std::size_t stride = ((static_cast<std::size_t>(img.width) + 31) / 32) * 4;
    for (int r = 0; r < img.height; ++r) {
      int y = img.height - 1 - r;
      ByteVec row(stride, 0);
      for (int x = 0; x < img.width; ++x)
        if (icon.transparent[static_cast<std::size_t>(y) * img.width + x]) row[x / 8] |= 1 << (7 - x % 8);
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

inline ByteVec MakeIco(const std::vector<IconImage>& icons) {
  ByteVec file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<std::uint32_t>(icons.size()));
  std::vector<ByteVec> bodies;
  // The bodies are built first because the directory, which comes before them, needs their sizes.
  for (const IconImage& i : icons) bodies.push_back(IconImageBytes(i));
  // The first body follows the 6-byte header and the 16-byte entries: with two icons it starts at
  // 38, and the second at 38 plus the first one's size.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * icons.size());
  for (std::size_t k = 0; k < icons.size(); ++k) {
    const Image& img = icons[k].image;
    // One byte cannot hold 256, so that size is written as 0.
    file.push_back(img.width >= 256 ? 0 : static_cast<std::uint8_t>(img.width));
    file.push_back(img.height >= 256 ? 0 : static_cast<std::uint8_t>(img.height));
    file.push_back(0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, static_cast<std::uint32_t>(icons[k].png.empty() ? icons[k].bpp : 32));
    Put32(file, static_cast<std::uint32_t>(bodies[k].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(bodies[k].size());
  }
  // The bodies must go out in the order in which the offsets were given.
  for (const ByteVec& b : bodies) file.insert(file.end(), b.begin(), b.end());
  return file;
}

}  // namespace bx::testfiles
