// Runs the same sequences of fills, colour/monochrome conversions and raster
// operations through the platform's drawing services and prints every
// resulting pixel. Built twice: for Windows over the real gdi32 (run under
// Wine) and for Linux over the software drawing services; windows/test.sh
// compares the two outputs, so any difference shows a fault in the
// software layer's reading of the documented rules.
#include <cstdio>
#include <string>

#include "platform/gdi/gdi.h"

using namespace bx::gdi;

namespace {

constexpr int W = 6, H = 4;

// A memory DC with a new bitmap selected: colour (screen-compatible) or
// monochrome.
struct Surface {
  HDC dc = 0;
  HBITMAP bm = 0;
  HGDIOBJ old = 0;
  Surface(bool mono, HDC screen) {
    dc = CreateCompatibleDC(screen);
    bm = mono ? CreateBitmap(W, H, 1, 1, nullptr) : CreateCompatibleBitmap(screen, W, H);
    old = SelectObject(dc, bm);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
};

void Fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  RECT rect{l, t, r, b};
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// A colour pattern with the mask colour in some cells.
void Pattern(HDC dc, COLORREF mask) {
  Fill(dc, 0, 0, W, H, RGB(10, 20, 30));
  Fill(dc, 1, 0, 3, 2, mask);
  Fill(dc, 3, 1, 6, 3, RGB(250, 128, 1));
  SetPixel(dc, 0, 3, mask);
  SetPixel(dc, 5, 0, RGB(255, 255, 255));
  SetPixel(dc, 4, 3, RGB(0, 0, 0));
  SetPixel(dc, 2, 3, RGB(0xFE, 0x00, 0xFF));  // one off the mask colour
}

void Dump(const char* name, HDC dc) {
  std::printf("%s:", name);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) std::printf(" %06X", static_cast<unsigned>(GetPixel(dc, x, y) & 0xFFFFFF));
  std::printf("\n");
}

}  // namespace

