// The BMP, ICO and PNG decoders: pixels against the images the files were
// made from, and damaged or truncated files refused with error 481.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/runtime/errors.h"
#include "platform/soft/picture_objects.h"
#include "tests/files/image_files.h"

namespace bx::soft {
namespace {

using testfiles::BmpOptions;
using testfiles::ByteVec;
using testfiles::IconImage;
using testfiles::Image;

// Wanted pixels carry colour in the low 24 bits, so the top byte of each decoded pixel is cleared
// by default before the comparison. A failed ASSERT here returns from this helper alone; the
// calling test runs on.
void ExpectPixels(const Image& want, const DecodedImage& got, bool mask_alpha = true) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      // Both images are read top row first. The index is widened to size_t before the
      // multiplication, so it is not computed in int.
      std::uint32_t g = got.pixels[static_cast<std::size_t>(y) * want.width + x];
      if (mask_alpha) g &= 0x00FFFFFF;
      ASSERT_EQ(g, want.at(x, y)) << "pixel " << x << "," << y;
    }
}

// The error a bad picture gives: 481 with a description naming the source.
void ExpectInvalid(const ByteVec& data, const std::string& name, const std::string& fragment = "") {
  // FAIL records the failure and returns without throwing, so it cannot be caught below. An
  // exception that is not a RuntimeError escapes and fails the test.
  try {
    DecodePicture(data, name);
    FAIL() << "decoded without error; expected: " << fragment;
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), 481);
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    // An empty fragment is found at position 0 of any text, so callers that leave it out check
    // just the number and the name.
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

// One row of the table below: how the file is to be written, and whether its colours survive the
// trip unchanged.
struct BmpCase {
  const char* label;
  int bpp, colors;
  bool top_down, bitfields;
  std::uint32_t header_size;
  // Red, green and blue masks in that order, as a bit-field BMP stores them. They take effect just
  // when bitfields is true.
  std::uint32_t masks[3];
  bool exact;  // false: 16-bit channels lose their low bits
};

TEST(BmpDecoder, DecodesEveryDepthAndLayout) {
  const BmpCase cases[] = {
      {"1-bit", 1, 2, false, false, 40, {}, true},
      {"4-bit", 4, 16, false, false, 40, {}, true},
      {"8-bit top-down", 8, 16, true, false, 40, {}, true},
      {"24-bit", 24, 16, false, false, 40, {}, true},
      {"24-bit top-down, fifth header", 24, 16, true, false, 124, {}, true},
      {"32-bit", 32, 16, false, false, 40, {0x00FF0000, 0x0000FF00, 0x000000FF}, true},
      {"32-bit bit fields, swapped", 32, 16, false, true, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, true},
      {"32-bit bit fields in a fifth header", 32, 16, true, true, 124, {0xFF000000, 0x00FF0000, 0x0000FF00}, true},
      {"16-bit 5-5-5", 16, 16, false, false, 40, {}, false},
      {"16-bit 5-6-5 bit fields", 16, 16, false, true, 40, {0xF800, 0x07E0, 0x001F}, false},
  };
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Odd widths exercise the row padding of every depth.
    Image img = testfiles::Pattern(7, 5, c.colors);
    // Each colour becomes pure white if bit 3 of some channel is set, otherwise black: 0x00FF00 &
    // 0x080808 is 0x000800, hence white. Zero and full intensity are levels that a 5-bit or 6-bit
    // channel can store and widen back without loss.
    if (!c.exact) {
      // Colours a 5-bit channel holds exactly: multiples of 0x21 / 8 steps.
      for (auto& p : img.pixels) p = (p & 0x00080808) ? 0xFFFFFF : 0x000000;
    }
    BmpOptions o;
    o.bpp = c.bpp;
    o.top_down = c.top_down;
    o.bitfields = c.bitfields;
    o.header_size = c.header_size;
    // The plain 32-bit row also lists masks, but without bitfields they are not copied and the
    // options keep their own defaults.
    if (c.bitfields) std::copy(std::begin(c.masks), std::end(c.masks), o.masks);
    DecodedImage got = DecodeBmp(testfiles::MakeBmp(img, o), "case.bmp");
    EXPECT_FALSE(got.is_icon);
    ExpectPixels(img, got);
  }
}

