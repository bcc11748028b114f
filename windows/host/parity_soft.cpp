// The parity script (windows/tests/parity_scenario.h) against the control
// in the software container, for comparison with the same script under
// Wine.
#include <memory>
#include <span>
#include <string>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/soft_container.h"
#include "windows/tests/parity_scenario.h"

namespace {

using namespace bx;

// Runs the shared parity scenario against a ListView sited in a SoftContainer and prints the
// events it raises. main sets the system colours and bar sizes, builds a SoftDriver and hands it
// to RunScenario, which works through the Driver interface. The driver passes list operations to
// the ListView, and focus, keys, mouse and time to the container. Events come back through
// on_event, where ArgText turns each argument into text for PrintEvent.
std::string ArgText(const Variant& v) {
  // Following references first lets the type tests below see the value itself.
  Variant d = v.Deref();
  const auto& s = d.storage();
  char buf[64];
  if (auto* i = std::get_if<Integer>(&s)) return std::to_string(*i);
  if (auto* l = std::get_if<Long>(&s)) return std::to_string(*l);
  if (auto* b = std::get_if<Variant::BoolValue>(&s)) return std::to_string(b->value);
  if (auto* f = std::get_if<Single>(&s)) {
    // "%g" drops trailing zeros, so 5.0 prints as "5" and 1.5 as "1.5".
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(*f));
    return buf;
  }
  if (auto* t = std::get_if<BStr>(&s)) return ToUtf8(*t);
  // A type not tested above prints as "?" instead of stopping the run.
  return "?";
}

class SoftDriver final : public bxparity::Driver {
 public:
  SoftDriver() : c_(bxparity::kClientWidth, bxparity::kClientHeight) {
    // Set before anything is loaded, so events raised during start-up are printed too.
    c_.on_event = [](DispId id, std::span<Variant> args) {
      std::vector<std::string> a;
      for (auto& v : args) a.push_back(ArgText(v));
      bxparity::PrintEvent(id, a);
    };
    c_.Load(ListView::Design());
    lv_ = std::make_shared<ListView>(c_);
    c_.Site(lv_);
    // Starts the control as a newly placed one: InitProperties is called, and no saved properties
    // are read.
    c_.Initialize();
    c_.InitProperties();
    c_.Resize(bxparity::kClientWidth, bxparity::kClientHeight);
    c_.Show();
  }
  // The destructor body runs before the members are destroyed, so the control and its container
  // both still exist during Terminate.
  ~SoftDriver() override { c_.Terminate(); }

  void AddImage(const char* key) override {
    PictureRef p = soft::MakeBitmapPicture(16, 16, bxparity::PicturePixels());
    lv_->AddImage(ToBStr(key), p);
  }
  void Add(const char* text, const char* key) override { lv_->Add(ToBStr(text), ToBStr(key)); }
  void Select(int index) override {
    Integer i = static_cast<Integer>(index);
    lv_->LetSelected(i, kTrue);
  }
  void Focus() override { c_.FocusEnter(); }
  void Blur() override { c_.FocusLeave(); }
  void Key(int vk) override { c_.Key(static_cast<Integer>(vk), 0); }
  void Click(int x, int y) override {
    // Press and release at the same point, with no move in between.
    c_.Mouse(soft::MouseKind::Down, kLeftButton, 0, x, y);
    c_.Mouse(soft::MouseKind::Up, kLeftButton, 0, x, y);
  }
  void Wheel(int notches) override { c_.Wheel(50, 50, notches); }
  void SetLabelEdit(int mode) override { lv_->LetLabelEdit(mode); }
  void Wait(int ms) override { c_.Advance(ms); }
  std::string Focused() override { return c_.FocusedChild(); }
  bool EditorVisible() override { return c_.State("Text1").visible; }
  std::string Text(int index) override {
    Integer i = static_cast<Integer>(index);
    return ToUtf8(lv_->Text(i));
  }
  int ItemIndex() override { return lv_->ItemIndex(); }
  int Count() override { return lv_->Count(); }
  bxparity::Bar Bars(const char* name) override {
    soft::ChildState s = c_.State(name);
    bxparity::Bar b;
    b.visible = s.visible;
    // The casts cut fractions off towards zero, so 182.6 becomes 182.
    b.left = static_cast<int>(s.left);
    b.top = static_cast<int>(s.top);
    b.width = static_cast<int>(s.width);
    b.height = static_cast<int>(s.height);
    b.min = s.min;
    b.max = s.max;
    b.value = s.value;
    return b;
  }
  int CanvasTop() override { return static_cast<int>(c_.State("Picture1").top); }
  int CanvasHeight() override { return static_cast<int>(c_.State("Picture1").height); }
  std::uint32_t CanvasPixel(int x, int y) override { return c_.CanvasPixel(x, y); }

 private:
  // Declared before lv_, which is built on it, and therefore destroyed after the driver's
  // reference to the list is released.
  soft::SoftContainer c_;
  std::shared_ptr<ListView> lv_;
};

}  // namespace

int main() {
  // Colours and bar sizes go in before the driver exists, because its constructor already loads,
  // sizes and shows the control.
  for (const auto& c : bxparity::kSysColours) gdi::SetSysColorValue(c.index, c.rgb);
  gdi::SetSystemMetricValue(gdi::SM_CXVSCROLL, bxparity::kBarThickness);
  gdi::SetSystemMetricValue(gdi::SM_CYHSCROLL, bxparity::kBarThickness);
  SoftDriver d;
  bxparity::RunScenario(d);
  return 0;
}
