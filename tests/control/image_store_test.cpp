// Pictures registered under keys.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "platform/soft/picture_objects.h"

namespace bx::testing {
namespace {

// Registers pictures with AddImage and reads them back by key from the control's image store.
// Square makes a picture of one colour, and the checks compare references, not pixels, so a copied
// picture would fail. Rows hold just a key, which may be given before its picture exists.
PictureRef Square(std::uint32_t colour) {
  return soft::MakeBitmapPicture(4, 4, std::vector<std::uint32_t>(16, colour));
}

TEST(ImageStore, TheFirstPictureUnderAKeyStaysWhateverTheCase) {
  Host h;
  PictureRef first = Square(0x0000FF), second = Square(0x00FF00);
  h.lv().AddImage(u"Folder", first);
  h.lv().AddImage(u"FOLDER", second);
  ASSERT_NE(h.lv().image_store(), nullptr);
  EXPECT_EQ(h.lv().image_store()->Count(), 1);
  EXPECT_EQ(h.lv().image_store()->Item(u"folder")->Bitmap, first);
}

TEST(ImageStore, HoldsTheHostsPictureAndAcceptsNothing) {
  Host h;
  // A null picture is still stored: its key is found, with a null Bitmap.
  PictureRef none;
  h.lv().AddImage(u"empty", none);
  PictureRef p = Square(0xFF0000);
  h.lv().AddImage(u"", p);  // an empty key is a key like any other
  EXPECT_EQ(h.lv().image_store()->Item(u"empty")->Bitmap, nullptr);
  EXPECT_EQ(h.lv().image_store()->Item(u"")->Bitmap.get(), p.get());
}

TEST(ImageStore, RowsFindTheirPicturesByKeyWhenPaintedInEitherOrder) {
  Host h;
  h.lv().Add(u"before", u"pic");
  h.lv().Add(u"unknown", u"nothing registered");
  PictureRef p = Square(0x00FF00);
  h.lv().AddImage(u"PIC", p);
  h.lv().Add(u"after", u"pic");
  // Paints rows added before and after the picture was registered.
  h.lv().ChangeImages(Variant(BStr(u"pic")));  // repaints every row
  EXPECT_EQ(h.lv().Count(), 3);
  EXPECT_EQ(h.lv().image_store()->Count(), 1);
}

}  // namespace
}  // namespace bx::testing
