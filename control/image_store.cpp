// The image store: pictures registered by the host under string keys, found
// again by key when a row is painted.
#include <memory>

#include "control/list_view.h"
#include "render/row_canvas.h"

namespace bx {

void ListView::AddImage(BStr Key, PictureRef& P) {
  Trapped([&] {
    // What waits paints from the pictures as they are.
    canvas->BeforeImagesChange();
    auto holder = std::make_shared<cMemBitmap>();
    holder->Bitmap = P;
    if (!images) images = std::make_unique<KeyedCollection<cMemBitmap>>();
    // A key already present is refused by the collection: the picture
    // registered first stays.
    images->Add(holder, Key);
  });
}

PictureRef ListView::GetImage(const BStr& key) {
  PictureRef result;
  ContinueOnError(
      [&] {
        if (!images) images = std::make_unique<KeyedCollection<cMemBitmap>>();
      },
      [&] {
        if (!images) Raise(ErrorCode::ObjectVariableNotSet);
        result = images->Item(key)->Bitmap;
      });
  return result;
}

}  // namespace bx
