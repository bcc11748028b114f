/*
 * Implements a font description that callers change either through typed setters or by member id
 * through automation. Both routes end in the same setters, which run the before-change hook, store
 * the value and bump the revision. The range checks come ahead of all that, so a refused size,
 * weight or character set leaves the font and its revision as they were. Direct callers see the
 * error raised, while Invoke turns it into a result code.
 */
#include "platform/host/font.h"

#include <cmath>

#include "platform/runtime/errors.h"
#include "platform/runtime/typeinfo.h"
#include "platform/runtime/variant.h"

namespace bx {
namespace {

// The largest point size a font object takes. Nothing draws text that large
// on a screen; the limit keeps pixel heights far inside 32-bit ranges.
constexpr double kMaxPointSize = 2048.0;

// Each id needs a row in the member table and a case in both switches of Invoke. With the row
// alone, a put would report success and store nothing.
enum FontDispId : DispId {
  kFontName = 0,
  kFontSize = 2,
  kFontBold = 3,
  kFontItalic = 4,
  kFontUnderline = 5,
  kFontStrikethrough = 6,
  kFontWeight = 7,
  kFontCharset = 8,
};

// Built on the first call and kept for the life of the program, so TypeInfo can hand out its
// address.
const InterfaceDesc& FontInterface() {
  // The standard font dispatch interface identifier of the automation world.
  static const InterfaceDesc desc = [] {
    InterfaceDesc d;
    d.name = "Font";
    d.iid = *ParseGuid("{BEF6E003-A874-101A-8BBA-00AA00300CAB}");
    d.dispatch_only = true;
    d.members = {
        ReadWriteProperty("Name", kFontName, AutoType::String, "The face name"),
        ReadWriteProperty("Size", kFontSize, AutoType::Double, "The height in points"),
        ReadWriteProperty("Bold", kFontBold, AutoType::Boolean, "Weight of 600 or more"),
        ReadWriteProperty("Italic", kFontItalic, AutoType::Boolean, "Slanted letters"),
        ReadWriteProperty("Underline", kFontUnderline, AutoType::Boolean, "A line under the text"),
        ReadWriteProperty("Strikethrough", kFontStrikethrough, AutoType::Boolean,
                          "A line through the text"),
        ReadWriteProperty("Weight", kFontWeight, AutoType::Integer, "Stroke weight, 1 to 1000"),
        ReadWriteProperty("Charset", kFontCharset, AutoType::Integer, "Character set, 0 to 255"),
    };
    return d;
  }();
  return desc;
}

// Turns a run-time error raised while getting or letting a member into the
// result an automation caller expects.
HResult ResultOfError(const RuntimeError& e, ExcepInfo* excep) {
  // Mismatch and overflow have result codes of their own and leave excep unfilled; other errors
  // travel in excep, which may be null.
  switch (e.code()) {
    case ErrorCode::TypeMismatch: return kDispETypeMismatch;
    case ErrorCode::Overflow: return kDispEOverflow;
    default:
      if (excep) {
        excep->number = e.number();
        excep->source = "Font";
        excep->description = e.what();
      }
      return kDispEException;
  }
}

}  // namespace

// Goes through the setters, so a bad size raises from the constructor and the hook runs for each
// step. The four setters leave the revision at 4, hence the reset.
Font::Font(BStr name, double size_points, bool bold, bool italic) {
  SetName(std::move(name));
  SetSize(size_points);
  SetBold(bold);
  SetItalic(italic);
  revision_ = 0;
}

void Font::SetSize(double points) {
  // NaN is false in both comparisons and would pass without the isfinite test.
  if (!std::isfinite(points) || points <= 0 || points > kMaxPointSize)
    Raise(ErrorCode::InvalidPropertyValue,
          "Invalid property value: a font size must be more than 0 and at most 2048 points");
  // Runs after the check, so a refused size triggers no paints, and before the store, so paints
  // put off still see the old size.
  WillChange();
  size_ = points;
  ++revision_;
}

void Font::SetWeight(Integer w) {
  // Bold is derived from this number: a weight of 650 reads as bold, and SetBold(true) would then
  // replace it with 700.
  if (w < 1 || w > 1000)
    Raise(ErrorCode::InvalidPropertyValue,
          "Invalid property value: a font weight must be between 1 and 1000");
  WillChange();
  weight_ = w;
  ++revision_;
}

void Font::SetCharset(Integer c) {
  if (c < 0 || c > 255)
    Raise(ErrorCode::InvalidPropertyValue,
          "Invalid property value: a character set must be between 0 and 255");
  WillChange();
  charset_ = c;
  ++revision_;
}

std::shared_ptr<Font> Font::Clone() const {
  // The copy takes the revision along with the attributes. It restarts at 0, so revisions say
  // nothing when compared between two font objects.
  auto copy = std::make_shared<Font>(*this);
  copy->revision_ = 0;
  return copy;
}

// Face names are matched without regard to case by the font services, so two
// descriptions that differ only in the case of the name draw the same text.
bool Font::SameAs(const Font& other) const {
  // The revision is left out, so a fresh clone equals its source. Sizes must match exactly.
  return EqualsNoCase(name_, other.name_) && size_ == other.size_ &&
         weight_ == other.weight_ && italic_ == other.italic_ &&
         underline_ == other.underline_ && strikethrough_ == other.strikethrough_ &&
         charset_ == other.charset_;
}

HResult Font::GetIDsOfNames(BStrView name, DispId& id) {
  return FontInterface().IdOfName(name, id);
}

HResult Font::Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                     ExcepInfo* excep) {
  if (!FontInterface().Find(id)) return kDispEMemberNotFound;
  // The kind is a set of bits; when both put and get are present, put wins.
  const bool put = (kind & kInvokePropertyPut) != 0;
  const bool get = (kind & (kInvokePropertyGet | kInvokeMethod)) != 0;
  if (!put && !get) return kDispEMemberNotFound;  // a property set of an object
  try {
    if (put) {
      if (args.size() != 1) return kDispEBadParamCount;
      const Variant& value = args[0];
      if (value.is_missing()) return kDispEParamNotOptional;
      // Conversion happens before the setter is entered, so a value that cannot be converted
      // changes nothing. A weight of 1001 converts, is refused by SetWeight and comes back as
      // kDispEException with the message in excep.
      switch (id) {
        case kFontName: SetName(ToText(value)); break;
        case kFontSize: SetSize(ToDouble(value)); break;
        case kFontBold: SetBold(IsTrue(ToBool(value))); break;
        case kFontItalic: SetItalic(IsTrue(ToBool(value))); break;
        case kFontUnderline: SetUnderline(IsTrue(ToBool(value))); break;
        case kFontStrikethrough: SetStrikethrough(IsTrue(ToBool(value))); break;
        case kFontWeight: SetWeight(ToInteger(value)); break;
        case kFontCharset: SetCharset(ToInteger(value)); break;
      }
      return S_OK_;
    }
    if (!args.empty()) return kDispEBadParamCount;
    Variant value;
    switch (id) {
      case kFontName: value = Variant(name_); break;
      case kFontSize: value = Variant(Double{size_}); break;
      case kFontBold: value = Variant::FromBool(Bold()); break;
      case kFontItalic: value = Variant::FromBool(italic_); break;
      case kFontUnderline: value = Variant::FromBool(underline_); break;
      case kFontStrikethrough: value = Variant::FromBool(strikethrough_); break;
      case kFontWeight: value = Variant(weight_); break;
      case kFontCharset: value = Variant(charset_); break;
    }
    // A caller may pass null to discard the value.
    if (result) *result = std::move(value);
    return S_OK_;
  } catch (const RuntimeError& e) {
    return ResultOfError(e, excep);
  }
}

const InterfaceDesc* Font::TypeInfo() const { return &FontInterface(); }

}  // namespace bx
