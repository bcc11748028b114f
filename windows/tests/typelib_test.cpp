// The type library stored in BxList.ocx, read back with LoadTypeLib and
// checked against the automation table the Linux build binds calls from:
// every member, identifier, kind, parameter type and flag, the type order
// and flags, and the file's other resources. Then the library as registered
// (run after regsvr32): its registry entries, the base interfaces, the
// dispatch view's functions, and a call through the type-library marshaler
// from a multithreaded apartment.
#include <windows.h>
#include <oleauto.h>

#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BxList_h.h"
#include "check.h"
#include "control/automation_table.h"
#include "platform/win32/guid.h"

namespace {

// Set by wmain before any test runs. The registration test compares it with the registry's path as
// exact text, so the argument has to be spelled the way the library was registered, including
// letter case.
std::wstring g_ocx;  // the control file, from the command line

// Keeps ASCII and turns every other UTF-16 unit into '?', which is enough for comparing and
// printing names. A null pointer gives "", so a BSTR that a call left null can be passed straight
// in.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(static_cast<char>(*w < 0x80 ? *w : '?'));
  return s;
}

// Upper-case hexadecimal in braces, the spelling that is compared with bx::ToString and with the
// literals below. The text is 38 characters long, so the buffer has room to spare.
std::string GuidText(const GUID& g) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Loads the library directly from the control file. REGKIND_NONE keeps the load from registering
// anything, so these tests leave the registry as they found it. When loading fails, lib stays null
// and each test checks for that.
struct Lib {
  ITypeLib* lib = nullptr;
  Lib() { LoadTypeLibEx(g_ocx.c_str(), REGKIND_NONE, &lib); }
  ~Lib() {
    if (lib) lib->Release();
  }
};

std::string TypeName(ITypeInfo* ti) {
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself instead of one of its members. The returned
  // BSTR belongs to the caller, hence the free after copying.
  ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  std::string s = Narrow(name);
  SysFreeString(name);
  return s;
}

// A parameter or value type written out: "VT_I2", "PTR(VT_BSTR)", "PTR(Font)".
std::string Describe(ITypeInfo* ti, const TYPEDESC& td) {
  // One level of recursion for each pointer: a by-reference string is VT_PTR leading to VT_BSTR
  // and comes out as "PTR(VT_BSTR)".
  if (td.vt == VT_PTR) return "PTR(" + Describe(ti, *td.lptdesc) + ")";
  if (td.vt == VT_USERDEFINED) {
    ITypeInfo* ref = nullptr;
    // An hreftype has meaning only within the type info that supplied it, which is why ti is
    // handed down through the recursion.
    if (FAILED(ti->GetRefTypeInfo(td.hreftype, &ref))) return "?";
    std::string s = TypeName(ref);
    ref->Release();
    return s;
  }
  switch (td.vt) {
    case VT_BOOL: return "VT_BOOL";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_BSTR: return "VT_BSTR";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_UI4: return "VT_UI4";
    case VT_HRESULT: return "VT_HRESULT";
    case VT_VOID: return "VT_VOID";
    // A type without a case keeps its number, so an unexpected 17 would show as "vt17" in the
    // failed comparison.
    default: return "vt" + std::to_string(td.vt);
  }
}

// Spells each table type exactly as Describe spells the type read from the library, because the
// two are compared as text. A new type needs matching spellings in both functions.
std::string Expected(bx::AutoType t) {
  using T = bx::AutoType;
  switch (t) {
    case T::Boolean: return "VT_BOOL";
    case T::Integer: return "VT_I2";
    case T::Long: return "VT_I4";
    case T::Single: return "VT_R4";
    case T::Double: return "VT_R8";
    case T::String: return "VT_BSTR";
    // The standard library's alias, so that property browsers offer a colour.
    case T::Color: return "OLE_COLOR";
    case T::Font: return "PTR(Font)";  // an object is passed as its interface pointer
    case T::Picture: return "PTR(Picture)";
    case T::Variant: return "VT_VARIANT";
    case T::LabelEditMode: return "LabelEditMode";
    default: return "?";
  }
}

// One parameter in comparable form, filled either from the table by ExpectedParam or from the
// library by ActualFunctions. Defaults are held as text so that values of different variant types
// compare alike.
struct Param {
  std::string type;
  USHORT flags;
  std::string def;  // the default value as text, "" for none
};
struct Func {
  MEMBERID id;
  INVOKEKIND kind;
  std::string name;
  std::vector<Param> params;
};

