// Reference pictures of a painted list, compared pixel for pixel with what
// the user sees. Run with BX_UPDATE_REFERENCES=1 to write them anew after a
// deliberate change of the painting (and look at them before committing).
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "tests/render/row_harness.h"

namespace bx::render_test {
namespace {

const std::string kReferenceDir = std::string(BX_SOURCE_DIR) + "/tests/render/reference/";

bool UpdateRequested() {
  const char* v = std::getenv("BX_UPDATE_REFERENCES");
  return v != nullptr && std::string(v) == "1";
}

// Reads a PNG into COLORREF pixels; false when the file is missing or bad.
bool LoadPng(const std::string& path, soft::Image* out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    *error = image.message;
    png_image_free(&image);
    return false;
  }
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  for (size_t i = 0; i < out->pixels.size(); ++i) {
    out->pixels[i] = gdi::RGB(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
  }
  return true;
}

// Compares the image with its reference, or writes the reference when asked.
void ExpectMatchesReference(const soft::Image& actual, const std::string& name) {
  const std::string path = kReferenceDir + name + ".png";
  std::string error;
  if (UpdateRequested()) {
    ASSERT_TRUE(soft::SavePng(actual, path, &error)) << error;
    return;
  }
  soft::Image expected;
  ASSERT_TRUE(LoadPng(path, &expected, &error))
      << path << ": " << error << " (BX_UPDATE_REFERENCES=1 writes it)";
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if ((actual.at(x, y) & 0xFFFFFF) == expected.at(x, y)) continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing != 0) {
    const std::string actualPath = std::string(BX_BINARY_DIR) + "/render-actual-" + name + ".png";
    soft::SavePng(actual, actualPath, &error);
    ADD_FAILURE() << differing << " pixels differ from " << path << ", the first at " << firstX
                  << "," << firstY << "; what was painted is in " << actualPath;
  }
}

// A 16 x 16 picture: a blue diamond on the mask colour.
PictureRef Diamond() {
  std::vector<std::uint32_t> pixels(16 * 16, 0xFF00FF);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (std::abs(x - 7) + std::abs(y - 7) <= 6) pixels[y * 16 + x] = 0xC04000;
  return soft::MakeBitmapPicture(16, 16, pixels);
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { gdi::ResetSysColors(); }
  void TearDown() override { gdi::ResetSysColors(); }
};

// Pictures beside their texts, a row whose key names no picture, a text with
// an ampersand, and the selection with and without the focus.
TEST_F(SnapshotTest, ListWithPicturesAndSelection) {
  RowHarness h(160, 90);
  h.container.Show();
  PictureRef diamond = Diamond();
  h.list->AddImage(u"diamond", diamond);
  h.Add("Alpha", "diamond");
  h.Add("Beta & Gamma");
  h.Add("Delta", "missing");
  h.Add("Epsilon", "diamond");
  h.container.FocusEnter();
  ExpectMatchesReference(h.container.Compose(), "list_focused");
  h.container.FocusLeave();
  ExpectMatchesReference(h.container.Compose(), "list_unfocused");
}

}  // namespace
}  // namespace bx::render_test
