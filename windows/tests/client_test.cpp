// A late-bound automation client of the registered control: creation by
// ProgID, names and identifiers, the row members, the dispatch layer's
// refusals and optional arguments, events through the connection point
// with by-reference arguments read back, window messages, and saving and
// loading through a property bag and a stream.
#include <string>
#include <vector>

#include "check.h"
#include "control/automation_table.h"
#include "mini_site.h"
#include "platform/win32/guid.h"

namespace {

using namespace bxtest;


// One control made by ProgID; with `sited`, activated in place in a host
// window of 200 x 100 pixels (so it is shown and paints).
struct Control {
  // The destructor gives up whatever these hold. Null means there is nothing to give up, so a case
  // that releases one of them itself must also set it to null.
  IDispatch* d = nullptr;
  IOleObject* ole = nullptr;
  HWND host = nullptr;
  Site* site = nullptr;
  EventSink* sink = nullptr;
  IConnectionPoint* point = nullptr;
  // Identifies the connection made by Advise; Unadvise needs the same value to end it.
  DWORD cookie = 0;

  // Creates the object, connects the event sink, then optionally initialises and activates it.
  // Pass init as false where the case calls Load or InitNew itself, because a new instance is to
  // be initialised by just one of them. If creation fails, the constructor returns early and d
  // stays null, which a case can test before going on.
  explicit Control(bool sited = true, bool init = true) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(W(bx::kListViewProgId).c_str(), &clsid);
    EXPECT_EQ(hr, S_OK);
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&d));
    EXPECT_EQ(hr, S_OK);
    if (!d) return;
    d->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    sink = new EventSink(ToGuid(bx::kDIID___ListView));
    IConnectionPointContainer* cpc = nullptr;
    d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    if (cpc) {
      cpc->FindConnectionPoint(ToGuid(bx::kDIID___ListView), &point);
      cpc->Release();
    }
    // Advise takes an IUnknown pointer; the cast names the base through which the sink is
    // converted to it.
    if (point) point->Advise(static_cast<IDispatch*>(sink), &cookie);
    if (init) {
      IPersistStreamInit* psi = nullptr;
      d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
      if (psi) {
        psi->InitNew();
        psi->Release();
      }
    }
    if (sited) Activate();
  }
  // Places the control in a 200 x 100 host window. The client site is set before the verb, because
  // in-place activation is negotiated with that site. The rectangle is in the host's client
  // coordinates and fills it.
  void Activate() {
    host = MakeHostWindow(200, 100);
    site = new Site(host);
    ole->SetClientSite(site);
    RECT r{0, 0, 200, 100};
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, host, &r), S_OK);
    Pump();
  }
  // Undoes the setup in order of dependency. The event connection ends first, so that closing the
  // control raises nothing into this sink. Close and the null client site then detach the control
  // from its container before the references to it and to the site are dropped, and the host
  // window goes last. Null members are skipped, as after a failed creation.
  ~Control() {
    if (point) {
      point->Unadvise(cookie);
      point->Release();
    }
    if (ole) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    if (d) d->Release();
    if (sink) sink->Release();
    if (site) site->Release();
    if (host) DestroyWindow(host);
  }
  Late late() { return Late(d); }

  // Looks among the direct children of the parent, or of the control's own window if none is
  // given, and returns null if there is no such child. The editor is therefore looked up in two
  // steps: it is a child of the canvas, not of the control window.
  HWND Find(const wchar_t* cls, HWND parent = nullptr) const {
    return FindWindowExW(parent ? parent : ControlWindowOf(d), nullptr, cls, nullptr);
  }
  HWND canvas() const { return Find(L"BxListCanvas"); }
  HWND editor() const { return Find(L"Edit", canvas()); }
};

TEST_CASE("registration: the ProgID names the class, whose server is the control file") {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(W(bx::kListViewProgId).c_str(), &clsid), S_OK);
  EXPECT_TRUE(clsid == ToGuid(bx::kCLSID_ListView));
  wchar_t value[MAX_PATH] = {};
  // RegQueryValueW takes and returns the size in bytes, not characters, so sizeof is right here
  // and MAX_PATH would be too small.
  LONG size = sizeof value;
  // The default value of a class's InprocServer32 key is the path of the module that COM loads for
  // it.
  std::wstring key = L"CLSID\\" + W(bx::ToString(bx::kCLSID_ListView)) + L"\\InprocServer32";
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size), ERROR_SUCCESS);
  std::wstring path(value);
  // Compares the last ten characters, the length of BxList.ocx, without regard to case. The folder
  // may be anything, but the size test demands that something stands before the file name.
  EXPECT_TRUE(path.size() > 10 && _wcsicmp(path.c_str() + path.size() - 10, L"BxList.ocx") == 0);
  // The type library is registered too: LoadRegTypeLib finds it.
  ITypeLib* lib = nullptr;
  // Asks for version 4.0 of the library in language 0x409, US English.
  EXPECT_EQ(LoadRegTypeLib(ToGuid(bx::kLIBID_DorvaneListView), 4, 0, 0x409, &lib), S_OK);
  if (lib) lib->Release();
}

TEST_CASE("names: every member's identifier is the table's, found without regard to case") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  // The expected identifiers come from the table itself, so a member added there is covered
  // without a change here. Each name is asked for twice, as written and in lower case.
  for (const bx::MemberDesc& m : bx::ListViewInterface().members) {
    std::wstring name = W(m.name);
    EXPECT_EQ(l.Id(name.c_str()), m.id);
    for (auto& ch : name) ch = static_cast<wchar_t>(towlower(ch));
    EXPECT_EQ(l.Id(name.c_str()), m.id);
  }
  // An unknown name must show in two places: in the identifier and in the result of the call.
  EXPECT_EQ(l.Id(L"NoSuchMember"), DISPID_UNKNOWN);
  EXPECT_EQ(l.last, DISP_E_UNKNOWNNAME);
}