constexpr USHORT kIn = PARAMFLAG_FIN, kOut = PARAMFLAG_FOUT, kOpt = PARAMFLAG_FOPT,
                 kRet = PARAMFLAG_FRETVAL, kDef = PARAMFLAG_FHASDEFAULT;

// Translates one table parameter. An optional by-reference String, for example, becomes
// "PTR(VT_BSTR)" with the flags in, out and optional; a by-value one keeps "VT_BSTR" and has no
// out flag.
Param ExpectedParam(const bx::ParamDesc& p) {
  Param e;
  e.type = Expected(p.type);
  if (p.by_ref) e.type = "PTR(" + e.type + ")";
  e.flags = p.by_ref ? (kIn | kOut) : kIn;
  if (p.optional) e.flags |= kOpt;
  // The presence of a default decides the flag, not its content: a default of empty text still
  // sets kDef.
  if (p.default_value) {
    e.flags |= kDef;
    e.def = std::string(*p.default_value);
  }
  return e;
}

// The function table the dual interface must have, from the table.
std::vector<Func> ExpectedFunctions(const bx::InterfaceDesc& d) {
  std::vector<Func> out;
  // The order of the output matters, because CompareFunctions pairs entries by position: members
  // as the table lists them, and for a property the reader, then the let accessor, then the set
  // accessor.
  for (const bx::MemberDesc& m : d.members) {
    std::vector<Param> index;
    for (const auto& p : m.params) index.push_back(ExpectedParam(p));
    const std::string name(m.name);
    if (m.kind == bx::MemberKind::Property) {
      // All accessors of a property share its id, name and index parameters. They differ in the
      // invoke kind and in the value parameter appended at the end.
      Func get{m.id, INVOKE_PROPERTYGET, name, index};
      // The reader returns its value through a last pointer parameter, so a Long property ends in
      // "PTR(VT_I4)" marked out and retval.
      get.params.push_back({"PTR(" + Expected(m.value) + ")", static_cast<USHORT>(kOut | kRet), ""});
      out.push_back(get);
      if (m.let) {
        Func let{m.id, INVOKE_PROPERTYPUT, name, index};
        Param v{Expected(m.value), kIn, ""};
        // Passing the value by reference affects the let accessor alone; the set accessor below
        // takes the plain type as an input.
        if (m.value_by_ref) v = {"PTR(" + v.type + ")", static_cast<USHORT>(kIn | kOut), ""};
        let.params.push_back(v);
        out.push_back(let);
      }
      if (m.set) {
        Func set{m.id, INVOKE_PROPERTYPUTREF, name, index};
        set.params.push_back({Expected(m.value), kIn, ""});
        out.push_back(set);
      }
    } else {
      out.push_back(Func{m.id, INVOKE_FUNC, name, index});
    }
  }
  return out;
}

// Converts into a separate VARIANT, so the one inside the library's descriptor is left unchanged;
// the cast is there only because VariantChangeType takes a non-const source. A numeric default of
// 1 becomes "1".
std::string DefaultText(const VARIANT& v) {
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return "?";
  std::string out = Narrow(V_BSTR(&s));
  VariantClear(&s);
  return out;
}

// Reads a type's functions into the same form as ExpectedFunctions, in the library's own order.
// Everything needed is copied out before a descriptor goes back to the type info that lent it.
std::vector<Func> ActualFunctions(ITypeInfo* ti) {
  std::vector<Func> out;
  TYPEATTR* ta = nullptr;
  ti->GetTypeAttr(&ta);
  for (UINT i = 0; i < ta->cFuncs; ++i) {
    FUNCDESC* fd = nullptr;
    ti->GetFuncDesc(i, &fd);
    BSTR name = nullptr;
    ti->GetDocumentation(fd->memid, &name, nullptr, nullptr, nullptr);
    Func f{fd->memid, fd->invkind, Narrow(name), {}};
    SysFreeString(name);
    for (SHORT k = 0; k < fd->cParams; ++k) {
      const ELEMDESC& e = fd->lprgelemdescParam[k];
      Param p{Describe(ti, e.tdesc), e.paramdesc.wParamFlags, ""};
      // The pointer to the default value has meaning only when the has-default flag is set, so the
      // flag is tested first.
      if ((p.flags & kDef) && e.paramdesc.pparamdescex)
        p.def = DefaultText(e.paramdesc.pparamdescex->varDefaultValue);
      f.params.push_back(p);
    }
    out.push_back(f);
    ti->ReleaseFuncDesc(fd);
  }
  ti->ReleaseTypeAttr(ta);
  return out;
}

