// Fonts and text of the software drawing services: fontconfig finds the
// font file, FreeType gives glyphs and metrics, and DrawText lays lines out
// the way Windows does for the format bits the control and the hosts use.
//
// Decisions (see also docs/fonts.md):
// - Glyphs are rendered in monochrome (FreeType's mono hinting and
//   rasteriser), so every text pixel is exactly the DC's text colour and
//   the output is the same on every run.
// - Advances are the hinted advances in whole pixels; kerning is off.
// - lfHeight < 0 is the em height in pixels; lfHeight > 0 is the cell
//   height (ascent + descent from the font's Windows metrics); 0 means 11
//   pixels, the size of the default 8.25-point font at 96 dpi. Sizes are
//   held to 1 ... 1024 pixels.
// - Ascent and descent are the font's Windows ascent and descent (the
//   OS/2 table, else the horizontal header) scaled and rounded up; a line of
//   text is ascent + descent tall.
// - A bold request on a family with no bold face is emboldened by one pixel
//   (one more pixel of advance); an italic request with no italic face is
//   slanted by about 12 degrees.
// - When no font at all can be loaded, text takes no room and draws nothing.
// - DrawText: DT_WORDBREAK breaks at spaces, and a word longer than the
//   line is broken between characters so that it stays inside. Lines break
//   at CR, LF and CR LF unless DT_SINGLELINE. DT_VCENTER and DT_BOTTOM act
//   only with DT_SINGLELINE. Without DT_NOPREFIX "&&" draws one "&", "&x"
//   draws x underlined, and a lone "&" at the end draws nothing. With a
//   count of -1 the text ends at its first NUL; with an explicit count every
//   character is drawn, a NUL as the font's missing glyph.
// - WideCharToAnsi converts without best-fit mapping: a character that
//   Windows-1252 cannot hold (a surrogate pair counts as one) becomes "?".
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/gdi/soft/soft_state.h"