TEST_CASE("row members: Add with optional arguments, the indexed properties, Delete by default") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  EXPECT_EQ(l.Method(L"Add", {Str(L"first")}), S_OK);  // the other three omitted
  EXPECT_EQ(l.Method(L"Add", {Str(L"second"), Str(L"key"), Str(L"tag"), Str(L"sub")}), S_OK);
  // Missing() holds the place of the omitted second argument, so that "t3" lands in the third, the
  // tag.
  EXPECT_EQ(l.Method(L"Add", {Str(L"third"), Missing(), Str(L"t3")}), S_OK);
  EXPECT_EQ(l.GetLong(L"Count"), 3);
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"first"));
  EXPECT_EQ(l.GetText(L"ImageKey", {I2(0)}), std::wstring(L""));
  EXPECT_EQ(l.GetText(L"ItemTag", {I2(0)}), std::wstring(L""));
  EXPECT_EQ(l.GetText(L"ImageKey", {I2(1)}), std::wstring(L"key"));
  EXPECT_EQ(l.GetText(L"ItemSubTag", {I2(1)}), std::wstring(L"sub"));
  EXPECT_EQ(l.GetText(L"ItemTag", {I2(2)}), std::wstring(L"t3"));
  // A number given as a string is converted by the dispatch layer.
  EXPECT_EQ(l.GetText(L"Text", {Str(L"1")}), std::wstring(L"second"));
  EXPECT_EQ(l.Put(L"Text", {I2(2), Str(L"renamed")}), S_OK);
  EXPECT_EQ(l.GetText(L"Text", {I2(2)}), std::wstring(L"renamed"));
  EXPECT_EQ(l.Put(L"ItemTag", {I2(2), Str(L"tagged")}), S_OK);
  EXPECT_EQ(l.GetText(L"ItemTag", {I2(2)}), std::wstring(L"tagged"));
  // Writing Selected makes the row current; Delete without its argument
  // deletes the current row.
  EXPECT_EQ(l.Put(L"Selected", {I2(1), Bool(true)}), S_OK);
  EXPECT_EQ(l.GetLong(L"ItemIndex"), 1);
  // True reads as -1, the value of VARIANT_TRUE.
  EXPECT_EQ(l.GetLong(L"Selected", {I2(1)}), -1);
  EXPECT_EQ(l.Method(L"Delete"), S_OK);
  EXPECT_EQ(l.GetLong(L"Count"), 2);
  // Rows behind the deleted one move up: the row renamed at index 2 is now at index 1.
  EXPECT_EQ(l.GetText(L"Text", {I2(1)}), std::wstring(L"renamed"));
  // An index that names no row is trapped by the control: no failure reaches the host.
  VARIANT r = l.Get(L"Text", {I2(7)});
  EXPECT_EQ(l.last, S_OK);
  VariantClear(&r);
  EXPECT_EQ(l.Method(L"Delete", {I2(0)}), S_OK);
  // Two rows were left; deleting row 0 moves "renamed" once more, from 1 to 0.
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"renamed"));
  // A let whose value the interface takes by reference accepts a plain value.
  EXPECT_EQ(l.Put(L"ItemHeight", {I2(21)}), S_OK);
  EXPECT_EQ(l.GetLong(L"ItemHeight"), 21);
}

// A reference to a VARIANT, as script hosts pass their variables.
VARIANT RefTo(VARIANT* target) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_BYREF | VT_VARIANT;
  // Just the address is stored, so the target must outlive the result. Clearing the result would
  // free nothing in the target.
  V_VARIANTREF(&x) = target;
  return x;
}

TEST_CASE("by-reference arguments: every reference form is read, and written back where the member writes") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  for (const wchar_t* t : {L"zero", L"one", L"two"}) l.Method(L"Add", {Str(t)});
  // The index of a row property in each form a client may pass it.
  short i2 = 1;
  LONG i4 = 2;
  double r8 = 1;
  BSTR text = SysAllocString(L"2");
  // Each form has a VARIANT of its own, because a member may write the converted index back into
  // the one it was given.
  VARIANT held_i2 = I2(1), held_i4 = I4(2), held_text = Str(L"1"), held_r8;
  VariantInit(&held_r8);
  V_VT(&held_r8) = VT_R8;
  V_R8(&held_r8) = 2;
  // These references point at the locals above, whose values and addresses must hold until the
  // last call that uses them.
  VARIANT ref_i2, ref_i4, ref_r8, ref_text;
  VariantInit(&ref_i2);
  V_VT(&ref_i2) = VT_BYREF | VT_I2;
  V_I2REF(&ref_i2) = &i2;
  VariantInit(&ref_i4);
  V_VT(&ref_i4) = VT_BYREF | VT_I4;
  V_I4REF(&ref_i4) = &i4;
  VariantInit(&ref_r8);
  V_VT(&ref_r8) = VT_BYREF | VT_R8;
  V_R8REF(&ref_r8) = &r8;
  VariantInit(&ref_text);
  V_VT(&ref_text) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&ref_text) = &text;
  // One way to pass an index, with the text of the row it must reach: index 1 is "one" and index 2
  // is "two".
  struct Form {
    const char* what;
    VARIANT arg;
    const wchar_t* want;
  } forms[] = {
      {"VT_BYREF|VT_I2", ref_i2, L"one"},
      {"VT_BYREF|VT_I4", ref_i4, L"two"},
      {"VT_BYREF|VT_R8", ref_r8, L"one"},
      {"VT_BYREF|VT_BSTR", ref_text, L"two"},
      {"VT_BYREF|VT_VARIANT holding VT_I2", RefTo(&held_i2), L"one"},
      {"VT_BYREF|VT_VARIANT holding VT_I4", RefTo(&held_i4), L"two"},
      {"VT_BYREF|VT_VARIANT holding VT_R8", RefTo(&held_r8), L"two"},
      {"VT_BYREF|VT_VARIANT holding a string", RefTo(&held_text), L"one"},
  };
  for (Form& f : forms) {
    // The result code is checked for all five members and the value for Text alone. A referenced
    // VARIANT can come back converted, so a later member may find a number where the first found a
    // string.
    for (const wchar_t* member : {L"Text", L"ImageKey", L"ItemTag", L"ItemSubTag", L"Selected"}) {
      VARIANT r = l.Get(member, {f.arg});
      // Form, member and result code are joined into one text, so that a failure names the
      // combination. S_OK is 0, hence the expected ending.
      EXPECT_EQ(W(f.what) + L" " + member + L" " + std::to_wstring(l.last),
                W(f.what) + L" " + member + L" 0");
      if (std::wstring(member) == L"Text") EXPECT_EQ(W(f.what) + L" " + Text(r), W(f.what) + L" " + f.want);
      VariantClear(&r);
    }
    // Writes the text that the row already has, so the rows still match what the following forms
    // expect.
    EXPECT_EQ(l.Put(L"Text", {f.arg, Str(f.want)}), S_OK);  // the index of a let too
  }
  EXPECT_EQ(l.Put(L"Text", {RefTo(&held_i2), Str(L"renamed")}), S_OK);
  EXPECT_EQ(l.GetText(L"Text", {I2(1)}), std::wstring(L"renamed"));
  // The typed references keep their values; a referenced VARIANT holds the
  // converted index afterwards, as the member wrote it back.
  EXPECT_EQ(i2, 1);
  EXPECT_EQ(i4, 2);
  EXPECT_EQ(std::wstring(text), std::wstring(L"2"));
  // This went in as VT_I4 and held_text as a string; both must now be VT_I2, the type the index is
  // converted to.
  EXPECT_EQ(V_VT(&held_i4), VT_I2);
  EXPECT_EQ(V_I2(&held_i4), 2);
  EXPECT_EQ(V_VT(&held_text), VT_I2);
  EXPECT_EQ(V_I2(&held_text), 1);
  VariantClear(&held_text);
  // The reference merely borrowed this string, so it is still owned here and freed once.
  SysFreeString(text);

  // A by-reference value of a let (ItemTag) and EndLabelEdit's Cancel.
  VARIANT tag = Str(L"tagged");
  EXPECT_EQ(l.Put(L"ItemTag", {I2(0), RefTo(&tag)}), S_OK);
  EXPECT_EQ(l.GetText(L"ItemTag", {I2(0)}), std::wstring(L"tagged"));
  // The value was a string already, so the variable must keep its type.
  EXPECT_EQ(V_VT(&tag), VT_BSTR);
  VariantClear(&tag);
  // A VT_I2 zero means false as well, but its type differs from that of Cancel. The change to
  // VT_BOOL below is what shows that the member wrote back.
  VARIANT cancel = I2(0);
  l.Method(L"StartLabelEdit");
  EXPECT_EQ(l.Method(L"EndLabelEdit", {RefTo(&cancel)}), S_OK);
  EXPECT_EQ(V_VT(&cancel), VT_BOOL);
  EXPECT_EQ(V_BOOL(&cancel), VARIANT_FALSE);
  // A picture in a referenced VARIANT, as a script passes an object
  // variable: taken, and the variable still holds the same object.
  HDC screen = GetDC(nullptr);
  PICTDESC pd{};
  pd.cbSizeofstruct = sizeof pd;
  pd.picType = PICTYPE_BITMAP;
  pd.bmp.hbitmap = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  IPictureDisp* pic = nullptr;
  // TRUE hands the bitmap over to the picture, which deletes it at its own end, so the bitmap must
  // not be deleted here.
  OleCreatePictureIndirect(&pd, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&pic));
  EXPECT_TRUE(pic);
  VARIANT held_pic;
  VariantInit(&held_pic);
  V_VT(&held_pic) = VT_DISPATCH;
  // The VARIANT takes over the reference held in pic; the VariantClear below releases it, and pic
  // must not be released separately.
  V_DISPATCH(&held_pic) = pic;
  EXPECT_EQ(l.Method(L"AddImage", {Str(L"pic"), RefTo(&held_pic)}), S_OK);
  EXPECT_TRUE(V_VT(&held_pic) == VT_DISPATCH && V_DISPATCH(&held_pic) == pic);
  EXPECT_EQ(l.Put(L"ImageKey", {I2(0), Str(L"pic")}), S_OK);
  VariantClear(&held_pic);
  // A reference to something that is no index is refused, and left alone.
  VARIANT junk = Str(L"junk");
  VARIANT r = l.Get(L"Text", {RefTo(&junk)});
  EXPECT_EQ(l.last, DISP_E_TYPEMISMATCH);
  // A failed conversion must leave the caller's string as it was, not cleared or half converted.
  EXPECT_EQ(std::wstring(V_BSTR(&junk)), std::wstring(L"junk"));
  VariantClear(&r);
  VariantClear(&junk);
  // A VARIANT that refers to itself is refused, not followed for ever.
  VARIANT loop;
  V_VT(&loop) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&loop) = &loop;
  // The index is required for Text and optional for Delete, so both kinds of parameter are tried.
  // The argument list holds a copy of loop, which leads to loop and from there to loop again, so
  // no value is ever reached.
  for (const wchar_t* member : {L"Text", L"Delete"}) {
    VARIANT x = l.Call(member, std::wstring(member) == L"Text" ? DISPATCH_PROPERTYGET : DISPATCH_METHOD,
                       {loop});
    EXPECT_EQ(l.last, DISP_E_TYPEMISMATCH);
    VariantClear(&x);
  }
  // Delete must not have taken the refused argument for an omitted one and removed the current
  // row: all three rows are still there.
  EXPECT_EQ(l.GetLong(L"Count"), 3);
}

