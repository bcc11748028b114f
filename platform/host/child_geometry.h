// Geometry rules every container's children share: the units of the scale
// modes, and how a Move resolves and checks its place and size.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/types.h"

namespace bx {

// The largest child extent a container accepts, in pixels.
inline constexpr double kMaxChildExtent = 32767;

// How many units of `mode` make one pixel (at 96 dots per inch); `vertical`
// matters only for characters. An unknown mode raises error 5.
double UnitsPerPixel(Integer mode, bool vertical);

// `value` in `from_mode` units, converted to `to_mode` units.
Single ConvertScale(Single value, Integer from_mode, Integer to_mode, bool vertical);

// A child's place and size, in pixels.
struct ChildPlace {
  double left = 0, top = 0, width = 0, height = 0;
};

// Error 380 naming `child` and `what` for a place beyond twice the largest
// extent, or a size outside 0 ... 32767.
void CheckChildPlace(const std::string& child, const char* what, double v);
void CheckChildSize(const std::string& child, const char* what, double v);

// The place a Move gives a child: omitted arguments keep the current value.
// Each value is checked as above; nothing is changed when one is refused.
ChildPlace ResolveMove(const std::string& child, const ChildPlace& current, Single left,
                       std::optional<Single> top, std::optional<Single> width,
                       std::optional<Single> height);

}  // namespace bx
