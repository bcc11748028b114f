// The list control: one column of rows, each a small picture and one line of
// text, painted on a scrolled canvas. This header declares the whole object;
// each subsystem folder holds the code of its own operations:
//   control/  rows, automation, lifecycle and persistence, images
//   render/   DrawItems and its companions
//   input/    selection, navigation, focus, label editing
//   scroll/   canvas geometry and the resize handlers
//
// Every public member and every handler traps its own errors (Trapped); no
// member ever reports a failure to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "control/image_store.h"
#include "control/row_geometry.h"
#include "control/row_list.h"
#include "control/row_store.h"
#include "platform/host/container.h"
#include "platform/host/picture.h"
#include "platform/runtime/checked_math.h"
#include "platform/runtime/trap.h"
#include "platform/runtime/types.h"
#include "platform/runtime/variant.h"

namespace bx {

class cScrollList;
class PaintEffects;

enum LabelEditMode : Long { blvAutomatic = 0, blvManual = 1 };

// One row.
struct ItemRecord {
  Integer Number = 0;     // the row count when Add made it; travels with the row
  BStr Text;
  BStr ImageKey;          // empty: no picture
  Boolean Selected = kFalse;
  BStr Tag;
  BStr SubTag;
};

using RowList = BasicRowList<ItemRecord>;
using RowStore = BasicRowStore<ItemRecord>;

// Event identifiers of the source interface.
enum ListViewEvent : DispId {
  kEvBeforeLabelEdit = 1,
  kEvAfterLabelEdit = 2,
  kEvCloseLabelEditor = 3,
  kEvItemToggle = 4,
  kEvItemClick = 5,
  kEvMouseDown = 6,
  kEvMouseMove = 7,
  kEvMouseUp = 8,
  kEvKeyDown = 9,
  kEvDblClick = 10,
};

class ListView final : public IUserControlObject {
 public:
  // The children the container builds before Initialize.
  static const FormDesign& Design();

  explicit ListView(IUserControl& user_control);
  ~ListView() override;
  ListView(const ListView&) = delete;
  ListView& operator=(const ListView&) = delete;

  // --- automation interface (_ListView), in interface order --------------
  Boolean Sorted();
  void LetSorted(Boolean value);
  Boolean HideSelection();
  void LetHideSelection(Boolean value);
  Long LabelEdit();
  void LetLabelEdit(Long value);
  Integer Count();
  BStr ImageKey(Integer& Index);
  void LetImageKey(Integer& Index, BStr value);
  BStr Text(Integer& Index);
  void LetText(Integer& Index, BStr value);
  BStr ItemTag(Integer& Index);
  void LetItemTag(Integer& Index, BStr& value);
  BStr ItemSubTag(Integer& Index);
  void LetItemSubTag(Integer& Index, BStr& value);
  Boolean Selected(Integer& Index);
  void LetSelected(Integer& Index, Boolean value);
  Integer ItemHeight();
  void LetItemHeight(Integer& value);
  Integer ItemIndex();
  OleColor MaskColor();
  void LetMaskColor(OleColor value);
  FontRef Font();
  void SetFont(FontRef font);
  Boolean Enabled();
  void LetEnabled(Boolean value);
  void StartLabelEdit();
  void EndLabelEdit(Boolean& Cancel);
  void Delete(Integer Index = -1);
  void Add(BStr Text = {}, BStr ImageKey = {}, BStr Tag = {}, BStr SubTag = {});
  void AddImage(BStr Key, PictureRef& P);
  void ChangeImages(Variant NewValue);

  // --- the container's notifications -------------------------------------
  void UserControl_Initialize() override;
  void UserControl_InitProperties() override;
  void UserControl_ReadProperties(IPropertyBag& bag) override;
  void UserControl_WriteProperties(IPropertyBag& bag) override;
  void UserControl_Show() override;
  void UserControl_Hide() override;
  void UserControl_Resize() override;
  void UserControl_EnterFocus() override;
  void UserControl_ExitFocus() override;
  void UserControl_Terminate() override;
  ObjectRef Automation() override;
  // Three rows per wheel notch, as desktop lists move.
  Long WheelStep() const override;

  // Read-only views for tests and tools (no behaviour of their own).
  const RowList& rows() const { return items.list(); }
  Integer widest_item() const { return widestItem; }
  Integer edit_index() const { return editIndex; }
  bool has_focus() const { return IsTrue(hasFocus); }
  bool is_shown() const { return IsTrue(isShown); }
  const PaintEffects* painter_object() const { return painter.get(); }
  const cScrollList* scroller_object() const { return scroller.get(); }
  const KeyedCollection<cMemBitmap>* image_store() const { return images.get(); }
  bool repaint_deferred() const;

