// Build-time helper of the Windows build, compiled for the build machine.
//
//   resgen idl <BxList.idl> <out.idl>
//       Writes the type library source in the form widl compiles: the
//       standard imports first (widl needs the system types declared), the
//       float type under its IDL name, and the dispatch interface's
//       non-extensible flag left to `resgen flags` (widl refuses it there).
//   resgen flags <library.tlb>
//       Sets the event interface's non-extensible flag in the compiled type
//       library (widl refuses it in the source), and checks that the
//       library's identifier is the automation table's.
//   resgen manifest <x86|amd64> <out.manifest>
//       The assembly manifest that ships beside BxList.ocx for use without
//       registration: the class with its ProgID, the type library and the
//       marshaling of the two interfaces, from the automation table.
//   resgen bitmap <out.bmp>     the designer picture of the Linux build
//   resgen version <out.h>      the version resource's strings as macros
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/automation_table.h"
#include "ocx/resources.h"

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

int Idl(const std::string& in, const std::string& out) {
  std::string src;
  if (!ReadFile(in, src)) {
    std::cerr << "resgen: cannot read " << in << "\n";
    return 1;
  }
  src = std::regex_replace(src, std::regex(R"(\bsingle\*)"), "float*");
  // The event interface's attribute block: drop "nonextensible".
  std::regex block(R"((\[[^\[\]]*?),\s*nonextensible(\s*\]\s*dispinterface\s))");
  src = std::regex_replace(src, block, "$1$2");
  // An enumeration declared as "typedef enum { ... } Name" becomes an alias
  // of a nameless enumeration in widl's library; with the tag it is the
  // enumeration itself.
  src = std::regex_replace(src, std::regex(R"(typedef enum \{([^{}]*)\}\s*(\w+);)"),
                           "typedef enum $2 {$1} $2;");
  const std::string head = "import \"stdole_refs.idl\";\n";
  return WriteFile(out, head + src) ? 0 : 1;
}

