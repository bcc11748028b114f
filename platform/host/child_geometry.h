// Geometry rules every container's children share: the units of the scale
// modes, and how a Move resolves and checks its place and size.
#pragma once

#include <optional>
#include <string>

#include "platform/host/controls.h"
#include "platform/runtime/types.h"

namespace bx {

// The largest child extent a container accepts, in pixels.
inline constexpr double kMaxChildExtent = 32767;

namespace child_geometry_detail {
inline constexpr double kTwipsPerPixel = 15.0;
[[noreturn]] void RaiseUnknownScaleMode(Integer mode);
[[noreturn]] void RaisePlaceOutOfRange(const std::string& child, const char* what, double v);
[[noreturn]] void RaiseSizeOutOfRange(const std::string& child, const char* what, double v);
}  // namespace child_geometry_detail

// How many units of `mode` make one pixel (at 96 dots per inch); `vertical`
// matters only for characters. An unknown mode raises error 5.
inline double UnitsPerPixel(Integer mode, bool vertical) {
  using child_geometry_detail::kTwipsPerPixel;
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
  child_geometry_detail::RaiseUnknownScaleMode(mode);
}

// `value` in `from_mode` units, converted to `to_mode` units.
Single ConvertScale(Single value, Integer from_mode, Integer to_mode, bool vertical);

// A child's place and size, in pixels.
struct ChildPlace {
  double left = 0, top = 0, width = 0, height = 0;
};

// Error 380 naming `child` and `what` for a place beyond twice the largest
// extent, or a size outside 0 ... 32767.
inline void CheckChildPlace(const std::string& child, const char* what, double v) {
  if (!(v >= -kMaxChildExtent * 2 && v <= kMaxChildExtent * 2)) [[unlikely]]
    child_geometry_detail::RaisePlaceOutOfRange(child, what, v);
}
inline void CheckChildSize(const std::string& child, const char* what, double v) {
  if (!(v >= 0 && v <= kMaxChildExtent)) [[unlikely]]
    child_geometry_detail::RaiseSizeOutOfRange(child, what, v);
}

// The place a Move gives a child: omitted arguments keep the current value.
// Each value is checked as above; nothing is changed when one is refused.
inline ChildPlace ResolveMove(const std::string& child, const ChildPlace& current, Single left,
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
