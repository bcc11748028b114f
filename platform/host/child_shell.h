// What every container's children share, written once: name, kind, enabled
// and visible state, place and size, Move with its checks, and the members a
// control reaches by name. A container's child derives from ChildShell and
// answers the hooks with what its own system does when the state changes
// (tell the container, move a window, raise Resize).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/host/child_geometry.h"
#include "platform/host/child_members.h"
#include "platform/host/controls.h"

namespace bx {

// The members by name, for a child with no place of its own (a timer).
template <class Interface>
class ChildDispatch : public Interface {
 public:
  HResult GetIDsOfNames(BStrView name, DispId& id) override {
    return FindChildMember(*this, name, id);
  }
  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override {
    return InvokeChildMember(*this, id, kind, args, result, excep);
  }
};

template <class Interface>
class ChildShell : public ChildDispatch<Interface> {
 public:
  explicit ChildShell(const ChildDesign& design)
      : design_(design), visible_(design.visible), enabled_(design.enabled),
        left_(design.left), top_(design.top), width_(design.width), height_(design.height) {}

  const std::string& Name() const override { return design_.name; }
  ControlKind Kind() const override { return design_.kind; }
  const ChildDesign& design() const { return design_; }

  // Setting the state a child already has changes nothing and tells no one.
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    EnabledChanged();
  }
  bool Visible() const override { return visible_; }
  void SetVisible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    VisibleChanged();
  }

  Single Left() const override { return static_cast<Single>(left_); }
  Single Top() const override { return static_cast<Single>(top_); }
  Single Width() const override { return static_cast<Single>(width_); }
  Single Height() const override { return static_cast<Single>(height_); }
  double left_px() const { return left_; }
  double top_px() const { return top_; }
  double width_px() const { return width_; }
  double height_px() const { return height_; }
  void SetLeft(Single v) override { Move(v); }
  void SetTop(Single v) override { Move(static_cast<Single>(left_), v); }
  void SetWidth(Single v) override { Move(static_cast<Single>(left_), {}, v); }
  void SetHeight(Single v) override { Move(static_cast<Single>(left_), {}, {}, v); }

  // Omitted arguments keep their value. A refused value, or a size the child
  // cannot take (PrepareSize raises), changes nothing.
  void Move(Single left, std::optional<Single> top = {}, std::optional<Single> width = {},
            std::optional<Single> height = {}) override {
    const ChildPlace p =
        ResolveMove(design_.name, {left_, top_, width_, height_}, left, top, width, height);
    const bool resized = p.width != width_ || p.height != height_;
    const bool moved = p.left != left_ || p.top != top_;
    if (resized) PrepareSize(p.width, p.height);
    left_ = p.left;
    top_ = p.top;
    width_ = p.width;
    height_ = p.height;
    if (resized || moved) Placed();
    if (resized) SizeChanged();
  }

 protected:
  // After the state was stored, only when it changed.
  virtual void EnabledChanged() {}
  virtual void VisibleChanged() {}
  // Before a new size is stored: may refuse it by raising an error.
  virtual void PrepareSize(double /*width*/, double /*height*/) {}
  // After a new place or size was stored, before SizeChanged.
  virtual void Placed() {}
  // After a new size was stored (a picture box raises Resize).
  virtual void SizeChanged() {}

  ChildDesign design_;
  bool visible_, enabled_;
  double left_, top_, width_, height_;
};

}  // namespace bx