namespace bx::gdi {
namespace soft {

struct Glyph {
  int advance = 0;
  int left = 0, top = 0;  // bitmap offset from the pen position; top is above the baseline
  int width = 0, height = 0;
  std::vector<std::uint8_t> bits;  // width * height, 1 = ink
  // The same ink as runs along its rows, for drawing.
  struct Run {
    std::int32_t row, col, length;
  };
  std::vector<Run> runs;
  // And, for a glyph of text sizes, as word offsets from its top-left pixel
  // in rows `stride` words apart, for the stride it was last drawn with: a
  // glyph wholly inside its clip is drawn a word at a time.
  static constexpr int kMostOffsetPixels = 1024;
  mutable std::vector<std::int32_t> offsets;
  mutable std::int32_t offsets_stride = 0;
};

// One face at one pixel size, with its glyph cache.
struct FontInstance {
  FT_Face face = nullptr;
  std::string file, family;
  int ppem = 0;
  bool synth_bold = false, synth_italic = false;
  int ascent = 0, descent = 0, height = 0, internal_leading = 0, ave_width = 0, max_width = 0;
  int underline_offset = 1, underline_thickness = 1;  // below the baseline
  int strike_offset = 3;                              // above the baseline
  std::unordered_map<std::uint32_t, Glyph> glyphs;    // by character code
  // The glyphs of the codes below 256 once rendered, straight by code (a
  // map's elements stay where they are as it grows).
  std::array<const Glyph*, 256> low_glyphs{};
  // Their advances, which is all measuring needs (-1 for none kept yet).
  std::array<int, 256> low_advances = [] {
    std::array<int, 256> none;
    none.fill(-1);
    return none;
  }();
  // With SetGlyphFallback: the glyphs of characters the face lacks, from
  // another face at the same pixel size.
  std::unordered_map<std::uint32_t, Glyph> fallback_glyphs;
};

namespace {

// --- Windows-1252 ----------------------------------------------------------------

constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t AnsiToWide(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
}

int WideToAnsi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// --- finding fonts ---------------------------------------------------------------

// Families that Windows hosts ask for, and the metric-compatible families
// installed with fonts-liberation that stand in for them when fontconfig
// has no face of that name. Any other missing family takes fontconfig's
// best match (DejaVu Sans on a standard Debian system).
const std::map<std::string, std::string>& Substitutes() {
  static const std::map<std::string, std::string> table = {
      {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},
      {"microsoft sans serif", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},
      {"ms shell dlg", "Liberation Sans"},
      {"ms shell dlg 2", "Liberation Sans"},
      {"system", "Liberation Sans"},
      {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},
      {"ms serif", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},
  };
  return table;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Match {
  std::string file, family;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  bool found = false;
  bool exact = false;  // the matched face carries the family asked for
};

Match FcMatchFamily(const std::string& family, int weight, bool italic) {
  Match m;
  static bool initialised = FcInit() == FcTrue;
  if (!initialised) return m;
  FcPattern* pat = FcPatternCreate();
  if (!family.empty())
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pat, &result);
  if (font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file) {
      m.found = true;
      m.file = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(font, FC_INDEX, 0, &m.index);
      FcPatternGetInteger(font, FC_WEIGHT, 0, &m.weight);
      FcPatternGetInteger(font, FC_SLANT, 0, &m.slant);
      FcChar8* fam = nullptr;
      std::string wanted = Lower(family);
      for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
        std::string name = reinterpret_cast<const char*>(fam);
        if (i == 0) m.family = name;
        if (Lower(name) == wanted) {
          m.exact = true;
          m.family = name;
        }
      }
    }
    FcPatternDestroy(font);
  }
  FcPatternDestroy(pat);
  return m;
}

Match FindFont(const std::string& family, int weight, bool italic) {
  static std::map<std::tuple<std::string, int, bool>, Match> cache;
  auto key = std::make_tuple(Lower(family), weight, italic);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::string asked = family.empty() ? std::string("MS Sans Serif") : family;
  Match m = FcMatchFamily(asked, weight, italic);
  if (!m.exact) {
    auto sub = Substitutes().find(Lower(asked));
    if (sub != Substitutes().end()) {
      Match s = FcMatchFamily(sub->second, weight, italic);
      if (s.found && s.exact) m = s;
    }
  }
  cache.emplace(key, m);
  return m;
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

FT_Face LoadFace(const std::string& file, int index) {
  static std::map<std::pair<std::string, int>, FT_Face> faces;
  auto key = std::make_pair(file, index);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  FT_Face face = nullptr;
  if (!Library() || FT_New_Face(Library(), file.c_str(), index, &face) != 0) face = nullptr;
  if (face && !FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    face = nullptr;
  }
  faces.emplace(key, face);
  return face;
}

int CeilPixels(FT_Long v26_6) { return static_cast<int>((v26_6 + 63) >> 6); }
int RoundPixels(FT_Long v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

void ComputeMetrics(FontInstance& f) {
  FT_Face face = f.face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(f.ppem));
  FT_Fixed ys = face->size->metrics.y_scale, xs = face->size->metrics.x_scale;
  FT_Long asc = face->ascender, desc = -face->descender;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  f.ascent = std::max(1, CeilPixels(FT_MulFix(asc, ys)));
  f.descent = std::max(0, CeilPixels(FT_MulFix(desc, ys)));
  f.height = f.ascent + f.descent;
  f.internal_leading = std::max(0, f.height - f.ppem);
  f.max_width = RoundPixels(FT_MulFix(face->max_advance_width, xs));
  f.ave_width = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                    ? RoundPixels(FT_MulFix(os2->xAvgCharWidth, xs))
                    : f.max_width / 2;
  f.underline_offset =
      std::clamp(RoundPixels(FT_MulFix(-face->underline_position, ys)), 1, std::max(1, f.descent));
  f.underline_thickness = std::max(1, RoundPixels(FT_MulFix(face->underline_thickness, ys)));
  f.strike_offset = os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0
                        ? RoundPixels(FT_MulFix(os2->yStrikeoutPosition, ys))
                        : f.ascent / 3;
  if (f.synth_bold) {
    f.max_width += 1;
    f.ave_width += 1;
  }
}

int PixelSizeFor(const LOGFONTW& lf, FT_Face face) {
  long ppem = 11;
  if (lf.lfHeight < 0) {
    ppem = -static_cast<long>(lf.lfHeight);
  } else if (lf.lfHeight > 0) {
    long units = face->ascender - face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
      units = os2->usWinAscent + os2->usWinDescent;
    if (units <= 0) units = face->units_per_EM;
    ppem = std::lround(static_cast<double>(lf.lfHeight) * face->units_per_EM / units);
  }
  return static_cast<int>(std::clamp(ppem, 1L, 1024L));
}

std::string FaceName(const LOGFONTW& lf) {
  std::u16string name;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) name.push_back(lf.lfFaceName[i]);
  return ToUtf8(name);
}

std::shared_ptr<FontInstance> Resolve(const LOGFONTW& lf) {
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min(lf.lfWeight, 1000);
  bool italic = lf.lfItalic != 0;
  Match m = FindFont(FaceName(lf), weight, italic);
  if (!m.found) return nullptr;
  FT_Face face = LoadFace(m.file, m.index);
  if (!face) return nullptr;
  int ppem = PixelSizeFor(lf, face);
  bool synth_bold = weight >= 600 && m.weight < FC_WEIGHT_DEMIBOLD;
  bool synth_italic = italic && m.slant == FC_SLANT_ROMAN;
  static std::map<std::tuple<std::string, int, int, bool, bool>, std::shared_ptr<FontInstance>>
      instances;
  auto key = std::make_tuple(m.file, m.index, ppem, synth_bold, synth_italic);
  auto it = instances.find(key);
  if (it != instances.end()) return it->second;
  auto f = std::make_shared<FontInstance>();
  f->face = face;
  f->file = m.file;
  f->family = m.family;
  f->ppem = ppem;
  f->synth_bold = synth_bold;
  f->synth_italic = synth_italic;
  ComputeMetrics(*f);
  instances.emplace(key, f);
  return f;
}

FontInstance* InstanceOf(HFONT font) {
  FontObj* f = FindAs<FontObj>(font);
  if (!f) return nullptr;
  if (!f->instance) f->instance = Resolve(f->logfont);
  return f->instance.get();
}

// One glyph of a face at a pixel size, emboldened or slanted as asked.
Glyph RenderGlyph(FT_Face face, int ppem, std::uint32_t code, bool synth_bold, bool synth_italic) {
  Glyph g;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (synth_bold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
      if (synth_italic) {
        FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
      }
    }
    g.advance = RoundPixels(slot->advance.x) + (synth_bold ? 1 : 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.height = static_cast<int>(bm.rows);
      g.bits.assign(static_cast<size_t>(g.width) * g.height, 0);
      for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
          bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                                         : row[x] >= 128;
          g.bits[static_cast<size_t>(y) * g.width + x] = ink ? 1 : 0;
        }
      }
      for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* row = g.bits.data() + static_cast<size_t>(y) * g.width;
        for (int x = 0; x < g.width;) {
          if (!row[x]) {
            ++x;
            continue;
          }
          int end = x + 1;
          while (end < g.width && row[end]) ++end;
          g.runs.push_back({y, x, end - x});
          x = end;
        }
      }
    }
  }
  return g;
}

