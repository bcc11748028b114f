#include "platform/host/child_geometry.h"

#include "platform/host/controls.h"
#include "platform/runtime/errors.h"

namespace bx {
namespace {
constexpr double kTwipsPerPixel = 15.0;
}  // namespace

void CheckChildPlace(const std::string& child, const char* what, double v) {
  if (!(v >= -kMaxChildExtent * 2 && v <= kMaxChildExtent * 2))
    Raise(ErrorCode::InvalidPropertyValue,
          child + "." + what + ": " + std::to_string(v) + " is out of range");
}

void CheckChildSize(const std::string& child, const char* what, double v) {
  if (!(v >= 0 && v <= kMaxChildExtent))
    Raise(ErrorCode::InvalidPropertyValue, child + "." + what + ": " + std::to_string(v) +
                                               " is not a size of 0 ... 32767 pixels");
}

double UnitsPerPixel(Integer mode, bool vertical) {
  switch (mode) {
    case kScaleUser:  // a box without a custom scale measures in pixels
    case kScalePixels: return 1.0;
    case kScaleTwips: return kTwipsPerPixel;
    case kScalePoints: return 72.0 / 96.0;
    case kScaleCharacters: return kTwipsPerPixel / (vertical ? 240.0 : 120.0);
    case kScaleInches: return 1.0 / 96.0;
    case kScaleMillimeters: return 25.4 / 96.0;
    case kScaleCentimeters: return 2.54 / 96.0;
    case kScaleHimetric: return 2540.0 / 96.0;
  }
  Raise(ErrorCode::InvalidProcedureCall,
        "scale mode " + std::to_string(mode) + " is not one of 0 ... 8");
}

Single ConvertScale(Single value, Integer from_mode, Integer to_mode, bool vertical) {
  const double pixels = value / UnitsPerPixel(from_mode, vertical);
  return static_cast<Single>(pixels * UnitsPerPixel(to_mode, vertical));
}

ChildPlace ResolveMove(const std::string& child, const ChildPlace& current, Single left,
                       std::optional<Single> top, std::optional<Single> width,
                       std::optional<Single> height) {
  ChildPlace p;
  p.left = left;
  p.top = top ? double(*top) : current.top;
  p.width = width ? double(*width) : current.width;
  p.height = height ? double(*height) : current.height;
  CheckChildPlace(child, "Left", p.left);
  CheckChildPlace(child, "Top", p.top);
  CheckChildSize(child, "Width", p.width);
  CheckChildSize(child, "Height", p.height);
  return p;
}

}  // namespace bx
