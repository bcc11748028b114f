// A picture object of any type and any HIMETRIC size around a handle, for
// the types the painter refuses and for sizes that convert to fractions of
// a pixel. It can keep the picture that owns the handle alive.
#pragma once

#include <memory>

#include "platform/host/picture.h"

namespace bx::render_test {

class FakePicture : public Picture {
 public:
  FakePicture(Integer type, gdi::Handle handle, Long width_himetric = PixelsToHimetric(4),
              Long height_himetric = PixelsToHimetric(4), gdi::HPALETTE pal = 0,
              PictureRef owner = nullptr)
      : type_(type), handle_(handle), width_(width_himetric), height_(height_himetric),
        pal_(pal), owner_(std::move(owner)) {}
  gdi::Handle Handle() const override { return handle_; }
  gdi::HPALETTE hPal() const override { return pal_; }
  Integer Type() const override { return type_; }
  Long Width() const override { return width_; }
  Long Height() const override { return height_; }

 private:
  Integer type_;
  gdi::Handle handle_;
  Long width_, height_;
  gdi::HPALETTE pal_;
  PictureRef owner_;
};

}  // namespace bx::render_test