// GlyphFor past the glyphs kept by code: found in the map, or rendered.
const Glyph& GlyphFromMap(FontInstance& f, std::uint32_t code) {
  auto it = f.glyphs.find(code);
  if (it == f.glyphs.end())
    it = f.glyphs.emplace(code, RenderGlyph(f.face, f.ppem, code, f.synth_bold, f.synth_italic)).first;
  if (code < f.low_glyphs.size()) {
    f.low_glyphs[code] = &it->second;
    f.low_advances[code] = it->second.advance;
  }
  return it->second;
}

// Measuring and drawing ask for a glyph per character; most are kept by code.
inline const Glyph& GlyphFor(FontInstance& f, std::uint32_t code) {
  if (code < f.low_glyphs.size() && f.low_glyphs[code]) [[likely]] return *f.low_glyphs[code];
  return GlyphFromMap(f, code);
}

// The first face in fontconfig's order for the family that has the
// character; null when none has it.
FT_Face FallbackFace(const std::string& family, std::uint32_t code) {
  static std::map<std::pair<std::string, std::uint32_t>, FT_Face> cache;
  auto key = std::make_pair(family, code);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FT_Face found = nullptr;
  static bool initialised = FcInit() == FcTrue;
  if (initialised) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(pat, FC_CHARSET, wanted);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetHasChar(has, code) ||
          FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
        continue;
      FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
      FT_Face face = LoadFace(reinterpret_cast<const char*>(file), index);
      if (face && FT_Get_Char_Index(face, code) != 0) found = face;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pat);
  }
  cache.emplace(key, found);
  return found;
}

// The glyph of a code point with fallback: the font's own when it has one,
// else another face's, else the font's missing glyph.
const Glyph& FallbackGlyphFor(FontInstance& f, std::uint32_t code) {
  if (code < 0x20 || FT_Get_Char_Index(f.face, code) != 0) return GlyphFor(f, code);
  if (auto it = f.fallback_glyphs.find(code); it != f.fallback_glyphs.end()) return it->second;
  FT_Face other = FallbackFace(f.family, code);
  if (!other) return GlyphFor(f, code);
  Glyph g = RenderGlyph(other, f.ppem, code, f.synth_bold, f.synth_italic);
  return f.fallback_glyphs.emplace(code, std::move(g)).first->second;
}

// The code point at text[i] and how many units it takes, a surrogate pair
// as one.
std::pair<std::uint32_t, size_t> CodePointAt(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000)
    return {0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
  return {c, 1};
}

