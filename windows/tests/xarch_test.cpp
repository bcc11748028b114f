// Saved state that crosses architectures: `xarch_test save DIR` has the
// registered control of this architecture save one state into DIR, as a
// stream (the bytes the control wrote) and as a property bag (a text file:
// each value with its variant type, the font by its properties, the way a
// form file keeps it); `xarch_test load DIR` loads both into a new control
// and checks every value. windows/test.sh saves with one architecture and
// loads with the other.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "check.h"
#include "control/automation_table.h"
#include "mini_site.h"
#include "platform/win32/guid.h"

namespace {

using namespace bxtest;

// Set by wmain before Save or Load runs. File names are appended with a backslash, so it is given
// without one at the end.
std::wstring g_dir;

// The state saved: every persisted property away from its default.
constexpr short kItemHeight = 25;
constexpr long kMaskColor = 0x123456;
const wchar_t* const kFontName = L"Arial";

// Owns the one reference through which the control is reached; d is null if creation failed, and
// callers check it before going on.
struct Control {
  IDispatch* d = nullptr;
  Control() {
    CoCreateInstance(ToGuid(bx::kCLSID_ListView), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                     reinterpret_cast<void**>(&d));
    EXPECT_TRUE(d);
  }
  ~Control() {
    if (d) d->Release();
  }
  template <class I>
  I* As(REFIID iid) {
    // Returns a new reference that the caller must release, or null when there is no control or it
    // lacks the interface.
    I* p = nullptr;
    if (d) d->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
  }
};

void MakeState(Control& c) {
  auto* psi = c.As<IPersistStreamInit>(IID_IPersistStreamInit);
  if (psi) {
    // A control saved through this interface expects either InitNew or Load before use, so the new
    // one is initialised before its properties are changed.
    psi->InitNew();
    psi->Release();
  }
  Late l(c.d);
  short h = kItemHeight;
  VARIANT ref;
  VariantInit(&ref);
  // The height goes in as a reference to a 16-bit integer, so h has to stay alive until Put has
  // returned.
  V_VT(&ref) = VT_I2 | VT_BYREF;
  V_I2REF(&ref) = &h;
  EXPECT_EQ(l.Put(L"ItemHeight", {ref}), S_OK);
  EXPECT_EQ(l.Put(L"MaskColor", {I4(kMaskColor)}), S_OK);
  EXPECT_EQ(l.Put(L"Enabled", {Bool(false)}), S_OK);
  // The font is changed in place and is not put back, so this relies on the property handing out
  // the control's own font object.
  VARIANT f = l.Get(L"Font");
  if (V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f)) {
    Late font(V_DISPATCH(&f));
    VARIANT name;
    VariantInit(&name);
    V_VT(&name) = VT_BSTR;
    V_BSTR(&name) = SysAllocString(kFontName);
    font.Put(L"Name", {name});
    // Frees the name, and therefore comes after the Put that uses it.
    VariantClear(&name);
    font.Put(L"Size", {R8(12)});
    font.Put(L"Bold", {Bool(true)});
    font.Put(L"Italic", {Bool(true)});
  }
  VariantClear(&f);
}

// What the loading side checks; the font's name and size are the ones the
// saving side's font object reported (the system substitutes the face it
// has, and rounds the size to one its font has).
void CheckState(Control& c, const std::wstring& what, const std::wstring& font_name,
                const std::wstring& font_size) {
  // The what prefix, "stream:" or "bag:", appears on both sides of most comparisons, so a failure
  // shows which saved form lost the value.
  Late l(c.d);
  EXPECT_EQ(what + L" ItemHeight " + std::to_wstring(l.GetLong(L"ItemHeight")),
            what + L" ItemHeight " + std::to_wstring(kItemHeight));
  EXPECT_EQ(what + L" MaskColor " + std::to_wstring(l.GetLong(L"MaskColor")),
            what + L" MaskColor " + std::to_wstring(kMaskColor));
  EXPECT_EQ(what + L" Enabled " + std::to_wstring(l.GetLong(L"Enabled")), what + L" Enabled 0");
  VARIANT f = l.Get(L"Font");
  EXPECT_TRUE(V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f));
  if (V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f)) {
    Late font(V_DISPATCH(&f));
    EXPECT_EQ(what + L" Font " + font.GetText(L"Name"), what + L" Font " + font_name);
    EXPECT_EQ(what + L" Size " + font.GetText(L"Size"), what + L" Size " + font_size);
    // An automation True is -1, not 1, when it is read as a number.
    EXPECT_EQ(font.GetLong(L"Bold"), -1);
    EXPECT_EQ(font.GetLong(L"Italic"), -1);
  }
  VariantClear(&f);
}

bool WriteBytes(const std::wstring& path, const std::string& data) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // The file is closed even after a short write, and success needs both parts: buffered data may
  // reach the disk only in fclose, so an error can first appear there.
  return fclose(f) == 0 && ok;
}
// Replaces the content of out once the file is open; if opening fails, out is left as it was. An
// empty file counts as a success.
bool ReadBytes(const std::wstring& path, std::string& out) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

