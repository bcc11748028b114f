// The control in a dialog of the system: a template with an edit box, the
// control (in the ATL host window class, created by ProgID) and a default
// button, driven by an IsDialogMessage loop. Keys are posted to the focused
// window as the keyboard would deliver them, with Shift in the thread's
// key state, so that the dialog manager decides what each key does.
#include <string>
#include <vector>

#include "check.h"
#include "control/automation_table.h"
#include "mini_site.h"

namespace {

using namespace bxtest;

constexpr WORD kEditId = 101, kControlId = 102;

// An in-memory dialog template: DLGTEMPLATE, then its items, each DWORD-aligned.
class Template {
 public:
  Template(short cx, short cy, WORD items) {
    DLGTEMPLATE t{};
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
    t.cdit = items;
    t.cx = cx;
    t.cy = cy;
    Put(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the standard class
    Text(L"dialog");
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, const wchar_t* cls,
            const wchar_t* text) {
    Align();
    DLGITEMTEMPLATE i{};
    i.style = style | WS_CHILD | WS_VISIBLE;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.id = id;
    Put(&i, sizeof i);
    Text(cls);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Put(&w, sizeof w); }
  void Text(const wchar_t* s) { Put(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<unsigned char> bytes_;
};

int g_ok = 0, g_cancel = 0;

INT_PTR CALLBACK DialogProc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    // Counted, never closing: the test reads what reached the dialog.
    if (LOWORD(wp) == IDOK) ++g_ok;
    if (LOWORD(wp) == IDCANCEL) ++g_cancel;
    return TRUE;
  }
  return FALSE;
}

// Wine's ATL host window keeps the focus it is given; a host passes it on
// to the control it holds, as a container does.
WNDPROC g_ax_proc = nullptr;
HWND g_control_window = nullptr;
LRESULT CALLBACK ForwardFocus(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETFOCUS && g_control_window) {
    SetFocus(g_control_window);
    return 0;
  }
  return CallWindowProcW(g_ax_proc, hwnd, msg, wp, lp);
}


std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  if (w) GetClassNameW(w, name, 64);
  return name;
}

struct DialogFixture {
  HWND dlg = nullptr, edit = nullptr, ax = nullptr, ok = nullptr;
  IDispatch* d = nullptr;
  HWND control = nullptr;

  DialogFixture() {
    AtlGetControl get = LoadAtlHost();
    EXPECT_TRUE(get);
    if (!get) return;
    std::wstring progid = W(bx::kListViewProgId);
    Template t(200, 120, 3);
    t.Item(WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 80, 12, kEditId, L"EDIT", L"");
    t.Item(WS_TABSTOP, 5, 20, 150, 70, kControlId, L"AtlAxWin", progid.c_str());
    t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 95, 50, 14, IDOK, L"BUTTON", L"OK");
    dlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), nullptr, DialogProc, 0);
    EXPECT_TRUE(dlg);
    if (!dlg) return;
    edit = GetDlgItem(dlg, kEditId);
    ax = GetDlgItem(dlg, kControlId);
    ok = GetDlgItem(dlg, IDOK);
    IUnknown* unk = nullptr;
    if (ax) get(ax, &unk);
    EXPECT_TRUE(unk);
    if (!unk) return;
    unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    control = ControlWindowOf(unk);
    unk->Release();
    g_control_window = control;
    g_ax_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(ax, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForwardFocus)));
    Late l(d);
    for (int i = 0; i < 30; ++i) {
      std::wstring text = L"row " + std::to_wstring(i);
      l.Method(L"Add", {Str(text.c_str())});
    }
    l.Put(L"Selected", {I2(0), Bool(true)});
    SetFocus(edit);
    Run();
    g_ok = g_cancel = 0;
  }
  ~DialogFixture() {
    if (d) d->Release();
    if (dlg) DestroyWindow(dlg);
    g_control_window = nullptr;
    Run();
  }

  // The messages waiting, through the dialog manager first.
  void Run() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (dlg && IsDialogMessageW(dlg, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // A key pressed and released on the focused window.
  void Press(UINT vk, bool shift = false) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    HWND focus = GetFocus();
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(focus, WM_KEYDOWN, vk, scan | 1);
    Run();
    PostMessageW(GetFocus(), WM_KEYUP, vk, scan | 1 | (1u << 30) | (1u << 31));
    Run();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }
  HWND canvas() const { return FindWindowExW(control, nullptr, L"BxListCanvas", nullptr); }
  HWND editor() const { return FindWindowExW(canvas(), nullptr, L"Edit", nullptr); }
  long Index() { return Late(d).GetLong(L"ItemIndex"); }
  std::wstring Focused() {
    HWND f = GetFocus();
    if (!f) return L"nothing";
    if (f == edit) return L"edit box";
    if (f == ok) return L"button";
    if (f == canvas()) return L"canvas";
    if (f == editor()) return L"label editor";
    return L"other: " + ClassOf(f);
  }
};