int FallbackTextWidth(FontInstance& f, std::u16string_view text) {
  long long w = 0;
  for (size_t i = 0; i < text.size();) {
    auto [code, units] = CodePointAt(text, i);
    w += FallbackGlyphFor(f, code).advance;
    i += units;
  }
  return static_cast<int>(std::min<long long>(w, 0x7FFFFFFF));
}

int TextWidth(FontInstance& f, std::u16string_view text) {
  long long w = 0;
  for (char16_t c : text) {
    const int kept = c < f.low_advances.size() ? f.low_advances[c] : -1;
    w += kept >= 0 ? kept : GlyphFor(f, c).advance;
  }
  return static_cast<int>(std::min<long long>(w, 0x7FFFFFFF));
}

// --- drawing ----------------------------------------------------------------------

struct Clip {
  long long left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

void FillClipped(BitmapObj& b, const Clip& c, long long l, long long t, long long r, long long bt,
                 std::uint32_t v) {
  l = std::max(l, c.left);
  t = std::max(t, c.top);
  r = std::min(r, c.right);
  bt = std::min(bt, c.bottom);
  if (l >= r) return;
  for (long long y = t; y < bt; ++y) FillWords(b.row(static_cast<int>(y)) + l, static_cast<size_t>(r - l), v);
}

struct Line {
  std::u16string text;
  std::vector<bool> underline;  // the mnemonic characters; empty when there are none
  int width = 0;
};

// Where a line of `width` pixels starts in `rect` under the alignment bits.
long long LineLeft(const RECT& rect, UINT format, int width) {
  if (format & DT_CENTER)
    return rect.left + (static_cast<long long>(rect.right) - rect.left - width) / 2;
  if (format & DT_RIGHT) return static_cast<long long>(rect.right) - width;
  return rect.left;
}

// What a line is drawn with besides its font, as the DC and the font's
// description had it when the text was drawn (kept small: a recorded text
// keeps one).
struct Ink {
  COLORREF text_color = 0, bk_color = 0;
  int bk_mode = TRANSPARENT;
  bool glyph_fallback = false, underline = false, strike_out = false;
  Ink() = default;
  Ink(const DCObj& dc, const LOGFONTW& lf)
      : text_color(dc.text_color),
        bk_color(dc.bk_color),
        bk_mode(dc.bk_mode),
        glyph_fallback(dc.glyph_fallback),
        underline(lf.lfUnderline != 0),
        strike_out(lf.lfStrikeOut != 0) {}
};

// The glyph's ink at (gx, gy), within the clip.
void DrawGlyph(BitmapObj& b, const Clip& clip, const Glyph& g, long long gx, long long gy,
               std::uint32_t ink) {
  if (gx >= clip.right || gx + g.width <= clip.left || gy >= clip.bottom ||
      gy + g.height <= clip.top)
    return;
  if (gx >= clip.left && gx + g.width <= clip.right && gy >= clip.top &&
      gy + g.height <= clip.bottom) {
    if (g.width * g.height <= Glyph::kMostOffsetPixels) {
      if (g.offsets_stride != b.stride) {
        g.offsets.clear();
        for (const Glyph::Run& run : g.runs)
          for (int i = 0; i < run.length; ++i) g.offsets.push_back(run.row * b.stride + run.col + i);
        g.offsets_stride = b.stride;
      }
      std::uint32_t* corner = b.row(static_cast<int>(gy)) + gx;
      for (const std::int32_t at : g.offsets) corner[at] = ink;
      return;
    }
    for (const Glyph::Run& run : g.runs) {
      std::uint32_t* out = b.row(static_cast<int>(gy + run.row)) + (gx + run.col);
      for (int i = 0; i < run.length; ++i) out[i] = ink;
    }
    return;
  }
  for (const Glyph::Run& run : g.runs) {
    const long long py = gy + run.row;
    if (py < clip.top || py >= clip.bottom) continue;
    const long long from = std::max(gx + run.col, clip.left);
    const long long to = std::min(gx + run.col + run.length, clip.right);
    std::uint32_t* out = b.row(static_cast<int>(py));
    for (long long px = from; px < to; ++px) out[px] = ink;
  }
}

// One line of text with its top-left corner at (x, y); `underline` marks
// the mnemonic characters (none when empty).
void DrawLine(BitmapObj& b, const Clip& clip, FontInstance& f, const Ink& dc,
              std::u16string_view text, const std::vector<bool>& underline, int width, long long x,
              long long y) {
  std::uint32_t ink = ForSurface(dc.text_color, b.bpp);
  if (dc.bk_mode == OPAQUE)
    FillClipped(b, clip, x, y, x + width, y + f.height, ForSurface(dc.bk_color, b.bpp));
  long long baseline = y + f.ascent;
  long long pen = x;
  const bool marks = !underline.empty();
  for (size_t i = 0, units = 1; i < text.size(); i += units) {
    units = 1;
    std::uint32_t code = text[i];
    if (dc.glyph_fallback) std::tie(code, units) = CodePointAt(text, i);
    const Glyph& g = dc.glyph_fallback ? FallbackGlyphFor(f, code) : GlyphFor(f, code);
    DrawGlyph(b, clip, g, pen + g.left, baseline - g.top, ink);
    if (marks && underline[i]) {
      long long uy = baseline + f.underline_offset;
      FillClipped(b, clip, pen, uy, pen + g.advance, uy + f.underline_thickness, ink);
    }
    pen += g.advance;
  }
  if (dc.underline) {
    long long uy = baseline + f.underline_offset;
    FillClipped(b, clip, x, uy, x + width, uy + f.underline_thickness, ink);
  }
  if (dc.strike_out) {
    long long sy = baseline - f.strike_offset;
    FillClipped(b, clip, x, sy, x + width, sy + f.underline_thickness, ink);
  }
}

void DrawLine(BitmapObj& b, const Clip& clip, FontInstance& f, const Ink& dc, const Line& line,
              long long x, long long y) {
  DrawLine(b, clip, f, dc, line.text, line.underline, line.width, x, y);
}

// The text with its mnemonic prefixes resolved.
Line StripPrefixes(std::u16string_view text, bool prefixes) {
  Line out;
  if (!prefixes || text.find(u'&') == std::u16string_view::npos) {
    out.text.assign(text);
    return out;
  }
  out.text.reserve(text.size());
  out.underline.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool mark = false;
    if (prefixes && c == u'&') {
      if (i + 1 >= text.size()) break;  // a lone '&' at the end draws nothing
      c = text[++i];
      mark = c != u'&';
    }
    out.text.push_back(c);
    out.underline.push_back(mark);
  }
  return out;
}

