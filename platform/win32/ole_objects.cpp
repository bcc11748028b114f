/*
 * Converts fonts and pictures between the runtime's own objects and the OLE objects a host works
 * with. Fonts exist on both sides at once, so a process-wide table pairs each bx::Font with its
 * OLE font, and converting the same font again in either direction finds its existing partner.
 * ToOleFont and FromOleFont create the pairs, SyncFromOleFont later copies the host's changes back
 * through them, and sweeping removes those whose bx::Font has died. Pictures need no table:
 * OlePicture wraps the host's object and is unwrapped on the way back.
 */
#include "platform/win32/ole_objects.h"

#include <cmath>
#include <map>
#include <string>

namespace bx::win32 {
namespace {

// A pair of a bx::Font and the OLE font the host sees for it. The OLE font
// is referenced for as long as the bx::Font lives; the weak reference tells
// when that has ended, and the pair is then dropped.
struct FontPair {
  // Weak, so that the table itself does not keep the font alive.
  std::weak_ptr<Font> font;
  IFont* ole = nullptr;
};

// Keyed by the font's address, which serves only for lookup; whether that font still lives is told
// by the weak reference in the pair.
std::map<const Font*, FontPair>& Pairs() {
  static std::map<const Font*, FontPair> pairs;
  return pairs;
}

// Drops pairs whose bx::Font is gone, so that a new font at the same
// address is not taken for the old one.
void Sweep() {
  auto& pairs = Pairs();
  for (auto it = pairs.begin(); it != pairs.end();) {
    if (it->second.font.expired()) {
      it->second.ole->Release();
      it = pairs.erase(it);
    } else {
      ++it;
    }
  }
}

// CY is a fixed-point number with four decimals, so 8.25 points become 82500.
CY PointsToCy(double points) {
  CY cy;
  cy.int64 = static_cast<LONGLONG>(std::llround(points * 10000.0));
  return cy;
}

// The description of an OLE font, read into `font`.
void ReadOleFont(IFont* ole, Font& font) {
  BSTR name = nullptr;
  if (SUCCEEDED(ole->get_Name(&name)) && name) {
    BStr text(reinterpret_cast<const char16_t*>(name), SysStringLen(name));
    if (text != font.Name()) font.SetName(std::move(text));
  }
  // The string belongs to the caller after get_Name; SysFreeString accepts null, so this also
  // covers a failed read.
  SysFreeString(name);
  CY size{};
  if (SUCCEEDED(ole->get_Size(&size)) && size.int64 > 0) {
    double points = static_cast<double>(size.int64) / 10000.0;
    if (points != font.Size()) {
      try {
        font.SetSize(points);
      } catch (const RuntimeError&) {
        // A size the platform refuses keeps the one it had.
      }
    }
  }
  SHORT weight = 0;
  if (SUCCEEDED(ole->get_Weight(&weight)) && weight >= 1 && weight <= 1000 &&
      weight != font.Weight())
    font.SetWeight(weight);
  BOOL flag = FALSE;
  if (SUCCEEDED(ole->get_Italic(&flag)) && (flag != FALSE) != font.Italic())
    font.SetItalic(flag != FALSE);
  if (SUCCEEDED(ole->get_Underline(&flag)) && (flag != FALSE) != font.Underline())
    font.SetUnderline(flag != FALSE);
  if (SUCCEEDED(ole->get_Strikethrough(&flag)) && (flag != FALSE) != font.Strikethrough())
    font.SetStrikethrough(flag != FALSE);
  SHORT charset = 0;
  if (SUCCEEDED(ole->get_Charset(&charset)) && charset >= 0 && charset <= 255 &&
      charset != font.Charset())
    font.SetCharset(charset);
}

IFont* MakeOleFont(const Font& font) {
  std::wstring name(font.Name().begin(), font.Name().end());
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  // Points into the local string, which therefore has to live until the font has been created.
  desc.lpstrName = name.data();
  desc.cySize = PointsToCy(font.Size());
  desc.sWeight = font.Weight();
  desc.sCharset = font.Charset();
  desc.fItalic = font.Italic();
  desc.fUnderline = font.Underline();
  desc.fStrikethrough = font.Strikethrough();
  IFont* ole = nullptr;
  if (FAILED(OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&ole)))) return nullptr;
  return ole;
}

}  // namespace

