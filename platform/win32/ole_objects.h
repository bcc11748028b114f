// The standard OLE font and picture objects behind the platform's Font and
// Picture.
//
// Fonts: the control keeps a bx::Font; the host sees an OLE font object
// (IFont / IFontDisp). Each bx::Font that crossed to the host is paired
// with one OLE font for as long as both live, so the host always gets the
// same object back, and a change the host makes through it reaches the
// canvas the next time the canvas draws or measures (SyncFromOleFont).
//
// Pictures: an OLE picture object the host passes in is held by reference
// (no copy) behind bx::Picture; its handle is the real bitmap or icon.
#pragma once

#include "platform/win32/windows_prelude.h"

#include "platform/host/font.h"
#include "platform/host/picture.h"
#include "platform/runtime/errors.h"

namespace bx::win32 {

// The OLE font paired with `font`, made from its description when it has
// none yet. Returns a new reference (null for a null font).
IFontDisp* ToOleFont(const FontRef& font);
// The bx::Font paired with the OLE font `ole` (which may be any object that
// answers IFont), made from its description when it has none yet. Null when
// `ole` is null or no font.
FontRef FromOleFont(IUnknown* ole);
// Copies the description of the paired OLE font into `font` when the two
// differ (nothing when it has no pair).
void SyncFromOleFont(Font& font);
// Lets go of the OLE fonts whose bx::Font has ended (the last control going
// calls it, so that no font objects outlive every control).
void ReleaseUnusedFonts();
// Fills `out` from a description (pixel height at 96 dots per inch).
void FontToLogFont(const Font& font, LOGFONTW& out);

// A picture object of the host behind the platform's Picture.
class OlePicture final : public Picture {
 public:
  explicit OlePicture(IPicture* picture);  // takes a new reference
  ~OlePicture() override;
  OlePicture(const OlePicture&) = delete;
  OlePicture& operator=(const OlePicture&) = delete;

  gdi::Handle Handle() const override;
  gdi::HPALETTE hPal() const override;
  Integer Type() const override;
  Long Width() const override;
  Long Height() const override;

  IPicture* ole() const { return picture_; }

 private:
  IPicture* picture_;
};

// The platform's picture for an OLE picture object (any object that answers
// IPicture); null for null or for an object that is no picture.
PictureRef FromOlePicture(IUnknown* ole);
// The OLE picture behind `picture`, as a new reference; null when it has
// none (a picture made elsewhere).
IPictureDisp* ToOlePicture(const PictureRef& picture);

}  // namespace bx::win32