Line Slice(const Line& l, size_t from, size_t to) {
  Line out;
  out.text = l.text.substr(from, to - from);
  if (!l.underline.empty())
    out.underline.assign(l.underline.begin() + static_cast<std::ptrdiff_t>(from),
                         l.underline.begin() + static_cast<std::ptrdiff_t>(to));
  return out;
}

// Breaks one paragraph into lines no wider than `width` (see the header).
void WrapParagraph(FontInstance& f, const Line& para, int width, std::vector<Line>& lines) {
  size_t start = 0, n = para.text.size();
  if (n == 0) {
    lines.push_back(para);
    return;
  }
  while (start < n) {
    // Take characters while they fit; spaces never force a break, they are
    // dropped at the end of the line instead.
    size_t end = start;
    long long w = 0;
    while (end < n) {
      int adv = GlyphFor(f, para.text[end]).advance;
      if (w + adv > width && para.text[end] != u' ') break;
      w += adv;
      ++end;
    }
    if (end < n) {
      // para.text[end] does not fit: break after the last space, else
      // inside the word (at least one character per line).
      size_t space = end;
      while (space > start && para.text[space - 1] != u' ') --space;
      end = space > start ? space : std::max(end, start + 1);
    }
    size_t trimmed = end;
    while (trimmed > start && para.text[trimmed - 1] == u' ') --trimmed;
    lines.push_back(Slice(para, start, trimmed));
    start = end;
    while (start < n && para.text[start] == u' ') ++start;
  }
}

std::vector<Line> LayOut(FontInstance& f, std::u16string_view text, const RECT& rect, UINT format) {
  Line all = StripPrefixes(text, (format & DT_NOPREFIX) == 0);
  std::vector<Line> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(std::move(all));
  } else {
    std::vector<Line> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i <= all.text.size(); ++i) {
      if (i == all.text.size() || all.text[i] == u'\r' || all.text[i] == u'\n') {
        paragraphs.push_back(Slice(all, start, i));
        if (i < all.text.size() && all.text[i] == u'\r' && i + 1 < all.text.size() &&
            all.text[i + 1] == u'\n')
          ++i;
        start = i + 1;
      }
    }
    int width = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(rect.right) - rect.left, 0, 0x7FFFFFFF));
    for (Line& p : paragraphs) {
      if (format & DT_WORDBREAK)
        WrapParagraph(f, p, width, lines);
      else
        lines.push_back(std::move(p));
    }
  }
  for (Line& l : lines) l.width = TextWidth(f, l.text);
  return lines;
}

