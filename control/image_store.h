// A holder for one registered picture: a reference to the host's picture
// object, not a copy.
#pragma once

#include "platform/host/collection.h"
#include "platform/host/picture.h"

namespace bx {

class cMemBitmap {
 public:
  PictureRef Bitmap;
};

}  // namespace bx
