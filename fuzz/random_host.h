// A hostile host for the fuzz targets that drive a whole ListView: it sites
// the control in the software container, lets the fuzz input choose what
// the host and the user do, runs event handlers that call back into the
// control, and checks after every step what must hold whatever happened:
//   - Count never exceeds 32767 and equals the rows kept; rows disappear only
//     through Delete (every row carries a unique Tag, so a lost or copied row
//     shows);
//   - the current index is -1 or names a row, unless the host itself wrote
//     another value into ItemIndex during ItemClick or ItemToggle and no rule
//     has replaced it since;
//   - every child's position and size, and every scroll bar's range and
//     value, stay within 16-bit values, and a bar's value within its range;
//   - a property bag saved and loaded into a new control gives the same four
//     persisted values;
//   - after Terminate every drawing object the control made is freed.
// A broken invariant aborts with a message, so libFuzzer keeps the input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/host/font.h"
#include "platform/runtime/variant.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/property_bag_file.h"
#include "platform/soft/soft_container.h"

namespace bx::fuzz {

[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// Texts a hostile host likes: empty, NUL characters, lone surrogates,
// characters outside any ANSI code page, long runs.
inline BStr HostileText(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return BStr();
    case 1: return BStr(u"a\0b", 3);
    case 2: return BStr(1, static_cast<char16_t>(0xD800));
    case 3: return u"\u4E2D\u6587 \U0001F600 \u05D0";
    case 4: {
      // A long run makes a row wider than the client area, and now and then
      // wider than 16 bits can hold; each is painted on a canvas that wide,
      // so the longest runs are kept rare.
      const size_t most = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? 240 : 24;
      return BStr(in.ConsumeIntegralInRange<size_t>(0, most), u'W');
    }
    case 5: return BStr(1, static_cast<char16_t>(in.ConsumeIntegral<std::uint16_t>()));
    default: {
      std::string bytes = in.ConsumeRandomLengthString(24);
      return ToBStr(bytes);
    }
  }
}

inline Integer HostileInteger(FuzzedDataProvider& in) {
  static const Integer kValues[] = {0, -1, 1, 2, 3, 17, 18, 100, 1820, 1821, 32767, -32768, -2};
  if (in.ConsumeBool()) return kValues[in.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
  return in.ConsumeIntegral<Integer>();
}

// Row heights: mostly ordinary ones, now and then one at the ends of the
// 16-bit range (a row 32767 pixels tall is painted over the whole canvas, so
// such rows are kept rare to keep the runs short).
inline Integer HostileHeight(FuzzedDataProvider& in) {
  static const Integer kRare[] = {32767, -32768, 1820, 1821, 16384, 3000, -18};
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    return kRare[in.ConsumeIntegralInRange<size_t>(0, std::size(kRare) - 1)];
  }
  return in.ConsumeIntegralInRange<Integer>(-3, 40);
}

inline PictureRef HostilePicture(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return nullptr;
    case 1: return soft::MakePictureOfType(in.ConsumeIntegralInRange<Integer>(0, 4));
    case 2: {
      int w = in.ConsumeIntegralInRange<int>(0, 40), h = in.ConsumeIntegralInRange<int>(0, 40);
      std::vector<std::uint32_t> px(static_cast<size_t>(w) * h,
                                    in.ConsumeBool() ? 0xFF00FFu : in.ConsumeIntegral<std::uint32_t>());
      return soft::MakeBitmapPicture(w, h, px);
    }
    case 3: {
      int w = in.ConsumeIntegralInRange<int>(1, 32), h = in.ConsumeIntegralInRange<int>(1, 32);
      std::vector<std::uint32_t> px(static_cast<size_t>(w) * h, in.ConsumeIntegral<std::uint32_t>());
      std::vector<bool> mask(px.size(), in.ConsumeBool());
      return soft::MakeIconPicture(w, h, px, mask);
    }
    default: return soft::MakePictureOfType(1);
  }
}