// A difference in length is reported once, and the entries both lists have are still compared.
// Since pairing is by position, one function missing in the middle makes the later ones differ
// too.
void CompareFunctions(const std::vector<Func>& want, const std::vector<Func>& got) {
  EXPECT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const Func& w = want[i];
    const Func& g = got[i];
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(static_cast<int>(g.kind), static_cast<int>(w.kind));
    EXPECT_EQ(g.params.size(), w.params.size());
    for (size_t k = 0; k < w.params.size() && k < g.params.size(); ++k) {
      // The member's name is put on both sides so that a type mismatch tells which function it was
      // found in.
      EXPECT_EQ(w.name + " " + g.params[k].type, w.name + " " + w.params[k].type);
      EXPECT_EQ(g.params[k].flags, w.params[k].flags);
      EXPECT_EQ(g.params[k].def, w.params[k].def);
    }
  }
}

// Returns a reference that the caller must release, or null when the library has no type with this
// id.
ITypeInfo* InfoOf(ITypeLib* lib, const bx::Guid& g) {
  ITypeInfo* ti = nullptr;
  lib->GetTypeInfoOfGuid(ToGuid(g), &ti);
  return ti;
}

TEST_CASE("library attributes: name, help string, version, locale, control flag") {
  Lib l;
  EXPECT_TRUE(l.lib);
  if (!l.lib) return;
  const bx::TypeLibDesc& want = bx::ListViewTypeLib();
  BSTR name = nullptr, help = nullptr;
  // Index -1 stands for the library itself instead of one of its types.
  l.lib->GetDocumentation(-1, &name, &help, nullptr, nullptr);
  EXPECT_EQ(Narrow(name), std::string(want.name));
  EXPECT_EQ(Narrow(help), std::string(want.help));
  SysFreeString(name);
  SysFreeString(help);
  TLIBATTR* la = nullptr;
  l.lib->GetLibAttr(&la);
  EXPECT_EQ(GuidText(la->guid), bx::ToString(want.libid));
  EXPECT_EQ(la->wMajorVerNum, want.major);
  EXPECT_EQ(la->wMinorVerNum, want.minor);
  EXPECT_EQ(la->lcid, want.lcid);
  EXPECT_TRUE(la->wLibFlags & LIBFLAG_FCONTROL);
  l.lib->ReleaseTLibAttr(la);
}

TEST_CASE("types: the interface, the class, the events and the enumeration with their flags") {
  Lib l;
  // Returning the expectation records the failure for the null pointer and leaves the test in one
  // statement.
  if (!l.lib) return EXPECT_TRUE(l.lib);
  struct Want {
    const bx::Guid* guid;
    TYPEKIND kind;
    WORD flags;  // that must be set
    WORD absent; // that must not be set
  } wants[] = {
      // The automation flag of the dual interface is checked on its
      // function-table side below.
      {&bx::kIID__ListView, TKIND_DISPATCH,
       TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE, 0},
      {&bx::kCLSID_ListView, TKIND_COCLASS, TYPEFLAG_FCONTROL | TYPEFLAG_FCANCREATE, 0},
      {&bx::kDIID___ListView, TKIND_DISPATCH, TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE,
       TYPEFLAG_FDUAL},
  };
  for (const Want& w : wants) {
    ITypeInfo* ti = InfoOf(l.lib, *w.guid);
    EXPECT_TRUE(ti);
    if (!ti) continue;
    TYPEATTR* ta = nullptr;
    ti->GetTypeAttr(&ta);
    EXPECT_EQ(TypeName(ti) + " kind " + std::to_string(ta->typekind),
              TypeName(ti) + " kind " + std::to_string(w.kind));
    // Masking with both sets tests the required and the forbidden bits in one comparison. For
    // __ListView the mask is hidden, dual and nonextensible, but only hidden and nonextensible are
    // expected, so a dual bit would make it fail. Flags outside the mask are ignored.
    EXPECT_EQ(TypeName(ti) + " flags " + std::to_string(ta->wTypeFlags & (w.flags | w.absent)),
              TypeName(ti) + " flags " + std::to_string(w.flags));
    ti->ReleaseTypeAttr(ta);
    ti->Release();
  }
  // Every type of the table, in the order widl reaches them: the interface,
  // the enumeration its members use, the class, the event interface.
  std::vector<std::string> names;
  for (UINT i = 0; i < l.lib->GetTypeInfoCount(); ++i) {
    BSTR n = nullptr;
    l.lib->GetDocumentation(static_cast<INT>(i), &n, nullptr, nullptr, nullptr);
    names.push_back(Narrow(n));
    SysFreeString(n);
  }
  // Compares the whole list, so an extra type, a missing one or a changed order fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"_ListView", "LabelEditMode", "ListView",
                                             "__ListView"}));
}