std::string Utf8(const std::wstring& w) {
  // A length of -1 makes the count include the terminator: "Arial" gives 6, so the string gets 5
  // characters and the second call writes its final null over the string's own. An empty input
  // gives 1 and skips that call.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}
std::wstring FromUtf8(const std::string& s) {
  // The same counting as in Utf8, where n includes the terminator. Conversion stops at the first
  // null character in the input.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

// The bag as text, one value a line: "name<TAB>vt<TAB>value". A font object
// is written by its properties: name, size in ten-thousandths of a point,
// weight, charset, italic, underline, strikethrough.
std::string BagText(MemoryBag& bag) {
  std::string out;
  // A MaskColor held as VT_I4, which is 3, would give the line MaskColor, 3, 1193046 with tabs
  // between, since 0x123456 is 1193046. ParseBag depends on this layout, so the two have to change
  // together.
  for (auto& [name, v] : bag.values) {
    out += Utf8(name) + "\t" + std::to_string(V_VT(&v)) + "\t";
    // VT_DISPATCH may be read through V_UNKNOWN because IDispatch derives from IUnknown and both
    // pointers occupy the same place in the VARIANT.
    if ((V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN) && V_UNKNOWN(&v)) {
      IFont* font = nullptr;
      V_UNKNOWN(&v)->QueryInterface(IID_IFont, reinterpret_cast<void**>(&font));
      EXPECT_TRUE(font);
      if (font) {
        BSTR face = nullptr;
        CY size{};
        SHORT weight = 0, charset = 0;
        BOOL italic = FALSE, underline = FALSE, strike = FALSE;
        font->get_Name(&face);
        font->get_Size(&size);
        font->get_Weight(&weight);
        font->get_Charset(&charset);
        font->get_Italic(&italic);
        font->get_Underline(&underline);
        font->get_Strikethrough(&strike);
        // Arial at 12 points, bold and italic with charset 0, reads "Arial|120000|700|0|100"; the
        // last group holds the three style flags as single digits.
        out += Utf8(face ? face : L"") + "|" + std::to_string(size.int64) + "|" +
               std::to_string(weight) + "|" + std::to_string(charset) + "|" +
               std::to_string(italic ? 1 : 0) + std::to_string(underline ? 1 : 0) +
               std::to_string(strike ? 1 : 0);
        SysFreeString(face);
        font->Release();
      }
    } else {
      VARIANT s;
      VariantInit(&s);
      // The locale is fixed here and in ParseBag, so numbers are written and read the same way
      // whatever the user's regional settings are.
      EXPECT_EQ(VariantChangeTypeEx(&s, &v, 0x409, 0, VT_BSTR), S_OK);
      if (V_VT(&s) == VT_BSTR) out += Utf8(V_BSTR(&s));
      VariantClear(&s);
    }
    out += "\n";
  }
  return out;
}

// Rebuilds the values from BagText's lines. It stops with false at the first line it cannot use,
// and values from earlier lines stay in the bag.
bool ParseBag(const std::string& text, MemoryBag& bag) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Only the first two tabs separate fields, so a value may contain tabs itself. A line with
    // fewer, including an empty one, is rejected.
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) return false;
    const std::wstring name = FromUtf8(line.substr(0, t1));
    const VARTYPE vt = static_cast<VARTYPE>(std::stoi(line.substr(t1 + 1, t2 - t1 - 1)));
    const std::string value = line.substr(t2 + 1);
    VARIANT v;
    VariantInit(&v);
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      std::vector<std::string> part;
      size_t p = 0;
      for (size_t bar; (bar = value.find('|', p)) != std::string::npos; p = bar + 1)
        part.push_back(value.substr(p, bar - p));
      part.push_back(value.substr(p));
      // Exactly five fields are required, and three digits in the last one, before any of them is
      // indexed below.
      if (part.size() != 5 || part[4].size() != 3) return false;
      std::wstring face = FromUtf8(part[0]);
      // The descriptor points into face, which therefore has to live until the font has been
      // created.
      FONTDESC fd{sizeof(FONTDESC), face.data(), {}, static_cast<SHORT>(std::stoi(part[2])),
                  static_cast<SHORT>(std::stoi(part[3])), part[4][0] == '1', part[4][1] == '1',
                  part[4][2] == '1'};
      fd.cySize.int64 = std::stoll(part[1]);
      void* font = nullptr;
      // The interface requested follows the saved variant type, because a VT_DISPATCH value must
      // really hold an IDispatch pointer.
      if (FAILED(OleCreateFontIndirect(&fd, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                       &font)))
        return false;
      V_VT(&v) = vt;
      // The VARIANT takes over the reference that was just created, and the VariantClear at the
      // end of the loop releases it.
      V_UNKNOWN(&v) = static_cast<IUnknown*>(font);
    } else {
      VARIANT s;
      VariantInit(&s);
      V_VT(&s) = VT_BSTR;
      V_BSTR(&s) = SysAllocString(FromUtf8(value).c_str());
      // Turns the text back into the type recorded on the line, so the control is offered the same
      // variant type that it saved.
      HRESULT hr = VariantChangeTypeEx(&v, &s, 0x409, 0, vt);
      VariantClear(&s);
      if (FAILED(hr)) return false;
    }
    bag.Write(name.c_str(), &v);
    VariantClear(&v);
  }
  return true;
}