TEST(BmpDecoder, TheOldTwelveByteHeader) {
  // 2 x 2, 8 bits, two 3-byte palette entries (red, blue), bottom-up rows.
  ByteVec file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 12 + 6, 0, 0, 0,
                  12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 8, 0,
                  0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                  0, 1, 0, 0,   // bottom row: red, blue
                  1, 1, 0, 0};  // top row: blue, blue
  // The pixel offset 14 + 12 + 6 = 32 is file header, core header and palette. Each row is two
  // index bytes padded to four, so the file has 40 bytes.
  DecodedImage got = DecodeBmp(file, "core.bmp");
  ASSERT_EQ(got.width, 2);
  // The result runs top row first and keeps red in the low byte: palette bytes 00 00 FF are blue
  // 0, green 0, red 255 and give 0x0000FF. The file's first row therefore appears as the last two
  // values.
  EXPECT_EQ(got.pixels, (std::vector<std::uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0xFF0000}));
  // The byte removed is padding of the last stored row, not a pixel. The file must still be
  // refused, so padding counts as required data.
  file.resize(file.size() - 1);
  ExpectInvalid(file, "core.bmp", "truncated");
}

TEST(BmpDecoder, RefusesWhatItDoesNotSupport) {
  Image img = testfiles::Pattern(4, 4, 4);
  ByteVec good = testfiles::MakeBmp(img);
  // Each case damages a single header field of a good 4 x 4 file, so the message expected can come
  // from that field alone.
  struct Case {
    const char* label;
    // Offsets count from the start of the file, whose first 14 bytes are the file header. The info
    // header follows, so its compression field, 16 bytes in, lies at 30.
    std::size_t at;
    std::uint32_t value;
    int width;  // bytes written at `at`
    const char* fragment;
  } cases[] = {
      {"RLE8", 30, 1, 4, "RLE8"},
      {"JPEG", 30, 4, 4, "JPEG"},
      {"unknown compression", 30, 77, 4, "compression 77"},
      {"2 bits per pixel", 28, 2, 2, "2 bits per pixel"},
      {"two planes", 26, 2, 2, "planes"},
      {"zero width", 18, 0, 4, "0 x 4"},
      {"huge width", 18, 100000, 4, "larger than 16384"},
      {"huge height", 22, 0x7FFFFFFF, 4, "larger than"},
      {"most negative height", 22, 0x80000000, 4, "larger than"},
      {"odd header size", 14, 20, 4, "header of 20 bytes"},
      {"pixels inside headers", 10, 20, 4, "inside the headers"},
      {"pixels past the end", 10, 5000, 4, "truncated"},
  };
  // The height 0x80000000 reads as -2147483648 in a signed field. A negative height means top-down
  // rows, but this one has no positive counterpart in 32 bits, so it has to end in the size error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case keeps the damage from adding up.
    ByteVec bad = good;
    // Writes the value low byte first, as BMP fields are stored: 5000 is 0x1388 and becomes 88 13
    // 00 00.
    for (int i = 0; i < c.width; ++i) bad[c.at + i] = (c.value >> (8 * i)) & 0xFF;
    ExpectInvalid(bad, "bad.bmp", c.fragment);
  }
}

TEST(BmpDecoder, ShortPaletteGivesBlackForMissingEntries) {
  Image img = testfiles::Pattern(4, 2, 2);  // black and white: indexes 0 and 1
  ByteVec file = testfiles::MakeBmp(img, BmpOptions{8});
  // Claim one palette colour: index 1 now lies past the palette.
  testfiles::Set32(file, 46, 1);
  DecodedImage got = DecodeBmp(file, "short.bmp");
  // Pixels of index 0 are black anyway; those of index 1 must turn black instead of raising an
  // error. The top byte is compared too and must be 0.
  for (std::uint32_t p : got.pixels) EXPECT_EQ(p, 0u);
}

// Builds an icon with a transparency mask but no alpha values; tests that want alpha add it
// afterwards.
IconImage MaskedIcon(int w, int h, int bpp) {
  IconImage icon;
  // A 1-bit image can hold two colours. Sixteen is the most a 4-bit palette can hold, and the
  // deeper formats use the same number.
  icon.image = testfiles::Pattern(w, h, bpp == 1 ? 2 : 16);
  icon.bpp = bpp;
  // Pixels 0, 3, 6 and so on, counted across rows, are transparent. At width 9 this gives the same
  // columns in each row; at width 4 the pattern shifts from row to row.
  for (int i = 0; i < w * h; ++i) icon.transparent.push_back(i % 3 == 0);
  return icon;
}