TEST_CASE("the class implements _ListView (default) and __ListView (default, source)") {
  Lib l;
  if (!l.lib) return EXPECT_TRUE(l.lib);
  ITypeInfo* ci = InfoOf(l.lib, bx::kCLSID_ListView);
  if (!ci) return EXPECT_TRUE(ci);
  TYPEATTR* ta = nullptr;
  ci->GetTypeAttr(&ta);
  EXPECT_EQ(ta->cImplTypes, 2);
  // The entries are told apart by name, so either order is accepted. A name other than _ListView
  // must be __ListView and must carry the source flag as well, which marks an interface the
  // control calls instead of implements.
  for (UINT i = 0; i < ta->cImplTypes; ++i) {
    INT flags = 0;
    ci->GetImplTypeFlags(i, &flags);
    HREFTYPE h = 0;
    ci->GetRefTypeOfImplType(i, &h);
    ITypeInfo* ref = nullptr;
    ci->GetRefTypeInfo(h, &ref);
    std::string name = ref ? TypeName(ref) : "?";
    if (ref) ref->Release();
    if (name == "_ListView") {
      EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    } else {
      EXPECT_EQ(name, std::string("__ListView"));
      EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    }
  }
  ci->ReleaseTypeAttr(ta);
  ci->Release();
}

TEST_CASE("_ListView's function table: every member, id, kind, parameter type and flag") {
  Lib l;
  if (!l.lib) return EXPECT_TRUE(l.lib);
  ITypeInfo* disp = InfoOf(l.lib, bx::kIID__ListView);
  if (!disp) return EXPECT_TRUE(disp);
  // The dual interface's function-table side.
  HREFTYPE h = 0;
  ITypeInfo* vtbl = nullptr;
  // For a dual interface, index -1 leads from the dispatch view to its other half, the
  // function-table interface. That half lists only the interface's own functions, so it can be
  // compared with the table one to one.
  if (SUCCEEDED(disp->GetRefTypeOfImplType(-1, &h))) disp->GetRefTypeInfo(h, &vtbl);
  EXPECT_TRUE(vtbl);
  if (vtbl) {
    TYPEATTR* ta = nullptr;
    vtbl->GetTypeAttr(&ta);
    EXPECT_EQ(ta->typekind, TKIND_INTERFACE);
    // Only these two bits are compared; other flags may be present.
    EXPECT_EQ(ta->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL),
              TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL);
    vtbl->ReleaseTypeAttr(ta);
    CompareFunctions(ExpectedFunctions(bx::ListViewInterface()), ActualFunctions(vtbl));
    vtbl->Release();
  }
  disp->Release();
}

TEST_CASE("__ListView: ten events with identifiers 1 to 10 and by-reference arguments") {
  Lib l;
  if (!l.lib) return EXPECT_TRUE(l.lib);
  ITypeInfo* ev = InfoOf(l.lib, bx::kDIID___ListView);
  if (!ev) return EXPECT_TRUE(ev);
  std::vector<Func> want = ExpectedFunctions(bx::ListViewEvents());
  // Pins the size of the table itself. Without it, an event dropped from both the table and the
  // library would go unnoticed, because the comparison below only shows that the two agree.
  EXPECT_EQ(want.size(), 10u);
  CompareFunctions(want, ActualFunctions(ev));
  ev->Release();
}