  // Whether a full repaint of a shown list waits until the canvas is next
  // used (the default) or paints at once; for tests that compare the two.
  static void SetDeferredRepaint(bool on);
  static bool DeferredRepaint();

 private:
  // --- item store (control/item_store.cpp) ---
  Boolean IsEmpty();
  void SortItems();
  Integer WidestItemWidth();
  Integer RowWidth(const BStr& text);       // Geometry().RowWidth of the text's measure
  Integer RowWidth(Integer index);          // the same, from the row's kept measure
  std::uint32_t MeasureGeneration();        // of the canvas font as it is now
  Single TextWidthOf(Integer index, std::uint32_t generation);  // the canvas's TextWidth
  void ForgetMeasures();                    // the canvas font was set: measure again
  void ForgetMeasure(Integer index);        // that row's text changed, or the row goes
  Single MeasureNewRow(const BStr& text);   // the next row appended, measured before it is stored
  const std::string& SortKeyOf(size_t at);  // the row's sort key, kept per text
  const std::string& MakeSortKey(size_t at);  // SortKeyOf for a row without one kept
  const ItemRecord& Row(Integer index);     // error 9 outside 0 ... Count - 1
  size_t RowAt(Integer index);              // the same check, for the row store's mutators

  // --- image store (control/image_store.cpp) ---
  PictureRef GetImage(const BStr& key);

  // --- events raised to the host (control/events.cpp) ---
  void RaiseBeforeLabelEdit(Boolean& Cancel);
  void RaiseAfterLabelEdit(Boolean& Cancel, BStr& NewString);
  void RaiseCloseLabelEditor();
  void RaiseItemToggle(Integer& ItemIndex);
  void RaiseItemClick(Integer& ItemIndex);
  void RaiseMouseDown(Integer& Button, Integer& Shift, Single& x, Single& y);
  void RaiseMouseMove(Integer& Button, Integer& Shift, Single& x, Single& y);
  void RaiseMouseUp(Integer& Button, Integer& Shift, Single& x, Single& y);
  void RaiseKeyDown(Integer& KeyCode, Integer& Shift);
  void RaiseDblClick();

  // --- row rendering (render/draw_items.cpp) ---
  // What a repaint paints from besides the rows, taken when it is asked.
  struct PaintLook {
    bool enabled = true, focused = false, hideSelection = false;
    Integer itemHeight = 0;
    OleColor mask = 0;
    // The canvas width the rows are painted to; -1: the width when painted.
    Integer canvasWidth = -1;
  };
  PaintLook CurrentLook();
  void DrawItems(Integer index);
  void PaintRows(Integer index);            // what DrawItems paints at once
  // Rows firstRow ... lastRow of a list of rowCount rows (the area below
  // them too with clearBelow), as they are now, in `look`.
  void PaintRowSpan(Long firstRow, Long lastRow, bool clearBelow, const PaintLook& look,
                    Long rowCount);
  void DrawItemText(gdi::HDC hdc, const BStr& text, gdi::RECT rect, Long align, Long valign);
  void DrawItemImage(const PictureRef& picture, gdi::RECT rect, OleColor mask);
  void PaintCell(const BStr& key, gdi::RECT cellRect, Long fillBottom, OleColor mask);
  struct AreaBelowRows {
    bool any = false;
    Single top = 0, right = 0, bottom = 0;
    Long firstRow = 0;  // the first row position it covers
  };
  // The box below rowCount rows of `height` that a repaint clears.
  AreaBelowRows BelowRows(Long rowCount, Integer canvasWidth, Integer height);
  // The same on a canvas `scaleHeight` tall.
  AreaBelowRows BelowRows(Long rowCount, Integer canvasWidth, Integer height, Single scaleHeight);

  // --- the repaints that wait for the canvas to be used (render/row_canvas.cpp) ---
  class RowCanvas;
  // The write barrier of the row store: the canvas hears of every change first.
  void BeforeRowsChange(const RowChange& change);

  // Work that a step of a procedure puts off until the procedure returns
  // (AtCallEnd); put off again by a procedure the first one calls, it runs
  // once for each.
  class CallEndWork {
   public:
    virtual void CallEnded() = 0;

   protected:
    ~CallEndWork() = default;
  };
  // The error trap every procedure of the control arms (the platform's
  // Trapped). When the procedure returns, by its end or by an error, the
  // trap also runs the work put off with AtCallEnd during its own steps, the
  // latest first: work put off inside a procedure it calls runs when that
  // one returns, since that one has a trap of its own. The steps taken many
  // times in every call (DrawItems, PaintRowSpan, DrawItemText,
  // DrawItemImage, SelectItem, SortItems, SizeCanvas, EnsureVisible) put
  // nothing off and arm the platform's trap alone: work put off inside them
  // would run when the procedure that took the step returns.
  template <class Body>
  void Trapped(Body&& body) noexcept {
    const size_t mark = callEnd.size();
    bx::Trapped(std::forward<Body>(body));
    if (callEnd.size() != mark) [[unlikely]] RunCallEndWork(mark);
  }
  void AtCallEnd(CallEndWork& work) {
    callEnd.push_back(&work);
  }
  void RunCallEndWork(size_t mark) noexcept;

