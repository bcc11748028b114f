// The members a control reaches by name on its children (Enabled, Visible,
// Left, Top, Width, Height, Move and the members of each kind), written once
// against the child interfaces so that every container answers them alike.
// A container's child forwards its GetIDsOfNames and Invoke here.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host/controls.h"
#include "platform/runtime/variant.h"

namespace bx {

// Dispatch identifiers of the children's members. 0 is the default member
// (Text of a text box, Value of a scroll bar).
enum ChildMemberId : DispId {
  kMemDefault = 0,
  kMemName = 1, kMemEnabled, kMemVisible, kMemLeft, kMemTop, kMemWidth, kMemHeight, kMemMove,
  kMemScaleWidth, kMemScaleHeight, kMemScaleMode, kMemScaleX, kMemScaleY, kMemTextWidth,
  kMemCls, kMemForeColor, kMemBackColor, kMemAutoRedraw, kMemHDC, kMemSetFocus, kMemFont,
  kMemSelStart, kMemSelLength, kMemMin, kMemMax, kMemSmallChange, kMemLargeChange,
  kMemInterval,
};

// The identifier of a member of `child` by its name (any case):
// DISP_E_UNKNOWNNAME when the child's kind has no such member.
HResult FindChildMember(const IControl& child, BStrView name, DispId& id);

// Gets, lets or calls a member of `child`. A member the kind lacks answers
// DISP_E_MEMBERNOTFOUND, a wrong argument count DISP_E_BADPARAMCOUNT, a
// missing required argument DISP_E_PARAMNOTOPTIONAL; a run-time error of the
// child answers DISP_E_EXCEPTION with its number and text in `excep`, the
// child's name as source.
HResult InvokeChildMember(IControl& child, DispId id, std::uint16_t kind,
                          std::span<Variant> args, Variant* result, ExcepInfo* excep);

}  // namespace bx
