// The list with deferred painting against the list painting straight away:
// the same random run of host calls and user input on two lists must give
// the same events in the same order, the same rows and current row, and the
// same pixels on screen and in the canvas's image whenever they are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/list_view.h"
#include "platform/gdi/soft/soft_gdi.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/soft_container.h"
#include "platform/soft/soft_controls.h"

namespace bx {
namespace {

// Everything a host or a user can observe of one run, in order.
struct Observed {
  std::vector<std::string> log;
  std::vector<std::vector<std::uint32_t>> screens;
  std::vector<std::uint32_t> canvas_reads;
  std::vector<std::uint32_t> final_canvas;
};

std::vector<std::uint32_t> IconPixels(std::uint32_t colour) {
  std::vector<std::uint32_t> px(16 * 16, 0xFF00FF);
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) px[static_cast<size_t>(y) * 16 + x] = colour;
  return px;
}

// Both kinds of deferral on or off for one run; on again, with the classic
// colours and metrics, when the run ends.
struct Painting {
  explicit Painting(bool deferred) {
    gdi::SetDeferredPainting(deferred);
    ListView::SetDeferredRepaint(deferred);
    gdi::ResetSystemMetrics();
    gdi::ResetSysColors();
  }
  ~Painting() {
    gdi::SetDeferredPainting(true);
    ListView::SetDeferredRepaint(true);
    gdi::ResetSysColors();
  }
};

// A list in a 200 x 150 software container, initialised and sized.
std::shared_ptr<ListView> MakeList(soft::SoftContainer& host) {
  host.Load(ListView::Design());
  auto lv = std::make_shared<ListView>(host);
  host.Site(lv);
  host.Initialize();
  host.InitProperties();
  host.Resize(200, 150);
  return lv;
}

// The picture most scripts show, stored as "red".
void AddRedImage(ListView& lv) {
  PictureRef red = soft::MakeBitmapPicture(16, 16, IconPixels(0x0000CC));
  lv.AddImage(u"red", red);
}

// A list in the 200 x 400 client `host` is made for, with the red picture,
// shown.
std::shared_ptr<ListView> ShowTallList(soft::SoftContainer& host) {
  auto lv = MakeList(host);
  host.Resize(200, 400);
  AddRedImage(*lv);
  host.Show();
  return lv;
}

// A sorted list with the red picture, shown.
std::shared_ptr<ListView> ShowSortedList(soft::SoftContainer& host) {
  auto lv = MakeList(host);
  AddRedImage(*lv);
  lv->LetSorted(kTrue);
  host.Show();
  return lv;
}

// The whole canvas image, and its width.
std::vector<std::uint32_t> CanvasImage(soft::SoftContainer& host, size_t* width = nullptr) {
  auto* box = dynamic_cast<soft::SoftPictureBox*>(host.FindControl("Picture1"));
  const gdi::PixelView v = box->Pixels();
  if (width) *width = static_cast<size_t>(v.width);
  std::vector<std::uint32_t> all;
  for (int y = 0; y < v.height; ++y) {
    const std::uint32_t* row = v.pixels + static_cast<size_t>(y) * v.stride_pixels;
    all.insert(all.end(), row, row + v.width);
  }
  return all;
}

// How a run chooses: which picture keys its rows get (any, only keys, only
// none; rows of mixed keys make sorted adds hold the cells painted on their
// way), how often it reads the canvas between steps, and how often it sorts.
struct Mix {
  enum Keys { kAnyKeys, kOnlyKeys, kNoKeys } keys = kAnyKeys;
  int read_one_in = 1;
  int sorted_one_in = 2;
  Integer item_height = 0;  // 0: the default
};

Observed RunList(unsigned seed, bool deferred, int steps, Mix mix = {}) {
  const Painting painting(deferred);
  Observed seen;
  soft::SoftContainer host(200, 150);
  host.on_event = [&](DispId id, std::span<Variant> args) {
    std::string entry = std::to_string(id) + "(";
    for (const Variant& a : args) entry += ToUtf8(ToText(a.Deref())) + ",";
    seen.log.push_back(entry + ")");
  };
  auto lv = MakeList(host);
  PictureRef red = soft::MakeBitmapPicture(16, 16, IconPixels(0x0000CC));
  PictureRef blue = soft::MakeBitmapPicture(16, 16, IconPixels(0xCC0000));
  // Opaque to its edges: a row height below its size cuts it at the top,
  // so its first line lies on the first line of the row.
  PictureRef solid = soft::MakeBitmapPicture(16, 16, std::vector<std::uint32_t>(256, 0x00AA3300));
  lv->AddImage(u"red", red);
  lv->AddImage(u"blue", blue);
  lv->AddImage(u"solid", solid);
  if (mix.item_height > 0) {
    Integer height = mix.item_height;
    lv->LetItemHeight(height);
  }

  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto text = [&] { return ToBStr("Row " + std::to_string(pick(0, 60)) + (pick(0, 3) ? "" : " wide text")); };
  auto key = [&] {
    static constexpr const char16_t* kKeys[] = {u"", u"red", u"blue", u"missing", u"solid"};
    switch (mix.keys) {
      case Mix::kOnlyKeys: return BStr(kKeys[pick(1, 4)]);
      case Mix::kNoKeys: return BStr();
      default: return BStr(kKeys[pick(0, 4)]);
    }
  };
  static constexpr Integer kNavigation[] = {38, 40, 33, 34, 36, 35, 32, 13, 27, 65};

  for (int step = 0; step < steps; ++step) {
    switch (pick(0, 23)) {
      case 0: case 1: case 2: case 3: lv->Add(text(), key()); break;
      case 4: lv->Delete(static_cast<Integer>(pick(-1, lv->Count()))); break;
      case 5: { Integer i = static_cast<Integer>(pick(0, lv->Count())); lv->LetText(i, text()); break; }
      case 6: { Integer i = static_cast<Integer>(pick(0, lv->Count())); lv->LetImageKey(i, key()); break; }
      case 7: lv->LetSorted(pick(1, mix.sorted_one_in) == 1 ? kTrue : kFalse); break;
      case 8: lv->ChangeImages(Variant(key())); break;
      case 9: case 10: case 11: host.Key(kNavigation[pick(0, 9)], 0); break;
      case 12: host.Click(pick(0, 199), pick(0, 149)); break;
      case 13: host.Wheel(100, 50, pick(-2, 2)); break;
      case 14: {  // a drag on the vertical bar
        const soft::ChildState bar = host.State("VScroll1");
        const double x = bar.left + bar.width / 2;
        host.Mouse(soft::MouseKind::Down, kLeftButton, 0, x, bar.top + bar.width + 2);
        host.Mouse(soft::MouseKind::Move, kLeftButton, 0, x, bar.top + pick(0, 140));
        host.Mouse(soft::MouseKind::Up, kLeftButton, 0, x, bar.top + pick(0, 140));
        break;
      }
      case 15:
        if (pick(0, 1)) host.FocusLeave(); else host.FocusEnter();
        break;
      case 16: lv->StartLabelEdit(); host.Type(text()); break;
      case 17: host.Advance(pick(0, 700)); break;
      case 18: {
        switch (pick(0, 5)) {
          case 0: host.Resize(pick(40, 260), pick(30, 200)); break;
          case 1: lv->LetEnabled(pick(0, 1) ? kTrue : kFalse); break;
          case 2: lv->LetHideSelection(pick(0, 1) ? kTrue : kFalse); break;
          case 3: { Integer h = static_cast<Integer>(pick(10, 30)); lv->LetItemHeight(h); break; }
          case 4: host.Hide(); break;
          case 5: host.Show(); break;
        }
        break;
      }
      case 20: {  // what the paint draws with changes outside the control
        switch (pick(0, 4)) {
          case 0: gdi::SetSysColorValue(gdi::COLOR_WINDOW, pick(0, 1) ? 0xF0F0F0 : 0xFFFFFF); break;
          case 1: gdi::SetSysColorValue(gdi::COLOR_HIGHLIGHT, static_cast<gdi::COLORREF>(pick(0, 0xFFFFFF))); break;
          case 2: lv->Font()->SetBold(pick(0, 1) != 0); break;
          case 3: { PictureRef p = pick(0, 1) ? red : blue; lv->AddImage(text(), p); break; }
          // Only the current row is repainted: the other cells keep the old mask.
          case 4: lv->LetMaskColor(pick(0, 1) ? 0xFF00FF : 0x0000CC); break;
        }
        break;
      }
      case 21: case 22: case 23: lv->Add(text(), key()); break;
      case 19: if (!lv->is_shown()) host.Show(); break;
    }
    // What is read in between: the screen now and then, canvas pixels often.
    if (pick(1, mix.read_one_in) != 1) continue;
    if (pick(0, 3) == 0) seen.screens.push_back(host.Compose().pixels);
    const soft::ChildState canvas = host.State("Picture1");
    if (canvas.width >= 1 && canvas.height >= 1) {
      for (int i = 0; i < 3; ++i)
        seen.canvas_reads.push_back(host.CanvasPixel(pick(0, static_cast<int>(canvas.width) - 1),
                                                     pick(0, static_cast<int>(canvas.height) - 1)));
    }
    seen.log.push_back("count " + std::to_string(lv->Count()) + " current " +
                       std::to_string(lv->ItemIndex()));
  }
  seen.final_canvas = CanvasImage(host);
  for (const ItemRecord& r : lv->rows()) seen.log.push_back(ToUtf8(r.Text) + "|" + ToUtf8(r.ImageKey));
  host.Terminate();
  return seen;
}

// The canvas after a scripted run on a shown, sorted list with a picture.
struct Canvas {
  size_t width = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(size_t x, size_t y) const { return pixels[y * width + x]; }
};

Canvas CanvasAfter(bool deferred,
                   const std::function<void(ListView&, soft::SoftContainer&)>& script) {
  const Painting painting(deferred);
  soft::SoftContainer host(200, 150);
  auto lv = ShowSortedList(host);
  script(*lv, host);
  Canvas canvas;
  canvas.pixels = CanvasImage(host, &canvas.width);
  host.Terminate();
  return canvas;
}

// A sorted add hands on the repaint waiting, which would have cleared the
// area below the rows in the window colour of its day; the column left of
// the cells keeps that colour where the next rows do not paint.
TEST(ListEquivalence, AHandedOnRepaintStillClearsBelowItsRows) {
  auto script = [](ListView& lv, soft::SoftContainer&) {
    lv.Add(u"b", u"red");
    lv.Add(u"d", u"red");
    lv.Add(u"c", u"red");  // painted white below three rows
    gdi::SetSysColorValue(gdi::COLOR_WINDOW, 0x00C0FFEE);
    lv.Add(u"a", u"red");  // waits: cleared in the new colour below four rows
    lv.Add(u"e", u"red");  // hands that repaint on
  };
  const Canvas plain = CanvasAfter(false, script);
  const Canvas deferred = CanvasAfter(true, script);
  ASSERT_EQ(plain.pixels.size(), deferred.pixels.size());
  const size_t y = 4 * 18 + 2;  // inside the fifth row, left of its cell
  EXPECT_EQ(plain.At(0, y), 0x00C0FFEEu);
  EXPECT_EQ(deferred.At(0, y), plain.At(0, y));
  EXPECT_TRUE(deferred.pixels == plain.pixels) << "the canvases differ elsewhere";
}

// Rows with and without a picture key, added in an order that pushes keyed
// rows down past keyless ones: a keyless row's cell shows the picture of the
// row that was last painted in its place, as when every repaint paints.
TEST(ListEquivalence, AKeylessRowsCellShowsWhatWasPaintedThereLast) {
  auto script = [](ListView& lv, soft::SoftContainer&) {
    for (const char16_t* text : {u"m", u"n", u"o", u"p"}) lv.Add(text, u"red");
    for (const char16_t* text : {u"a", u"b", u"c", u"q", u"d"}) lv.Add(text, u"");
    lv.Add(u"e", u"red");
    lv.Add(u"f", u"");
  };
  const Canvas plain = CanvasAfter(false, script);
  const Canvas deferred = CanvasAfter(true, script);
  ASSERT_EQ(plain.pixels.size(), deferred.pixels.size());
  // The sixth row (f) has no key; its place last showed m's red picture.
  EXPECT_EQ(plain.At(9, 5 * 18 + 9), 0x0000CCu);
  EXPECT_TRUE(deferred.pixels == plain.pixels) << "the canvases differ";
}

// A waiting repaint painted in parts, a row after the one below it: the
// row's cell still reaches the first line of a next row without a cell, and
// its band does not. Rows lower than the opaque picture, so that a cell's
// first line shows the picture.
TEST(ListEquivalence, RowsPaintedAfterTheRowBelowThemLeaveItsFirstLine) {
  auto script = [](ListView& lv, soft::SoftContainer& host) {
    PictureRef solid = soft::MakeBitmapPicture(16, 16, std::vector<std::uint32_t>(256, 0x00AA3300));
    lv.AddImage(u"solid", solid);
    lv.LetSorted(kFalse);
    Integer height = 12;
    lv.LetItemHeight(height);
    for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e"}) lv.Add(text, u"solid");
    host.CanvasPixel(5, 5);
    Integer third = 2;
    lv.LetImageKey(third, u"");  // its cell keeps the picture
    lv.LetSelected(third, kTrue);  // and its band differs from the others'
    lv.LetEnabled(kTrue);        // a full repaint, waiting
    host.CanvasPixel(30, 3 * 12 + 5);  // the rows on the fourth row's lines and above them
    host.CanvasPixel(30, 1 * 12 + 5);  // then the second row's, after the third
  };
  const Canvas plain = CanvasAfter(false, script);
  const Canvas deferred = CanvasAfter(true, script);
  ASSERT_EQ(plain.pixels.size(), deferred.pixels.size());
  EXPECT_EQ(deferred.At(5, 2 * 12), plain.At(5, 2 * 12)) << "left of the third row's band";
  EXPECT_EQ(deferred.At(20, 2 * 12), plain.At(20, 2 * 12)) << "in the third row's band";
  EXPECT_TRUE(deferred.pixels == plain.pixels) << "the canvases differ";
}

// A sorted add whose row is too wide for the canvas to widen (the image
// would pass the largest bitmap) ends before its repaint, its row stored
// but not painted: the repaint it took over still paints the rows it had,
// and only those.
TEST(ListEquivalence, ASortedAddThatEndsEarlyLeavesTheRepaintItTookOver) {
  auto script = [](ListView& lv, soft::SoftContainer& host) {
    host.Resize(200, 32000);  // a canvas as tall as the client, below its rows
    for (const char16_t* text : {u"b", u"d", u"c"}) lv.Add(text, u"red");
    lv.Add(BStr(220, u'W'), u"red");  // about 2,400 pixels wide: the canvas cannot follow
  };
  const Canvas plain = CanvasAfter(false, script);
  const Canvas deferred = CanvasAfter(true, script);
  ASSERT_EQ(plain.pixels.size(), deferred.pixels.size());
  EXPECT_TRUE(deferred.pixels == plain.pixels) << "the canvases differ";
}

// Sorted adds and sorted text changes on rows with and without picture
// keys, with nothing read until the end: each hands the waiting repaint on,
// and the last one's repaint first paints what the others left in the cells
// of rows without a key and below the rows. Each case names a pixel that
// shows it does what it says (checked on the canvas painted at once).
TEST(ListEquivalence, CellsKeptOnASortedAddsWayShowWhatPaintingAtOnceLeaves) {
  constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0x0000CC, kSolid = 0xAA3300;
  PictureRef solid = soft::MakeBitmapPicture(16, 16, std::vector<std::uint32_t>(256, 0x00AA3300));
  struct Pixel {
    size_t x, y;
    std::uint32_t expected;
  };
  const struct {
    const char* name;
    std::function<void(ListView&, soft::SoftContainer&)> script;
    std::vector<Pixel> pixels;
  } cases[] = {
      // Rows lower than the opaque picture: a cell's fill reaches the first
      // line of the next row. The first row's cell is painted after the
      // second's (which d painted before it sorted to the end), and then
      // both rows lose their keys by moving up: the second row's first line
      // keeps the first cell's fill.
      {"a cell painted after the one below it",
       [&](ListView& lv, soft::SoftContainer&) {
         lv.AddImage(u"solid", solid);
         Integer height = 12;
         lv.LetItemHeight(height);
         lv.Add(u"a", u"solid");
         lv.Add(u"d", u"solid");
         lv.Add(u"m", u"");
         lv.Add(u"n", u"");
         Integer d = 1;
         lv.LetText(d, u"x");  // a, m, n, x
         Integer a = 0;
         lv.LetText(a, u"y");  // m, n, x, y
       },
       {{5, 12, kWhite}, {5, 13, kSolid}}},
      // The mask colour changes under a waiting repaint, which only repaints
      // the current row (d): b's cell, painted by the repaint in the old
      // mask, is what the first row (a, no key) keeps.
      {"a cell in the mask colour of its time",
       [](ListView& lv, soft::SoftContainer&) {
         lv.Add(u"b", u"red");
         lv.Add(u"d", u"red");
         lv.LetMaskColor(0x0000CC);
         lv.Add(u"a", u"");
       },
       {{9, 9, kRed}}},
      // The last row goes (what waited is painted first): the repaint
      // after it clears its cell with the area below the rows, and the
      // rows added in its place have no key.
      {"a delete at the end, then keyless rows in its place",
       [](ListView& lv, soft::SoftContainer&) {
         for (const char16_t* text : {u"b", u"d", u"f"}) lv.Add(text, u"red");
         lv.Delete(2);
         lv.Add(u"e", u"");
         lv.Add(u"g", u"");
       },
       {{9, 2 * 18 + 9, kWhite}}},
      // The rows change height between the adds: the repaint waiting at the
      // old height is painted before the first add at the new one.
      {"item heights changing between sorted adds",
       [&](ListView& lv, soft::SoftContainer&) {
         lv.AddImage(u"solid", solid);
         for (const char16_t* text : {u"c", u"f", u"k"}) lv.Add(text, u"solid");
         Integer height = 12;
         lv.LetItemHeight(height);
         lv.Add(u"a", u"");
         lv.Add(u"h", u"red");
         height = 14;
         lv.LetItemHeight(height);
         lv.Add(u"b", u"");
         lv.Add(u"d", u"");
         lv.LetMaskColor(0x0000CC);
         lv.Add(u"e", u"solid");
       },
       {{5, 14, kSolid}}},
      // Rows of no height, or less, all start at the top or above it, and
      // every clear below them covers the whole canvas.
      {"rows of no height or less",
       [](ListView& lv, soft::SoftContainer&) {
         for (Integer height : {Integer{0}, Integer{-5}}) {
           lv.LetItemHeight(height);
           lv.Add(u"d", u"red");
           lv.Add(u"b", u"red");
           lv.Add(u"c", u"");
           lv.Add(u"a", u"");
         }
       },
       {}},
  };
  for (const auto& c : cases) {
    const Canvas plain = CanvasAfter(false, [&](ListView& lv, soft::SoftContainer& host) {
      c.script(lv, host);
    });
    const Canvas deferred = CanvasAfter(true, [&](ListView& lv, soft::SoftContainer& host) {
      c.script(lv, host);
    });
    ASSERT_EQ(plain.pixels.size(), deferred.pixels.size()) << c.name;
    for (const Pixel& p : c.pixels) {
      EXPECT_EQ(plain.At(p.x, p.y), p.expected) << c.name << " at " << p.x << ", " << p.y;
      EXPECT_EQ(deferred.At(p.x, p.y), plain.At(p.x, p.y)) << c.name << " at " << p.x << ", " << p.y;
    }
    EXPECT_TRUE(deferred.pixels == plain.pixels) << c.name << ": the canvases differ";
  }
}

// A scripted run in a 200 x 400 client: the canvas pixels the script reads
// and the whole canvas at the end.
struct ScriptRun {
  std::vector<std::uint32_t> reads;
  std::vector<std::uint32_t> canvas;
};

using Script = std::function<void(ListView&, soft::SoftContainer&, std::vector<std::uint32_t>&)>;

ScriptRun RunScript(bool deferred, const Script& script) {
  const Painting painting(deferred);
  soft::SoftContainer host(200, 400);
  auto lv = ShowTallList(host);
  ScriptRun run;
  script(*lv, host, run.reads);
  run.canvas = CanvasImage(host);
  host.Terminate();
  return run;
}

std::string RowText(int i) {
  // Out of order, so that a sorted add lands anywhere.
  return "Row " + std::to_string((i * 7919) % 1000);
}

void Fill(ListView& lv, int n, bool mixed) {
  for (int i = 0; i < n; ++i) lv.Add(ToBStr(RowText(i)), mixed && i % 3 == 0 ? u"" : u"red");
}

// Reads a few lines of the canvas: the rows around `row`, and the screen.
void Look(soft::SoftContainer& host, std::vector<std::uint32_t>& reads, int row) {
  const int lines = static_cast<int>(host.State("Picture1").height);
  for (int dy : {0, 1, 9, 17, 18})
    reads.push_back(host.CanvasPixel(10 + dy, std::clamp(row * 18 + dy, 0, lines - 1)));
  const auto screen = host.Compose().pixels;
  reads.insert(reads.end(), screen.begin(), screen.begin() + std::min<size_t>(screen.size(), 4000));
}

// Selection, focus and text changes while a full repaint waits, with reads
// of a few lines in between: the row repaints noted are painted after it in
// their order, leaving what painting at once leaves.
TEST(ListEquivalence, RowChangesWhileARepaintWaitsGiveThePixelsOfPaintingAtOnce) {
  constexpr Integer kDown = 40, kUp = 38, kPageDown = 34, kReturn = 13;
  const struct {
    const char* name;
    Script script;
  } cases[] = {
      {"show, then the focus and a walk down",
       [](ListView& lv, soft::SoftContainer& host, std::vector<std::uint32_t>& reads) {
         host.Hide();
         Fill(lv, 120, true);
         host.Show();
         host.FocusEnter();
         Look(host, reads, 0);
         for (int i = 0; i < 30; ++i) host.Key(kDown, 0);
         Look(host, reads, 30);
         host.Key(kPageDown, 0);
         host.FocusLeave();
         Look(host, reads, lv.ItemIndex());
       }},
      {"a Down right after each sorted add",
       [](ListView& lv, soft::SoftContainer& host, std::vector<std::uint32_t>& reads) {
         lv.LetSorted(kTrue);
         host.FocusEnter();
         for (int i = 0; i < 60; ++i) {
           lv.Add(ToBStr(RowText(i)), i % 4 == 0 ? u"" : u"red");
           host.Key(i % 5 == 0 ? kUp : kDown, 0);
           if (i % 7 == 0) Look(host, reads, lv.ItemIndex());
         }
       }},
      {"label edits committed in a sorted list",
       [](ListView& lv, soft::SoftContainer& host, std::vector<std::uint32_t>& reads) {
         Fill(lv, 80, true);
         lv.LetSorted(kTrue);
         host.FocusEnter();
         for (int round = 0; round < 6; ++round) {
           Integer row = static_cast<Integer>(10 + round * 9);
           lv.LetSelected(row, kTrue);
           lv.StartLabelEdit();
           host.Type(ToBStr("Row " + std::to_string(round * 131)));
           host.Key(kReturn, 0);
           if (round % 2) Look(host, reads, lv.ItemIndex());
         }
       }},
      {"rows each wider than the last, sorted and not",
       [](ListView& lv, soft::SoftContainer& host, std::vector<std::uint32_t>& reads) {
         host.FocusEnter();
         for (int i = 0; i < 90; ++i) {
           if (i == 45) lv.LetSorted(kTrue);
           lv.Add(ToBStr(RowText(i) + std::string(static_cast<size_t>(i), 'W')),
                  i % 3 ? u"red" : u"");
           if (i % 11 == 0) Look(host, reads, lv.ItemIndex());
         }
         host.Resize(150, 300);  // narrower, then wider again
         Look(host, reads, 5);
         host.Resize(200, 400);
       }},
      {"the look changes under a waiting repaint",
       [](ListView& lv, soft::SoftContainer& host, std::vector<std::uint32_t>& reads) {
         Fill(lv, 50, false);
         host.FocusEnter();
         Integer row = 3;
         lv.LetSelected(row, kTrue);
         lv.LetEnabled(kTrue);  // a full repaint waits
         Look(host, reads, 20);  // some lines painted
         lv.LetHideSelection(kTrue);
         host.FocusLeave();      // the row repaint in the unfocused look
         Integer other = 25;
         lv.LetSelected(other, kTrue);
         Integer text = 24;
         lv.LetText(text, u"changed text");
         host.FocusEnter();
         Look(host, reads, 3);
         lv.LetEnabled(kFalse);
         host.Key(kDown, 0);
         lv.LetEnabled(kTrue);
       }},
  };
  for (const auto& c : cases) {
    const ScriptRun plain = RunScript(false, c.script);
    const ScriptRun deferred = RunScript(true, c.script);
    EXPECT_EQ(plain.reads, deferred.reads) << c.name;
    EXPECT_TRUE(plain.canvas == deferred.canvas) << c.name << ": the canvases differ";
  }
}

// A canvas stops short of 32768 lines: rows wholly below it are not
// painted, but the last row reaching it is, up to its last line.
TEST(ListEquivalence, TheLastRowOnATallCanvasIsPaintedToItsLastLine) {
  for (Integer height : {Integer{18}, Integer{17}, Integer{23}}) {
    auto script = [height](ListView& lv, soft::SoftContainer& host,
                           std::vector<std::uint32_t>& reads) {
      Integer h = height;
      lv.LetItemHeight(h);
      for (int i = 0; i < 2000; ++i) lv.Add(ToBStr(RowText(i)), u"red");
      const soft::ChildState canvas = host.State("Picture1");
      const int lines = static_cast<int>(canvas.height), x = static_cast<int>(canvas.width) - 3;
      Integer last = static_cast<Integer>((lines - 1) / height);
      lv.LetSelected(last, kTrue);
      Integer below = static_cast<Integer>(last + 3);
      lv.LetText(below, u"past the canvas");
      reads.push_back(host.CanvasPixel(x, lines - 1));           // the last line
      reads.push_back(host.CanvasPixel(x, last * height + 1));   // the row's second line
      reads.push_back(host.CanvasPixel(x, (last - 2) * height + 1));  // a row not selected
    };
    const ScriptRun plain = RunScript(false, script);
    const ScriptRun deferred = RunScript(true, script);
    ASSERT_EQ(plain.reads, deferred.reads) << "height " << height;
    ASSERT_TRUE(plain.canvas == deferred.canvas) << "height " << height << ": the canvases differ";
    EXPECT_EQ(plain.reads[0], plain.reads[1]) << "height " << height;
    EXPECT_NE(plain.reads[0], plain.reads[2]) << "height " << height;
  }
}

// A list that goes away without being terminated, with a full repaint and
// row repaints still waiting (parts of a tall canvas read already): the
// canvas, which outlives it with the container, shows what painting at once
// left, and the host hears nothing from the control while it goes.
TEST(ListEquivalence, AListGoneWithRepaintsWaitingLeavesThePixelsOfPaintingAtOnce) {
  const struct {
    const char* name;
    std::function<void(ListView&, soft::SoftContainer&)> script;
  } cases[] = {
      {"sorted adds, nothing read",
       [](ListView& lv, soft::SoftContainer&) {
         lv.LetSorted(kTrue);
         for (const char16_t* text : {u"d", u"b", u"e", u"a", u"c"}) lv.Add(text, u"red");
       }},
      {"a tall list read in part, then a step and a text change",
       [](ListView& lv, soft::SoftContainer& host) {
         Fill(lv, 120, true);
         Integer row = 40;
         lv.LetSelected(row, kTrue);
         lv.LetEnabled(kTrue);  // a full repaint waits
         host.CanvasPixel(20, 5);
         host.FocusEnter();
         host.Key(40, 0);
         Integer text = 3;
         lv.LetText(text, u"changed text");
       }},
      {"an unsorted add with its row repaints waiting alone",
       [](ListView& lv, soft::SoftContainer& host) {
         Fill(lv, 30, true);
         host.CanvasPixel(20, 5);
         lv.Add(u"the last row", u"red");
       }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> images[2];
    int heard[2] = {0, 0};
    for (const bool deferred : {false, true}) {
      const Painting painting(deferred);
      soft::SoftContainer host(200, 400);
      auto lv = ShowTallList(host);
      c.script(*lv, host);
      if (deferred) {
        EXPECT_TRUE(lv->repaint_deferred()) << c.name << ": nothing waits";
      }
      int& count = heard[deferred ? 1 : 0];
      host.on_event = [&](DispId, std::span<Variant>) { ++count; };
      host.on_changed = [&] { ++count; };
      host.Site(nullptr);
      lv.reset();
      host.on_event = nullptr;
      host.on_changed = nullptr;
      images[deferred ? 1 : 0] = CanvasImage(host);
    }
    EXPECT_EQ(heard[0], 0) << c.name;
    EXPECT_EQ(heard[1], heard[0]) << c.name;
    ASSERT_EQ(images[0].size(), images[1].size()) << c.name;
    EXPECT_TRUE(images[0] == images[1]) << c.name << ": the canvases differ";
  }
}

// A host that answers the container's change notice during a sorted text
// change by making a sorted add: the add tells the container of what it
// changed while it runs, before it returns, whether the list paints at once
// or not (a take-over ends with the add that made it, not with the text
// change around it).
TEST(ListEquivalence, ASortedAddMadeInsideATextChangesNoticeIsHeardBeforeItReturns) {
  for (const bool deferred : {false, true}) {
    const Painting painting(deferred);
    soft::SoftContainer host(200, 150);
    auto lv = ShowSortedList(host);
    for (const char16_t* text : {u"d", u"b", u"e", u"a"}) lv->Add(text, u"red");
    std::vector<std::string> log;
    bool added = false;
    host.on_changed = [&] {
      log.push_back("changed");
      if (added) return;
      added = true;
      lv->Add(u"c", u"");
      log.push_back("add returned");
    };
    Integer row = 1;
    lv->LetText(row, u"f");
    host.on_changed = nullptr;
    ASSERT_GE(log.size(), 3u) << "deferred " << deferred;
    EXPECT_EQ(log[0], "changed") << "deferred " << deferred;
    EXPECT_EQ(log[1], "changed") << "deferred " << deferred
                                 << ": the add's notice comes while it runs";
    EXPECT_NE(std::find(log.begin(), log.end(), "add returned"), log.end());
    std::vector<std::string> rows;
    for (const ItemRecord& r : lv->rows()) rows.push_back(ToUtf8(r.Text));
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "c", "d", "e", "f"})) << "deferred " << deferred;
    host.Terminate();
  }
}