inline FontRef HostileFont(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 5) == 0) return nullptr;
  static const char16_t* const kNames[] = {u"Liberation Sans", u"DejaVu Sans", u"MS Sans Serif",
                                           u"No Such Font", u""};
  auto font = std::make_shared<Font>(kNames[in.ConsumeIntegralInRange<size_t>(0, 4)],
                                     in.ConsumeIntegralInRange<int>(1, 64) / 2.0,
                                     in.ConsumeBool(), in.ConsumeBool());
  return font;
}

// One ListView in one software container, with the bookkeeping the
// invariants need.
class Site {
 public:
  Site(int width, int height) : container(width, height) {
    container.Load(ListView::Design());
    control = std::make_shared<ListView>(container);
    container.Site(control);
  }
  ~Site() { End(); }

  void End() {
    if (!control) return;
    container.Terminate();
    control.reset();
  }

  soft::SoftContainer container;
  std::shared_ptr<ListView> control;
};

class RandomHost {
 public:
  // The largest client side the host starts with (it may resize to twice
  // that). A small area keeps each input cheap: the canvas is as wide as the
  // client, and every paint and resize costs in proportion to it; scrolling,
  // clipping and the 16-bit limits are reached through row heights and row
  // counts all the same.
  static constexpr int kSide = 48;
  // Steps one input runs at most: few, so that each input stays cheap; the
  // fuzzer strings inputs together through its corpus.
  static constexpr int kSteps = 12;

  // What handlers of an event do; chosen once per input.
  enum class Reaction {
    Nothing, DeleteCurrent, DeleteArgument, IndexOutOfRange, IndexToRow, AddRow, StartEdit,
    EndEdit, WriteText, MoveFocus, Resize, Cancel, WriteNewString, ItemHeight, Sort, Show,
    kCount
  };

  explicit RandomHost(FuzzedDataProvider& in) : in_(in) {
    gdi::ResetSystemMetrics();
    gdi::ResetSysColors();
    baseline_ = gdi::LiveObjectCount();
    site_ = std::make_unique<Site>(in.ConsumeIntegralInRange<int>(0, kSide),
                                   in.ConsumeIntegralInRange<int>(0, kSide));
    for (DispId id = 1; id <= 10; ++id) {
      reactions_[id] = static_cast<Reaction>(
          in.ConsumeIntegralInRange<int>(0, static_cast<int>(Reaction::kCount) - 1));
    }
    resize_in_changes_ = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    site_->container.on_event = [this](DispId id, std::span<Variant> args) { OnEvent(id, args); };
    site_->container.on_message = [](BStrView) {};
    site_->container.on_changed = [this] { OnChanged(); };
    site_->container.Initialize();
    site_->container.InitProperties();
    site_->container.Resize(in.ConsumeIntegralInRange<int>(0, kSide),
                            in.ConsumeIntegralInRange<int>(0, kSide));
    if (in.ConsumeBool()) site_->container.Show();
    Check("start");
  }

  ~RandomHost() {
    site_->End();
    site_.reset();
    pictures_.clear();
    if (gdi::LiveObjectCount() != baseline_) {
      Broken("drawing objects left after Terminate: " +
             std::to_string(gdi::LiveObjectCount() - baseline_));
    }
  }

  ListView& lv() { return *site_->control; }
  soft::SoftContainer& host() { return site_->container; }
  FuzzedDataProvider& in() { return in_; }

  // --- the bookkeeping behind the invariants --------------------------------
  // Every mutation the host asks for goes through these, so that the checks
  // know how many rows may have come and gone.
  void Add(BStr text, BStr key) {
    ++adds_;
    BStr tag = u"#" + ToBStr(std::to_string(next_tag_++));
    lv().Add(std::move(text), std::move(key), std::move(tag), HostileText(in_));
  }
  void Delete(Integer index) {
    ++deletes_;
    lv().Delete(index);
  }

  // With BX_FUZZ_TRACE set, what the host does is printed, to read a
  // finding's story.
  static void Trace(const std::string& what) {
    static const bool on = std::getenv("BX_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s\n", what.c_str());
  }