TEST_CASE("LabelEditMode: blvAutomatic 0 and blvManual 1") {
  Lib l;
  if (!l.lib) return EXPECT_TRUE(l.lib);
  // The enumeration is looked up by name. Each type info fetched is a new reference, so those that
  // do not match are released before moving on.
  for (UINT i = 0; i < l.lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* ti = nullptr;
    l.lib->GetTypeInfo(i, &ti);
    if (TypeName(ti) != "LabelEditMode") {
      ti->Release();
      continue;
    }
    const bx::EnumDesc& e = bx::LabelEditModeEnum();
    TYPEATTR* ta = nullptr;
    ti->GetTypeAttr(&ta);
    EXPECT_EQ(ta->typekind, TKIND_ENUM);
    EXPECT_EQ(static_cast<size_t>(ta->cVars), e.values.size());
    for (UINT k = 0; k < ta->cVars && k < e.values.size(); ++k) {
      VARDESC* vd = nullptr;
      // Each constant of an enumeration is stored as a variable description whose value is a
      // VARIANT.
      ti->GetVarDesc(k, &vd);
      BSTR n = nullptr;
      ti->GetDocumentation(vd->memid, &n, nullptr, nullptr, nullptr);
      EXPECT_EQ(Narrow(n), std::string(e.values[k].first));
      SysFreeString(n);
      VARIANT v;
      VariantInit(&v);
      // Converting to a 32-bit integer makes the comparison independent of the integer type the
      // library stores, and writes to v instead of the descriptor.
      VariantChangeType(&v, vd->lpvarValue, 0, VT_I4);
      EXPECT_EQ(V_I4(&v), e.values[k].second);
      ti->ReleaseVarDesc(vd);
    }
    ti->ReleaseTypeAttr(ta);
    ti->Release();
    return;
  }
  // Reached only when no type had the name. The negated literal is false, so the expectation fails
  // and carries its own explanation.
  EXPECT_TRUE(!"no LabelEditMode in the library");
}

// --- the library as registered --------------------------------------------

#ifdef _WIN64
constexpr const wchar_t* kSysKindKey = L"win64";
#else
// Follows the architecture this test is built for, so a 32-bit build and a 64-bit build each check
// their own registration.
constexpr const wchar_t* kSysKindKey = L"win32";
#endif

// Widens character by character, which is right for ASCII such as the GUID text it is given here.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The default value of HKCR\key, or "" when there is none.
std::wstring RegText(const std::wstring& key) {
  wchar_t buf[MAX_PATH * 2] = {};
  // The size is in bytes, not characters: MAX_PATH * 2 is 520 characters, or 1040 bytes. A value
  // that does not fit makes the query fail and reads as "".
  LONG size = sizeof buf;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), buf, &size) != ERROR_SUCCESS) return L"";
  return buf;
}

// Follows one entry of a type's implemented or inherited interfaces. The caller releases the
// result, which is null if either lookup fails.
ITypeInfo* BaseOf(ITypeInfo* ti, UINT index) {
  HREFTYPE h = 0;
  ITypeInfo* base = nullptr;
  if (SUCCEEDED(ti->GetRefTypeOfImplType(index, &h))) ti->GetRefTypeInfo(h, &base);
  return base;
}

// Finds the library by id, version and locale through the registry, with no use of the file path,
// so it depends on the control having been registered. As in Lib, a failed load leaves lib null.
struct RegLib {
  ITypeLib* lib = nullptr;
  explicit RegLib(LCID lcid) {
    const bx::TypeLibDesc& d = bx::ListViewTypeLib();
    LoadRegTypeLib(ToGuid(d.libid), d.major, d.minor, lcid, &lib);
  }
  ~RegLib() {
    if (lib) lib->Release();
  }
};

TEST_CASE("registered under locale 0x409 and the neutral locale 0, for this architecture") {
  const bx::TypeLibDesc& d = bx::ListViewTypeLib();
  // With the pieces added below, the first key read has the form TypeLib\{libid}\4.0\409\win32, or
  // win64 in a 64-bit build. The version is written out here, whereas RegLib takes it from the
  // table, so a new version has to be changed in both places.
  const std::wstring base = L"TypeLib\\" + Wide(bx::ToString(d.libid)) + L"\\4.0\\";
  for (const wchar_t* lcid : {L"409", L"0"}) {
    const std::wstring path = RegText(base + lcid + L"\\" + kSysKindKey);
    EXPECT_EQ(Narrow(lcid) + ": " + Narrow(path.c_str()),
              Narrow(lcid) + ": " + Narrow(g_ocx.c_str()));
  }
  for (LCID lcid : {LCID(0x409), LCID(0)}) {
    RegLib l(lcid);
    EXPECT_TRUE(l.lib);
  }
}