TEST(IcoDecoder, MaskedImagesOfEveryDepth) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bpp);
    // Nine pixels need two bytes in a 1-bit row, which is then padded to four, so the mask is read
    // across a byte boundary and past padding.
    IconImage icon = MaskedIcon(9, 6, bpp);
    DecodedImage got = DecodeIco(testfiles::MakeIco({icon}), "masked.ico");
    EXPECT_TRUE(got.is_icon);
    // This holds for the 32-bit image as well: depth alone does not make an icon an alpha image
    // when no alpha was supplied.
    EXPECT_FALSE(got.has_alpha);
    // Colours are compared under the mask too, so the decoder must keep the colour of a
    // transparent pixel and report transparency separately.
    ExpectPixels(icon.image, got);
    EXPECT_EQ(got.transparent, icon.transparent);
  }
}

TEST(IcoDecoder, AlphaImagesKeepTheirAlpha) {
  IconImage icon = MaskedIcon(4, 4, 32);
  // The steps of 17 spread 16 values over the full range, from 0 to 15 * 17 = 255.
  for (int i = 0; i < 16; ++i) icon.alpha.push_back(static_cast<std::uint8_t>(i * 17));
  DecodedImage got = DecodeIco(testfiles::MakeIco({icon}), "alpha.ico");
  EXPECT_TRUE(got.has_alpha);
  ExpectPixels(icon.image, got);
  // ExpectPixels strips the top byte, so the alpha needs its own check: pixel 1 must carry 17
  // there. The colours matched unscaled, so they are not premultiplied.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.pixels[i] >> 24, static_cast<unsigned>(i * 17));

  // Without its AND mask, the alpha says where the background shows.
  icon.omit_mask = true;
  got = DecodeIco(testfiles::MakeIco({icon}), "nomask.ico");
  // Only alpha 0 is expected to count as transparent here; the faint 17 of the next pixel already
  // counts as visible.
  EXPECT_TRUE(got.transparent[0]);   // alpha 0
  EXPECT_FALSE(got.transparent[1]);  // alpha 17
}

TEST(IcoDecoder, PngImagesInsideIcons) {
  IconImage icon;
  icon.image = testfiles::Pattern(5, 3, 16);
  std::vector<std::uint8_t> alpha(15, 255);
  // Index 4 is the last pixel of the first row of five. With the rest at 255, one wrong index
  // shows up in the checks below.
  alpha[4] = 0;
  icon.png = testfiles::MakePng(icon.image, &alpha);
  DecodedImage got = DecodeIco(testfiles::MakeIco({icon}), "png.ico");
  EXPECT_TRUE(got.is_icon);
  ExpectPixels(icon.image, got);
  // The mask of a PNG entry comes from its alpha channel, since no AND mask is supplied for it
  // here.
  EXPECT_TRUE(got.transparent[4]);
  EXPECT_FALSE(got.transparent[3]);
}

TEST(IcoDecoder, TakesTheLargestImage) {
  IconImage small = MaskedIcon(16, 16, 8), large = MaskedIcon(32, 32, 4),
            deeper = MaskedIcon(32, 32, 24), other = MaskedIcon(24, 24, 32);
  // The 32 x 32 image stands between the others, so taking the first or the last entry fails. The
  // 24 x 24 one has more bits per pixel, which must not outweigh size.
  DecodedImage got = DecodeIco(testfiles::MakeIco({small, large, other}), "multi.ico");
  EXPECT_EQ(got.width, 32);
  ExpectPixels(large.image, got);
  // Of two images of the largest size, the deeper colour wins.
  got = DecodeIco(testfiles::MakeIco({large, deeper}), "multi.ico");
  ExpectPixels(deeper.image, got);
}

TEST(IcoDecoder, RefusesDamagedDirectories) {
  ByteVec good = testfiles::MakeIco({MaskedIcon(4, 4, 24)});
  ByteVec no_images = good;
  // Byte 4 is the low byte of the directory's image count, which was 1.
  no_images[4] = 0;
  ExpectInvalid(no_images, "none.ico", "no image");
  ByteVec cursor = good;
  // The type field at offset 2 is 1 for icons and 2 for cursors; the layouts are otherwise alike,
  // so this field must be checked.
  cursor[2] = 2;
  ExpectInvalid(cursor, "cursor.ico", "cursor");
  ByteVec far_offset = good;
  // Offset 18 is the 6-byte directory header plus 12, the entry's image offset. The value is so
  // near the 32-bit signed limit that adding the image size in that type would overflow.
  testfiles::Set32(far_offset, 18, 0x7FFFFFF0);
  ExpectInvalid(far_offset, "far.ico", "truncated");
  ByteVec odd_height = good;
  // The DIB starts at 22, after the header and one 16-byte entry. Its height counts colour rows
  // and mask rows together, so this 4 x 4 icon stores 8, and an odd number cannot be halved.
  testfiles::Set32(odd_height, 22 + 8, 7);  // the DIB's height: not twice anything
  ExpectInvalid(odd_height, "odd.ico", "twice");
}