  // Checks every invariant; `step` names what just happened.
  void Check(const std::string& step) {
    ListView& c = lv();
    Trace(step + ": Count " + std::to_string(c.Count()) + ", ItemIndex " +
          std::to_string(c.ItemIndex()));
    const auto& rows = c.rows();
    const Integer count = c.Count();
    if (static_cast<size_t>(count) != rows.size() && !(rows.empty() && count == 0)) {
      Broken(step + ": Count " + std::to_string(count) + " but " + std::to_string(rows.size()) +
             " rows");
    }
    if (rows.size() > 32767) Broken(step + ": more than 32767 rows");

    // Rows: only Add brings new rows, only Delete removes them, one each.
    const int before = static_cast<int>(tags_.size());
    if (count > before + adds_ || count < before - deletes_) {
      Broken(step + ": " + std::to_string(before) + " rows became " + std::to_string(count) +
             " through " + std::to_string(adds_) + " Add and " + std::to_string(deletes_) +
             " Delete calls");
    }
    // The tags name the rows, as long as no Tag was written behind the
    // bookkeeping's back.
    std::map<BStr, int> now;
    if (!tags_tracked_) {
      for (const ItemRecord& r : rows) now[r.Tag + u"@" + ToBStr(std::to_string(now.size()))] = 1;
      tags_ = std::move(now);
      adds_ = deletes_ = 0;
      CheckIndexAndChildren(step, c, count);
      return;
    }
    for (const ItemRecord& r : rows) ++now[r.Tag];
    int removed = 0, added = 0;
    for (const auto& [tag, n] : now) {
      if (n != 1) Broken(step + ": row " + ToUtf8(tag) + " appears " + std::to_string(n) + " times");
      if (!tags_.count(tag)) ++added;
    }
    for (const auto& [tag, n] : tags_) {
      if (!now.count(tag)) ++removed;
    }
    if (added > adds_) Broken(step + ": rows appeared without Add");
    if (removed > deletes_) {
      Broken(step + ": " + std::to_string(removed) + " rows lost by " + std::to_string(deletes_) +
             " Delete calls");
    }
    tags_ = std::move(now);
    adds_ = deletes_ = 0;
    CheckIndexAndChildren(step, c, count);
  }

  void CheckIndexAndChildren(const std::string& step, ListView& c, Integer count) {
    // The current index.
    const Integer current = c.ItemIndex();
    const bool valid = current == -1 || (current >= 0 && current < count);
    if (valid) {
      index_written_ = false;
    } else if (!index_written_) {
      Broken(step + ": current index " + std::to_string(current) + " with " +
             std::to_string(count) + " rows");
    }

    for (const char* name : {"Picture1", "Text1", "HScroll1", "VScroll1", "Command1"}) {
      soft::ChildState s = host().State(name);
      for (double v : {s.left, s.top, s.width, s.height}) {
        if (!std::isfinite(v) || v < -32768 || v > 32767) {
          Broken(step + ": " + name + " placed outside the 16-bit range (" + std::to_string(s.left) +
                 ", " + std::to_string(s.top) + ", " + std::to_string(s.width) + " x " +
                 std::to_string(s.height) + ")");
        }
      }
      if (s.width < 0 || s.height < 0) Broken(step + ": " + name + " has a negative size");
    }
    for (const char* name : {"HScroll1", "VScroll1"}) {
      soft::ChildState s = host().State(name);
      for (int v : {s.min, s.max, s.value, s.small_change, s.large_change}) {
        if (v < -32768 || v > 32767) Broken(step + ": " + name + " holds a value past 16 bits");
      }
      const int lo = std::min(s.min, s.max), hi = std::max(s.min, s.max);
      if (s.value < lo || s.value > hi) {
        Broken(step + ": " + name + " value " + std::to_string(s.value) + " outside " +
               std::to_string(s.min) + " ... " + std::to_string(s.max));
      }
    }
  }