TEST_CASE("Tab and Shift+Tab enter and leave the control in both directions") {
  DialogFixture f;
  if (!f.d) return;
  EXPECT_EQ(f.Focused(), std::wstring(L"edit box"));
  f.Press(VK_TAB);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  f.Press(VK_TAB);
  EXPECT_EQ(f.Focused(), std::wstring(L"button"));
  f.Press(VK_TAB, true);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  f.Press(VK_TAB, true);
  EXPECT_EQ(f.Focused(), std::wstring(L"edit box"));
  EXPECT_EQ(g_ok + g_cancel, 0);
}

TEST_CASE("arrows, Home, End, PageUp and PageDown move the current row inside the dialog") {
  DialogFixture f;
  if (!f.d) return;
  f.Press(VK_TAB);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  EXPECT_EQ(f.Index(), 0);
  f.Press(VK_DOWN);
  EXPECT_EQ(f.Index(), 1);
  f.Press(VK_DOWN);
  EXPECT_EQ(f.Index(), 2);
  f.Press(VK_UP);
  EXPECT_EQ(f.Index(), 1);
  f.Press(VK_END);
  EXPECT_EQ(f.Index(), 29);
  f.Press(VK_HOME);
  EXPECT_EQ(f.Index(), 0);
  f.Press(VK_NEXT);
  const long page = f.Index();
  EXPECT_TRUE(page > 1 && page < 29);
  f.Press(VK_NEXT);
  EXPECT_EQ(f.Index(), std::min(29L, 2 * page));
  f.Press(VK_PRIOR);
  EXPECT_EQ(f.Index(), page);
  // Left and right are the control's too: the focus stays.
  f.Press(VK_RIGHT);
  f.Press(VK_LEFT);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  // Enter is not: on the list it presses the dialog's default button.
  f.Press(VK_RETURN);
  EXPECT_EQ(g_ok, 1);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
}

TEST_CASE("Enter and Escape in the label editor commit and cancel without closing the dialog") {
  DialogFixture f;
  if (!f.d) return;
  Late l(f.d);
  f.Press(VK_TAB);
  f.Press(VK_DOWN);  // row 1
  EXPECT_EQ(l.Method(L"StartLabelEdit"), S_OK);
  f.Run();
  EXPECT_EQ(f.Focused(), std::wstring(L"label editor"));
  SetWindowTextW(f.editor(), L"edited");
  SendMessageW(f.editor(), EM_SETSEL, 6, 6);
  f.Press('X');  // a character the editor takes
  f.Press(VK_RETURN);
  EXPECT_EQ(l.GetText(L"Text", {I2(1)}), std::wstring(L"editedx"));
  EXPECT_TRUE(!IsWindowVisible(f.editor()));
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));

  l.Method(L"StartLabelEdit");
  f.Run();
  SetWindowTextW(f.editor(), L"dropped");
  f.Press(VK_ESCAPE);
  EXPECT_EQ(l.GetText(L"Text", {I2(1)}), std::wstring(L"editedx"));
  EXPECT_TRUE(!IsWindowVisible(f.editor()));
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  EXPECT_EQ(g_ok, 0);
  EXPECT_EQ(g_cancel, 0);
  EXPECT_TRUE(IsWindow(f.dlg) && IsWindowVisible(f.dlg));

  // Tab leaves the editor too, which commits the edit.
  l.Method(L"StartLabelEdit");
  f.Run();
  SetWindowTextW(f.editor(), L"tabbed");
  f.Press(VK_TAB);
  EXPECT_EQ(f.Focused(), std::wstring(L"button"));
  EXPECT_EQ(l.GetText(L"Text", {I2(1)}), std::wstring(L"tabbed"));
}