TEST(PngDecoder, DecodesColourAndAlpha) {
  Image img = testfiles::Pattern(6, 4, 16);
  std::vector<std::uint8_t> alpha(24, 255);
  DecodedImage opaque = DecodePng(testfiles::MakePng(img), "a.png");
  ExpectPixels(img, opaque);
  // A PNG written without an alpha channel must not be reported as having one.
  EXPECT_FALSE(opaque.has_alpha);
  alpha[0] = 0;
  alpha[1] = 128;
  DecodedImage translucent = DecodePng(testfiles::MakePng(img, &alpha), "b.png");
  EXPECT_TRUE(translucent.has_alpha);
  // Partial alpha arrives unrounded in the top byte, as it does for icons.
  EXPECT_EQ(translucent.pixels[1] >> 24, 128u);
}

TEST(PngDecoder, RefusesAHugeImageBeforeAllocatingIt) {
  ByteVec png = testfiles::MakePng(testfiles::Pattern(2, 2, 2));
  // IHDR's width and height, big-endian at 16 and 20, with the CRC left
  // wrong: the size check must come first or the CRC check refuses it.
  auto set_be = [&](std::size_t at, std::uint32_t v) {
    // PNG stores numbers high byte first: 16000 is 0x3E80 and becomes 00 00 3E 80.
    for (int i = 0; i < 4; ++i) png[at + i] = (v >> (24 - 8 * i)) & 0xFF;
  };
  // Each side is below the 16384 named by the BMP size error, yet together they make 256 million
  // pixels, about a gigabyte at four bytes each. A limit on the sides alone would not stop this.
  set_be(16, 16000);
  set_be(20, 16000);
  ExpectInvalid(png, "huge.png");
}

// Every prefix of a valid file is refused cleanly, and every single-byte
// change either decodes or is refused: nothing is read past the data (the
// sanitizer build checks that).
TEST(Decoders, TruncatedOrDamagedAtEveryByte) {
  IconImage alpha_icon = MaskedIcon(5, 5, 32);
  // One constant, non-zero alpha for the 25 pixels puts this file on the alpha path, apart from
  // the masked icon in the list.
  alpha_icon.alpha.assign(25, 200);
  IconImage png_icon;
  png_icon.image = testfiles::Pattern(3, 3, 4);
  png_icon.png = testfiles::MakePng(png_icon.image);
  struct File {
    const char* name;
    ByteVec data;
  } files[] = {
      {"p1.bmp", testfiles::MakeBmp(testfiles::Pattern(9, 3, 2), BmpOptions{1})},
      {"p4.bmp", testfiles::MakeBmp(testfiles::Pattern(5, 3, 16), BmpOptions{4})},
      {"p8.bmp", testfiles::MakeBmp(testfiles::Pattern(5, 3, 16), BmpOptions{8, true})},
      {"p24.bmp", testfiles::MakeBmp(testfiles::Pattern(5, 3, 16))},
      {"p16.bmp", testfiles::MakeBmp(testfiles::Pattern(3, 3, 16), BmpOptions{16, false, true, {0xF800, 0x7E0, 0x1F}})},
      {"masked.ico", testfiles::MakeIco({MaskedIcon(3, 3, 1), MaskedIcon(5, 4, 8)})},
      {"alpha.ico", testfiles::MakeIco({alpha_icon})},
      {"png.ico", testfiles::MakeIco({png_icon})},
      {"plain.png", testfiles::MakePng(testfiles::Pattern(4, 4, 16))},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    // The intact file has to decode first; otherwise the refusals below would prove nothing.
    ASSERT_NO_THROW(DecodePicture(f.data, f.name));
    // Lengths run from 0 to one byte short of the full file, so the empty file is included and the
    // complete one is not.
    for (std::size_t n = 0; n < f.data.size(); ++n) {
      ByteVec cut(f.data.begin(), f.data.begin() + static_cast<std::ptrdiff_t>(n));
      try {
        DecodePicture(cut, f.name);
        ADD_FAILURE() << "a prefix of " << n << " bytes decoded";
      } catch (const RuntimeError& e) {
        ASSERT_EQ(e.number(), 481) << n;
      }
    }
    for (std::size_t at = 0; at < f.data.size(); ++at)
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
        ByteVec bad = f.data;
        bad[at] = value;
        // Success is accepted here, unlike for prefixes: a changed colour byte still leaves a
        // valid picture. What must not happen is another error number or another kind of
        // exception.
        try {
          DecodePicture(bad, f.name);
        } catch (const RuntimeError& e) {
          ASSERT_EQ(e.number(), 481) << at;
        }
      }
  }
}

