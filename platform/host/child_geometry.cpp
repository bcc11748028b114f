/*
 * Builds the messages for refused places, sizes and scale modes, and converts lengths between
 * scale modes by way of pixels, so each mode needs just one factor.
 */
#include "platform/host/child_geometry.h"

#include "platform/host/controls.h"
#include "platform/runtime/errors.h"

namespace bx {

namespace child_geometry_detail {

void RaisePlaceOutOfRange(const std::string& child, const char* what, double v) {
  Raise(ErrorCode::InvalidPropertyValue,
        child + "." + what + ": " + std::to_string(v) + " is out of range");
}

void RaiseSizeOutOfRange(const std::string& child, const char* what, double v) {
  Raise(ErrorCode::InvalidPropertyValue, child + "." + what + ": " + std::to_string(v) +
                                             " is not a size of 0 ... 32767 pixels");
}

void RaiseUnknownScaleMode(Integer mode) {
  Raise(ErrorCode::InvalidProcedureCall,
        "scale mode " + std::to_string(mode) + " is not one of 0 ... 8");
}

}  // namespace child_geometry_detail

Single ConvertScale(Single value, Integer from_mode, Integer to_mode, bool vertical) {
  // Divide by the source factor, then multiply by the target's: 2540 HIMETRIC / (2540 / 96) is 96
  // pixels, and 96 * 15 is 1440 twips.
  const double pixels = value / UnitsPerPixel(from_mode, vertical);
  return static_cast<Single>(pixels * UnitsPerPixel(to_mode, vertical));
}

}  // namespace bx