int main() {
  HDC screen = GetDC(0);
  const COLORREF mask = RGB(255, 0, 255);
  const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, DSna, SRCINVERT, NOTSRCCOPY, MERGEPAINT};
  const char* rop_names[] = {"SRCCOPY", "SRCAND", "SRCPAINT", "DSna", "SRCINVERT", "NOTSRCCOPY",
                             "MERGEPAINT"};

  {
    Surface c(false, screen);
    Pattern(c.dc, mask);
    Dump("pattern", c.dc);
  }
  // Colour to monochrome: the source's background colour becomes 1 (white).
  for (COLORREF bk : {mask, RGB(10, 20, 30), RGB(0, 0, 0)}) {
    Surface c(false, screen), m(true, screen);
    Pattern(c.dc, mask);
    SetBkColor(c.dc, bk);
    BitBlt(m.dc, 0, 0, W, H, c.dc, 0, 0, SRCCOPY);
    std::string name = "colour-to-mono bk " + std::to_string(bk);
    Dump(name.c_str(), m.dc);
  }
  // Monochrome to colour under every operation: 1 takes the destination's
  // background colour, 0 its text colour, then the operation combines.
  for (int i = 0; i < 7; ++i) {
    Surface c(false, screen), m(true, screen), d(false, screen);
    Pattern(c.dc, mask);
    SetBkColor(c.dc, mask);
    BitBlt(m.dc, 0, 0, W, H, c.dc, 0, 0, SRCCOPY);
    Fill(d.dc, 0, 0, W, H, RGB(0x33, 0x66, 0x99));
    Fill(d.dc, 0, 2, 3, 4, RGB(0xFF, 0xFF, 0xFF));
    SetTextColor(d.dc, RGB(0x00, 0x00, 0xFF));
    SetBkColor(d.dc, RGB(0x00, 0xFF, 0x00));
    BitBlt(d.dc, 0, 0, W, H, m.dc, 0, 0, rops[i]);
    std::string name = std::string("mono-to-colour ") + rop_names[i];
    Dump(name.c_str(), d.dc);
  }
  // Colour to colour under every operation.
  for (int i = 0; i < 7; ++i) {
    Surface s(false, screen), d(false, screen);
    Pattern(s.dc, mask);
    Fill(d.dc, 0, 0, W, H, RGB(0x80, 0x40, 0x20));
    Fill(d.dc, 2, 0, 4, 4, RGB(0x0F, 0xF0, 0x55));
    BitBlt(d.dc, 1, 1, W - 1, H - 1, s.dc, 0, 0, rops[i]);
    std::string name = std::string("colour-to-colour ") + rop_names[i];
    Dump(name.c_str(), d.dc);
  }
  // Monochrome to monochrome, and colour into a monochrome destination
  // under the combining operations.
  for (int i = 0; i < 7; ++i) {
    Surface c(false, screen), m(true, screen), d(true, screen);
    Pattern(c.dc, mask);
    SetBkColor(c.dc, mask);
    BitBlt(m.dc, 0, 0, W, H, c.dc, 0, 0, SRCCOPY);
    Fill(d.dc, 0, 0, W, H, RGB(255, 255, 255));
    Fill(d.dc, 0, 0, 3, 4, RGB(0, 0, 0));
    BitBlt(d.dc, 0, 0, W, H, m.dc, 0, 0, rops[i]);
    std::string name = std::string("mono-to-mono ") + rop_names[i];
    Dump(name.c_str(), d.dc);
    SetBkColor(c.dc, RGB(250, 128, 1));
    BitBlt(d.dc, 0, 0, W, H, c.dc, 0, 0, rops[i]);
    name = std::string("colour-to-mono ") + rop_names[i];
    Dump(name.c_str(), d.dc);
  }
  // The transparent painting of a picture: a mask from the mask colour,
  // the picture's other pixels over a background through it.
  {
    Surface pic(false, screen), m(true, screen), d(false, screen), tmp(false, screen);
    Pattern(pic.dc, mask);
    SetBkColor(pic.dc, mask);
    BitBlt(m.dc, 0, 0, W, H, pic.dc, 0, 0, SRCCOPY);
    Fill(d.dc, 0, 0, W, H, RGB(0xC0, 0xC0, 0xC0));
    SetBkColor(d.dc, RGB(255, 255, 255));
    SetTextColor(d.dc, RGB(0, 0, 0));
    BitBlt(d.dc, 0, 0, W, H, m.dc, 0, 0, SRCAND);
    BitBlt(tmp.dc, 0, 0, W, H, pic.dc, 0, 0, SRCCOPY);
    SetBkColor(tmp.dc, RGB(255, 255, 255));
    SetTextColor(tmp.dc, RGB(0, 0, 0));
    BitBlt(tmp.dc, 0, 0, W, H, m.dc, 0, 0, DSna);
    BitBlt(d.dc, 0, 0, W, H, tmp.dc, 0, 0, SRCPAINT);
    Dump("transparent", d.dc);
  }
  // Icons drawn over a background: the AND mask keeps the background where
  // it is 1, the colour image is combined with XOR; an icon whose colour
  // image has alpha is blended by it instead.
  for (int kind = 0; kind < 3; ++kind) {
    const int n = GetSystemMetrics(SM_CXICON);
    HDC mdc = CreateCompatibleDC(screen), cdc = CreateCompatibleDC(screen);
    HBITMAP mask_bm = CreateBitmap(n, kind == 2 ? 2 * n : n, 1, 1, nullptr);
    HBITMAP colour_bm = kind == 2 ? 0 : CreateCompatibleBitmap(screen, n, n);
    HGDIOBJ om = SelectObject(mdc, mask_bm);
    Fill(mdc, 0, 0, n, kind == 2 ? 2 * n : n, RGB(0, 0, 0));
    Fill(mdc, 0, 0, n / 2, n / 3, RGB(255, 255, 255));  // transparent corner
    Fill(mdc, n / 2, n / 2, n, n, RGB(255, 255, 255));  // and an inverting block
    if (kind == 2) Fill(mdc, 0, n, n, n + n / 2, RGB(255, 255, 255));  // XOR half
    SelectObject(mdc, om);
    if (colour_bm) {
      HGDIOBJ oc = SelectObject(cdc, colour_bm);
      Fill(cdc, 0, 0, n, n, RGB(0, 0, 0));
      Fill(cdc, 2, 2, n - 2, n / 2, RGB(200, 30, 90));
      Fill(cdc, n / 2, n / 2 + 2, n, n, RGB(0x20, 0xFF, 0x20));
      if (kind == 1) SetPixel(cdc, 5, 5, RGB(1, 2, 3));
      SelectObject(cdc, oc);
    }
    ICONINFO info;
    info.fIcon = 1;
    info.hbmMask = mask_bm;
    info.hbmColor = colour_bm;
    HICON icon = CreateIconIndirect(&info);
    HDC d = CreateCompatibleDC(screen);
    HBITMAP dbm = CreateCompatibleBitmap(screen, n, n);
    HGDIOBJ od = SelectObject(d, dbm);
    Fill(d, 0, 0, n, n, RGB(0x40, 0x80, 0xC0));
    Fill(d, 0, n / 2, n, n, RGB(0xFF, 0xFF, 0x00));
    DrawIcon(d, 0, 0, icon);
    std::printf("icon %d:", kind);
    for (int y = 0; y < n; y += 3)
      for (int x = 0; x < n; x += 3)
        std::printf(" %06X", static_cast<unsigned>(GetPixel(d, x, y) & 0xFFFFFF));
    std::printf("\n");
    SelectObject(d, od);
    DeleteObject(dbm);
    DeleteDC(d);
    DestroyIcon(icon);
    DeleteObject(mask_bm);
    if (colour_bm) DeleteObject(colour_bm);
    DeleteDC(mdc);
    DeleteDC(cdc);
  }
  ReleaseDC(0, screen);
  return 0;
}