TEST_CASE("named arguments are placed by the parameters' names") {
  Control c(false);
  if (!c.d) return;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"tag"),
                      const_cast<LPOLESTR>(L"Text"), const_cast<LPOLESTR>(L"Nonsense")};
  DISPID ids[4] = {};
  // The first name is the member, the rest are its parameters; a count of 3 leaves "Nonsense" out.
  // Parameters are identified by position from 0, so the tag, third in Add, is 2 and the text is
  // 0. The lower-case "tag" also shows that case does not matter.
  EXPECT_EQ(c.d->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60030012);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(c.d->GetIDsOfNames(IID_NULL, names, 4, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  // One unknown parameter name fails the whole call, and its own slot tells which one it was.
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
  // Add(Tag:="t", Text:="x"): the named ones come first, in any order.
  VARIANT args[2] = {Str(L"t"), Str(L"x")};
  // Entry i names the parameter that args[i] fills: 2 takes "t" and 0 takes "x". Parameters 1 and
  // 3 are left out, and the image key must come through empty.
  DISPID named[2] = {2, 0};
  DISPPARAMS p{args, named, 2, 2};
  EXPECT_EQ(c.d->Invoke(0x60030012, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &p, nullptr,
                        nullptr, nullptr),
            S_OK);
  Late l = c.late();
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"x"));
  EXPECT_EQ(l.GetText(L"ItemTag", {I2(0)}), std::wstring(L"t"));
  EXPECT_EQ(l.GetText(L"ImageKey", {I2(0)}), std::wstring(L""));
  // A named argument that names no parameter.
  DISPID wrong[1] = {9};
  DISPPARAMS q{args, wrong, 1, 1};
  // With one argument the position reported can only be 0, so a start value of 77 proves that the
  // call wrote it.
  UINT bad = 77;
  EXPECT_EQ(c.d->Invoke(0x60030012, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &q, nullptr,
                        nullptr, &bad),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(bad, 0u);
  // The one row is from the first call; the refused call must have added none.
  EXPECT_EQ(l.GetLong(L"Count"), 1);
}

TEST_CASE("sorting follows the system's collation, without regard to letter case") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  for (const wchar_t* t : {L"delta", L"Bravo", L"alpha", L"charlie", L"ALPHA"})
    l.Method(L"Add", {Str(t)});
  // Sorting is switched on when the rows are already there, so this covers the ordering of an
  // existing list, not insertion into a sorted one.
  EXPECT_EQ(l.Put(L"Sorted", {Bool(true)}), S_OK);
  std::vector<std::wstring> order;
  for (short i = 0; i < 5; ++i) order.push_back(l.GetText(L"Text", {I2(i)}));
  // Equal texts keep their order: "alpha" was added before "ALPHA".
  EXPECT_EQ(order, (std::vector<std::wstring>{L"alpha", L"ALPHA", L"Bravo", L"charlie",
                                              L"delta"}));
}

// An object argument; the caller keeps its reference.
VARIANT Object(IDispatch* d) {
  VARIANT x;
  VariantInit(&x);
  V_VT(&x) = VT_DISPATCH;
  // Stored without AddRef, so the result must not go to VariantClear, which would release a
  // reference that it does not own.
  V_DISPATCH(&x) = d;
  return x;
}

TEST_CASE("refusals of the dispatch layer: read-only properties, argument counts, types") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  // One call with its flags and the result it must have. Within this case the name hides
  // bxtest::Case.
  struct Case {
    const wchar_t* name;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT want;
  } cases[] = {
      {L"ItemIndex", DISPATCH_PROPERTYPUT, {I2(0)}, DISP_E_MEMBERNOTFOUND},
      {L"Count", DISPATCH_PROPERTYPUT, {I2(4)}, DISP_E_MEMBERNOTFOUND},
      {L"Add", DISPATCH_METHOD, {Str(L"a"), Str(L"b"), Str(L"c"), Str(L"d"), Str(L"e")},
       DISP_E_BADPARAMCOUNT},
      {L"AddImage", DISPATCH_METHOD, {Str(L"k")}, DISP_E_BADPARAMCOUNT},
      {L"Text", DISPATCH_PROPERTYGET, {Str(L"not a number")}, DISP_E_TYPEMISMATCH},
      {L"Text", DISPATCH_PROPERTYGET, {Missing()}, DISP_E_TYPEMISMATCH},  // required, missing
      {L"Text", DISPATCH_PROPERTYGET, {}, DISP_E_BADPARAMCOUNT},
      {L"Text", DISPATCH_PROPERTYPUT, {Str(L"value only")}, DISP_E_BADPARAMCOUNT},
      {L"Text", DISPATCH_METHOD, {I2(0)}, DISP_E_MEMBERNOTFOUND},  // a property, not a method
      {L"Text", DISPATCH_PROPERTYGET, {I4(40000)}, DISP_E_OVERFLOW},
      {L"StartLabelEdit", DISPATCH_PROPERTYPUT, {I2(1)}, DISP_E_MEMBERNOTFOUND},
      {L"Add", DISPATCH_PROPERTYPUT, {Str(L"x")}, DISP_E_MEMBERNOTFOUND},
      {L"Delete", DISPATCH_METHOD, {I2(0), I2(1)}, DISP_E_BADPARAMCOUNT},
      // An object of another kind where a font or a picture is taken.
      {L"Font", DISPATCH_PROPERTYPUTREF, {Object(c.d)}, DISP_E_TYPEMISMATCH},
      {L"AddImage", DISPATCH_METHOD, {Str(L"k"), Object(c.d)}, DISP_E_TYPEMISMATCH},
  };
  // The list covers the member, the argument count and the conversion of each value. For example,
  // the index 40000 is a valid number but exceeds 32767, the largest 16-bit index, so it must be
  // an overflow and not a type mismatch.
  for (Case& k : cases) {
    VARIANT r = l.Call(k.name, k.flags, k.args);
    VariantClear(&r);
    // The name goes in front so that a failure tells which entry it came from. The result is shown
    // as unsigned decimal: DISP_E_OVERFLOW, 0x8002000A, reads 2147614730.
    EXPECT_EQ(std::wstring(k.name) + L" " + std::to_wstring(static_cast<unsigned long>(l.last)),
              std::wstring(k.name) + L" " + std::to_wstring(static_cast<unsigned long>(k.want)));
  }
  // The refused Add calls must not have left a row behind.
  EXPECT_EQ(l.GetLong(L"Count"), 0);
}

