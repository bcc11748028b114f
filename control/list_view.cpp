// The ListView object: its design, construction, lifecycle, persisted
// properties and the simple properties that only store a value or hand it
// to the canvas.
#include "control/list_view.h"

#include <memory>

#include "control/automation.h"
#include "platform/runtime/obj.h"
#include "render/paint_effects.h"
#include "render/row_canvas.h"
#include "scroll/scroll_list.h"

namespace bx {
namespace {

constexpr Integer kDefaultItemHeight = 18;
constexpr OleColor kDefaultMaskColor = 0xFF00FF;
constexpr Long kEditDelayMs = 500;

ChildDesign Child(const char* name, ControlKind kind, const char* parent = "") {
  ChildDesign c;
  c.name = name;
  c.kind = kind;
  c.parent = parent;
  return c;
}

}  // namespace

const FormDesign& ListView::Design() {
  static const FormDesign design = [] {
    FormDesign d;
    // The canvas measures in pixels, is filled with the window colour and
    // has no border, so that rows start at its very edge.
    ChildDesign canvas = Child("Picture1", ControlKind::PictureBox);
    canvas.scale_mode = kScalePixels;
    canvas.back_color = OleSystemColor(gdi::COLOR_WINDOW);
    canvas.border = false;
    d.push_back(canvas);
    // The label editor lives inside the canvas and shows only while editing.
    ChildDesign editor = Child("Text1", ControlKind::TextBox, "Picture1");
    editor.visible = false;
    d.push_back(editor);
    d.push_back(Child("HScroll1", ControlKind::HScrollBar));
    d.push_back(Child("VScroll1", ControlKind::VScrollBar));
    d.push_back(Child("Command1", ControlKind::CommandButton));
    ChildDesign timer = Child("tmrEdit", ControlKind::Timer);
    timer.enabled = false;
    timer.interval = kEditDelayMs;
    d.push_back(timer);
    return d;
  }();
  return design;
}

ListView::ListView(IUserControl& user_control) : UserControl(user_control) {
  // Each child is taken on its own, so that one missing child leaves the
  // others working.
  ContinueOnError([&] { Picture1 = &UserControl.PictureBox("Picture1"); },
                  [&] { Text1 = &UserControl.TextBox("Text1"); },
                  [&] { HScroll1 = &UserControl.ScrollBar("HScroll1"); },
                  [&] { VScroll1 = &UserControl.ScrollBar("VScroll1"); },
                  [&] { Command1 = &UserControl.Control("Command1"); },
                  [&] { tmrEdit = &UserControl.Timer("tmrEdit"); });
  canvas = std::make_unique<RowCanvas>(*this);
  ConnectChildEvents();
}

ListView::~ListView() {
  // The children belong to the container and may outlive this object: none
  // of their events may reach it any more, nor may a host's automation
  // reference.
  DisconnectChildEvents();
  if (automation_) static_cast<ListViewAutomation&>(*automation_).Detach();
}

void ListView::RunCallEndWork(size_t mark) noexcept {
  while (callEnd.size() > mark) {
    CallEndWork& work = *callEnd.back();
    callEnd.pop_back();
    bx::Trapped([&] { work.CallEnded(); });
  }
}

void ListView::ConnectChildEvents() {
  if (Picture1) {
    Picture1->KeyDown.Connect([this](Integer& k, Integer& s) { Picture1_KeyDown(k, s); });
    Picture1->MouseDown.Connect(
        [this](Integer& b, Integer& s, Single& x, Single& y) { Picture1_MouseDown(b, s, x, y); });
    Picture1->MouseMove.Connect(
        [this](Integer& b, Integer& s, Single& x, Single& y) { Picture1_MouseMove(b, s, x, y); });
    Picture1->MouseUp.Connect(
        [this](Integer& b, Integer& s, Single& x, Single& y) { Picture1_MouseUp(b, s, x, y); });
    Picture1->DblClick.Connect([this] { Picture1_DblClick(); });
    Picture1->GotFocus.Connect([this] { Picture1_GotFocus(); });
    Picture1->Resize.Connect([this] { Picture1_Resize(); });
  }
  if (Text1) {
    Text1->KeyDown.Connect([this](Integer& k, Integer& s) { Text1_KeyDown(k, s); });
    Text1->LostFocus.Connect([this] { Text1_LostFocus(); });
  }
  if (HScroll1) HScroll1->Change.Connect([this] { HScroll1_Change(); });
  if (VScroll1) VScroll1->Change.Connect([this] { VScroll1_Change(); });
  if (tmrEdit) tmrEdit->Timer.Connect([this] { tmrEdit_Timer(); });
}

void ListView::DisconnectChildEvents() {
  if (Picture1) {
    Picture1->KeyDown.Disconnect();
    Picture1->MouseDown.Disconnect();
    Picture1->MouseMove.Disconnect();
    Picture1->MouseUp.Disconnect();
    Picture1->DblClick.Disconnect();
    Picture1->GotFocus.Disconnect();
    Picture1->Resize.Disconnect();
  }
  if (Text1) {
    Text1->KeyDown.Disconnect();
    Text1->LostFocus.Disconnect();
  }
  if (HScroll1) HScroll1->Change.Disconnect();
  if (VScroll1) VScroll1->Change.Disconnect();
  if (tmrEdit) tmrEdit->Timer.Disconnect();
}

Long ListView::WheelStep() const { return 3 * static_cast<Long>(itemHeight); }

ObjectRef ListView::Automation() {
  Trapped([&] {
    if (!automation_) automation_ = std::make_shared<ListViewAutomation>(this);
  });
  return automation_;
}

// --- lifecycle -------------------------------------------------------------

void ListView::UserControl_Initialize() {
  Trapped([&] {
    Picture1 = &UserControl.PictureBox("Picture1");
    VScroll1 = &UserControl.ScrollBar("VScroll1");
    HScroll1 = &UserControl.ScrollBar("HScroll1");
    Command1 = &UserControl.Control("Command1");
    Integer scaleMode = UserControl.ScaleMode();

    if (!scroller) scroller = std::make_unique<cScrollList>(UserControl);
    scroller->Attach(*Picture1, *VScroll1, *HScroll1, *Command1, scaleMode);

    UserControl.SetAutoRedraw(true);
    Picture1->SetAutoRedraw(true);

    Obj(tmrEdit).SetEnabled(false);
    tmrEdit->SetInterval(kEditDelayMs);

    itemHeight = kDefaultItemHeight;
    currentIndex = -1;
    maskColor = kDefaultMaskColor;
    isShown = kFalse;
    widestItem = 0;
    hideSelection = kFalse;
    hasFocus = kFalse;
    sorted = kFalse;
    labelEditMode = blvManual;
  });
}

void ListView::UserControl_InitProperties() {
  // Straight to the canvas: a new instance has nothing to tell the container.
  Trapped([&] {
    Obj(Picture1).SetFont(UserControl.AmbientFont());
    ForgetMeasures();
  });
}

void ListView::UserControl_ReadProperties(IPropertyBag& bag) {
  Trapped([&] {
    Variant enabled = bag.ReadProperty(u"Enabled", Variant::Bool16(kTrue));
    UserControl.SetEnabled(IsTrue(ToBool(enabled)));

    Variant font = bag.ReadProperty(u"Font", Variant(ObjectRef(UserControl.AmbientFont())));
    // Another kind of object ends the reading here; Nothing is a font
    // reference all the same, which the Font set refuses by itself, and the
    // reading goes on.
    ObjectRef fontValue = ToObject(font);
    auto fontObject = std::dynamic_pointer_cast<bx::Font>(fontValue);
    if (fontValue && !fontObject) Raise(ErrorCode::TypeMismatch, "the saved Font is no font object");
    SetFont(fontObject);

    const Integer height = ToInteger(bag.ReadProperty(u"ItemHeight", Variant(kDefaultItemHeight)));
    itemHeight = height;
    const OleColor mask = static_cast<OleColor>(
        ToLong(bag.ReadProperty(u"Maskcolor", Variant(static_cast<Long>(kDefaultMaskColor)))));
    maskColor = mask;
  });
}

void ListView::UserControl_WriteProperties(IPropertyBag& bag) {
  Trapped([&] {
    bag.WriteProperty(u"Font", Variant(ObjectRef(Font())),
                      Variant(ObjectRef(UserControl.AmbientFont())));
    bag.WriteProperty(u"Enabled", Variant::Bool16(Enabled()), Variant::Bool16(kTrue));
    bag.WriteProperty(u"ItemHeight", Variant(itemHeight), Variant(kDefaultItemHeight));
    bag.WriteProperty(u"Maskcolor", Variant(static_cast<Long>(MaskColor())),
                      Variant(static_cast<Long>(kDefaultMaskColor)));
  });
}

void ListView::UserControl_Show() {
  Trapped([&] {
    isShown = kTrue;
    DrawItems(-1);
  });
}

void ListView::UserControl_Hide() {
  Trapped([&] {
    isShown = kFalse;
  });
}

void ListView::UserControl_Terminate() {
  Trapped([&] {
    // The canvas keeps the last painting of the rows.
    items.Clear();
    measures.clear();
    sortKeys.clear();
    scroller.reset();
    painter.reset();
    orderKnown = true;
    unsortedRow = -1;
  });
}

// --- simple properties -----------------------------------------------------

Boolean ListView::Sorted() {
  Boolean result = kFalse;
  Trapped([&] { result = sorted; });
  return result;
}

Boolean ListView::HideSelection() {
  Boolean result = kFalse;
  Trapped([&] { result = hideSelection; });
  return result;
}

void ListView::LetHideSelection(Boolean value) {
  Trapped([&] {
    hideSelection = value;
  });
}

Long ListView::LabelEdit() {
  Long result = 0;
  Trapped([&] { result = labelEditMode; });
  return result;
}

void ListView::LetLabelEdit(Long value) {
  // Any 32-bit value is taken as it is.
  Trapped([&] { labelEditMode = value; });
}

Integer ListView::ItemHeight() {
  Integer result = 0;
  Trapped([&] { result = itemHeight; });
  return result;
}

void ListView::LetItemHeight(Integer& value) {
  // No range check: 0 and negative heights are stored as given. The canvas
  // follows the new height at its next resize.
  Trapped([&] {
    itemHeight = value;
    DrawItems(ItemIndex());
    UserControl.PropertyChanged(u"ItemHeight");
  });
}

Integer ListView::ItemIndex() {
  Integer result = 0;
  Trapped([&] { result = currentIndex; });
  return result;
}

OleColor ListView::MaskColor() {
  OleColor result = 0;
  Trapped([&] { result = maskColor; });
  return result;
}

void ListView::LetMaskColor(OleColor value) {
  // Saved by the next WriteProperties, but not reported as a change.
  Trapped([&] {
    maskColor = value;
    DrawItems(ItemIndex());
  });
}

FontRef ListView::Font() {
  FontRef result;
  Trapped([&] { result = Obj(Picture1).Font(); });
  return result;
}

void ListView::SetFont(FontRef font) {
  Trapped([&] {
    // The canvas always has a font to measure and draw with: Nothing is
    // refused rather than left for the next measurement to trip over.
    if (!font) Raise(ErrorCode::InvalidUseOfNull, "the Font cannot be Nothing");
    Obj(Picture1).SetFont(std::move(font));
    ForgetMeasures();
    UserControl.PropertyChanged(u"Font");
  });
}

Boolean ListView::Enabled() {
  Boolean result = kFalse;
  Trapped([&] { result = ToBoolean(UserControl.Enabled()); });
  return result;
}

void ListView::LetEnabled(Boolean value) {
  Trapped([&] {
    UserControl.SetEnabled(IsTrue(value));
    // Every child but the timer, by name: an armed edit delay keeps running.
    for (IControl* child : UserControl.Controls()) {
      if (Obj(child).IsTimer()) continue;
      LetByName(*child, u"Enabled", Variant::Bool16(value));
    }
    DrawItems(-1);
    UserControl.PropertyChanged(u"Enabled");
  });
}

}  // namespace bx
