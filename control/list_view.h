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
#include <vector>

#include "control/image_store.h"
#include "control/row_list.h"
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
  // Not part of the row: the canvas's measure of Text, kept while the text
  // and the canvas font stay as they were (ListView::TextWidthOf).
  Single measuredWidth = 0;
  std::uint32_t measuredIn = 0;  // the font generation measured in; 0: not measured
};

using RowList = BasicRowList<ItemRecord>;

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
  const RowList& rows() const { return items; }
  Integer widest_item() const { return widestItem; }
  Integer edit_index() const { return editIndex; }
  bool has_focus() const { return IsTrue(hasFocus); }
  bool is_shown() const { return IsTrue(isShown); }
  const PaintEffects* painter_object() const { return painter.get(); }
  const cScrollList* scroller_object() const { return scroller.get(); }
  const KeyedCollection<cMemBitmap>* image_store() const { return images.get(); }
  bool repaint_deferred() const { return repaintDeferred; }

  // Whether a full repaint of a shown list waits until the canvas is next
  // used (the default) or paints at once; for tests that compare the two.
  static void SetDeferredRepaint(bool on);
  static bool DeferredRepaint();

 private:
  // --- item store (control/item_store.cpp) ---
  Boolean IsEmpty();
  void SortItems();
  Integer WidestItemWidth();
  Integer RowWidth(const BStr& text);       // text width + 2 + itemHeight + 1, rounded
  Integer RowWidth(ItemRecord& row);        // the same, from the row's kept measure
  Integer RowWidthFor(Single textWidth);    // the arithmetic of both
  std::uint32_t MeasureGeneration();        // of the canvas font as it is now
  Single TextWidthOf(ItemRecord& row, std::uint32_t generation);  // the canvas's TextWidth
  void ForgetMeasures();                    // the canvas font was set: measure again
  ItemRecord& Row(Integer index);           // error 9 outside 0 ... Count - 1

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
  void DrawItems(Integer index);
  void PaintRows(Integer index);            // what DrawItems paints once the list is shown
  // Which rows of a waiting repaint are painted, and the area below them.
  struct RowsPainted {
    Long count = 0;  // the rows it paints, from the first
    Long done = 0;   // how many of them are painted
    std::vector<bool> rows;
    bool below = false;
  };
  void PaintRowSpan(Long firstRow, Long lastRow, bool clearBelow,
                    const RowsPainted* painted = nullptr);
  void DrawItemText(gdi::HDC hdc, BStr text, gdi::RECT rect, Long align, Long valign);
  void DrawItemImage(const PictureRef& picture, gdi::RECT rect);
  void PaintCell(const BStr& key, gdi::RECT cellRect, Long fillBottom, bool reachLeftOfNextBand);

  // --- full repaints put off until the canvas is used (render/deferred_repaint.cpp) ---
  class RepaintTakeOver;
  struct AreaBelowRows {
    bool any = false;
    Single top = 0, right = 0, bottom = 0;
    Long firstRow = 0;        // the first row position it covers
    std::uint32_t order = 0;  // when it was painted, among the held paints
  };
  // A picture cell painted by a repaint that was handed on: the row stored
  // in `record` painted its cell at this position, as held paint `order`.
  struct HeldCell {
    std::uint32_t order = 0;  // 0: none
    std::uint32_t record = 0;
  };
  AreaBelowRows BelowRows(Long rowCount, Integer canvasWidth);  // cleared below the rows
  AreaBelowRows HeldBelowRows();            // the same for a full repaint of the rows now
  void DeferFullRepaint();
  bool PaintDeferredRepaint(int top, int bottom);  // true once all of it is painted
  void SettleRepaint();                     // before anything a repaint paints from changes
  std::uint64_t RepaintInputs();            // a digest of what a full repaint paints from
  void NoteKeys(const BStr& before, const BStr& after);
  Long RowsOnCanvas();                      // rows whose top lies within the canvas
  void HoldCellsOfRows();                   // the cells the rows as they are would paint
  void HoldCell(Integer index);             // the cell of one row, painted now
  void PaintHeldCells(const std::vector<AreaBelowRows>& clears);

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
  RowList items;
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

  // Not part of the fields above either: a full repaint waiting for the
  // canvas to be used (it paints the rows as they are then, so everything it
  // paints from is settled before it changes; a read of some lines only
  // paints the rows on them); true while a sorted add runs
  // whose own full repaint covers every paint on its way; the areas below
  // the rows that full repaints taken over in this way would have cleared,
  // and the picture cells they painted where a row without a key now keeps
  // what its cell showed;
  // how many rows have a picture key; the digest checked when checks are on.
  bool repaintDeferred = false;
  bool repaintBegun = false;       // the waiting repaint has painted what it held,
  RowsPainted repaintPainted;      // and these rows of its own
  Long repaintRows = -1;           // the rows it paints; -1: all
  bool repaintTakenOver = false;
  bool cellsHeld = false;          // the add taking over keeps the cells painted on its way
  std::vector<AreaBelowRows> heldClears;
  std::vector<HeldCell> heldCells;  // by row position
  std::uint32_t heldOrder = 0;
  Long keyedRows = 0;
  std::uint64_t deferredInputs = 0;

  // The canvas font the rows' kept measures belong to, by object and
  // revision, and its generation (ItemRecord::measuredIn).
  const bx::Font* measureFont = nullptr;
  std::uint64_t measureRevision = 0;
  std::uint32_t measureGeneration = 0;
};

}  // namespace bx