TEST_CASE("a new instance has the documented defaults") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  EXPECT_EQ(l.GetLong(L"ItemHeight"), 18);
  EXPECT_EQ(l.GetLong(L"MaskColor"), 0xFF00FF);
  EXPECT_EQ(l.GetLong(L"Enabled"), -1);
  EXPECT_EQ(l.GetLong(L"Sorted"), 0);
  EXPECT_EQ(l.GetLong(L"HideSelection"), 0);
  EXPECT_EQ(l.GetLong(L"LabelEdit"), 1);
  // -1 says that no row is current, as in an empty list.
  EXPECT_EQ(l.GetLong(L"ItemIndex"), -1);
  EXPECT_EQ(l.GetLong(L"Count"), 0);
  // Without an ambient font the canvas has the platform's default font
  // (its face is whatever the system substitutes for the name).
  VARIANT f = l.Get(L"Font");
  EXPECT_EQ(V_VT(&f), VT_DISPATCH);
  if (V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f)) {
    Late font(V_DISPATCH(&f));
    // Read as text, because a whole number would lose the fraction.
    EXPECT_EQ(font.GetText(L"Size"), std::wstring(L"8.25"));
    EXPECT_EQ(font.GetLong(L"Bold"), 0);
  }
  VariantClear(&f);
}

TEST_CASE("the Font read gives the same object each time, and its changes reach the control") {
  Control c(false);
  if (!c.d) return;
  Late l = c.late();
  VARIANT a = l.Get(L"Font"), b = l.Get(L"Font");
  EXPECT_TRUE(V_VT(&a) == VT_DISPATCH && V_VT(&b) == VT_DISPATCH);
  IUnknown *ua = nullptr, *ub = nullptr;
  // Two interface pointers to one object may differ. COM guarantees identity for IUnknown alone,
  // so the comparison is made on that.
  V_DISPATCH(&a)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  V_DISPATCH(&b)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  EXPECT_TRUE(ua == ub);
  ua->Release();
  ub->Release();
  Late font(V_DISPATCH(&a));
  EXPECT_EQ(font.Put(L"Size", {R8(14)}), S_OK);
  // Read anew, so that the new size is seen through the control's property and not just through
  // the pointer that changed it.
  VARIANT again = l.Get(L"Font");
  Late font2(V_DISPATCH(&again));
  EXPECT_EQ(font2.GetLong(L"Size"), 14);
  VariantClear(&a);
  VariantClear(&b);
  VariantClear(&again);
}

TEST_CASE("label-edit events through the connection point: Cancel is read back") {
  // The control is sited and shown here, since IsWindowVisible is true for the editor only if its
  // parent windows are visible as well.
  Control c;
  if (!c.d) return;
  Late l = c.late();
  l.Method(L"Add", {Str(L"alpha")});
  l.Method(L"Add", {Str(L"beta")});
  // Makes row 0 current; this is the row that the label edits below work on.
  l.Put(L"Selected", {I2(0), Bool(true)});
  // BeforeLabelEdit vetoed: the editor stays closed.
  c.sink->handler = [](DISPID id, DISPPARAMS* p) {
    // The argument is a reference to a VARIANT_BOOL, so the veto is written through the pointer.
    // Its true value is -1, not 1.
    if (id == 1) *V_BOOLREF(&p->rgvarg[0]) = VARIANT_TRUE;
  };
  c.sink->raised.clear();
  EXPECT_EQ(l.Method(L"StartLabelEdit"), S_OK);
  EXPECT_TRUE(c.editor() && !IsWindowVisible(c.editor()));
  // A vetoed start must raise neither 2 nor 3.
  EXPECT_EQ(c.sink->ids(), (std::vector<DISPID>{1}));

  // Allowed: the editor opens with the row's text; the user types; the
  // commit is vetoed in AfterLabelEdit, so the text stays.
  c.sink->handler = [](DISPID id, DISPPARAMS* p) {
    // DISPPARAMS lists arguments from last to first: of the two here, rgvarg[0] is NewString and
    // rgvarg[1] is Cancel.
    if (id == 2) *V_BOOLREF(&p->rgvarg[1]) = VARIANT_TRUE;  // Cancel, the first argument
  };
  c.sink->raised.clear();
  l.Method(L"StartLabelEdit");
  EXPECT_TRUE(IsWindowVisible(c.editor()));
  // Sets the text of the edit box directly in place of typed keys.
  SetWindowTextW(c.editor(), L"gamma");
  EXPECT_EQ(l.Method(L"EndLabelEdit"), S_OK);  // Cancel omitted: false
  // The full sequence is expected although the commit is vetoed: 3 still follows 2 when the text
  // is dropped.
  EXPECT_EQ(c.sink->ids(), (std::vector<DISPID>{1, 2, 3}));
  if (c.sink->raised.size() == 3) {
    EXPECT_EQ(c.sink->raised[1].args.size(), 2u);
    // The sink's record is in declaration order, the reverse of rgvarg, so NewString is at index
    // 1.
    EXPECT_EQ(c.sink->raised[1].args[1], std::wstring(L"gamma"));  // NewString
  }
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"alpha"));

  // Committed: the typed text becomes the row's.
  c.sink->handler = nullptr;
  c.sink->raised.clear();
  l.Method(L"StartLabelEdit");
  SetWindowTextW(c.editor(), L"delta");
  l.Method(L"EndLabelEdit", {Bool(false)});
  EXPECT_EQ(c.sink->ids(), (std::vector<DISPID>{1, 2, 3}));
  EXPECT_EQ(l.GetText(L"Text", {I2(0)}), std::wstring(L"delta"));
  EXPECT_TRUE(!IsWindowVisible(c.editor()));
}

