// One script of host calls and user input, run against the control on two
// platforms: the ActiveX control under Wine (real windows, gdi32) and the
// control in the software container on Linux. Each run prints the events,
// the state, the scroll bars' layout and the canvas pixels that no font
// decides (the picture cells and the column beside them, and the area below
// the rows); windows/test.sh compares the two printouts line by line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bxparity {

// The colours both platforms are given for the system colours the rows use.
struct SysColour {
  int index;
  std::uint32_t rgb;
};
inline const SysColour kSysColours[] = {
    {5, 0xFFFFFF},   // COLOR_WINDOW
    {8, 0x000000},   // COLOR_WINDOWTEXT
    {13, 0x6A240A},  // COLOR_HIGHLIGHT
    {14, 0xFFFFFF},  // COLOR_HIGHLIGHTTEXT
    {15, 0xC8D0D4},  // COLOR_BTNFACE
    {17, 0x808080},  // COLOR_GRAYTEXT
};
inline constexpr int kBarThickness = 17;
inline constexpr int kClientWidth = 200, kClientHeight = 100;
inline constexpr int kItemHeight = 18;

// A 16 x 16 picture: a frame, a diagonal, and the mask colour in a block.
inline std::vector<std::uint32_t> PicturePixels() {
  std::vector<std::uint32_t> p(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint32_t c = 0x20A040;
      if (x == 0 || y == 0 || x == 15 || y == 15) c = 0x000080;
      if (x == y) c = 0xFFFFFF;
      if (x >= 4 && x < 10 && y >= 8 && y < 13) c = 0xFF00FF;  // the mask colour
      p[static_cast<size_t>(y) * 16 + x] = c;
    }
  return p;
}

struct Bar {
  bool visible = false;
  int left = 0, top = 0, width = 0, height = 0;
  int min = 0, max = 0, value = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual void AddImage(const char* key) = 0;  // the picture above
  virtual void Add(const char* text, const char* key) = 0;
  virtual void Select(int index) = 0;           // Selected(index) = True
  virtual void Focus() = 0;                     // the focus enters the canvas
  virtual void Blur() = 0;                      // the focus goes to another window
  virtual void Key(int vk) = 0;                 // a key down on the focused child
  virtual void Click(int x, int y) = 0;         // left press and release, client pixels
  virtual void Wheel(int notches) = 0;          // over the canvas; positive scrolls up
  virtual void SetLabelEdit(int mode) = 0;
  virtual void Wait(int ms) = 0;                // timers due in that time fire
  virtual std::string Focused() = 0;            // "Picture1", "Text1" or ""
  virtual bool EditorVisible() = 0;
  virtual std::string Text(int index) = 0;
  virtual int ItemIndex() = 0;
  virtual int Count() = 0;
  virtual Bar Bars(const char* name) = 0;       // "HScroll1", "VScroll1"
  virtual int CanvasTop() = 0;
  virtual int CanvasHeight() = 0;
  virtual std::uint32_t CanvasPixel(int x, int y) = 0;  // 0x00BBGGRR
};

// Events as both drivers print them: id, then the arguments.
inline void PrintEvent(int id, const std::vector<std::string>& args) {
  std::printf("event %d", id);
  for (auto& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");
}

inline void PrintState(Driver& d, const char* when) {
  std::printf("state %s: count %d index %d canvas top %d height %d focus %s editor %s\n",
              when, d.Count(), d.ItemIndex(), d.CanvasTop(), d.CanvasHeight(),
              d.Focused().c_str(), d.EditorVisible() ? "shown" : "hidden");
  for (const char* name : {"HScroll1", "VScroll1"}) {
    Bar b = d.Bars(name);
    if (b.visible)
      std::printf("  %s shown at %d,%d %dx%d range %d..%d value %d\n", name, b.left, b.top,
                  b.width, b.height, b.min, b.max, b.value);
    else
      std::printf("  %s hidden\n", name);
  }
  // The picture cells and the band's first column, then the area below the rows.
  const int h = d.CanvasHeight(), rows_end = d.Count() * kItemHeight;
  for (int y = 0; y < h; ++y) {
    std::printf("  y %d:", y);
    const int right = y < rows_end ? kItemHeight + 2 : 60;
    for (int x = 0; x < right; ++x) std::printf(" %06X", d.CanvasPixel(x, y) & 0xFFFFFF);
    std::printf("\n");
  }
}

inline void RunScenario(Driver& d) {
  d.AddImage("pic");
  d.Add("alpha", "pic");
  d.Add("beta", "");
  d.Add("gamma", "pic");
  PrintState(d, "three rows");
  d.Select(0);
  d.Focus();
  d.Key(0x28);  // Down
  d.Key(0x28);
  PrintState(d, "two downs");
  for (const char* t : {"d", "e", "f", "g", "h"}) d.Add(t, "pic");
  PrintState(d, "eight rows");
  d.Click(30, 10);  // the first visible row's text
  d.Key(0x23);      // End
  PrintState(d, "end");
  d.Key(0x24);      // Home
  d.Key(0x22);      // Page Down
  d.Click(5, 30);   // a picture cell
  PrintState(d, "page and picture click");
  // The bar's lower arrow scrolls one small step; the canvas keeps the focus.
  d.Click(190, 95);
  PrintState(d, "arrow");
  d.Wheel(-2);
  PrintState(d, "wheel down");
  d.Wheel(1);
  PrintState(d, "wheel up");
  // Automatic label editing: a press on the current row's text starts the
  // editor when the timer fires; Escape closes it without a change.
  d.SetLabelEdit(0);
  d.Click(60, 30 - 7);
  d.Wait(700);
  PrintState(d, "editor");
  d.Key(0x1B);  // Escape
  PrintState(d, "escape");
  std::printf("text 1: %s\n", d.Text(1).c_str());
  // The focus leaving an open editor commits it (LostFocus, then ExitFocus).
  d.Click(60, 30 - 7);
  d.Wait(700);
  d.Blur();
  PrintState(d, "blur");
  d.Focus();
  PrintState(d, "focus back");
}

}  // namespace bxparity
