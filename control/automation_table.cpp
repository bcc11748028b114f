/*
 * Holds the automation interface of the control as constant tables and turns them into two texts.
 * Small builder functions fill the rows for properties, methods and events, and one library
 * description points at the finished tables. WriteIdl walks that description to produce type
 * library source, and WriteInterfaceReference walks the same description to produce Markdown, so a
 * changed row changes both. Neither writer changes the tables, and rows come out in the order they
 * stand in. The accessors hand out references to the tables, which the dispatch layer uses to bind
 * calls.
 */
#include "control/automation_table.h"

#include <cstdio>
#include <sstream>

namespace bx {
namespace {

using K = MemberKind;
using T = AutoType;

ParamDesc ByVal(std::string_view name, AutoType type) { return {name, type, false, false, {}}; }
ParamDesc ByRef(std::string_view name, AutoType type) { return {name, type, true, false, {}}; }
// Without a default the optional stays empty: the type library source then says only "optional"
// and the reference says "empty when omitted", as for the four arguments of Add.
ParamDesc OptVal(std::string_view name, AutoType type, std::optional<std::string_view> def = {}) {
  return {name, type, false, true, def};
}
// The default is kept as text and is written out as it stands. Cancel of EndLabelEdit, with "0",
// becomes "[in, out, optional, defaultvalue(0)] VARIANT_BOOL* Cancel".
ParamDesc OptRef(std::string_view name, AutoType type, std::optional<std::string_view> def = {}) {
  return {name, type, true, true, def};
}

// Every property built here can be read; let and set choose which kinds of write exist besides.
// With both false, as for Count, it is read-only. The index holds the parameters that come before
// the value, and value_by_ref concerns only writes, since a read returns its value through an out
// pointer in any case.
MemberDesc Prop(std::string_view name, DispId id, AutoType value, bool let, bool set,
                std::vector<ParamDesc> index, bool value_by_ref, std::string_view help) {
  MemberDesc m;
  m.name = name;
  m.id = id;
  m.kind = K::Property;
  m.get = true;
  m.let = let;
  m.set = set;
  m.value = value;
  m.value_by_ref = value_by_ref;
  m.params = std::move(index);
  m.help = help;
  return m;
}

// The value type and the accessor flags keep their defaults, as the writers do not use them to
// describe a method.
MemberDesc Method(std::string_view name, DispId id, std::vector<ParamDesc> params,
                  std::string_view help) {
  MemberDesc m;
  m.name = name;
  m.id = id;
  m.kind = K::Method;
  m.params = std::move(params);
  m.help = help;
  return m;
}

// An event has the shape of a method, so it is built as one and only its kind is changed
// afterwards.
MemberDesc Ev(std::string_view name, DispId id, std::vector<ParamDesc> params,
              std::string_view help) {
  MemberDesc m = Method(name, id, std::move(params), help);
  m.kind = K::Event;
  return m;
}

// The parameter lists mirror the members of ListView. ItemTag and ItemSubTag take their new value
// by reference because LetItemTag and LetItemSubTag do, while Text takes it by value. Font has set
// without let, as it holds an object. The "-1" of Delete is the index that ListView::Delete
// replaces with the current row. A host compiled against the type library calls by dispatch id, so
// an id must stay with its member even when rows are moved.
const InterfaceDesc kInterface{
    "_ListView",
    kIID__ListView,
    false,
    {
        Prop("Sorted", 0x6803000E, T::Boolean, true, false, {}, false,
             "Keeps the rows sorted by text; writing it sorts once if it was off"),
        Prop("HideSelection", 0x6803000D, T::Boolean, true, false, {}, false,
             "Hides the selection while the control lacks the focus"),
        Prop("LabelEdit", 0x6803000C, T::LabelEditMode, true, false, {}, false,
             "Whether a press on the current row starts label editing"),
        Prop("Count", 0x6803000B, T::Integer, false, false, {}, false, "The number of rows"),
        Prop("ImageKey", 0x6803000A, T::String, true, false, {ByRef("Index", T::Integer)}, false,
             "The key of a row's picture"),
        Prop("Text", 0x68030009, T::String, true, false, {ByRef("Index", T::Integer)}, false,
             "A row's text"),
        Prop("ItemTag", 0x68030008, T::String, true, false, {ByRef("Index", T::Integer)}, true,
             "A text kept for the host with a row"),
        Prop("ItemSubTag", 0x68030007, T::String, true, false, {ByRef("Index", T::Integer)}, true,
             "A second text kept for the host with a row"),
        Prop("Selected", 0x68030006, T::Boolean, true, false, {ByRef("Index", T::Integer)}, false,
             "Whether a row is selected; writing it makes the row current"),
        Prop("ItemHeight", 0x68030005, T::Integer, true, false, {}, true,
             "The height of every row, in pixels"),
        Prop("ItemIndex", 0x68030004, T::Integer, false, false, {}, false,
             "The index of the current row, -1 for none"),
        Prop("MaskColor", 0x68030003, T::Color, true, false, {}, false,
             "The colour drawn transparent in row pictures"),
        Prop("Font", 0x68030002, T::Font, false, true, {}, false, "The font of the rows"),
        Prop("Enabled", 0x68030001, T::Boolean, true, false, {}, false,
             "Whether the control takes input"),
        Method("StartLabelEdit", 0x6003000F, {}, "Opens the editor on the current row"),
        Method("EndLabelEdit", 0x60030010, {OptRef("Cancel", T::Boolean, "0")},
               "Closes the editor, committing its text unless Cancel is true"),
        Method("Delete", 0x60030011, {OptVal("Index", T::Integer, "-1")},
               "Deletes a row, by default the current one"),
        Method("Add", 0x60030012,
               {OptVal("Text", T::String), OptVal("ImageKey", T::String),
                OptVal("Tag", T::String), OptVal("SubTag", T::String)},
               "Appends a row"),
        Method("AddImage", 0x60030013, {ByVal("Key", T::String), ByRef("P", T::Picture)},
               "Registers a picture under a key"),
        Method("ChangeImages", 0x60030014, {ByVal("NewValue", T::Variant)},
               "Gives every row the same picture key"),
    }};

// Parameters stand in the order in which the Raise methods of ListView fill their argument arrays;
// a change here needs the same change there. All are by reference, which the reference text also
// states for every event. Their types are limited by the place WriteIdl gives this interface:
// ahead of the library block, and so ahead of the import that supplies Font and Picture.
const InterfaceDesc kEvents{
    "__ListView",
    kDIID___ListView,
    true,
    {
        Ev("BeforeLabelEdit", 1, {ByRef("Cancel", T::Boolean)},
           "The editor is about to open; setting Cancel keeps it closed"),
        Ev("AfterLabelEdit", 2, {ByRef("Cancel", T::Boolean), ByRef("NewString", T::String)},
           "An edit is about to be committed; setting Cancel keeps the old text"),
        Ev("CloseLabelEditor", 3, {}, "The editor has closed"),
        Ev("ItemToggle", 4, {ByRef("ItemIndex", T::Integer)},
           "Space or a press on the picture of the current row"),
        Ev("ItemClick", 5, {ByRef("ItemIndex", T::Integer)}, "A row became current"),
        Ev("MouseDown", 6,
           {ByRef("Button", T::Integer), ByRef("Shift", T::Integer), ByRef("x", T::Single),
            ByRef("y", T::Single)},
           "A mouse button went down on the rows"),
        Ev("MouseMove", 7,
           {ByRef("Button", T::Integer), ByRef("Shift", T::Integer), ByRef("x", T::Single),
            ByRef("y", T::Single)},
           "The mouse moved over the rows"),
        Ev("MouseUp", 8,
           {ByRef("Button", T::Integer), ByRef("Shift", T::Integer), ByRef("x", T::Single),
            ByRef("y", T::Single)},
           "A mouse button went up on the rows"),
        Ev("KeyDown", 9, {ByRef("KeyCode", T::Integer), ByRef("Shift", T::Integer)},
           "A key was pressed"),
        Ev("DblClick", 10, {}, "The rows were double-clicked"),
    }};

// The name must match the text that IdlType gives for T::LabelEditMode, since the LabelEdit
// property refers to the enumeration by that text.
const EnumDesc kLabelEditMode{"LabelEditMode", {{"blvAutomatic", 0}, {"blvManual", 1}}};

// The description holds the addresses of the tables above, not copies, so they must live as long
// as it does. An enumeration missing from the last list would be used by the interface without
// being declared.
const TypeLibDesc kTypeLib{
    "DorvaneListView", "Dorvane ListView Control", kLIBID_DorvaneListView, 4, 0, 0x409,
    "ListView",        kCLSID_ListView,            &kInterface,            &kEvents,
    {&kLabelEditMode}};

// --- the type library source -------------------------------------------

std::string Uuid(const Guid& g) {
  // Drops the first and last character, the braces, because the uuid attribute takes the bare
  // digits and dashes. Both must be present in the text form, or a digit would be lost.
  std::string s = ToString(g);
  return s.substr(1, s.size() - 2);
}

std::string Hex8(DispId id) {
  char buf[16];
  // Padded to eight digits, so event 1 becomes 0x00000001. With its prefix and end mark the text
  // takes 11 of the 16 characters.
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(id));
  return buf;
}

// Gives the type as it is passed by value. Font and Picture are objects and carry one star
// already, so a by-reference Picture such as P of AddImage ends up as "Picture**".
std::string IdlType(AutoType t) {
  switch (t) {
    case T::Void: return "void";
    case T::Boolean: return "VARIANT_BOOL";
    case T::Integer: return "short";
    case T::Long: return "long";
    case T::Single: return "float";
    case T::Double: return "double";
    case T::String: return "BSTR";
    case T::Color: return "OLE_COLOR";
    case T::Font: return "Font*";
    case T::Picture: return "Picture*";
    case T::Variant: return "VARIANT";
    case T::LabelEditMode: return "LabelEditMode";
    case T::Object: return "IDispatch*";
  }
  // Reached only by a value outside the cases above. A new AutoType needs a case here and in
  // DocType, or it is described as a variant.
  return "VARIANT";
}

// The flag decides only whether a by-reference parameter is marked "in, out" or just "in"; the
// star is added either way. The Index of Text gives "[in, out] short* Index".
std::string IdlParam(const ParamDesc& p, bool in_out_for_ref) {
  std::string attrs = p.by_ref && in_out_for_ref ? "in, out" : "in";
  if (p.optional) attrs += ", optional";
  // The default is not quoted or checked, so the table must hold a literal that is valid in the
  // interface definition language, such as -1.
  if (p.default_value) attrs += ", defaultvalue(" + std::string(*p.default_value) + ")";
  std::string type = IdlType(p.type) + (p.by_ref ? "*" : "");
  return "[" + attrs + "] " + type + " " + std::string(p.name);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

// The extra attribute is an empty string when there is none; it is read at once and must not be
// null. Reading Count gives [id(0x6803000b), propget, helpstring("The number of rows")]. Help
// texts go between the quotes unescaped, so they must contain no double quote.
std::string Attrs(const MemberDesc& m, const char* extra) {
  std::string a = "[id(" + Hex8(m.id) + ")";
  if (*extra) a += std::string(", ") + extra;
  if (!m.help.empty()) a += ", helpstring(\"" + std::string(m.help) + "\")";
  return a + "]";
}

// One property row becomes up to three declarations, for get, put and putref, which share a name
// and an id and differ in their attribute and last parameter. A method row becomes one.
void WriteDualMembers(std::ostringstream& out, const InterfaceDesc& itf) {
  for (const MemberDesc& m : itf.members) {
    std::vector<std::string> index;
    for (const ParamDesc& p : m.params) index.push_back(IdlParam(p, true));
    if (m.kind == K::Method) {
      out << "        " << Attrs(m, "") << "\n        HRESULT " << m.name << "(" << Join(index)
          << ");\n";
      continue;
    }
    // Works on a copy of the index parameters, because each accessor adds its own last parameter
    // to the same list. The value has to come last, where the language expects a retval.
    auto with = [&](std::string last) {
      std::vector<std::string> all = index;
      all.push_back(std::move(last));
      return Join(all);
    };
    if (m.get) {
      out << "        " << Attrs(m, "propget") << "\n        HRESULT " << m.name << "("
          << with("[out, retval] " + IdlType(m.value) + "* Value") << ");\n";
    }
    // For ItemTag the put becomes "ItemTag([in, out] short* Index, [in, out] BSTR* Value)"; for
    // Text the last part is "[in] BSTR Value".
    std::string value = m.value_by_ref ? "[in, out] " + IdlType(m.value) + "* Value"
                                        : "[in] " + IdlType(m.value) + " Value";
    if (m.let) {
      out << "        " << Attrs(m, "propput") << "\n        HRESULT " << m.name << "("
          << with(value) << ");\n";
    }
    if (m.set) {
      out << "        " << Attrs(m, "propputref") << "\n        HRESULT " << m.name << "("
          << with(value) << ");\n";
    }
  }
}

}  // namespace

// The references stay valid for the life of the module, so callers may keep the address, as
// ListViewAutomation::TypeInfo does.
const TypeLibDesc& ListViewTypeLib() { return kTypeLib; }
const InterfaceDesc& ListViewInterface() { return kInterface; }
const InterfaceDesc& ListViewEvents() { return kEvents; }
const EnumDesc& LabelEditModeEnum() { return kLabelEditMode; }

std::string WriteIdl(const TypeLibDesc& lib) {
  std::ostringstream out;
  char version[32];
  std::snprintf(version, sizeof version, "%u.%u", lib.major, lib.minor);
  char lcid[16];
  std::snprintf(lcid, sizeof lcid, "0x%x", lib.lcid);
  // Either interface may be null; its block and its line in the class are then both left out, so
  // that the class names nothing undeclared.
  const InterfaceDesc* itf = lib.default_interface;
  const InterfaceDesc* src = lib.source_interface;
  out << "// Written from the automation table (control/automation_table.cpp): edit the\n"
         "// table, not this file.\n"
         "//\n"
         "// Every type is declared before it is used, and none forward: the enumerations\n"
         "// and the event interface stand ahead of the library block, which holds them\n"
         "// because the interface and the class refer to them. (A forward declaration of\n"
         "// the event interface inside the library makes widl write the interfaces' base\n"
         "// as a wrong type instead of IDispatch.) widl numbers the types in the order\n"
         "// it reaches them: _ListView, the enumerations it uses, ListView, __ListView.\n\n";
  for (const EnumDesc* e : lib.enums) {
    // Tagged, so that the library holds the enumeration itself rather than
    // an alias of a nameless one.
    out << "typedef enum " << e->name << " {\n";
    for (size_t i = 0; i < e->values.size(); ++i) {
      // The comma follows every value but the last.
      out << "    " << e->values[i].first << " = " << e->values[i].second
          << (i + 1 < e->values.size() ? "," : "") << "\n";
    }
    out << "} " << e->name << ";\n\n";
  }
  if (src) {
    out << "[\n  uuid(" << Uuid(src->iid) << "),\n  hidden,\n  nonextensible\n]\n";
    // The properties heading is written though nothing follows it, since a dispinterface of this
    // form has both sections and events belong to the second.
    out << "dispinterface " << src->name << " {\n    properties:\n    methods:\n";
    for (const MemberDesc& m : src->members) {
      std::vector<std::string> params;
      for (const ParamDesc& p : m.params) params.push_back(IdlParam(p, true));
      out << "        " << Attrs(m, "") << "\n        void " << m.name << "(" << Join(params)
          << ");\n";
    }
    out << "};\n\n";
  }
  out << "[\n  uuid(" << Uuid(lib.libid) << "),\n  version(" << version << "),\n  helpstring(\""
      << lib.help << "\"),\n  lcid(" << lcid << "),\n  control\n]\n";
  out << "library " << lib.name << "\n{\n";
  // Font, Picture and OLE_COLOR come from this standard library, so the import has to precede the
  // interface that uses them.
  out << "    importlib(\"stdole2.tlb\");\n\n";
  if (itf) {
    out << "    [\n      uuid(" << Uuid(itf->iid)
        << "),\n      hidden,\n      dual,\n      nonextensible,\n      oleautomation\n    ]\n";
    out << "    interface " << itf->name << " : IDispatch {\n";
    WriteDualMembers(out, *itf);
    out << "    };\n\n";
  }
  out << "    [\n      uuid(" << Uuid(lib.clsid) << "),\n      control\n    ]\n";
  out << "    coclass " << lib.coclass << " {\n";
  // The default interface is the one hosts call; the source line names the one the control calls
  // on the host.
  if (itf) out << "        [default] interface " << itf->name << ";\n";
  if (src) out << "        [default, source] dispinterface " << src->name << ";\n";
  out << "    };\n";
  out << "};\n";
  return out.str();
}

// --- the interface reference ---------------------------------------------

namespace {

// Names types as a Basic programmer knows them, with the width where Integer and Long could be
// misread. Passing by reference is left to DocParams.
std::string DocType(AutoType t) {
  switch (t) {
    case T::Void: return "none";
    case T::Boolean: return "Boolean";
    case T::Integer: return "Integer (16-bit)";
    case T::Long: return "Long (32-bit)";
    case T::Single: return "Single";
    case T::Double: return "Double";
    case T::String: return "String";
    case T::Color: return "OLE_COLOR";
    case T::Font: return "Font";
    case T::Picture: return "Picture";
    case T::Variant: return "Variant";
    case T::LabelEditMode: return "LabelEditMode";
    case T::Object: return "Object";
  }
  return "Variant";
}

std::string DocParams(const std::vector<ParamDesc>& params) {
  if (params.empty()) return "none";
  std::vector<std::string> parts;
  for (const ParamDesc& p : params) {
    // Cancel of EndLabelEdit reads "`Cancel` Boolean by reference, optional, default 0".
    std::string s = "`" + std::string(p.name) + "` " + DocType(p.type) +
                    (p.by_ref ? " by reference" : " by value");
    if (p.optional) {
      s += p.default_value ? ", optional, default " + std::string(*p.default_value)
                           : std::string(", optional (empty when omitted)");
    }
    parts.push_back(s);
  }
  return Join(parts);
}

// A property starts from "read" without a look at its get flag, relying on Prop to set it. Count
// gives "read", Text "read, let" and Font "read, set".
std::string DocKind(const MemberDesc& m) {
  if (m.kind == K::Method) return "method";
  if (m.kind == K::Event) return "event";
  std::string k = "read";
  if (m.let) k += ", let";
  if (m.set) k += ", set";
  return k;
}

}  // namespace

std::string WriteInterfaceReference(const TypeLibDesc& lib) {
  std::ostringstream out;
  out << "# The " << lib.coclass << " automation interface\n\n"
      << "<!-- Written from the automation table (control/automation_table.cpp);\n"
         "     a test checks that this file matches it. -->\n\n";
  // The hexadecimal setting of a stream lasts until it is changed, so it is switched back at once;
  // otherwise the event ids and enumeration values further down would come out in hexadecimal.
  out << "Type library `" << lib.name << "` (\"" << lib.help << "\"), version " << lib.major
      << "." << lib.minor << ", locale 0x" << std::hex << lib.lcid << std::dec
      << ", identifier `" << ToString(lib.libid) << "`. Class `" << lib.coclass << "` `"
      << ToString(lib.clsid) << "`, ProgID `" << kListViewProgId << "`.\n\n";
  // This passage is fixed text and does not follow from the table, so a change to how calls are
  // dispatched or arguments converted must be carried over by hand.
  out << "Names are found without regard to letter case. A member never reports a\n"
         "failure: only the dispatch layer refuses a call (an unknown name, a write to a\n"
         "read-only property, a wrong number of arguments, a value that cannot be\n"
         "converted, a missing required argument). Arguments are converted the standard\n"
         "way (the text \"3\" where an Integer is taken gives 3); an omitted optional\n"
         "argument takes its default; what a member writes into a by-reference argument\n"
         "reaches the caller's variable when the caller passed one by reference. A plain\n"
         "put of a font object to the set-only `Font` is taken as a set, since a script\n"
         "host cannot tell the two assignments apart.\n\n";
  if (const InterfaceDesc* itf = lib.default_interface) {
    out << "## `" << itf->name << "` `" << ToString(itf->iid) << "`\n\n";
    out << "| Member | Kind | Dispatch id | Parameters | Value | What it does |\n"
        << "|---|---|---|---|---|---|\n";
    for (const MemberDesc& m : itf->members) {
      std::string value = m.kind == K::Method ? "none" : DocType(m.value);
      if (m.value_by_ref) value += ", let by reference";
      // Help texts are placed in a table cell as they are, so a vertical bar in one would split
      // the row.
      out << "| `" << m.name << "` | " << DocKind(m) << " | " << Hex8(m.id) << " | "
          << DocParams(m.params) << " | " << value << " | " << m.help << " |\n";
    }
    out << "\n";
  }
  if (const InterfaceDesc* src = lib.source_interface) {
    out << "## `" << src->name << "` (events) `" << ToString(src->iid) << "`\n\n"
        << "Every argument is passed by reference; what the host writes is read back.\n\n";
    out << "| Event | Dispatch id | Parameters | When |\n|---|---|---|---|\n";
    for (const MemberDesc& m : src->members) {
      // Event ids are written as plain decimals here, 1 to 10, whereas the type library source
      // pads them as hexadecimal.
      out << "| `" << m.name << "` | " << m.id << " | " << DocParams(m.params) << " | " << m.help
          << " |\n";
    }
    out << "\n";
  }
  for (const EnumDesc* e : lib.enums) {
    out << "## `" << e->name << "`\n\n| Name | Value |\n|---|---|\n";
    for (const auto& [name, value] : e->values) out << "| `" << name << "` | " << value << " |\n";
    out << "\n";
  }
  std::string text = out.str();
  // Each section ends with a blank line, as does the opening text, so there is a newline to remove
  // even when no section follows.
  text.pop_back();  // one newline at the end of the file
  return text;
}

}  // namespace bx