TEST_CASE("the registered library: both bases are IDispatch, the dispatch view has 7 + 32 functions") {
  RegLib l(0x409);
  if (!l.lib) return EXPECT_TRUE(l.lib);
  ITypeInfo* disp = InfoOf(l.lib, bx::kIID__ListView);
  ITypeInfo* events = InfoOf(l.lib, bx::kDIID___ListView);
  if (!disp || !events) return EXPECT_TRUE(disp && events);
  ITypeInfo* vtbl = nullptr;
  HREFTYPE h = 0;
  if (SUCCEEDED(disp->GetRefTypeOfImplType(-1, &h))) disp->GetRefTypeInfo(h, &vtbl);
  // The vtable half may be null if the lookup above failed; the loop reports that and goes on to
  // the other interfaces.
  for (ITypeInfo* ti : {disp, vtbl, events}) {
    if (!ti) {
      EXPECT_TRUE(ti);
      continue;
    }
    ITypeInfo* base = BaseOf(ti, 0);
    EXPECT_EQ(TypeName(ti) + " : " + (base ? TypeName(base) : "?"), TypeName(ti) + " : IDispatch");
    if (base) {
      TYPEATTR* ta = nullptr;
      base->GetTypeAttr(&ta);
      EXPECT_EQ(GuidText(ta->guid), GuidText(IID_IDispatch));
      base->ReleaseTypeAttr(ta);
      base->Release();
    }
  }
  // The dispatch view: IUnknown's and IDispatch's seven, then one function
  // for each accessor and method of the table (20 members, 32 functions).
  const std::vector<Func> got = ActualFunctions(disp);
  const std::vector<Func> want = ExpectedFunctions(bx::ListViewInterface());
  // Unlike the function-table side, the dispatch view lists the inherited functions too: 7 + 32 =
  // 39 entries.
  EXPECT_EQ(got.size(), 7 + want.size());
  EXPECT_EQ(want.size(), 32u);
  const char* inherited[] = {"QueryInterface",   "AddRef",      "Release",      "GetTypeInfoCount",
                             "GetTypeInfo", "GetIDsOfNames", "Invoke"};
  // The inherited functions have to come first and in this order, since the loop after this one
  // treats everything from index 7 on as the control's own.
  for (size_t i = 0; i < 7 && i < got.size(); ++i) EXPECT_EQ(got[i].name, std::string(inherited[i]));
  // Identifier and invoke kind together separate the accessors of one property, which share an id.
  // The sets ignore order and would merge duplicates, but the count checked above rules a
  // duplicate out.
  std::set<std::pair<MEMBERID, int>> own_got, own_want;
  for (size_t i = 7; i < got.size(); ++i) own_got.insert({got[i].id, got[i].kind});
  for (const Func& f : want) own_want.insert({f.id, f.kind});
  EXPECT_TRUE(own_got == own_want);
  if (vtbl) vtbl->Release();
  disp->Release();
  events->Release();
}