// The caller owns the returned reference and must release it; the pair holds a separate one. Null
// comes back for an empty `font` or when OLE fails.
IFontDisp* ToOleFont(const FontRef& font) {
  if (!font) return nullptr;
  // Must precede the lookup, or a dead font's pair at a reused address would be found.
  Sweep();
  auto& pairs = Pairs();
  auto it = pairs.find(font.get());
  if (it == pairs.end()) {
    IFont* ole = MakeOleFont(*font);
    if (!ole) return nullptr;
    it = pairs.emplace(font.get(), FontPair{font, ole}).first;
  }
  IFontDisp* disp = nullptr;
  if (FAILED(it->second.ole->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&disp))))
    return nullptr;
  return disp;
}

FontRef FromOleFont(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IFont* ole = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IFont, reinterpret_cast<void**>(&ole)))) return nullptr;
  Sweep();
  for (auto& [key, pair] : Pairs()) {
    if (pair.ole == ole) {
      // The pair already holds its own reference, so the one QueryInterface just added is given
      // back.
      ole->Release();
      return pair.font.lock();
    }
  }
  auto font = std::make_shared<Font>();
  ReadOleFont(ole, *font);
  Pairs().emplace(font.get(), FontPair{font, ole});  // keeps the reference
  return font;
}

// Does nothing for a font that has no pair. This path does not sweep, so it checks for an expired
// pair itself.
void SyncFromOleFont(Font& font) {
  auto& pairs = Pairs();
  auto it = pairs.find(&font);
  if (it == pairs.end() || it->second.font.expired()) return;
  ReadOleFont(it->second.ole, font);
}

// Lets go of OLE fonts without waiting for the next conversion to sweep.
void ReleaseUnusedFonts() { Sweep(); }

void FontToLogFont(const Font& font, LOGFONTW& out) {
  out = LOGFONTW{};
  // Points to pixels at 96 per inch: 12 points give 16. The negative sign asks GDI for character
  // height rather than cell height.
  out.lfHeight = -static_cast<LONG>(std::lround(font.Size() * 96.0 / 72.0));
  out.lfWeight = font.Weight();
  out.lfItalic = font.Italic();
  out.lfUnderline = font.Underline();
  out.lfStrikeOut = font.Strikethrough();
  out.lfCharSet = static_cast<BYTE>(font.Charset());
  const BStr& name = font.Name();
  // Stops one short of the array's size, so the last element keeps the zero set above and a long
  // name is cut but still terminated.
  for (size_t i = 0; i < name.size() && i + 1 < gdi::LF_FACESIZE; ++i)
    out.lfFaceName[i] = static_cast<WCHAR>(name[i]);
}

OlePicture::OlePicture(IPicture* picture) : picture_(picture) {
  if (picture_) picture_->AddRef();
}

OlePicture::~OlePicture() {
  if (picture_) picture_->Release();
}

gdi::Handle OlePicture::Handle() const {
  OLE_HANDLE h = 0;
  if (FAILED(picture_->get_Handle(&h))) Raise(ErrorCode::InvalidPicture);
  return static_cast<gdi::Handle>(h);
}

gdi::HPALETTE OlePicture::hPal() const {
  OLE_HANDLE h = 0;
  // A failure here means no palette and is not raised as an error, unlike in the other getters.
  if (FAILED(picture_->get_hPal(&h))) return 0;
  return static_cast<gdi::HPALETTE>(h);
}

Integer OlePicture::Type() const {
  SHORT type = 0;
  if (FAILED(picture_->get_Type(&type))) Raise(ErrorCode::InvalidPicture);
  return type;
}

// In HIMETRIC units of 0.01 mm, so 2540 is one inch.
Long OlePicture::Width() const {
  OLE_XSIZE_HIMETRIC w = 0;
  if (FAILED(picture_->get_Width(&w))) Raise(ErrorCode::InvalidPicture);
  return static_cast<Long>(w);
}

Long OlePicture::Height() const {
  OLE_YSIZE_HIMETRIC h = 0;
  if (FAILED(picture_->get_Height(&h))) Raise(ErrorCode::InvalidPicture);
  return static_cast<Long>(h);
}

PictureRef FromOlePicture(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IPicture* picture = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture))))
    return nullptr;
  auto result = std::make_shared<OlePicture>(picture);
  // OlePicture took its own reference, so the one from QueryInterface is dropped.
  picture->Release();
  return result;
}

IPictureDisp* ToOlePicture(const PictureRef& picture) {
  // The cast yields null for an empty reference and for any picture that is not an OlePicture, so
  // both return null.
  auto* ole = dynamic_cast<OlePicture*>(picture.get());
  if (!ole || !ole->ole()) return nullptr;
  IPictureDisp* disp = nullptr;
  if (FAILED(ole->ole()->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&disp))))
    return nullptr;
  return disp;
}

}  // namespace bx::win32