// A recorded text: its lines as laid out when it was drawn, the font and
// the DC's colours of that time, and the clip; replayed line by line within
// the clip and the band. Kept in a pool with their lines, whose storage the
// next text reuses.
class TextPaint final : public PooledPainter {
 public:
  struct Placed {
    Line line;
    long long x = 0, y = 0;
  };
  static TextPaint* Make(std::shared_ptr<FontInstance> font, const Ink& ink, const Clip& clip) {
    TextPaint* p = Pool().Take();
    p->font_ = std::move(font);
    p->ink_ = ink;
    p->clip_ = clip;
    p->count_ = 0;
    return p;
  }
  // A new line, at (x, y): its text and marks are the caller's to set.
  Line& Add(long long x, long long y) {
    if (count_ == placed_.size()) placed_.emplace_back();
    Placed& p = placed_[count_++];
    p.x = x;
    p.y = y;
    return p.line;
  }
  bool empty() const { return count_ == 0; }
  void Paint(BitmapObj& to, long long top, long long bottom) const override {
    Clip band = clip_;
    band.top = std::max(band.top, top);
    band.bottom = std::min({band.bottom, bottom, static_cast<long long>(to.height)});
    if (band.Empty()) return;
    for (size_t i = 0; i < count_; ++i) DrawLine(to, band, *font_, ink_, placed_[i].line, placed_[i].x, placed_[i].y);
  }
  void Release() override {
    font_.reset();
    count_ = 0;
    Pool().Give(this);
  }

 private:
  static PainterPool<TextPaint>& Pool() {
    static auto* pool = new PainterPool<TextPaint>;
    return *pool;
  }
  std::shared_ptr<FontInstance> font_;
  Ink ink_;
  Clip clip_{0, 0, 0, 0};
  std::vector<Placed> placed_;
  size_t count_ = 0;
};

// Where the lines of a text start and what DrawText returns for them.
struct Placement {
  long long y = 0;
  int result = 0;
};

Placement Place(const RECT& rect, UINT format, const FontInstance& f, size_t lines) {
  Placement p;
  const long long total = static_cast<long long>(lines) * f.height;
  p.y = rect.top;
  const bool single = (format & DT_SINGLELINE) != 0;
  if (single && (format & DT_VCENTER))
    p.y = rect.top + (static_cast<long long>(rect.bottom) - rect.top - f.height) / 2;
  else if (single && (format & DT_BOTTOM))
    p.y = static_cast<long long>(rect.bottom) - f.height;
  p.result = static_cast<int>(std::min<long long>(
      single && (format & (DT_VCENTER | DT_BOTTOM)) ? p.y + f.height - rect.top : total,
      0x7FFFFFFF));
  return p;
}

// The clip a text is drawn under: the bitmap, the DC's clip and, without
// DT_NOCLIP, the rectangle.
Clip TextClip(const DCObj& d, const BitmapObj& b, const RECT& rect, UINT format) {
  const RECT to = ClipFor(d, b, RECT{0, 0, b.width, b.height});
  Clip clip{to.left, to.top, to.right, to.bottom};
  if (!(format & DT_NOCLIP)) {
    clip.left = std::max<long long>(clip.left, rect.left);
    clip.top = std::max<long long>(clip.top, rect.top);
    clip.right = std::min<long long>(clip.right, rect.right);
    clip.bottom = std::min<long long>(clip.bottom, rect.bottom);
  }
  return clip;
}

RECT ExtentOf(const Clip& clip) {
  return RECT{static_cast<std::int32_t>(clip.left), static_cast<std::int32_t>(clip.top),
              static_cast<std::int32_t>(clip.right), static_cast<std::int32_t>(clip.bottom)};
}

// One line without mnemonics (DT_SINGLELINE, and DT_NOPREFIX or no '&'):
// the text is its own line, drawn or recorded without being laid out.
int DrawOneLine(DCObj& d, BitmapObj& b, FontInstance& f, std::u16string_view text, const RECT& rect,
                UINT format) {
  const Placement at = Place(rect, format, f, 1);
  const Clip clip = TextClip(d, b, rect, format);
  if (clip.Empty() || at.y >= clip.bottom) return at.result;
  const FontObj& font = *FindAs<FontObj>(d.font);
  const LOGFONTW& lf = font.logfont;
  // The width places a centred or right-aligned line and sizes an opaque
  // background and the underline and strike-out; a left-aligned
  // transparent plain line needs none.
  const bool measured = (format & (DT_CENTER | DT_RIGHT)) || d.bk_mode == OPAQUE ||
                        lf.lfUnderline || lf.lfStrikeOut;
  const int width = measured ? TextWidth(f, text) : 0;
  const long long x = LineLeft(rect, format, width);
  if (IsDeferred(b) && !(format & DT_NOCLIP)) {
    TextPaint* paint = TextPaint::Make(font.instance, Ink(d, lf), clip);
    Line& line = paint->Add(x, at.y);
    line.text.assign(text);
    line.underline.clear();
    line.width = width;
    RecordPooled(b, ExtentOf(clip), false, paint);
  } else {
    static const std::vector<bool> kNoMarks;
    DrawLine(b, clip, f, Ink(d, lf), text, kNoMarks, width, x, at.y);
  }
  return at.result;
}