TEST_CASE("TranslateAccelerator hands the control's keys to its focused window, Tab to the container") {
  DialogFixture f;
  if (!f.d) return;
  IOleInPlaceActiveObject* active = nullptr;
  f.d->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
  IOleControl* control = nullptr;
  f.d->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&control));
  EXPECT_TRUE(active && control);
  if (!active || !control) return;
  auto key = [&](UINT vk) {
    MSG m{GetFocus(), WM_KEYDOWN, vk, 1, static_cast<DWORD>(GetMessageTime()), {}};
    return active->TranslateAccelerator(&m);
  };
  // The focus outside the control: nothing is the control's.
  EXPECT_EQ(key(VK_DOWN), S_FALSE);
  EXPECT_EQ(f.Index(), 0);
  f.Press(VK_TAB);
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  struct Case {
    UINT vk;
    HRESULT want;
    long index;  // afterwards
  } cases[] = {
      {VK_DOWN, S_OK, 1}, {VK_END, S_OK, 29},   {VK_HOME, S_OK, 0},  {VK_NEXT, S_OK, -1},
      {VK_PRIOR, S_OK, 0}, {VK_TAB, S_FALSE, 0}, {VK_RETURN, S_FALSE, 0}, {VK_ESCAPE, S_FALSE, 0},
      {VK_F2, S_FALSE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::to_wstring(c.vk) + L" " + std::to_wstring(key(c.vk)),
              std::to_wstring(c.vk) + L" " + std::to_wstring(c.want));
    if (c.index >= 0) EXPECT_EQ(std::to_wstring(c.vk) + L" " + std::to_wstring(f.Index()),
                                std::to_wstring(c.vk) + L" " + std::to_wstring(c.index));
    f.Run();
  }
  EXPECT_EQ(f.Focused(), std::wstring(L"canvas"));
  EXPECT_EQ(g_ok + g_cancel, 0);  // handed back, the keys did nothing by themselves

  CONTROLINFO info{sizeof info, nullptr, 0, 0};
  EXPECT_EQ(control->GetControlInfo(&info), S_OK);
  EXPECT_TRUE(info.hAccel == nullptr && info.cAccel == 0);
  EXPECT_EQ(info.dwFlags, 0u);

  // While the editor is open, Enter and Escape are the control's.
  Late l(f.d);
  l.Method(L"StartLabelEdit");
  f.Run();
  EXPECT_EQ(f.Focused(), std::wstring(L"label editor"));
  EXPECT_EQ(control->GetControlInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE));
  SetWindowTextW(f.editor(), L"through the host");
  EXPECT_EQ(key(VK_LEFT), S_OK);
  EXPECT_EQ(key(VK_RETURN), S_OK);
  f.Run();
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"through the host"));
  l.Method(L"StartLabelEdit");
  f.Run();
  SetWindowTextW(f.editor(), L"not kept");
  EXPECT_EQ(key(VK_TAB), S_FALSE);
  EXPECT_EQ(key(VK_ESCAPE), S_OK);
  f.Run();
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"through the host"));
  EXPECT_EQ(control->GetControlInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(g_ok + g_cancel, 0);
  control->Release();
  active->Release();
}

}  // namespace

int main() {
  OleInitialize(nullptr);
  int rc = bxtest::RunAll();
  OleUninitialize();
  return rc;
}