  // Saves the control's properties into a bag file's text, loads that text
  // into a new control and compares the four persisted values; then loads
  // the same bag back into the control itself, as a host that reloads does.
  void BagRoundTrip() {
    soft::PropertyBagFile bag;
    host().WriteProperties(bag);
    const std::string text = bag.ToText();
    soft::PropertyBagFile loaded;
    try {
      loaded = soft::PropertyBagFile::Parse(text, "round-trip.bag");
    } catch (const soft::BagFileError& e) {
      Broken(std::string("a saved bag does not load: ") + e.what() + "\n" + text);
    }
    {
      Site other(16, 16);
      other.container.Initialize();
      other.container.ReadProperties(loaded);
      ListView& a = lv();
      ListView& b = *other.control;
      if (a.ItemHeight() != b.ItemHeight()) {
        Broken("ItemHeight " + std::to_string(a.ItemHeight()) + " saved, " +
               std::to_string(b.ItemHeight()) + " loaded\n" + text);
      }
      if (a.MaskColor() != b.MaskColor()) Broken("MaskColor changed through the bag\n" + text);
      if (a.Enabled() != b.Enabled()) Broken("Enabled changed through the bag\n" + text);
      FontRef fa = a.Font(), fb = b.Font();
      if (static_cast<bool>(fa) != static_cast<bool>(fb) || (fa && !fa->SameAs(*fb))) {
        Broken("Font changed through the bag\n" + text);
      }
    }
    host().ReadProperties(loaded);
  }

  // One random thing the user or the host does.
  void Step() {
    const int action = in_.ConsumeIntegralInRange<int>(0, 27);
    Trace("action " + std::to_string(action));
    // The control's members trap their own errors; what the container
    // refuses (a position no window system reports) comes back as an error.
    try {
      Act(action);
    } catch (const RuntimeError& e) {
      Trace(std::string("  refused: ") + e.what());
    }
  }