int DrawTextCore(HDC dc, std::u16string_view text, RECT* rect, UINT format, const char* name) {
  DCObj* d = FindDC(dc);
  BitmapObj* b = d ? DCBitmapDeferred(*d) : nullptr;
  // Text without clipping may reach anywhere: it is drawn straight away.
  if (b && IsDeferred(*b) && (format & DT_NOCLIP) && !(format & DT_CALCRECT))
    FlushDeferredForWriting(*b);
  FontInstance* f = d ? InstanceOf(d->font) : nullptr;
  int result = 0;
  const bool placed_by_rect = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) &&
                              !(format & (DT_CALCRECT | DT_NOCLIP));
  if (b && rect && f && placed_by_rect &&
      (rect->right <= 0 || rect->bottom <= 0 || rect->left >= b->width || rect->top >= b->height ||
       rect->left >= rect->right || rect->top >= rect->bottom)) {
    // A single line placed by the rectangle alone, clipped away entirely:
    // nothing to lay out or draw, and the height follows from the rectangle.
    long long y = static_cast<long long>(rect->bottom) - f->height;
    if (format & DT_VCENTER)
      y = rect->top + (static_cast<long long>(rect->bottom) - rect->top - f->height) / 2;
    result = static_cast<int>(std::min<long long>(y + f->height - rect->top, 0x7FFFFFFF));
  } else if (b && rect && f && (format & DT_SINGLELINE) && !(format & DT_CALCRECT) &&
             ((format & DT_NOPREFIX) || text.find(u'&') == std::u16string_view::npos)) {
    result = DrawOneLine(*d, *b, *f, text, *rect, format);
  } else if (b && rect && f) {
    const LOGFONTW& lf = FindAs<FontObj>(d->font)->logfont;
    std::vector<Line> lines = LayOut(*f, text, *rect, format);
    const Placement at = Place(*rect, format, *f, lines.size());
    long long y = at.y;
    result = at.result;
    if (format & DT_CALCRECT) {
      const long long total = static_cast<long long>(lines.size()) * f->height;
      int widest = 0;
      for (const Line& l : lines) widest = std::max(widest, l.width);
      rect->right = static_cast<std::int32_t>(
          std::min<long long>(static_cast<long long>(rect->left) + widest, 0x7FFFFFFF));
      rect->bottom = static_cast<std::int32_t>(std::min<long long>(rect->top + total, 0x7FFFFFFF));
    } else {
      const Clip clip = TextClip(*d, *b, *rect, format);
      if (!clip.Empty() && IsDeferred(*b) && !(format & DT_NOCLIP)) {
        // Recorded with the lines as laid out now and the DC's colours and
        // font as they are now.
        TextPaint* paint = TextPaint::Make(FindAs<FontObj>(d->font)->instance, Ink(*d, lf), clip);
        for (Line& l : lines) {
          const long long x = LineLeft(*rect, format, l.width);
          if (y >= clip.bottom) break;
          paint->Add(x, y) = std::move(l);
          y += f->height;
        }
        if (paint->empty()) {
          paint->Release();
        } else {
          RecordPooled(*b, ExtentOf(clip), false, paint);
        }
      } else if (!clip.Empty()) {
        for (const Line& l : lines) {
          const long long x = LineLeft(*rect, format, l.width);
          if (y >= clip.bottom) break;
          DrawLine(*b, clip, *f, Ink(*d, lf), l, x, y);
          y += f->height;
        }
      }
    }
  }
  Trace(name, dc, d ? d->font : 0, format, static_cast<std::uint32_t>(result));
  return result;
}

}  // namespace
}  // namespace soft

using namespace soft;

std::string WideCharToAnsi(BStrView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back('?');
      ++i;
      continue;
    }
    int a = WideToAnsi(c);
    out.push_back(a < 0 ? '?' : static_cast<char>(a));
  }
  return out;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  HFONT result = font ? AddObject(FontObj{*font, nullptr}) : 0;
  Trace("CreateFontIndirectW", 0, result, 0, result);
  return result;
}