  // Where the rows lie at the current item height (control/row_geometry.h).
  RowGeometry Geometry() const { return {itemHeight}; }

  // --- selection, navigation and focus (input/selection.cpp) ---
  void SelectItem(Integer& index);
  Integer StepIndex(Integer& delta);
  void Picture1_KeyDown(Integer& KeyCode, Integer& Shift);
  void Picture1_MouseDown(Integer& Button, Integer& Shift, Single& X, Single& Y);
  void Picture1_MouseMove(Integer& Button, Integer& Shift, Single& X, Single& Y);
  void Picture1_MouseUp(Integer& Button, Integer& Shift, Single& X, Single& Y);
  void Picture1_DblClick();
  void Picture1_GotFocus();

  // --- in-place label editing (input/label_edit.cpp) ---
  void Text1_KeyDown(Integer& KeyCode, Integer& Shift);
  void Text1_LostFocus();
  void tmrEdit_Timer();

  // --- canvas geometry and scrolling (scroll/canvas_geometry.cpp) ---
  void SizeCanvas();
  void EnsureVisible();
  Integer PageSize();
  Integer ViewportHeight();
  void Picture1_Resize();
  void HScroll1_Change();
  void VScroll1_Change();
  void PlaceEditorOnRow(Integer rowTop);

  void ConnectChildEvents();
  void DisconnectChildEvents();

  // Bookkeeping of the row order, so that a sort after a single change can
  // place that one row instead of sorting everything (control/item_store.cpp).
  // Change a row's Text only through Add and LetText, which keep it current.
  void NoteRowChanged(Integer index);
  void NoteRowRemoved(Integer index);

  // The container and the children (the design's names).
  IUserControl& UserControl;
  IPictureBox* Picture1 = nullptr;
  ITextBox* Text1 = nullptr;
  IScrollBar* HScroll1 = nullptr;
  IScrollBar* VScroll1 = nullptr;
  IControl* Command1 = nullptr;  // the corner, addressed by member name
  ITimer* tmrEdit = nullptr;
  ObjectRef automation_;  // made on first use; holds only a weak link back

  // --- fields, in order of declaration ---
  Integer itemHeight = 0;
  Integer currentIndex = 0;
  OleColor maskColor = 0;
  Boolean hideSelection = kFalse;
  Boolean sorted = kFalse;
  Long labelEditMode = 0;
  std::unique_ptr<cScrollList> scroller;
  std::unique_ptr<PaintEffects> painter;
  RowStore items{[this](const RowChange& change) { BeforeRowsChange(change); }};
  std::unique_ptr<KeyedCollection<cMemBitmap>> images;
  Integer widestItem = 0;
  Boolean isShown = kFalse;
  Boolean hasFocus = kFalse;
  Integer editIndex = 0;

  // True while EndLabelEdit runs, so that an editor losing the focus inside
  // AfterLabelEdit or CloseLabelEditor does not end the same edit twice.
  Boolean endingLabelEdit = kFalse;

  // Not part of the fields above: true while the rows are known to be in
  // sorted order, apart from at most the one row `unsortedRow` (-1 for none).
  bool orderKnown = true;
  Integer unsortedRow = -1;

  // The canvas's measure of each row's Text, by the slot its record is
  // stored in, kept while the text and the canvas font stay as they were
  // (TextWidthOf); `in` is the font generation measured in, 0 for none.
  struct RowMeasure {
    Single width = 0;
    std::uint32_t in = 0;
  };
  std::vector<RowMeasure> measures;
  // By row record, the sort keys made for the sorted adds (none for a list
  // that is never sorted).
  struct RowSortKey {
    std::string key;
    bool known = false;
  };
  std::vector<RowSortKey> sortKeys;
  // The canvas font the measures belong to, by object and revision, and its
  // generation.
  const bx::Font* measureFont = nullptr;
  std::uint64_t measureRevision = 0;
  std::uint32_t measureGeneration = 0;

  // Work put off until the procedures under way return (AtCallEnd), the
  // latest last.
  std::vector<CallEndWork*> callEnd;

  // Not part of the fields above either: the canvas's image as the rows are
  // painted into it, with the repaints waiting for it to be used (made with
  // the children). Declared last, so that it goes first: what waits is
  // painted, as it was asked, while everything it paints from is still here.
  std::unique_ptr<RowCanvas> canvas;
};

}  // namespace bx
