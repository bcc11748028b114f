/*
 * Builds the type library text, the version text and the toolbox picture in memory. Each accessor
 * fills a function-local static on its first call, so the work is done once and the returned
 * reference stays valid while the file is loaded. MakeToolboxBitmap writes the BMP headers byte by
 * byte and then asks ToolboxPixel for the colour of one pixel after another.
 */
#include "ocx/resources.h"

#include <cstdint>

#include "control/automation_table.h"

namespace bx {
namespace {

// Low byte first, as BMP wants it, whatever the machine's own byte order: 0x1234 is stored as 34
// 12.
void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

// The picture: a framed white list of three rows, each a small coloured
// square and a line of "text", the middle row selected.
std::uint32_t ToolboxPixel(int x, int y) {
  constexpr std::uint32_t kFrame = 0x808080, kWhite = 0xFFFFFF, kText = 0x000000,
                          kSelect = 0x000080, kSelText = 0xFFFFFF;
  constexpr std::uint32_t kIcons[3] = {0x00C000, 0xC00000, 0xE0A000};
  if (x == 0 || y == 0 || x == 15 || y == 14) return kFrame;
  const int row = (y - 1) / 4;  // rows at y 1-4, 5-8, 9-12; 13 is blank
  const int inRow = (y - 1) % 4;
  if (row > 2) return kWhite;
  const bool selected = row == 1;
  if (x >= 2 && x <= 4 && inRow >= 1 && inRow <= 3) return kIcons[row];
  // The fill covers the full height of the row and runs one pixel past the text. For y = 7, row is
  // 1 and inRow is 2, so x = 6 to 13 is text and x = 14 is fill.
  if (selected && x >= 6 && x <= 14) return (x <= 13 && inRow == 2) ? kSelText : kSelect;
  if (x >= 6 && x <= 13 && inRow == 2) return kText;
  return kWhite;
}

std::string MakeToolboxBitmap() {
  constexpr int kWidth = 16, kHeight = 15;
  // BMP rows are padded to a multiple of 4 bytes. Here 16 * 3 = 48 gives (48 + 3) / 4 * 4 = 48, so
  // the padding loop adds nothing at this width.
  constexpr int kStride = (kWidth * 3 + 3) / 4 * 4;
  constexpr std::uint32_t kPixelBytes = kStride * kHeight;
  std::string s;
  s += "BM";
  // 14 + 40 + 48 * 15 = 774 bytes.
  Put32(s, 14 + 40 + kPixelBytes);  // file size
  Put32(s, 0);                      // reserved
  Put32(s, 14 + 40);                // offset of the pixels
  Put32(s, 40);                     // BITMAPINFOHEADER
  Put32(s, kWidth);
  Put32(s, kHeight);                // positive: rows bottom-up
  Put16(s, 1);                      // planes
  Put16(s, 24);                     // bits per pixel
  Put32(s, 0);                      // BI_RGB
  Put32(s, kPixelBytes);
  Put32(s, 3780);                   // 96 dpi in pixels per metre
  Put32(s, 3780);
  Put32(s, 0);
  Put32(s, 0);
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t rgb = ToolboxPixel(x, y);  // 0xRRGGBB
      s.push_back(static_cast<char>(rgb & 0xFF));          // blue
      s.push_back(static_cast<char>((rgb >> 8) & 0xFF));   // green
      s.push_back(static_cast<char>((rgb >> 16) & 0xFF));  // red
    }
    for (int pad = kWidth * 3; pad < kStride; ++pad) s.push_back('\0');
  }
  return s;
}

}  // namespace

const std::string& TypeLibResource() {
  static const std::string text = WriteIdl(ListViewTypeLib());
  return text;
}

const std::string& VersionResource() {
  static const std::string text = std::string("FileVersion: ") + kFileVersion +
                                  "\nProductVersion: " + kFileVersion +
                                  "\nFileDescription: " + kFileDescription +
                                  "\nProductName: Brindlex\nInternalName: BxList\n"
                                  "OriginalFilename: BxList.ocx\n";
  return text;
}

const std::string& ToolboxBitmapResource() {
  static const std::string bmp = MakeToolboxBitmap();
  return bmp;
}

}  // namespace bx
