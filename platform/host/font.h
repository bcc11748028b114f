// The standard font object: a description of a font, shared by reference.
// Whoever holds a FontRef sees every change made through any other holder.
#pragma once

#include <memory>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/types.h"

namespace bx {

class Font : public IDispatchObject {
 public:
  Font() = default;
  Font(BStr name, double size_points, bool bold = false, bool italic = false);

  const BStr& Name() const { return name_; }
  void SetName(BStr name) { WillChange(); name_ = std::move(name); ++revision_; }
  double Size() const { return size_; }          // points
  void SetSize(double points);                   // error 380 when not > 0 or absurd
  bool Bold() const { return weight_ >= 600; }
  void SetBold(bool b) { WillChange(); weight_ = b ? 700 : 400; ++revision_; }
  bool Italic() const { return italic_; }
  void SetItalic(bool b) { WillChange(); italic_ = b; ++revision_; }
  bool Underline() const { return underline_; }
  void SetUnderline(bool b) { WillChange(); underline_ = b; ++revision_; }
  bool Strikethrough() const { return strikethrough_; }
  void SetStrikethrough(bool b) { WillChange(); strikethrough_ = b; ++revision_; }
  Integer Weight() const { return weight_; }
  void SetWeight(Integer w);                     // 1 ... 1000, error 380 otherwise
  Integer Charset() const { return charset_; }
  void SetCharset(Integer c);                    // 0 ... 255, error 380 otherwise

  // Bumped by every change, so that users can cache what they derived.
  std::uint64_t revision() const { return revision_; }
  // Called before any font object changes (one hook; null for none), so that
  // paints put off can run with the font they were asked with.
  static void SetBeforeChange(void (*hook)()) { before_change_ = hook; }

  std::shared_ptr<Font> Clone() const;
  bool SameAs(const Font& other) const;          // every attribute equal

  // Automation: Name (0, the default), Size 2, Bold 3, Italic 4, Underline 5,
  // Strikethrough 6, Weight 7, Charset 8.
  HResult GetIDsOfNames(BStrView name, DispId& id) override;
  HResult Invoke(DispId id, std::uint16_t kind, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  std::u16string TypeName() const override { return u"Font"; }
  const InterfaceDesc* TypeInfo() const override;

 private:
  static void WillChange() {
    if (before_change_) before_change_();
  }
  static inline void (*before_change_)() = nullptr;

  BStr name_ = u"MS Sans Serif";
  double size_ = 8.25;
  Integer weight_ = 400;
  bool italic_ = false, underline_ = false, strikethrough_ = false;
  Integer charset_ = 0;
  std::uint64_t revision_ = 0;
};

using FontRef = std::shared_ptr<Font>;

}  // namespace bx
