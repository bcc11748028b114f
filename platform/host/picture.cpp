/*
 * Answers automation calls on a picture by mapping member ids to the virtual getters that a
 * concrete picture class supplies. A name is first resolved to an id through a descriptor shared
 * by all pictures, and Invoke then reads the member. No picture state is kept here.
 */
#include "platform/host/picture.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/typeinfo.h"
#include "platform/runtime/variant.h"

namespace bx {
namespace {

enum PictureDispId : DispId {
  kPictureHandle = 0,
  kPictureHPal = 2,
  kPictureType = 3,
  kPictureWidth = 4,
  kPictureHeight = 5,
};

// Created on first use and never rebuilt; later calls return the same object.
const InterfaceDesc& PictureInterface() {
  // The standard picture dispatch interface identifier of the automation world.
  static const InterfaceDesc desc = [] {
    InterfaceDesc d;
    d.name = "Picture";
    d.iid = *ParseGuid("{7BF80981-BF32-101A-8BBA-00AA00300CAB}");
    d.dispatch_only = true;
    d.members = {
        ReadOnlyProperty("Handle", kPictureHandle, AutoType::Long,
                         "The bitmap or icon handle"),
        ReadOnlyProperty("hPal", kPictureHPal, AutoType::Long, "The palette handle"),
        ReadOnlyProperty("Type", kPictureType, AutoType::Integer,
                         "0 none, 1 bitmap, 2 metafile, 3 icon, 4 enhanced metafile"),
        ReadOnlyProperty("Width", kPictureWidth, AutoType::Long, "The width in HIMETRIC"),
        ReadOnlyProperty("Height", kPictureHeight, AutoType::Long, "The height in HIMETRIC"),
    };
    return d;
  }();
  return desc;
}

}  // namespace

HResult Picture::GetIDsOfNames(BStrView name, DispId& id) {
  return PictureInterface().IdOfName(name, id);
}

// Every member is read-only: a let or a set of one is answered as a member
// that does not exist in that form.
HResult Picture::Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                        ExcepInfo* excep) {
  if (!PictureInterface().Find(id)) return kDispEMemberNotFound;
  // One put bit is enough to refuse the call, even beside a get bit, whereas Font lets the put win
  // there.
  if ((kind & (kInvokePropertyPut | kInvokePropertyPutRef)) != 0 ||
      (kind & (kInvokePropertyGet | kInvokeMethod)) == 0)
    return kDispEMemberNotFound;
  if (!args.empty()) return kDispEBadParamCount;
  // The getters are virtual and may raise. Unlike Font, every run-time error becomes
  // kDispEException, mismatch and overflow included.
  try {
    Variant value;
    switch (id) {
      case kPictureHandle: value = Variant(static_cast<Long>(Handle())); break;
      case kPictureHPal: value = Variant(static_cast<Long>(hPal())); break;
      case kPictureType: value = Variant(Type()); break;
      case kPictureWidth: value = Variant(Width()); break;
      case kPictureHeight: value = Variant(Height()); break;
    }
    // Reached only once the getter has returned, so a getter that raises leaves the caller's
    // result untouched.
    if (result) *result = std::move(value);
    return S_OK_;
  } catch (const RuntimeError& e) {
    if (excep) {
      excep->number = e.number();
      excep->source = "Picture";
      excep->description = e.what();
    }
    return kDispEException;
  }
}

const InterfaceDesc* Picture::TypeInfo() const { return &PictureInterface(); }

}  // namespace bx