LOGFONTW LogFontFromDesc(const Font& font) {
  LOGFONTW lf;
  lf.lfHeight = -static_cast<std::int32_t>(std::lround(font.Size() * 96.0 / 72.0));
  lf.lfWeight = font.Weight();
  lf.lfItalic = font.Italic() ? 1 : 0;
  lf.lfUnderline = font.Underline() ? 1 : 0;
  lf.lfStrikeOut = font.Strikethrough() ? 1 : 0;
  lf.lfCharSet = static_cast<std::uint8_t>(font.Charset());
  const BStr& name = font.Name();
  size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
  lf.lfFaceName[n] = 0;
  return lf;
}

HFONT CreateFontFromDesc(const Font& font) {
  LOGFONTW lf = LogFontFromDesc(font);
  return CreateFontIndirectW(&lf);
}

std::string ResolvedFontFile(HFONT font) {
  FontInstance* f = InstanceOf(font);
  return f ? f->file : std::string();
}

std::string ResolvedFontFamily(HFONT font) {
  FontInstance* f = InstanceOf(font);
  return f ? f->family : std::string();
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  DCObj* d = FindDC(dc);
  FontInstance* f = d ? InstanceOf(d->font) : nullptr;
  if (!metrics || !d) return 0;
  TEXTMETRICW m;
  if (f) {
    m.tmHeight = f->height;
    m.tmAscent = f->ascent;
    m.tmDescent = f->descent;
    m.tmInternalLeading = f->internal_leading;
    m.tmAveCharWidth = f->ave_width;
    m.tmMaxCharWidth = f->max_width;
  }
  *metrics = m;
  return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  DCObj* d = FindDC(dc);
  if (!d || !size || count < 0 || (count > 0 && !text)) return 0;
  FontInstance* f = InstanceOf(d->font);
  SIZE s;
  if (f) {
    const std::u16string_view view(text ? text : u"", static_cast<size_t>(count));
    s.cx = d->glyph_fallback ? FallbackTextWidth(*f, view) : TextWidth(*f, view);
    s.cy = f->height;
  }
  *size = s;
  return 1;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (count < 0 || (count > 0 && !text)) return 0;
  std::u16string wide;
  for (int i = 0; i < count; ++i) wide.push_back(AnsiToWide(static_cast<unsigned char>(text[i])));
  return GetTextExtentPoint32W(dc, wide.c_str(), count, size);
}

int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
  if (!text) return 0;
  size_t n = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
  return DrawTextCore(dc, std::u16string_view(text, n), rect, format, "DrawTextW");
}

// Windows-1252 holds every character below 0x80 and from 0xA0 to 0xFF as
// itself; only the others need converting.
int DrawTextAsAnsi(HDC dc, BStrView text, RECT* rect, UINT format) {
  text = text.substr(0, std::min(text.size(), text.find(u'\0')));
  const bool as_it_is = std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c < 0x80 || (c >= 0xA0 && c <= 0xFF);
  });
  if (as_it_is) return DrawTextCore(dc, text, rect, format, "DrawTextA");
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : WideCharToAnsi(text)) wide.push_back(AnsiToWide(static_cast<unsigned char>(c)));
  return DrawTextCore(dc, wide, rect, format, "DrawTextA");
}

int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  if (!text) return 0;
  size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  std::u16string wide(n, u'\0');
  for (size_t i = 0; i < n; ++i) wide[i] = AnsiToWide(static_cast<unsigned char>(text[i]));
  return DrawTextCore(dc, wide, rect, format, "DrawTextA");
}

BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count) {
  DCObj* d = FindDC(dc);
  BitmapObj* b = d ? DCBitmap(*d) : nullptr;
  FontInstance* f = d ? InstanceOf(d->font) : nullptr;
  if (!b || (!text && count != 0)) return 0;
  if (f && count != 0) {
    size_t n = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
    Line line = StripPrefixes(std::u16string_view(text, n), false);
    line.width = d->glyph_fallback ? FallbackTextWidth(*f, line.text) : TextWidth(*f, line.text);
    Clip clip{0, 0, b->width, b->height};
    DrawLine(*b, clip, *f, Ink(*d, FindAs<FontObj>(d->font)->logfont), line, x, y);
  }
  Trace("TextOutW", dc, d->font, 0, 1);
  return 1;
}

void SetGlyphFallback(HDC dc, bool on) {
  if (DCObj* d = FindDC(dc)) d->glyph_fallback = on;
}

}  // namespace bx::gdi