std::uint32_t U32(const std::string& d, size_t at) {
  return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8 |
         static_cast<std::uint8_t>(d[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 3])) << 24;
}
void SetU32(std::string& d, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The compiled library ("MSFT" format): a header of 21 words (one more with
// a help library), the offsets of the type descriptions, then the segment
// directory whose first entry is the table of type descriptions (100 bytes
// each) and whose sixth is the GUID table (24 bytes per entry).
int Flags(const std::string& path) {
  std::string d;
  if (!ReadFile(path, d) || d.size() < 84 || d.compare(0, 4, "MSFT") != 0) {
    std::cerr << "resgen: " << path << " is no compiled type library\n";
    return 1;
  }
  const std::uint32_t varflags = U32(d, 20), count = U32(d, 32);
  size_t at = 84 + ((varflags & 0x100) ? 4 : 0) + 4 * count;
  const size_t typeinfo_seg = U32(d, at), guid_seg = U32(d, at + 5 * 16);
  auto set_flag = [&](const bx::Guid& g, std::uint32_t flag) {
    unsigned char want[16];
    std::memcpy(want, &g.data1, 4);
    std::memcpy(want + 4, &g.data2, 2);
    std::memcpy(want + 6, &g.data3, 2);
    std::memcpy(want + 8, g.data4, 8);
    bool done = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const size_t ti = typeinfo_seg + 100 * i;
      if (ti + 100 > d.size()) break;
      const std::uint32_t posguid = U32(d, ti + 44);
      if (posguid == 0xFFFFFFFF || guid_seg + posguid + 16 > d.size()) continue;
      if (std::memcmp(d.data() + guid_seg + posguid, want, 16) != 0) continue;
      if ((U32(d, ti) & 0xF) != 4) continue;  // TKIND_DISPATCH
      SetU32(d, ti + 48, U32(d, ti + 48) | flag);
      done = true;
    }
    return done;
  };
  if (!set_flag(bx::kDIID___ListView, 0x80)) {  // TYPEFLAG_FNONEXTENSIBLE
    std::cerr << "resgen: no event interface in " << path << "\n";
    return 1;
  }
  // The identifier is only read: a wrong one means the source misleads widl.
  const std::uint32_t lib_posguid = U32(d, 8);
  unsigned char want[16];
  const bx::Guid& lib = bx::kLIBID_DorvaneListView;
  std::memcpy(want, &lib.data1, 4);
  std::memcpy(want + 4, &lib.data2, 2);
  std::memcpy(want + 6, &lib.data3, 2);
  std::memcpy(want + 8, lib.data4, 8);
  if (guid_seg + lib_posguid + 16 > d.size() ||
      std::memcmp(d.data() + guid_seg + lib_posguid, want, 16) != 0) {
    std::cerr << "resgen: " << path << " does not carry the library identifier "
              << bx::ToString(lib) << "\n";
    return 1;
  }
  return WriteFile(path, d) ? 0 : 1;
}

int Manifest(const std::string& arch, const std::string& out) {
  if (arch != "x86" && arch != "amd64") {
    std::cerr << "resgen: no architecture " << arch << " (x86 or amd64)\n";
    return 1;
  }
  int a = 0, b = 0, c = 0;
  if (std::sscanf(bx::kFileVersion, "%d.%d.%d", &a, &b, &c) != 3) return 1;
  const bx::TypeLibDesc& lib = bx::ListViewTypeLib();
  const std::string libid = bx::ToString(lib.libid);
  const std::string dispatch = "{00020400-0000-0000-C000-000000000046}";
  std::ostringstream s;
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    << "  <assemblyIdentity type=\"win32\" name=\"BxList\" version=\"" << a << "." << b
    << ".0." << c << "\" processorArchitecture=\"" << arch << "\"/>\n"
    << "  <file name=\"BxList.ocx\">\n"
    << "    <comClass clsid=\"" << bx::ToString(lib.clsid) << "\" progid=\""
    << bx::kListViewProgId << "\" threadingModel=\"Apartment\" tlbid=\"" << libid
    << "\" description=\"ListView Control\"\n"
    << "              miscStatus=\"recomposeonresize,cantlinkinside,insideout,"
       "activatewhenvisible,setclientsitefirst\"/>\n"
    << "    <typelib tlbid=\"" << libid << "\" version=\"" << lib.major << "." << lib.minor
    << "\" helpdir=\"\" flags=\"control\"/>\n"
    << "  </file>\n";
  // The dual interface through the type-library marshaler, the events
  // through the dispatch one.
  const struct {
    const bx::InterfaceDesc* itf;
    const char* proxy;
  } interfaces[] = {{lib.default_interface, "{00020424-0000-0000-C000-000000000046}"},
                    {lib.source_interface, "{00020420-0000-0000-C000-000000000046}"}};
  for (const auto& i : interfaces) {
    if (!i.itf) continue;
    s << "  <comInterfaceExternalProxyStub name=\"" << i.itf->name << "\" iid=\""
      << bx::ToString(i.itf->iid) << "\"\n                                proxyStubClsid32=\""
      << i.proxy << "\" baseInterface=\"" << dispatch << "\" tlbid=\"" << libid << "\"/>\n";
  }
  s << "</assembly>\n";
  return WriteFile(out, s.str()) ? 0 : 1;
}

int Version(const std::string& out) {
  std::string v = bx::kFileVersion;  // "2.00.0004"
  int a = 0, b = 0, c = 0;
  if (std::sscanf(v.c_str(), "%d.%d.%d", &a, &b, &c) != 3) return 1;
  std::ostringstream s;
  s << "#define BX_FILEVERSION_NUM " << a << "," << b << ",0," << c << "\n"
    << "#define BX_FILEVERSION_STR \"" << v << "\"\n"
    << "#define BX_FILEDESCRIPTION \"" << bx::kFileDescription << "\"\n";
  return WriteFile(out, s.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "idl") return Idl(a[1], a[2]);
  if (a.size() == 2 && a[0] == "flags") return Flags(a[1]);
  if (a.size() == 3 && a[0] == "manifest") return Manifest(a[1], a[2]);
  if (a.size() == 2 && a[0] == "bitmap")
    return WriteFile(a[1], bx::ToolboxBitmapResource()) ? 0 : 1;
  if (a.size() == 2 && a[0] == "version") return Version(a[1]);
  std::cerr << "usage: resgen idl IN OUT | flags TLB | manifest ARCH OUT | bitmap OUT | version OUT\n";
  return 2;
}