void ExpectSameRuns(unsigned seed, int steps, Mix mix) {
  const Observed plain = RunList(seed, false, steps, mix);
  const Observed deferred = RunList(seed, true, steps, mix);
  ASSERT_EQ(plain.log, deferred.log) << "seed " << seed;
  ASSERT_EQ(plain.canvas_reads, deferred.canvas_reads) << "seed " << seed;
  ASSERT_EQ(plain.screens.size(), deferred.screens.size());
  for (size_t i = 0; i < plain.screens.size(); ++i)
    ASSERT_EQ(plain.screens[i], deferred.screens[i]) << "seed " << seed << ", screen " << i;
  ASSERT_EQ(plain.final_canvas, deferred.final_canvas) << "seed " << seed;
}

// ExpectSameRuns for `rounds` seeds of each mix, from firstSeed + 1 on;
// BX_EQUIVALENCE_ROUNDS=N runs N seeds of each instead.
void ExpectSameRunsOfMixes(std::initializer_list<Mix> mixes, unsigned firstSeed, int rounds,
                           int steps) {
  if (const char* more = std::getenv("BX_EQUIVALENCE_ROUNDS")) rounds = std::atoi(more);
  unsigned seed = firstSeed;
  for (const Mix& mix : mixes) {
    for (int k = 0; k < rounds; ++k) {
      ExpectSameRuns(++seed, steps, mix);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Sorted lists with few reads: full repaints wait across many host calls and
// sorted adds hand them on, while colours, fonts and pictures change under
// them and the canvas is read only now and then. With rows of mixed keys the
// cells painted on the way are held and painted again.
TEST(ListEquivalence, RepaintsPutOffAndHandedOnChangeNothingAHostOrUserSees) {
  ExpectSameRunsOfMixes(
      {
          {Mix::kOnlyKeys, 6, 1}, {Mix::kNoKeys, 6, 1}, {Mix::kAnyKeys, 6, 1},
          {Mix::kOnlyKeys, 25, 1}, {Mix::kNoKeys, 25, 1}, {Mix::kOnlyKeys, 3, 3},
          // Rows lower than the pictures, which then start on a row's first line.
          {Mix::kAnyKeys, 6, 1, 12}, {Mix::kAnyKeys, 25, 1, 12}, {Mix::kAnyKeys, 40, 1, 14},
      },
      100, 4, 300);
}

// Long unsorted and sorted runs that read the canvas rarely, on rows lower
// than the pictures: many row repaints are noted under one waiting repaint.
TEST(ListEquivalence, NotedRowRepaintsChangeNothingAHostOrUserSees) {
  ExpectSameRunsOfMixes(
      {{Mix::kAnyKeys, 10, 4, 12}, {Mix::kAnyKeys, 15, 1, 0}, {Mix::kOnlyKeys, 10, 6, 14}}, 700,
      5, 400);
}

// Unsorted runs with no full repaint waiting: the row repaints of adds,
// steps and clicks wait alone while the canvas grows and widens under them.
TEST(ListEquivalence, RowRepaintsWaitingAloneChangeNothingAHostOrUserSees) {
  ExpectSameRunsOfMixes({{Mix::kAnyKeys, 8, 1000, 0}, {Mix::kAnyKeys, 20, 1000, 12},
                         {Mix::kNoKeys, 6, 1000, 0}, {Mix::kOnlyKeys, 3, 1000, 25}},
                        900, 5, 400);
}

TEST(ListEquivalence, DeferredPaintingChangesNothingAHostOrUserSees) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const Observed plain = RunList(seed, false, 400);
    const Observed deferred = RunList(seed, true, 400);
    ASSERT_EQ(plain.log, deferred.log) << "seed " << seed;
    ASSERT_EQ(plain.canvas_reads, deferred.canvas_reads) << "seed " << seed;
    ASSERT_EQ(plain.screens.size(), deferred.screens.size());
    for (size_t i = 0; i < plain.screens.size(); ++i)
      ASSERT_EQ(plain.screens[i], deferred.screens[i]) << "seed " << seed << ", screen " << i;
    ASSERT_EQ(plain.final_canvas, deferred.final_canvas) << "seed " << seed;
  }
}

}  // namespace
}  // namespace bx