TEST_CASE("MaskColor's type is the standard library's OLE_COLOR alias") {
  RegLib l(0x409);
  if (!l.lib) return EXPECT_TRUE(l.lib);
  ITypeInfo* disp = InfoOf(l.lib, bx::kIID__ListView);
  if (!disp) return EXPECT_TRUE(disp);
  ITypeInfo* vtbl = nullptr;
  HREFTYPE h = 0;
  if (SUCCEEDED(disp->GetRefTypeOfImplType(-1, &h))) disp->GetRefTypeInfo(h, &vtbl);
  if (!vtbl) return EXPECT_TRUE(vtbl);
  TYPEATTR* ta = nullptr;
  vtbl->GetTypeAttr(&ta);
  int checked = 0;
  for (UINT i = 0; i < ta->cFuncs; ++i) {
    FUNCDESC* fd = nullptr;
    vtbl->GetFuncDesc(i, &fd);
    BSTR name = nullptr;
    vtbl->GetDocumentation(fd->memid, &name, nullptr, nullptr, nullptr);
    // The reading and the writing accessor share this name, so the body runs once for each.
    if (Narrow(name) == "MaskColor") {
      // The value: the last parameter, by pointer for the reading accessor.
      const TYPEDESC* td = &fd->lprgelemdescParam[fd->cParams - 1].tdesc;
      // The reader's value is a pointer to the alias and the writer's is the alias itself;
      // removing one pointer level lets the same checks serve both.
      if (td->vt == VT_PTR) td = td->lptdesc;
      EXPECT_EQ(td->vt, VT_USERDEFINED);
      ITypeInfo* alias = nullptr;
      if (td->vt == VT_USERDEFINED) vtbl->GetRefTypeInfo(td->hreftype, &alias);
      EXPECT_TRUE(alias);
      if (alias) {
        ++checked;
        TYPEATTR* aa = nullptr;
        alias->GetTypeAttr(&aa);
        EXPECT_EQ(TypeName(alias), std::string("OLE_COLOR"));
        EXPECT_EQ(aa->typekind, TKIND_ALIAS);
        // The alias must resolve to a 32-bit unsigned integer, so the type keeps its name without
        // changing what is passed in a call.
        EXPECT_EQ(aa->tdescAlias.vt, VT_UI4);
        EXPECT_EQ(GuidText(aa->guid), std::string("{66504301-BE0F-101A-8BBB-00AA00300CAB}"));
        alias->ReleaseTypeAttr(aa);
        // Defined in stdole, not copied into this library.
        ITypeLib* home = nullptr;
        UINT index = 0;
        // A type info knows which library defines it, so that library's id tells a reference from
        // a local copy of the same name.
        alias->GetContainingTypeLib(&home, &index);
        if (home) {
          TLIBATTR* la = nullptr;
          home->GetLibAttr(&la);
          EXPECT_EQ(GuidText(la->guid), std::string("{00020430-0000-0000-C000-000000000046}"));
          home->ReleaseTLibAttr(la);
          home->Release();
        }
        alias->Release();
      }
    }
    SysFreeString(name);
    vtbl->ReleaseFuncDesc(fd);
  }
  // Without the count, a library that had no MaskColor at all would pass, because the checks above
  // would not run.
  EXPECT_EQ(checked, 2);  // the reading and the writing accessor
  vtbl->ReleaseTypeAttr(ta);
  vtbl->Release();
  disp->Release();
}

// A client in a multithreaded apartment: the control (apartment-threaded)
// lives in this main apartment, and the client's calls come through the
// type-library marshaler's proxy of _ListView.
struct MtaCalls {
  // Every result starts as a failure or as -1, so a step the client does not reach cannot be
  // mistaken for one that worked.
  HRESULT create = E_FAIL, add = E_FAIL, count = E_FAIL, text = E_FAIL, invoke = E_FAIL;
  short rows = -1, index = -1;
  std::wstring second;
  long invoked_rows = -1;
};

// Runs on the worker thread and only records results in the MtaCalls it is given; the expectations
// are all evaluated by the test once the thread has ended.
DWORD WINAPI MtaClient(void* arg) {
  auto* r = static_cast<MtaCalls*>(arg);
  // Joining the multithreaded apartment is what makes the test meaningful: the apartment-threaded
  // control must then live elsewhere, and the pointer received is a proxy.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  _ListView* lv = nullptr;
  r->create = CoCreateInstance(ToGuid(bx::kCLSID_ListView), nullptr, CLSCTX_INPROC_SERVER,
                               ToGuid(bx::kIID__ListView), reinterpret_cast<void**>(&lv));
  if (SUCCEEDED(r->create) && lv) {
    BSTR first = SysAllocString(L"first"), second = SysAllocString(L"second");
    r->add = lv->Add(first, nullptr, nullptr, nullptr);
    // The second Add runs only after the first succeeded, so r->add keeps the first failure.
    if (SUCCEEDED(r->add)) r->add = lv->Add(second, nullptr, nullptr, nullptr);
    SysFreeString(first);
    SysFreeString(second);
    r->count = lv->get_Count(&r->rows);
    // The index is passed by reference and counts from 0, so 1 selects the row added second. It is
    // recorded after the call to show that it came back through the proxy unchanged.
    short index = 1;
    BSTR text = nullptr;
    r->text = lv->get_Text(&index, &text);
    r->index = index;
    // The text is copied before the BSTR is freed; SysFreeString accepts null, so the free needs
    // no check.
    if (text) r->second = text;
    SysFreeString(text);
    // Late binding through the same proxy.
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Count");
    r->invoke = lv->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id);
    if (SUCCEEDED(r->invoke)) {
      DISPPARAMS none = {nullptr, nullptr, 0, 0};
      VARIANT v;
      VariantInit(&v);
      r->invoke = lv->Invoke(id, IID_NULL, 0x409, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
      // Count comes back as a 16-bit value and is widened in place so that V_I4 may be read. Had
      // Invoke failed, the empty VARIANT would convert to 0, which the test still tells apart from
      // 2.
      if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4))) r->invoked_rows = V_I4(&v);
      VariantClear(&v);
    }
    // The proxy belongs to this apartment, so it is released before CoUninitialize closes it.
    lv->Release();
  }
  CoUninitialize();
  return 0;
}