// "name|size" of the control's font as its font object reports them.
std::wstring FontNameAndSize(Control& c) {
  Late l(c.d);
  VARIANT f = l.Get(L"Font");
  std::wstring s;
  if (V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f)) {
    Late font(V_DISPATCH(&f));
    s = font.GetText(L"Name") + L"|" + font.GetText(L"Size");
  }
  VariantClear(&f);
  return s;
}

// Saves the same control three ways: as stream, as bag and as the font's reported name and size.
// It returns 1 only when it cannot go on; other mismatches are counted and turned into the exit
// code by wmain.
int Save() {
  Control c;
  if (!c.d) return 1;
  MakeState(c);
  // The stream.
  IStream* stream = nullptr;
  // TRUE ties the memory block to the stream, so the bytes have to be written out before the
  // stream is released.
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  auto* psi = c.As<IPersistStreamInit>(IID_IPersistStreamInit);
  EXPECT_TRUE(psi && stream);
  if (!psi || !stream) return 1;
  EXPECT_EQ(psi->Save(stream, TRUE), S_OK);
  psi->Release();
  HGLOBAL mem = nullptr;
  GetHGlobalFromStream(stream, &mem);
  STATSTG st{};
  // The memory block can be larger than what was written to it, so the length to save comes from
  // the stream.
  stream->Stat(&st, STATFLAG_NONAME);
  const char* bytes = static_cast<const char*>(GlobalLock(mem));
  EXPECT_TRUE(WriteBytes(g_dir + L"\\stream.bin",
                         std::string(bytes, static_cast<size_t>(st.cbSize.QuadPart))));
  GlobalUnlock(mem);
  stream->Release();
  // The property bag.
  MemoryBag* bag = new MemoryBag;
  auto* ppb = c.As<IPersistPropertyBag>(IID_IPersistPropertyBag);
  EXPECT_TRUE(ppb);
  if (ppb) {
    // The last argument asks for all properties, including those that equal their defaults.
    EXPECT_EQ(ppb->Save(bag, TRUE, TRUE), S_OK);
    ppb->Release();
  }
  // Four values are expected: ItemHeight, MaskColor, Enabled and Font.
  EXPECT_EQ(bag->values.size(), 4u);
  EXPECT_TRUE(WriteBytes(g_dir + L"\\bag.txt", BagText(*bag)));
  bag->Release();
  EXPECT_TRUE(WriteBytes(g_dir + L"\\font.txt", Utf8(FontNameAndSize(c))));
  return 0;
}

// Reads the font's name and size first, since both checks compare with them, and then gives each
// saved form its own control, so a value missing from one cannot be covered by the other.
int Load() {
  std::string font_text;
  EXPECT_TRUE(ReadBytes(g_dir + L"\\font.txt", font_text));
  const std::wstring font = FromUtf8(font_text);
  const size_t bar = font.find(L'|');
  EXPECT_TRUE(bar != std::wstring::npos);
  if (bar == std::wstring::npos) return 1;
  const std::wstring name = font.substr(0, bar), size = font.substr(bar + 1);
  std::string data;
  EXPECT_TRUE(ReadBytes(g_dir + L"\\stream.bin", data));
  {
    Control c;
    if (!c.d) return 1;
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG written = 0;
    stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, where Load would find nothing to read, so the stream
    // is rewound.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    auto* psi = c.As<IPersistStreamInit>(IID_IPersistStreamInit);
    // Load takes the place of InitNew here, as a control is initialised by one or the other.
    EXPECT_EQ(psi->Load(stream), S_OK);
    psi->Release();
    stream->Release();
    CheckState(c, L"stream:", name, size);
  }
  std::string text;
  EXPECT_TRUE(ReadBytes(g_dir + L"\\bag.txt", text));
  MemoryBag* bag = new MemoryBag;
  EXPECT_TRUE(ParseBag(text, *bag));
  EXPECT_EQ(bag->values.size(), 4u);
  {
    Control c;
    if (!c.d) return 1;
    auto* ppb = c.As<IPersistPropertyBag>(IID_IPersistPropertyBag);
    EXPECT_EQ(ppb->Load(bag, nullptr), S_OK);
    ppb->Release();
    CheckState(c, L"bag:", name, size);
  }
  bag->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[1], L"save") != 0 && std::wcscmp(argv[1], L"load") != 0)) {
    std::printf("usage: xarch_test save|load DIR\n");
    return 2;
  }
  g_dir = argv[2];
  CoInitialize(nullptr);
  const bool save = std::wcscmp(argv[1], L"save") == 0;
  int rc = save ? Save() : Load();
  CoUninitialize();
  const int failures = bxtest::Failures();
  std::printf("xarch_test %ls: %s\n", argv[1], failures ? "FAILED" : "ok");
  // Either an early stop or any failed expectation gives 1, while 2 is kept for wrong arguments,
  // so a calling script can tell them apart.
  return rc || failures ? 1 : 0;
}
