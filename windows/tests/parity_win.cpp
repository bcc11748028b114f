// The parity script (parity_scenario.h) against the registered ActiveX
// control, sited in a window of a small container of our own and driven
// with window messages, for comparison with the software container's run.
#include <string>
#include <vector>

#include "mini_site.h"
#include "parity_scenario.h"

namespace {

using namespace bxtest;

// Reads by-value and by-reference variants alike by masking VT_BYREF off the type and picking the
// matching accessor. The text goes into the compared printout, so its form matters: a true VT_BOOL
// prints as -1, a VT_R4 of 1.5 as 1.5, and an unlisted type as "?".
std::string Arg(const VARIANT& in) {
  const VARIANT* v = &in;
  const bool ref = (V_VT(v) & VT_BYREF) != 0;
  char buf[64];
  switch (V_VT(v) & ~VT_BYREF) {
    case VT_I2: return std::to_string(ref ? *V_I2REF(v) : V_I2(v));
    case VT_I4: return std::to_string(ref ? *V_I4REF(v) : V_I4(v));
    case VT_BOOL: return std::to_string(ref ? *V_BOOLREF(v) : V_BOOL(v));
    case VT_R4:
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(ref ? *V_R4REF(v) : V_R4(v)));
      return buf;
    case VT_BSTR: {
      BSTR s = ref ? *V_BSTRREF(v) : V_BSTR(v);
      std::string out;
      // The test of s covers a null BSTR, which gives an empty string. Each character is cut to
      // one byte, which suits ASCII text.
      for (UINT i = 0; s && i < SysStringLen(s); ++i) out.push_back(static_cast<char>(s[i]));
      return out;
    }
    default: return "?";
  }
}