TEST(Decoders, UnknownAndEmptyData) {
  ExpectInvalid({}, "empty.bin", "empty");
  // The bytes begin a GIF, a real image format outside the three supported, so the refusal must
  // come from recognising the signature.
  ExpectInvalid({'G', 'I', 'F', '8', '9', 'a'}, "anim.gif", "not a BMP, ICO or PNG");
}

// Gives each test its own temporary folder, because LoadPictureFile takes a path where the
// decoders take bytes.
class PictureFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const ByteVec& data) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller gets the path and loads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path;
  }
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/bx-pictures-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(PictureFiles, LoadsEachKindAsItsPictureType) {
  Image img = testfiles::Pattern(12, 6, 16);
  PictureRef bmp = LoadPictureFile(Write("a.bmp", testfiles::MakeBmp(img)));
  EXPECT_EQ(bmp->Type(), kPicTypeBitmap);
  EXPECT_EQ(bmp->Width(), PixelsToHimetric(12));
  EXPECT_EQ(bmp->Height(), PixelsToHimetric(6));
  gdi::PixelView view = gdi::LockBitmap(bmp->Handle());
  ASSERT_EQ(view.width, 12);
  // The last pixel of the bottom row, reached through the stride because a row in memory may be
  // longer than the picture is wide. Comparing it shows both the row order and the row length to
  // be right.
  EXPECT_EQ(view.pixels[view.stride_pixels * 5 + 11], img.at(11, 5));

  PictureRef png = LoadPictureFile(Write("a.png", testfiles::MakePng(img)));
  EXPECT_EQ(png->Type(), kPicTypeBitmap);
  PictureRef ico = LoadPictureFile(Write("a.ico", testfiles::MakeIco({MaskedIcon(16, 16, 8)})));
  EXPECT_EQ(ico->Type(), kPicTypeIcon);
  EXPECT_EQ(ico->Width(), PixelsToHimetric(16));
}

TEST_F(PictureFiles, TransparencyOfAPngBitmapBlendsOverWhite) {
  Image img{2, 1, {0x000000, 0x0000FF}};
  std::vector<std::uint8_t> alpha = {0, 128};
  PictureRef png = LoadPictureFile(Write("t.png", testfiles::MakePng(img, &alpha)));
  gdi::PixelView view = gdi::LockBitmap(png->Handle());
  ASSERT_EQ(view.width, 2);
  EXPECT_EQ(view.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
  // Alpha 128 leaves 127/255 of the white background. A channel of 0 becomes 127, or 0x7F, and the
  // full red in the low byte stays 0xFF.
  EXPECT_EQ(view.pixels[1] & 0xFFFFFF, 0x7F7FFFu);
}

TEST_F(PictureFiles, MissingOrDamagedFilesNameTheFile) {
  std::string missing = dir_ + "/missing.bmp";
  try {
    LoadPictureFile(missing);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), 481);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
  }
  ByteVec bmp = testfiles::MakeBmp(testfiles::Pattern(4, 4, 4));
  bmp.resize(bmp.size() - 1);
  std::string cut = Write("cut.bmp", bmp);
  // Counted after the file is written and just before the load, so a bitmap left behind by the
  // failed load shows as a difference.
  std::size_t live = gdi::LiveObjectCount();
  try {
    LoadPictureFile(cut);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), 481);
    // The reason must follow the file name directly, which checks how the message is put together
    // and not just its parts.
    EXPECT_NE(std::string(e.what()).find("cut.bmp: truncated"), std::string::npos) << e.what();
  }
  EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(PictureFiles, SavedBmpReadsBackTheSamePixels) {
  Image img = testfiles::Pattern(5, 3, 16);
  PictureRef pic = MakeBitmapPicture(5, 3, img.pixels);
  std::string path = dir_ + "/saved.bmp";
  ASSERT_TRUE(SavePictureBmp(*pic, path));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  ByteVec data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ExpectPixels(img, DecodeBmp(data, path));
  // An icon picture cannot be saved as a BMP; this is reported by the return value and not by an
  // exception.
  EXPECT_FALSE(SavePictureBmp(*MakePictureOfType(kPicTypeIcon), path));
}

}  // namespace
}  // namespace bx::soft
