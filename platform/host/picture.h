// The standard picture object: a bitmap or an icon with its size in HIMETRIC.
#pragma once

#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/types.h"

namespace bx {

enum PictureType : Integer {
  kPicTypeNone = 0,
  kPicTypeBitmap = 1,
  kPicTypeMetafile = 2,
  kPicTypeIcon = 3,
  kPicTypeEnhMetafile = 4,
};

class Picture : public IDispatchObject {
 public:
  virtual gdi::Handle Handle() const = 0;      // dispatch id 0
  virtual gdi::HPALETTE hPal() const = 0;      // 2
  virtual Integer Type() const = 0;            // 3
  virtual Long Width() const = 0;              // 4, HIMETRIC
  virtual Long Height() const = 0;             // 5, HIMETRIC

  HResult GetIDsOfNames(BStrView name, DispId& id) override;
  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  std::u16string TypeName() const override { return u"Picture"; }
  const InterfaceDesc* TypeInfo() const override;
};

using PictureRef = std::shared_ptr<Picture>;

// HIMETRIC (0.01 mm) and pixels at 96 dots per inch.
constexpr double kHimetricPerInch = 2540.0;
constexpr double kPixelsPerInch = 96.0;
inline Long PixelsToHimetric(int pixels) {
  return static_cast<Long>(pixels * kHimetricPerInch / kPixelsPerInch + 0.5);
}

}  // namespace bx