TEST_CASE("the control site hears when Enter and Escape become the control's and stop being so") {
  // Activated by hand instead of through Activate, so that control_site is already set when the
  // control is given its site.
  Control c(false);
  if (!c.d) return;
  c.host = MakeHostWindow(200, 100);
  c.site = new Site(c.host);
  c.site->control_site = true;
  c.ole->SetClientSite(c.site);
  RECT r{0, 0, 200, 100};
  EXPECT_EQ(c.ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, c.site, 0, c.host, &r), S_OK);
  Late l = c.late();
  l.Method(L"Add", {Str(L"alpha")});
  l.Put(L"Selected", {I2(0), Bool(true)});
  IOleControl* control = nullptr;
  c.d->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&control));
  // EXPECT_TRUE returns void, so this reports the failure and ends the case in one statement.
  if (!control) return EXPECT_TRUE(control);
  CONTROLINFO info{sizeof info, nullptr, 0, 0};
  // Counted from here, because siting and selecting may already have caused notices.
  const int before = c.site->control_info_changes;
  l.Method(L"StartLabelEdit");
  EXPECT_EQ(c.site->control_info_changes, before + 1);
  // A container asks for the flags again when it gets the notice, so they must show the new state
  // by then.
  control->GetControlInfo(&info);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE));
  l.Method(L"EndLabelEdit");
  EXPECT_EQ(c.site->control_info_changes, before + 2);
  control->GetControlInfo(&info);
  EXPECT_EQ(info.dwFlags, 0u);
  control->Release();
}

TEST_CASE("keys and clicks as window messages: ItemClick, KeyDown and the mouse events") {
  Control c;
  if (!c.d) return;
  Late l = c.late();
  for (const wchar_t* t : {L"one", L"two", L"three"}) l.Method(L"Add", {Str(t)});
  // On a shown list each added row becomes current.
  EXPECT_EQ(l.GetLong(L"ItemIndex"), 2);
  // Starts from row 0, so that the Down key has rows to move to.
  l.Put(L"Selected", {I2(0), Bool(true)});
  HWND canvas = c.canvas();
  EXPECT_TRUE(canvas);
  if (!canvas) return;
  SetFocus(canvas);
  Pump();
  // Drops the events caused by adding, selecting and focusing, leaving those of the key alone.
  c.sink->raised.clear();
  SendMessageW(canvas, WM_KEYDOWN, VK_DOWN, 0);
  // Down moves from row 0 to row 1.
  EXPECT_EQ(l.GetLong(L"ItemIndex"), 1);
  // ItemClick (5) comes before KeyDown (9): the row has already changed when the key is reported.
  EXPECT_EQ(c.sink->ids(), (std::vector<DISPID>{5, 9}));
  if (c.sink->raised.size() == 2) {
    EXPECT_EQ(c.sink->raised[0].args, (std::vector<std::wstring>{L"1"}));
    // 40 is VK_DOWN, and 0 says that no modifier key is held.
    EXPECT_EQ(c.sink->raised[1].args, (std::vector<std::wstring>{L"40", L"0"}));
  }
  // A handler that changes ItemClick's argument changes the current index:
  // the reference points at it.
  c.sink->handler = [](DISPID id, DISPPARAMS* p) {
    // Down would go from row 1 to row 2. The handler writes 0 into the referenced index, and that
    // value must win.
    if (id == 5) *V_I2REF(&p->rgvarg[0]) = 0;
  };
  SendMessageW(canvas, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(l.GetLong(L"ItemIndex"), 0);
  c.sink->handler = nullptr;
  c.sink->raised.clear();
  // A press on the third row (y 36 ... 53) with the left button.
  SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
  SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
  // With the default row height of 18, y 40 gives 40 / 18 = 2, counted from 0.
  EXPECT_EQ(l.GetLong(L"ItemIndex"), 2);
  std::vector<DISPID> ids = c.sink->ids();
  // The change of row is again reported first, ahead of the mouse events.
  EXPECT_TRUE(!ids.empty() && ids.front() == 5);
  bool down = false, up = false;
  for (auto& r : c.sink->raised) {
    if (r.id == 6) {
      down = true;
      // The left button is 1, no modifier is 0, then x and y as they were sent in the message.
      EXPECT_EQ(r.args, (std::vector<std::wstring>{L"1", L"0", L"30", L"40"}));
    }
    if (r.id == 8) up = true;
  }
  EXPECT_TRUE(down && up);
}

TEST_CASE("property bag: the four values saved under their keys and loaded back") {
  // Outlives the control that saves into it, so that a second control can load from it. It is
  // reference counted and hence released at the end, not deleted.
  MemoryBag* bag = new MemoryBag;
  // The size as the system's font object reports it once realised (Wine
  // gives the nearest size its font has).
  std::wstring saved_size;
  {
    Control c(false);
    if (!c.d) return;
    Late l = c.late();
    short h = 25;
    VARIANT ref;
    VariantInit(&ref);
    // This time the value has the form that the interface itself declares, a reference to a 16-bit
    // integer.
    V_VT(&ref) = VT_I2 | VT_BYREF;
    V_I2REF(&ref) = &h;
    EXPECT_EQ(l.Put(L"ItemHeight", {ref}), S_OK);
    EXPECT_EQ(l.Put(L"MaskColor", {I4(0x123456)}), S_OK);
    EXPECT_EQ(l.Put(L"Enabled", {Bool(false)}), S_OK);
    VARIANT f = l.Get(L"Font");
    Late font(V_DISPATCH(&f));
    font.Put(L"Size", {R8(12)});
    font.Put(L"Bold", {Bool(true)});
    // Read after both changes, so it is the size the font object settled on. The loaded font is
    // compared with this and not with 12.
    saved_size = font.GetText(L"Size");
    VariantClear(&f);
    IPersistPropertyBag* ppb = nullptr;
    c.d->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&ppb));
    EXPECT_TRUE(ppb);
    if (!ppb) return;
    // The first TRUE clears the dirty state, the second asks for all properties, including those
    // still at their defaults.
    EXPECT_EQ(ppb->Save(bag, TRUE, TRUE), S_OK);
    ppb->Release();
    // What was saved does not follow later changes.
    VARIANT g = l.Get(L"Font");
    // Bold goes off in the live font after the save. The later check for -1 can pass only if the
    // bag kept the font's state as it was at the save and not the live object.
    Late(V_DISPATCH(&g)).Put(L"Bold", {Bool(false)});
    VariantClear(&g);
  }
  // The colour's key is spelled with a small c, Maskcolor, unlike the property MaskColor.
  for (const wchar_t* key : {L"Enabled", L"Font", L"ItemHeight", L"Maskcolor"})
    EXPECT_TRUE(bag->values.count(key) == 1);
  {
    // Created without InitNew, because Load is what initialises this instance.
    Control c(false, false);
    if (!c.d) return;
    IPersistPropertyBag* ppb = nullptr;
    c.d->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&ppb));
    EXPECT_EQ(ppb->Load(bag, nullptr), S_OK);
    ppb->Release();
    Late l = c.late();
    EXPECT_EQ(l.GetLong(L"ItemHeight"), 25);
    EXPECT_EQ(l.GetLong(L"MaskColor"), 0x123456);
    EXPECT_EQ(l.GetLong(L"Enabled"), 0);
    VARIANT f = l.Get(L"Font");
    EXPECT_TRUE(V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f));
    if (V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f)) {
      EXPECT_EQ(Late(V_DISPATCH(&f)).GetText(L"Size"), saved_size);
      EXPECT_EQ(Late(V_DISPATCH(&f)).GetLong(L"Bold"), -1);
    }
    VariantClear(&f);
  }
  {
    // A bag without any of the keys gives the defaults.
    MemoryBag* empty = new MemoryBag;
    Control c(false, false);
    IPersistPropertyBag* ppb = nullptr;
    c.d->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&ppb));
    EXPECT_EQ(ppb->Load(empty, nullptr), S_OK);
    ppb->Release();
    empty->Release();
    Late l = c.late();
    EXPECT_EQ(l.GetLong(L"ItemHeight"), 18);
    EXPECT_EQ(l.GetLong(L"MaskColor"), 0xFF00FF);
    EXPECT_EQ(l.GetLong(L"Enabled"), -1);
  }
  bag->Release();
}