class WinDriver final : public bxparity::Driver {
 public:
  // The order matters: the sink is connected before InitNew and activation so that events raised
  // by them are printed too, and the site is set before the verb that needs it.
  WinDriver() {
    CLSID clsid;
    CLSIDFromProgID(L"DorvaneListView.ListView", &clsid);
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                     reinterpret_cast<void**>(&d_));
    if (!d_) {
      std::printf("no control\n");
      std::exit(1);
    }
    d_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole_));
    // The id of the event interface is asked for further down, so this sink answers for IUnknown
    // and IDispatch alone.
    sink_ = new EventSink(GUID_NULL);
    // Prints at the moment an event is raised, so events fall between the state printouts in their
    // true order.
    sink_->handler = [](DISPID id, DISPPARAMS* p) {
      std::vector<std::string> args;
      for (UINT i = p->cArgs; i-- > 0;) args.push_back(Arg(p->rgvarg[i]));
      bxparity::PrintEvent(id, args);
    };
    IConnectionPointContainer* cpc = nullptr;
    d_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    IProvideClassInfo2* pci = nullptr;
    d_->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci));
    GUID events{};
    // Asks the control itself which event interface is its default, so no id is fixed here.
    pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    pci->Release();
    cpc->FindConnectionPoint(events, &point_);
    cpc->Release();
    point_->Advise(static_cast<IDispatch*>(sink_), &cookie_);
    IPersistStreamInit* psi = nullptr;
    d_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
    psi->InitNew();
    psi->Release();
    host_ = MakeHostWindow(bxparity::kClientWidth, bxparity::kClientHeight);
    site_ = new Site(host_);
    ole_->SetClientSite(site_);
    RECT r{0, 0, bxparity::kClientWidth, bxparity::kClientHeight};
    ole_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, host_, &r);
    // The control's window is asked for after in-place activation, since there may be none before
    // it. The canvas is then found among its direct children by class name.
    control_ = ControlWindowOf(d_);
    canvas_ = FindWindowExW(control_, nullptr, L"BxListCanvas", nullptr);
    Pump();
  }
  ~WinDriver() override {
    // Disconnecting comes first, so closing the control prints no further events. The host window
    // goes last, after the control inside it has been closed and released.
    point_->Unadvise(cookie_);
    point_->Release();
    ole_->Close(OLECLOSE_NOSAVE);
    ole_->SetClientSite(nullptr);
    ole_->Release();
    d_->Release();
    sink_->Release();
    site_->Release();
    DestroyWindow(host_);
  }

  void AddImage(const char* key) override {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC because a fresh memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    HBITMAP bm = CreateCompatibleBitmap(screen, 16, 16);
    HGDIOBJ old = SelectObject(dc, bm);
    std::vector<std::uint32_t> px = bxparity::PicturePixels();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) SetPixel(dc, x, y, px[static_cast<size_t>(y) * 16 + x]);
    // The bitmap must be out of the DC before the picture takes it, as a bitmap can be selected
    // into one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    PICTDESC pd{};
    pd.cbSizeofstruct = sizeof pd;
    pd.picType = PICTYPE_BITMAP;
    pd.bmp.hbitmap = bm;
    IPictureDisp* pic = nullptr;
    // TRUE hands the bitmap to the picture object, which deletes it with itself, so there is no
    // DeleteObject here.
    OleCreatePictureIndirect(&pd, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&pic));
    VARIANT p;
    VariantInit(&p);
    // Passed by reference: the variant points at the local pic, which must stay alive through the
    // call. Its reference is dropped afterwards.
    V_VT(&p) = VT_DISPATCH | VT_BYREF;
    V_DISPATCHREF(&p) = reinterpret_cast<IDispatch**>(&pic);
    Late(d_).Method(L"AddImage", {Str(W(key).c_str()), p});
    pic->Release();
    Changed();
  }
  void Add(const char* text, const char* key) override {
    Late(d_).Method(L"Add", {Str(W(text).c_str()), Str(W(key).c_str())});
    Changed();
  }
  void Select(int index) override {
    // Index first, new value last; Late::Call turns them round and names the value.
    Late(d_).Put(L"Selected", {I2(static_cast<short>(index)), Bool(true)});
    Changed();
  }
  void Focus() override {
    SetFocus(canvas_);
    Pump();
    Changed();
  }
  void Blur() override {
    SetFocus(host_);
    Pump();
    Changed();
  }
  void Key(int vk) override {
    // Goes to whichever window has the focus, the canvas or the open editor. Being sent, not
    // queued, it bypasses TranslateMessage, so no WM_CHAR follows.
    SendMessageW(GetFocus(), WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    Pump();
    Changed();
  }
  void Click(int x, int y) override {
    POINT pt{x, y};
    // Looks at direct children only, so a point over the editor still hits the canvas that
    // contains it. Where no child lies the control itself comes back, and null means the point is
    // outside.
    HWND child = ChildWindowFromPointEx(control_, pt, CWP_SKIPINVISIBLE);
    if (!child) child = control_;
    // Mouse messages carry the receiver's own client pixels. For a bar 17 wide at the right edge
    // of a control 200 wide, x 190 becomes 190 - 183 = 7.
    MapWindowPoints(control_, child, &pt, 1);
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"ScrollBar") == 0) {
      // A scroll bar tracks a press in a loop of its own until the release
      // arrives in the queue.
      PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
      SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    } else {
      SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
      SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    }
    Pump();
    Changed();
  }
  void Wheel(int notches) override {
    POINT pt{50, 50};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages. The distance is a
    // signed high word: -2 notches give -240.
    ClientToScreen(control_, &pt);
    SendMessageW(canvas_, WM_MOUSEWHEEL, MAKEWPARAM(0, notches * WHEEL_DELTA),
                 MAKELPARAM(pt.x, pt.y));
    Pump();
    Changed();
  }
  void SetLabelEdit(int mode) override {
    Late(d_).Put(L"LabelEdit", {I4(mode)});
    Changed();
  }
  void Wait(int ms) override {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    // The signed difference stays right when the tick count wraps: from 0xFFFFFF00, 700 ms ends at
    // 0x1BC, and the subtraction still gives 700. Pumping in short waits is needed because timer
    // messages are delivered only when the queue is read.
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      Pump();
    }
    Changed();
  }
  std::string Focused() override {
    HWND f = GetFocus();
    if (f && f == canvas_) return "Picture1";
    // The test of f keeps a missing focus from matching a missing editor, as both would be null.
    if (f && f == FindWindowExW(canvas_, nullptr, L"Edit", nullptr)) return "Text1";
    return "";
  }
  bool EditorVisible() override {
    HWND e = FindWindowExW(canvas_, nullptr, L"Edit", nullptr);
    // Reads the editor's own style bit; IsWindowVisible would also depend on its parent windows.
    return e && (GetWindowLongW(e, GWL_STYLE) & WS_VISIBLE);
  }
  std::string Text(int index) override {
    std::wstring w = Late(d_).GetText(L"Text", {I2(static_cast<short>(index))});
    return std::string(w.begin(), w.end());
  }
  int ItemIndex() override { return static_cast<int>(Late(d_).GetLong(L"ItemIndex")); }
  int Count() override { return static_cast<int>(Late(d_).GetLong(L"Count")); }
  bxparity::Bar Bars(const char* name) override {
    const bool vertical = name[0] == 'V';
    bxparity::Bar b;
    // Walks the control's scroll bars and tells them apart by SBS_VERT, the horizontal style
    // having no bit of its own. When none matches, the default Bar, hidden and all zero, is
    // returned.
    for (HWND h = FindWindowExW(control_, nullptr, L"ScrollBar", nullptr); h;
         h = FindWindowExW(control_, h, L"ScrollBar", nullptr)) {
      const bool v = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0;
      if (v != vertical) continue;
      b.visible = IsWindowVisible(h) != FALSE;
      RECT r;
      GetWindowRect(h, &r);
      MapWindowPoints(nullptr, control_, reinterpret_cast<POINT*>(&r), 2);
      b.left = r.left;
      b.top = r.top;
      b.width = r.right - r.left;
      b.height = r.bottom - r.top;
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
      GetScrollInfo(h, SB_CTL, &si);
      b.min = si.nMin;
      b.max = si.nMax;
      b.value = si.nPos;
    }
    return b;
  }
  int CanvasTop() override {
    RECT r;
    GetWindowRect(canvas_, &r);
    // From screen to the control's client pixels, the same coordinates Click takes.
    MapWindowPoints(nullptr, control_, reinterpret_cast<POINT*>(&r), 2);
    return r.top;
  }
  int CanvasHeight() override {
    RECT r;
    GetClientRect(canvas_, &r);
    return r.bottom;
  }
  std::uint32_t CanvasPixel(int x, int y) override {
    // The image is taken at the first pixel asked for and kept until Changed drops it, so one
    // state printout reads a single consistent picture.
    if (!snapshot_) Snap();
    return GetPixel(snapshot_, x, y);
  }

 private:
  // The canvas's image, printed into a bitmap of our own.
  void Snap() {
    RECT r;
    GetClientRect(canvas_, &r);
    HDC screen = GetDC(nullptr);
    snapshot_ = CreateCompatibleDC(screen);
    snap_bm_ = CreateCompatibleBitmap(screen, r.right, r.bottom);
    snap_old_ = SelectObject(snapshot_, snap_bm_);
    ReleaseDC(nullptr, screen);
    // The canvas paints itself into the memory DC, so windows lying over it on the screen do not
    // matter. Only PRF_CLIENT is asked for, not the children.
    SendMessageW(canvas_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(snapshot_), PRF_CLIENT);
  }
  // Each action that may alter the canvas ends with this; an action without it would leave
  // CanvasPixel reading the old image. The bitmap is taken out of the DC first because a selected
  // bitmap cannot be deleted.
  void Changed() {
    if (!snapshot_) return;
    SelectObject(snapshot_, snap_old_);
    DeleteObject(snap_bm_);
    DeleteDC(snapshot_);
    snapshot_ = nullptr;
  }

  IDispatch* d_ = nullptr;
  IOleObject* ole_ = nullptr;
  EventSink* sink_ = nullptr;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  HWND host_ = nullptr, control_ = nullptr, canvas_ = nullptr;
  Site* site_ = nullptr;
  HDC snapshot_ = nullptr;
  HBITMAP snap_bm_ = nullptr;
  HGDIOBJ snap_old_ = nullptr;
};

}  // namespace

int main() {
  OleInitialize(nullptr);
  std::vector<INT> indexes;
  std::vector<COLORREF> colours;
  for (const auto& c : bxparity::kSysColours) {
    indexes.push_back(c.index);
    colours.push_back(c.rgb);
  }
  // Colours and bar thickness are set before the control exists, so it starts with them. Both
  // settings reach the whole session, not just this process.
  SetSysColors(static_cast<int>(indexes.size()), indexes.data(), colours.data());
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  // Reads the current metrics first so that the set call changes the scroll bar sizes alone.
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  m.iScrollWidth = m.iScrollHeight = bxparity::kBarThickness;
  SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof m, &m, 0);
  // A thickness that did not take effect adds a line to the printout, so it shows up in the
  // comparison.
  if (GetSystemMetrics(SM_CXVSCROLL) != bxparity::kBarThickness)
    std::printf("bar thickness %d\n", GetSystemMetrics(SM_CXVSCROLL));
  {
    // The inner block ends the driver, and with it the COM references it holds, before
    // OleUninitialize.
    WinDriver d;
    bxparity::RunScenario(d);
  }
  OleUninitialize();
  return 0;
}
