// The host's property bag: named values a control saves and loads.
#pragma once

#include "platform/runtime/variant.h"

namespace bx {

class IPropertyBag {
 public:
  virtual ~IPropertyBag() = default;
  // The stored value, or `default_value` when the bag holds none under `name`.
  virtual Variant ReadProperty(BStrView name, const Variant& default_value) = 0;
  // Stores `value`; a value equal to `default_value` may be left out.
  virtual void WriteProperty(BStrView name, const Variant& value,
                             const Variant& default_value) = 0;
};

}  // namespace bx