TEST_CASE("stream: the saved state loads back into a new instance") {
  IStream* stream = nullptr;
  // With a null handle the stream allocates its own memory, and TRUE makes it free that memory on
  // the last Release.
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  {
    Control c(false);
    if (!c.d) return;
    Late l = c.late();
    l.Put(L"MaskColor", {I4(0x00AA00)});
    VARIANT f = l.Get(L"Font");
    Late(V_DISPATCH(&f)).Put(L"Italic", {Bool(true)});  // through the host's font object
    VariantClear(&f);
    IPersistStreamInit* psi = nullptr;
    c.d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
    EXPECT_EQ(psi->Save(stream, TRUE), S_OK);
    psi->Release();
  }
  LARGE_INTEGER zero{};
  // Saving left the position behind the written data, and Load reads from the current position, so
  // the stream is wound back first.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  {
    Control c(false, false);
    IPersistStreamInit* psi = nullptr;
    c.d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
    EXPECT_EQ(psi->Load(stream), S_OK);
    psi->Release();
    EXPECT_EQ(c.late().GetLong(L"MaskColor"), 0x00AA00);
    VARIANT f = c.late().Get(L"Font");
    EXPECT_EQ(Late(V_DISPATCH(&f)).GetLong(L"Italic"), -1);
    VariantClear(&f);
  }
  stream->Release();
}

TEST_CASE("class information: the source interface and the class's type description") {
  Control c(false);
  if (!c.d) return;
  IProvideClassInfo2* pci = nullptr;
  c.d->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci));
  EXPECT_TRUE(pci);
  if (!pci) return;
  GUID g{};
  // This identifier tells a container which interface to connect its event handlers to.
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_TRUE(g == ToGuid(bx::kDIID___ListView));
  ITypeInfo* ti = nullptr;
  EXPECT_EQ(pci->GetClassInfo(&ti), S_OK);
  if (ti) {
    BSTR name = nullptr;
    // MEMBERID_NIL asks about the type itself and not one of its members. The returned string
    // belongs to the caller.
    ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::wstring(name), std::wstring(L"ListView"));
    SysFreeString(name);
    ti->Release();
  }
  pci->Release();
  // The two connection points, enumerated: the events and the notices.
  IConnectionPointContainer* cpc = nullptr;
  c.d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  IEnumConnectionPoints* points = nullptr;
  EXPECT_EQ(cpc->EnumConnectionPoints(&points), S_OK);
  // One flag for each expected interface, so the order of the enumeration does not matter and a
  // missing one shows as false.
  std::vector<bool> seen(2, false);
  IConnectionPoint* p = nullptr;
  ULONG got = 0;
  // Next returns S_OK only when it delivers the one point asked for, and that point comes with a
  // reference to release.
  while (points && points->Next(1, &p, &got) == S_OK) {
    IID iid{};
    p->GetConnectionInterface(&iid);
    if (iid == ToGuid(bx::kDIID___ListView)) seen[0] = true;
    if (iid == IID_IPropertyNotifySink) seen[1] = true;
    p->Release();
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  if (points) points->Release();
  cpc->Release();
  // And the interfaces a container asks for.
  for (REFIID iid : {IID_IOleObject, IID_IOleInPlaceObject, IID_IOleInPlaceActiveObject,
                     IID_IOleControl, IID_IViewObject2, IID_IPersistStreamInit,
                     IID_IPersistPropertyBag}) {
    IUnknown* u = nullptr;
    EXPECT_EQ(c.d->QueryInterface(iid, reinterpret_cast<void**>(&u)), S_OK);
    if (u) u->Release();
  }
}

TEST_CASE("IViewObject2::Draw paints what the canvas shows, at the bounds given") {
  Control c;
  if (!c.d) return;
  Late l = c.late();
  l.Put(L"ItemHeight", {I2(18)});
  l.Method(L"Add", {Str(L"row")});
  IViewObject2* view = nullptr;
  c.d->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view));
  if (!view) return EXPECT_TRUE(view);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC: a bitmap compatible with the new memory DC would be monochrome, as
  // that DC starts with a one-pixel monochrome bitmap.
  HBITMAP bm = CreateCompatibleBitmap(screen, 220, 120);
  // The former bitmap is put back before the end, since a bitmap must not be deleted while it is
  // selected.
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 220, 120};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(dc, &all, black);
  DeleteObject(black);
  // The size equals the control's 200 x 100, so nothing is scaled: canvas pixel (x, y) lands at (x
  // + 10, y + 10).
  RECTL bounds{10, 10, 210, 110};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                       nullptr, 0),
            S_OK);
  // The current row's band (selected, without the focus: the button face)
  // and the window colour below the rows, shifted by the bounds.
  EXPECT_EQ(GetPixel(dc, 10 + 19, 10 + 5), GetSysColor(COLOR_BTNFACE));
  // Canvas y 60 lies below the only row, which covers 0 to 17.
  EXPECT_EQ(GetPixel(dc, 10 + 5, 10 + 60), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));  // outside the bounds: untouched
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                       nullptr, 0),
            DV_E_DVASPECT);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  view->Release();
}

// A 32-bit top-down DIB section of the given size, filled with one colour.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
  DWORD* bits = nullptr;
  int w, h;
  Dib(int width, int height, COLORREF fill) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, which the index in at() relies on.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bm);
    HBRUSH b = CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  ~Dib() {
    // The bitmap is deselected first so that it can be deleted. The pixels behind bits go with it.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  // Rows of 32-bit pixels need no padding, so row y starts at y * w: with w = 200, at(3, 2) reads
  // bits[403]. The mask drops the top byte, which is not part of the colour.
  DWORD at(int x, int y) const { return bits[y * w + x] & 0xFFFFFF; }
};