  void Act(int action) {
    FuzzedDataProvider& in = in_;
    ListView& c = lv();
    switch (action) {
      case 0: case 1: Add(HostileText(in), in.ConsumeBool() ? u"" : KeyOf(in)); break;
      case 2: Delete(in.ConsumeBool() ? Integer{-1} : HostileIndex()); break;
      case 3: { Integer i = HostileIndex(); c.LetText(i, HostileText(in)); break; }
      case 4: {
        Integer i = HostileIndex();
        Trace("  LetSelected " + std::to_string(i));
        c.LetSelected(i, in.ConsumeBool() ? kTrue : kFalse);
        break;
      }
      case 5: { Integer h = HostileHeight(in); c.LetItemHeight(h); break; }
      case 6: c.LetSorted(in.ConsumeBool() ? kTrue : in.ConsumeIntegral<Boolean>()); break;
      case 7: c.LetHideSelection(in.ConsumeIntegral<Boolean>()); break;
      case 8: c.LetLabelEdit(in.ConsumeBool() ? in.ConsumeIntegralInRange<Long>(0, 1)
                                              : in.ConsumeIntegral<Long>()); break;
      case 9: c.LetMaskColor(in.ConsumeBool() ? 0xFF00FFu : in.ConsumeIntegral<std::uint32_t>()); break;
      case 10: c.SetFont(HostileFont(in)); break;
      case 11: c.LetEnabled(in.ConsumeBool() ? kTrue : kFalse); break;
      case 12: c.StartLabelEdit(); break;
      case 13: { Boolean cancel = in.ConsumeBool() ? kTrue : kFalse; c.EndLabelEdit(cancel); break; }
      case 14: {
        PictureRef p = HostilePicture(in);
        pictures_.push_back(p);
        c.AddImage(KeyOf(in), p);
        break;
      }
      case 15: {
        Variant v;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0: v = Variant::Missing(); break;
          case 1: v = Variant(HostileText(in)); break;
          case 2: v = Variant(HostileInteger(in)); break;
          default: v = Variant(ObjectRef(HostilePicture(in))); break;
        }
        c.ChangeImages(v);
        break;
      }
      case 16: case 17: {
        static const Integer kKeys[] = {33, 34, 35, 36, 38, 40, 37, 39, 32, 13, 27, 113, 9, 65, 8, 46};
        Integer key = in.ConsumeBool() ? kKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)]
                                       : in.ConsumeIntegral<Integer>();
        host().Key(key, in.ConsumeIntegralInRange<Integer>(0, 7), in.ConsumeBool());
        break;
      }
      case 18: case 19: {
        auto kind = static_cast<soft::MouseKind>(in.ConsumeIntegralInRange<int>(0, 3));
        host().Mouse(kind, in.ConsumeIntegralInRange<Integer>(0, 7), in.ConsumeIntegralInRange<Integer>(0, 7),
                     Coordinate(), Coordinate());
        break;
      }
      case 20:
        if (in.ConsumeBool()) host().Click(Coordinate(), Coordinate());
        else host().DblClick(Coordinate(), Coordinate());
        break;
      case 21: host().Wheel(Coordinate(), Coordinate(), in.ConsumeIntegralInRange<int>(-40, 40)); break;
      case 22: if (in.ConsumeBool()) host().FocusEnter(); else host().FocusLeave(); break;
      case 23: host().Resize(in.ConsumeIntegralInRange<int>(0, 2 * kSide), in.ConsumeIntegralInRange<int>(0, 2 * kSide)); break;
      case 24: host().Advance(in.ConsumeIntegralInRange<long>(0, 1200)); break;
      case 25: if (in.ConsumeBool()) host().Show(); else host().Hide(); break;
      case 26: BagRoundTrip(); break;
      default: {
        Integer i = HostileIndex();
        BStr text = HostileText(in);
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0: c.LetImageKey(i, text); break;
          case 1: RetagRow(i); break;
          case 2: c.LetItemSubTag(i, text); break;
          default: host().Type(text); break;
        }
        break;
      }
    }
  }

  // Writes a new Tag into a row (any index, valid or not); the row keeps an
  // identity the checks can follow.
  void RetagRow(Integer index) {
    BStr tag = u"#" + ToBStr(std::to_string(next_tag_++));
    const auto& rows = lv().rows();
    const bool valid = index >= 0 && static_cast<size_t>(index) < rows.size();
    BStr old = valid ? rows[static_cast<size_t>(index)].Tag : BStr();
    lv().LetItemTag(index, tag);
    if (tags_tracked_ && valid && rows[static_cast<size_t>(index)].Tag == tag) {
      tags_.erase(old);
      tags_[tag] = 1;
    }
  }

  void NoteIndexWritten() { index_written_ = true; }
  // For callers that reach the control another way (its automation object).
  void NoteAdd() { ++adds_; }
  void NoteDelete() { ++deletes_; }
  void NoteTagsUntracked() { tags_tracked_ = false; }

 private:
  BStr KeyOf(FuzzedDataProvider& in) {
    static const char16_t* const kKeys[] = {u"a", u"B", u"icon", u"\u00E9", u""};
    return kKeys[in.ConsumeIntegralInRange<size_t>(0, 4)];
  }

  Integer HostileIndex() {
    const Integer count = lv().Count();
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: return count > 0 ? in_.ConsumeIntegralInRange<Integer>(0, count - 1) : Integer{0};
      case 1: return lv().ItemIndex();
      case 2: return count;
      default: return HostileInteger(in_);
    }
  }

  double Coordinate() {
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) return in_.ConsumeFloatingPoint<double>();
    return in_.ConsumeIntegralInRange<int>(-8, kSide + 8);
  }

  void OnChanged() {
    // A host that sizes the control whenever something moved: this lands in
    // the middle of scrolling, while the scroll manager moves the canvas.
    if (!resize_in_changes_ || depth_ > 0 || changes_depth_ > 0 || in_.remaining_bytes() == 0) return;
    if (in_.ConsumeIntegralInRange<int>(0, 7) != 0) return;
    ++changes_depth_;
    host().Resize(in_.ConsumeIntegralInRange<int>(0, 2 * kSide), in_.ConsumeIntegralInRange<int>(0, 2 * kSide));
    --changes_depth_;
  }

  void OnEvent(DispId id, std::span<Variant> args) {
    if (depth_ >= 3) return;  // a host recursing without end is its own fault
    ++depth_;
    React(id, reactions_[id], args);
    --depth_;
  }

  void React(DispId id, Reaction reaction, std::span<Variant> args) {
    ListView& c = lv();
    Trace("  event " + std::to_string(id) + " reaction " + std::to_string(static_cast<int>(reaction)) +
          " at Count " + std::to_string(c.Count()) + ", ItemIndex " + std::to_string(c.ItemIndex()));
    auto write = [&](size_t i, const Variant& v) {
      if (i < args.size()) {
        try {
          args[i].AssignThroughRef(v);
        } catch (const RuntimeError&) {
        }
      }
    };
    const bool index_event = id == kEvItemClick || id == kEvItemToggle;
    switch (reaction) {
      case Reaction::Nothing: break;
      case Reaction::DeleteCurrent: Delete(-1); break;
      case Reaction::DeleteArgument:
        Delete(args.empty() ? Integer{0} : ToIntegerOr(args[0], 0));
        break;
      case Reaction::IndexOutOfRange:
        if (index_event) {
          write(0, Variant(HostileInteger(in_)));
          NoteIndexWritten();
        }
        break;
      case Reaction::IndexToRow:
        if (index_event && c.Count() > 0) {
          write(0, Variant(static_cast<Integer>(c.Count() - 1)));
        }
        break;
      case Reaction::AddRow: Add(HostileText(in_), u""); break;
      case Reaction::StartEdit: c.StartLabelEdit(); break;
      case Reaction::EndEdit: { Boolean cancel = in_.ConsumeBool() ? kTrue : kFalse; c.EndLabelEdit(cancel); break; }
      case Reaction::WriteText: { Integer i = c.ItemIndex(); c.LetText(i, HostileText(in_)); break; }
      case Reaction::MoveFocus:
        if (in_.ConsumeBool()) host().FocusLeave(); else host().FocusEnter();
        break;
      case Reaction::Resize:
        host().Resize(in_.ConsumeIntegralInRange<int>(0, 2 * kSide), in_.ConsumeIntegralInRange<int>(0, 2 * kSide));
        break;
      case Reaction::Cancel:
        if (id == kEvBeforeLabelEdit || id == kEvAfterLabelEdit) write(0, Variant::Bool16(kTrue));
        break;
      case Reaction::WriteNewString:
        if (id == kEvAfterLabelEdit) {
          write(1, Variant(HostileText(in_)));
        } else {
          // A string into a number: refused, unless it reads as a number,
          // which then is what the host wrote into the index.
          write(0, Variant(HostileText(in_)));
          if (index_event) NoteIndexWritten();
        }
        break;
      case Reaction::ItemHeight: { Integer h = HostileHeight(in_); c.LetItemHeight(h); break; }
      case Reaction::Sort: c.LetSorted(kTrue); break;
      case Reaction::Show: if (in_.ConsumeBool()) host().Hide(); else host().Show(); break;
      case Reaction::kCount: break;
    }
  }

  static Integer ToIntegerOr(const Variant& v, Integer fallback) {
    try {
      return ToInteger(v.Deref());
    } catch (const RuntimeError&) {
      return fallback;
    }
  }

  FuzzedDataProvider& in_;
  std::size_t baseline_ = 0;
  std::unique_ptr<Site> site_;
  std::vector<PictureRef> pictures_;
  std::map<DispId, Reaction> reactions_;
  bool resize_in_changes_ = false;
  int depth_ = 0, changes_depth_ = 0;

  std::map<BStr, int> tags_;
  int adds_ = 0, deletes_ = 0;
  int next_tag_ = 0;
  bool index_written_ = false;
  bool tags_tracked_ = true;
};

}  // namespace bx::fuzz