TEST_CASE("a client in a multithreaded apartment calls Add, Count and Text through _ListView") {
  MtaCalls r;
  HANDLE thread = CreateThread(nullptr, 0, MtaClient, &r, 0, nullptr);
  if (!thread) return EXPECT_TRUE(thread);
  // The calls arrive as messages of this apartment.
  const DWORD deadline = GetTickCount() + 20000;
  // The wait ends with WAIT_OBJECT_0 only when the thread has finished; a message or the 100 ms
  // timeout enters the body. The timeout also makes sure the deadline is looked at when no
  // messages arrive. A plain wait on the thread would leave the client's calls undelivered.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    if (GetTickCount() > deadline) break;
  }
  // A zero timeout only asks whether the thread has ended, which separates a normal finish from
  // leaving the loop at the deadline.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(r.create, S_OK);
  EXPECT_EQ(r.add, S_OK);
  EXPECT_EQ(r.count, S_OK);
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.text, S_OK);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.second, std::wstring(L"second"));
  EXPECT_EQ(r.invoke, S_OK);
  EXPECT_EQ(r.invoked_rows, 2L);
}

TEST_CASE("resources: TYPELIB 1, version 2.00.0004 with the description, bitmap 30000 16 x 15 x 24") {
  // Loading as a data file gives access to the resources without running the control's code.
  HMODULE m = LoadLibraryExW(g_ocx.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  EXPECT_TRUE(m);
  if (!m) return;
  // This resource type is a string, unlike the bitmap's, which is a number.
  EXPECT_TRUE(FindResourceW(m, MAKEINTRESOURCEW(1), L"TYPELIB"));
  HRSRC bmp = FindResourceW(m, MAKEINTRESOURCEW(30000), MAKEINTRESOURCEW(2));  // RT_BITMAP
  EXPECT_TRUE(bmp);
  if (bmp) {
    // A bitmap resource has no file header and starts directly with its BITMAPINFOHEADER. The
    // pointer leads into the loaded module, so the fields are read before FreeLibrary.
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(m, bmp)));
    EXPECT_EQ(info->biWidth, 16);
    EXPECT_EQ(info->biHeight, 15);
    EXPECT_EQ(info->biBitCount, 24);
  }
  FreeLibrary(m);

  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(g_ocx.c_str(), &handle);
  EXPECT_TRUE(size > 0);
  std::vector<BYTE> data(size);
  if (!size || !GetFileVersionInfoW(g_ocx.c_str(), 0, size, data.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len);
  EXPECT_TRUE(fixed);
  if (fixed) {
    // Each half packs two 16-bit numbers, the higher one first: 0x00020000 is 2.0 and 0x00000004
    // is 0.4, together 2.0.0.4. The string checked below spells the same version as 2.00.0004.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
  }
  wchar_t* text = nullptr;
  // The block name joins the language, 0409 for US English, and the code page, 04B0 or 1200 for
  // Unicode, both in hexadecimal.
  VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                 reinterpret_cast<void**>(&text), &len);
  EXPECT_EQ(Narrow(text), std::string("2.00.0004"));
  VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                 reinterpret_cast<void**>(&text), &len);
  EXPECT_EQ(Narrow(text), std::string("Brindlex List Control file"));
}

}  // namespace

// Takes wide arguments so that the path reaches the wide-character calls unconverted. CoInitialize
// makes this thread a single-threaded apartment, which the multithreaded test relies on when it
// dispatches messages here. Exit code 2 is returned when the path is missing.
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: typelib_test BxList.ocx\n");
    return 2;
  }
  g_ocx = argv[1];
  CoInitialize(nullptr);
  int rc = bxtest::RunAll();
  CoUninitialize();
  return rc;
}