// The window's own pixels, copied into shown, are the standard for the later drawings. The view is
// drawn at full size, at half size, and at full size again with the control deactivated; the last
// is compared mainly with the first. The scroll bars get looser checks, so their rectangles have
// to be collected before any comparison.
TEST_CASE("IViewObject::Draw composes the client area into its bounds, at 1:1 and at half size") {
  Control c;
  if (!c.d) return;
  Late l = c.late();
  // Enough rows for the vertical bar, a row wide enough for the horizontal
  // one (and so the corner between them), scrolled down and to the right.
  for (int i = 0; i < 20; ++i) {
    std::wstring t = L"row " + std::to_wstring(i);
    if (i == 3) t += L" with a text much wider than the control is";
    l.Method(L"Add", {Str(t.c_str())});
  }
  l.Put(L"Selected", {I2(12), Bool(true)});
  HWND control = GetParent(c.canvas());
  RECT client{};
  GetClientRect(control, &client);
  const int w = client.right, h = client.bottom;
  std::vector<RECT> bars;
  // The first pass scrolls each visible bar by one line; the second collects the rectangles again,
  // in case the scrolling moved or resized a bar.
  for (int pass = 0; pass < 2; ++pass) {
    bars.clear();
    for (HWND k = GetWindow(control, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) {
      wchar_t cls[32];
      GetClassNameW(k, cls, 32);
      if (_wcsicmp(cls, L"ScrollBar") != 0 || !IsWindowVisible(k)) continue;
      RECT r;
      GetWindowRect(k, &r);
      // Treats the rectangle as two points and converts them from screen coordinates to those of
      // the control.
      MapWindowPoints(nullptr, control, reinterpret_cast<POINT*>(&r), 2);
      bars.push_back(r);
      // Sends what a real bar sends to its parent: the message that fits its direction, with its
      // own handle in lParam.
      if (pass == 0)
        SendMessageW(control, (GetWindowLongW(k, GWL_STYLE) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                     SB_LINEDOWN, reinterpret_cast<LPARAM>(k));
    }
  }
  EXPECT_EQ(bars.size(), 2u);
  // The bars lie over the canvas, which runs under them: a press there is the bar's.
  for (const RECT& r : bars) {
    HWND hit = ChildWindowFromPointEx(control, {(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                                      CWP_SKIPINVISIBLE);
    wchar_t cls[32] = {};
    GetClassNameW(hit, cls, 32);
    EXPECT_EQ(std::wstring(cls), std::wstring(L"ScrollBar"));
  }
  // The track of a bar is a two-colour dither whose phase follows where the
  // bar lies on its device: there a pixel may match its neighbour instead.
  auto in_bar = [&](int x, int y) {
    // The right and bottom edges of a RECT are outside it, hence the strict comparisons.
    for (const RECT& r : bars)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  // RDW_UPDATENOW has the windows painted before the call returns, so that the copy below reads
  // finished pixels.
  RedrawWindow(c.host, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  // The window's own pixels.
  Dib shown(w, h, RGB(1, 2, 3));
  HDC wdc = GetDC(control);
  BitBlt(shown.dc, 0, 0, w, h, wdc, 0, 0, SRCCOPY);
  ReleaseDC(control, wdc);

  IViewObject* view = nullptr;
  c.d->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
  if (!view) return EXPECT_TRUE(view);
  // Marks the pixels that Draw must leave alone. Red and blue differ, so a swap of the two would
  // show.
  const COLORREF outside = RGB(7, 77, 177);
  // Larger by 20 each way, which leaves a margin of 10 on every side of the picture.
  Dib full(w + 20, h + 20, outside);
  RECTL at{10, 10, 10 + w, 10 + h};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, full.dc, &at, nullptr,
                       nullptr, 0),
            S_OK);
  int differ = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < full.h; ++y)
    for (int x = 0; x < full.w; ++x) {
      const bool inside = x >= 10 && y >= 10 && x < 10 + w && y < 10 + h;
      const DWORD want = inside ? shown.at(x - 10, y - 10) : (outside & 0xFFFFFF);
      const DWORD got = full.at(x, y);
      // DIB pixels are 0x00RRGGBB, COLORREF 0x00BBGGRR: compare alike.
      const DWORD want_dib = inside ? want : RGB(GetBValue(want), GetGValue(want), GetRValue(want));
      if (got == want_dib) continue;
      const int cx = x - 10, cy = y - 10;
      // A shift of the dither by one pixel swaps its two colours, so inside a bar a match with one
      // of the four direct neighbours is accepted. The tests on cx and cy keep the lookup within
      // the copied window.
      if (inside && in_bar(cx, cy) &&
          ((cx > 0 && got == shown.at(cx - 1, cy)) || (cx + 1 < w && got == shown.at(cx + 1, cy)) ||
           (cy > 0 && got == shown.at(cx, cy - 1)) || (cy + 1 < h && got == shown.at(cx, cy + 1))))
        continue;
      // The place is kept for the first difference alone, while the count goes on.
      if (differ++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  EXPECT_EQ(differ, 0);
  if (differ) std::printf("    first difference at (%d, %d)\n", first_x, first_y);

  // Half size: every pixel inside is one of the four it stands for; not one
  // outside is touched.
  Dib half(w, h, outside);
  // For a client area of 200 x 100 the picture covers x 10 to 109 and y 10 to 59.
  RECTL small{10, 10, 10 + w / 2, 10 + h / 2};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, half.dc, &small, nullptr,
                       nullptr, 0),
            S_OK);
  int touched = 0, wrong = 0;
  // Swaps red and blue: COLORREF 0xB14D07 becomes 0x074DB1, the form in which the DIB holds it.
  const DWORD outside_dib = RGB(GetBValue(outside), GetGValue(outside), GetRValue(outside));
  for (int y = 0; y < half.h; ++y)
    for (int x = 0; x < half.w; ++x) {
      const bool inside = x >= 10 && y >= 10 && x < 10 + w / 2 && y < 10 + h / 2;
      const DWORD got = half.at(x, y);
      if (!inside) {
        touched += got != outside_dib;
        continue;
      }
      // Maps back to the 2 x 2 block of the window: (13, 12) gives (6, 4), so the pixel must equal
      // one of those at x 6 or 7 and y 4 or 5. A blended colour would match none of them and count
      // as wrong.
      const int sx = (x - 10) * 2, sy = (y - 10) * 2;
      bool found = false;
      for (int dy = 0; dy < 2 && !found; ++dy)
        for (int dx = 0; dx < 2 && !found; ++dx)
          found = sx + dx < w && sy + dy < h && shown.at(sx + dx, sy + dy) == got;
      // Prints the first five bad pixels but counts them all.
      if (!found && wrong++ < 5) std::printf("    half size: (%d, %d) is %06lx\n", x, y, got);
    }
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(wrong, 0);

  // Deactivated, the control's window is hidden; a container still gets
  // the same picture.
  IOleInPlaceObject* inplace = nullptr;
  c.d->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace));
  if (inplace) {
    EXPECT_EQ(inplace->InPlaceDeactivate(), S_OK);
    inplace->Release();
  }
  EXPECT_TRUE(!IsWindowVisible(control));
  Dib hidden(w, h, outside);
  // This picture starts at 0 while full was drawn from 10, so (x, y) here is compared with (x +
  // 10, y + 10) there.
  RECTL all{0, 0, w, h};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hidden.dc, &all, nullptr,
                       nullptr, 0),
            S_OK);
  // The canvas as before; the bars (which Wine's scroll bar does not paint
  // while hidden) at least in the face colour, never left unpainted.
  int differ_hidden = 0, unpainted = 0;
  const DWORD face = GetSysColor(COLOR_BTNFACE);
  const DWORD face_dib = RGB(GetBValue(face), GetGValue(face), GetRValue(face));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DWORD got = hidden.at(x, y);
      // Off the bars the pixel must equal the earlier picture exactly. On them the face colour,
      // the earlier picture or the window's own pixel will each do.
      if (!in_bar(x, y)) differ_hidden += got != full.at(x + 10, y + 10);
      else unpainted += got != face_dib && got != full.at(x + 10, y + 10) && got != shown.at(x, y);
    }
  EXPECT_EQ(differ_hidden, 0);
  EXPECT_EQ(unpainted, 0);
  view->Release();
}

TEST_CASE("property-change notices: ItemHeight, Enabled and Font by identifier, not MaskColor") {
  Control c(false);
  if (!c.d) return;
  IConnectionPointContainer* cpc = nullptr;
  c.d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp), S_OK);
  cpc->Release();
  if (!cp) return;
  NoticeSink* sink = new NoticeSink;
  DWORD cookie = 0;
  EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
  IPersistStreamInit* psi = nullptr;
  c.d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
  // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so the
  // exact value is compared.
  EXPECT_EQ(psi->IsDirty(), S_FALSE);
  Late l = c.late();
  short h = 20;
  VARIANT ref;
  VariantInit(&ref);
  V_VT(&ref) = VT_I2 | VT_BYREF;
  V_I2REF(&ref) = &h;
  l.Put(L"ItemHeight", {ref});
  l.Put(L"MaskColor", {I4(0x10)});
  l.Put(L"Enabled", {Bool(false)});
  VARIANT f = l.Get(L"Font");
  // Sets the very font object that was just read; a notice is expected even though the object is
  // the same.
  l.Call(L"Font", DISPATCH_PROPERTYPUTREF, {f});
  VariantClear(&f);
  // The notices come in the order of the writes. MaskColor was written between ItemHeight and
  // Enabled and must leave no entry.
  EXPECT_EQ(sink->changed, (std::vector<DISPID>{0x68030005, 0x68030001, 0x68030002}));
  EXPECT_EQ(psi->IsDirty(), S_OK);
  psi->Release();
  cp->Unadvise(cookie);
  cp->Release();
  sink->Release();
}

TEST_CASE("the container's ambient font is the new instance's font, as a copy") {
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(L"Tahoma"), {}, 700, 0, FALSE, FALSE,
                FALSE};
  // The size is a currency value counted in ten-thousandths: 13.5 x 10000 = 135000.
  desc.cySize.int64 = 135000;  // 13.5 points
  IFontDisp* ambient = nullptr;
  OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&ambient));
  EXPECT_TRUE(ambient);
  if (!ambient) return;
  // Neither activated nor initialised yet: the site with its ambient font has to be in place
  // before InitNew is called below.
  Control c(false, false);
  if (!c.d) return;
  c.host = MakeHostWindow(200, 100);
  c.site = new Site(c.host);
  c.site->ambient_font = ambient;  // the site's reference
  c.ole->SetClientSite(c.site);    // the client site first, as the control asks
  IPersistStreamInit* psi = nullptr;
  c.d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi));
  psi->InitNew();
  psi->Release();
  Late l = c.late();
  VARIANT f = l.Get(L"Font");
  EXPECT_TRUE(V_VT(&f) == VT_DISPATCH && V_DISPATCH(&f));
  if (V_VT(&f) != VT_DISPATCH || !V_DISPATCH(&f)) return;
  Late mine(V_DISPATCH(&f));
  Late theirs(ambient);
  // The weight of 700 in the description counts as bold.
  EXPECT_EQ(mine.GetLong(L"Bold"), -1);
  // Compared with what the ambient font itself reports, because a font object may settle on a size
  // other than the 13.5 asked for.
  EXPECT_EQ(mine.GetText(L"Size"), theirs.GetText(L"Size"));
  // Changing the control's font leaves the container's alone.
  mine.Put(L"Bold", {Bool(false)});
  EXPECT_EQ(theirs.GetLong(L"Bold"), -1);
  IUnknown *a = nullptr, *b = nullptr;
  V_DISPATCH(&f)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  ambient->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  // Different IUnknown pointers mean different objects, so the control does not share the
  // container's font.
  EXPECT_TRUE(a != b);
  a->Release();
  b->Release();
  VariantClear(&f);
}

TEST_CASE("a handler that releases the last reference inside an event ends the control safely") {
  Control c;
  if (!c.d) return;
  Late l = c.late();
  l.Method(L"Add", {Str(L"one")});
  l.Method(L"Add", {Str(L"two")});
  // Looked up now, because the search starts from c.d, which is set to null below.
  HWND canvas = c.canvas();
  // Leave the control one reference, held by the handler.
  c.ole->Release();
  // The nulls set here and below keep the destructor of Control from releasing again what this
  // case gives up itself.
  c.ole = nullptr;
  IDispatch* last = c.d;
  c.d = nullptr;
  c.point->Unadvise(c.cookie);  // the connection point is the control's own
  IConnectionPointContainer* cpc = nullptr;
  last->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  IConnectionPoint* cp = nullptr;
  cpc->FindConnectionPoint(ToGuid(bx::kDIID___ListView), &cp);
  cpc->Release();
  c.point->Release();
  c.point = nullptr;
  DWORD cookie = 0;
  // The sink is connected again through a point that is released at once, so that no pointer to
  // the point keeps the control in use. The cookie is not needed later, as the connection ends
  // with the control.
  cp->Advise(static_cast<IDispatch*>(c.sink), &cookie);
  cp->Release();
  bool released = false;
  // Captures locals by reference, so last and released must live until the final event has been
  // raised.
  c.sink->handler = [&](DISPID id, DISPPARAMS*) {
    // The flag prevents a second Release should another ItemClick arrive.
    if (id == 5 && !released) {  // ItemClick: the host ends the control
      released = true;
      last->Release();
    }
  };
  SetFocus(canvas);
  // The row added last, row 1, is current, so Up moves to row 0 and raises ItemClick. The last
  // reference goes inside that call, and the control must still finish handling the message.
  SendMessageW(canvas, WM_KEYDOWN, VK_UP, 0);
  Pump();
  EXPECT_TRUE(released);
  // The control went once its code had returned: its windows are gone.
  EXPECT_TRUE(!IsWindow(canvas));
}

TEST_CASE("hosted by the ATL control window class of the system, created by ProgID") {
  AtlGetControl get = LoadAtlHost();
  EXPECT_TRUE(get);
  if (!get) return;
  HWND host = MakeHostWindow(200, 100);
  // The AtlAxWin class takes the window's text as the name of the control to create, so the ProgID
  // is passed as the title.
  HWND ax = CreateWindowExW(0, L"AtlAxWin", W(bx::kListViewProgId).c_str(),
                            WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, host, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  EXPECT_TRUE(ax);
  IUnknown* unk = nullptr;
  // The pointer comes with a reference of its own, which is released below.
  if (ax) get(ax, &unk);
  EXPECT_TRUE(unk);
  if (unk) {
    IDispatch* d = nullptr;
    unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    Late l(d);
    l.Method(L"Add", {Str(L"hosted")});
    EXPECT_EQ(l.GetLong(L"Count"), 1);
    // Shown in place: the new row became current and the canvas is visible.
    EXPECT_EQ(l.GetLong(L"ItemIndex"), 0);
    HWND control = ControlWindowOf(d);
    HWND canvas = FindWindowExW(control, nullptr, L"BxListCanvas", nullptr);
    EXPECT_TRUE(canvas && IsWindowVisible(canvas));
    RECT r{};
    GetClientRect(control, &r);
    // The control must have been fitted to the whole client area of the hosting window.
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 100);
    d->Release();
    unk->Release();
  }
  // Destroying the parent destroys the AtlAxWin child too. The references taken by this case have
  // been released before that.
  DestroyWindow(host);
  Pump();
}

}  // namespace

int main() {
  // Makes the main thread a single-threaded apartment with OLE support, which has to happen before
  // the first control is created on it.
  OleInitialize(nullptr);
  // Kept in a variable so that OLE is closed down before the process returns it as the exit code:
  // 0 if no case failed, otherwise 1.
  int rc = bxtest::RunAll();
  OleUninitialize();
  return rc;
}
