// bxlist: the script host of the list control.
//
//   bxlist [--ocx PATH] run SCRIPT [ARGS...]   run a Lua script against the control
//   bxlist [--ocx PATH] register               enter the control in the registry
//   bxlist [--ocx PATH] unregister             remove it again
//   bxlist [--ocx PATH] info [FILE]            version, type library and picture of a file
//   bxlist show [SCRIPT]                       the window host, when it is built
//   bxlist --version                           this tool's and the control file's versions
//   bxlist COMMAND --help                      what COMMAND does and takes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "hosts/script/lua_api.h"
#include "platform/runtime/typeinfo.h"
#include "platform/soft/registry_file.h"

#ifndef BXLIST_DEFAULT_OCX
// Reads the command line, settles which control file to use and hands the rest to one function per
// command, whose return value becomes the exit status: 2 for a command line that cannot be used, 1
// when the work itself fails, or what the script run returned. Running a script, registering and
// the version printout open the control file, while info only inspects it. The show command
// replaces this process with the window host. Results go to stdout and error messages to stderr,
// so output can be piped without mixing the two.
#define BXLIST_DEFAULT_OCX "BxList.ocx"
#endif
#ifndef BXLIST_VERSION
// Used when the build passes no version; --version then still prints a first line, "bxlist
// unknown".
#define BXLIST_VERSION "unknown"
#endif
// Where an installed bxlist finds the installed control file, from its own
// folder (bin/ -> lib/bxlist/).
#ifndef BXLIST_INSTALLED_OCX
#define BXLIST_INSTALLED_OCX "../lib/bxlist/BxList.ocx"
#endif

namespace {

using bx::script::ControlFile;

// The caller picks the stream to match its exit status: stdout with 0 when help was asked for,
// stderr with 2 when the command line was wrong.
void Usage(std::FILE* out) {
  std::fputs(
      "usage: bxlist [--ocx PATH] COMMAND [ARGS...]\n"
      "  run SCRIPT [ARGS...]   run a Lua script against the control (see docs/lua-api.md)\n"
      "  register               enter the control in the registry (BXLIST_REGISTRY names the file)\n"
      "  unregister             remove the control's entries from the registry\n"
      "  info [FILE]            print the version, type library and picture of a control file\n"
      "  show [SCRIPT]          the control in a window (when the window host is built)\n"
      "  --version              print this tool's and the control file's versions\n"
      "`bxlist COMMAND --help` tells what COMMAND takes.\n"
      "The control file is --ocx PATH, else $BXLIST_OCX, else BxList.ocx beside bxlist\n"
      "(or in ../lib/bxlist/ from an installed bxlist).\n",
      out);
}

// `bxlist COMMAND --help`; false for a command that has no help here.
bool CommandHelp(const std::string& command) {
  // Stays null for show and for unknown commands. The false result lets main go on, so `show
  // --help` reaches the window host and an unknown command gets its error message.
  const char* text = nullptr;
  if (command == "run") {
    text =
        "usage: bxlist [--ocx PATH] run SCRIPT [ARGS...]\n"
        "  runs the Lua script SCRIPT against the control (docs/lua-api.md); ARGS are the\n"
        "  script's `arg` table. Exits with 1 when the script fails, with its message.\n";
  } else if (command == "register") {
    text =
        "usage: bxlist [--ocx PATH] register\n"
        "  enters the control file's class, type library and its entries in the registry\n"
        "  file: $BXLIST_REGISTRY, else $XDG_CONFIG_HOME/bxlist/registry, else\n"
        "  ~/.config/bxlist/registry (docs/registry.md).\n";
  } else if (command == "unregister") {
    text =
        "usage: bxlist [--ocx PATH] unregister\n"
        "  removes the control file's entries from the registry file ($BXLIST_REGISTRY).\n";
  } else if (command == "info") {
    text =
        "usage: bxlist [--ocx PATH] info [FILE]\n"
        "  prints the version resource, the type library (classes, interfaces, members,\n"
        "  enumerations) and the toolbox picture of the control file FILE (default: the\n"
        "  control file bxlist uses).\n";
  }
  if (!text) return false;
  std::fputs(text, stdout);
  return true;
}

// Asked only about the first word after the command, so in `run a.lua --help` the option belongs
// to the script.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// The control file's own version (its version resource's FileVersion) and
// its type library's.
int Version(const std::string& ocx) {
  // Printed before the control file is opened, so the tool's own version appears even if opening
  // fails and the status is 1.
  std::printf("bxlist %s\n", BXLIST_VERSION);
  std::string error;
  auto file = ControlFile::Open(ocx, &error);
  if (!file) {
    std::fprintf(stderr, "bxlist: %s\n", error.c_str());
    return 1;
  }
  // This text also remains when the resource exists but holds no FileVersion entry.
  std::string version, file_version = "(no version resource)";
  if (file->Resource("VERSION", 1, &version)) {
    const std::string key = "FileVersion: ";
    if (size_t at = version.find(key); at != std::string::npos) {
      size_t end = version.find_first_of("\r\n", at);
      file_version = version.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
    }
  }
  const bx::TypeLibDesc& lib = file->control_class().TypeLib();
  std::printf("control file %s %s, type library %.*s %u.%u\n", file->path().c_str(),
              file_version.c_str(), static_cast<int>(lib.name.size()), lib.name.data(), lib.major,
              lib.minor);
  return 0;
}

// The control file when neither --ocx nor $BXLIST_OCX names one: beside this
// program (or a folder or two up, in the build tree), in the installed place,
// else the build's own.
std::string DefaultControlFile() {
  std::error_code ec;
  // The link names the running executable, so the search depends neither on the current folder nor
  // on how the program was called.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path installed = exe.parent_path() / BXLIST_INSTALLED_OCX;
    // A BxList.ocx beside the program keeps the installed file from being chosen. Otherwise
    // /usr/bin/bxlist gives /usr/bin/../lib/bxlist/BxList.ocx, returned in its normal form
    // /usr/lib/bxlist/BxList.ocx. Passing ec makes a failed lookup count as "not there" instead of
    // throwing.
    if (!std::filesystem::exists(exe.parent_path() / "BxList.ocx", ec) &&
        std::filesystem::exists(installed, ec))
      return installed.lexically_normal().string();
  }
  return BXLIST_DEFAULT_OCX;
}

// Null means the error has already been printed, so callers just return 1. Otherwise the caller
// owns the file.
std::unique_ptr<ControlFile> OpenOrReport(const std::string& path) {
  std::string error;
  auto file = ControlFile::Open(path, &error);
  if (!file) std::fprintf(stderr, "bxlist: %s\n", error.c_str());
  return file;
}

int Run(const std::string& ocx, const std::vector<std::string>& rest) {
  // Checked before the control file is opened, so a missing script name is reported as a usage
  // error even if that file is unusable too.
  if (rest.empty()) {
    std::fputs("bxlist run: name the script to run\n", stderr);
    return 2;
  }
  auto file = OpenOrReport(ocx);
  if (!file) return 1;
  int status = 0;
  {
    // The state lives in a block inside the lifetime of `file`: the library is given a reference
    // to the file, so lua_close has to end the script's hosts before `file` is destroyed on
    // return.
    lua_State* L = luaL_newstate();
    if (!L) {
      std::fputs("bxlist: out of memory\n", stderr);
      return 1;
    }
    luaL_openlibs(L);
    bx::script::OpenBxList(L, *file);
    // The script's name is passed separately, so `run a.lua x y` gives the arguments "x" and "y".
    std::vector<std::string> args(rest.begin() + 1, rest.end());
    status = bx::script::RunScript(L, rest[0], args);
    lua_close(L);  // ends every host the script left alive
  }
  return status;
}

std::string StatusText(bx::HResult hr) {
  char code[16];
  // The cast prints a negative code as its bit pattern: -2147467259 becomes 0x80004005. That takes
  // 10 characters and the terminator, which fit the 16 bytes.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return std::string(bx::HResultName(hr)) + " (" + code + ")";
}

int Register(const std::string& ocx, bool enter) {
  auto file = OpenOrReport(ocx);
  if (!file) return 1;
  // Needed for the messages only; the register and unregister calls below are not given this path.
  const std::string registry = bx::soft::RegistryFile::DefaultPath();
  bx::HResult hr = enter ? file->Register() : file->Unregister();
  if (!bx::Succeeded(hr)) {
    std::fprintf(stderr, "bxlist: %s failed: %s; registry file %s\n",
                 enter ? "DllRegisterServer" : "DllUnregisterServer", StatusText(hr).c_str(),
                 registry.c_str());
    // The control file says what failed and why.
    if (std::string cause = file->LastError(); !cause.empty()) {
      std::fprintf(stderr, "bxlist: %s\n", cause.c_str());
      return 1;
    }
    // The usual cause is a registry file that cannot be read: say why.
    try {
      // Opened only for the exception it may throw, whose text explains the failure. If it opens,
      // no cause is added, and the status is 1 either way.
      bx::soft::RegistryFile::Open(registry);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bxlist: %s\n", e.what());
    }
    return 1;
  }
  std::printf("%s %s %s %s\n", enter ? "registered" : "unregistered", file->path().c_str(),
              enter ? "in" : "from", registry.c_str());
  return 0;
}

const char* TypeText(bx::AutoType t) {
  using bx::AutoType;
  // There is no default case, so compilers that check enum switches can point out a type added
  // later. A value outside the list ends up as "?".
  switch (t) {
    case AutoType::Void: return "void";
    case AutoType::Boolean: return "Boolean";
    case AutoType::Integer: return "Integer";
    case AutoType::Long: return "Long";
    case AutoType::Single: return "Single";
    case AutoType::Double: return "Double";
    case AutoType::String: return "String";
    case AutoType::Color: return "OLE_COLOR";
    case AutoType::Font: return "Font";
    case AutoType::Picture: return "Picture";
    case AutoType::Variant: return "Variant";
    case AutoType::LabelEditMode: return "LabelEditMode";
    case AutoType::Object: return "Object";
  }
  return "?";
}

std::string Params(const bx::MemberDesc& m) {
  std::string out;
  for (const bx::ParamDesc& p : m.params) {
    // The separator goes in before the bracket, giving "ByVal a As Long, [ByVal b As Long = 0]"
    // for a required and an optional parameter. An empty list yields an empty string, and the
    // caller prints "()".
    if (!out.empty()) out += ", ";
    if (p.optional) out += "[";
    out += std::string(p.by_ref ? "ByRef " : "ByVal ") + std::string(p.name) + " As " +
           TypeText(p.type);
    if (p.default_value) out += " = " + std::string(*p.default_value);
    if (p.optional) out += "]";
  }
  return out;
}

void PrintInterface(const bx::InterfaceDesc& itf, const char* what) {
  std::printf("  %s %.*s %s: %zu members\n", what, static_cast<int>(itf.name.size()),
              itf.name.data(), bx::ToString(itf.iid).c_str(), itf.members.size());
  for (const bx::MemberDesc& m : itf.members) {
    std::string kind;
    if (m.kind == bx::MemberKind::Property) {
      kind = "property";
      if (m.get) kind += " get";
      if (m.let) kind += " let";
      if (m.set) kind += " set";
    } else {
      kind = m.kind == bx::MemberKind::Method ? "method" : "event";
    }
    // The first word of `kind` fills the column. For "method" and "event" find returns npos, so
    // substr keeps the whole word.
    std::printf("    %-8s 0x%08X  %.*s(%s)", kind.substr(0, kind.find(' ')).c_str(),
                static_cast<unsigned>(m.id), static_cast<int>(m.name.size()), m.name.data(),
                Params(m).c_str());
    if (m.value != bx::AutoType::Void) std::printf(" As %s", TypeText(m.value));
    // Skips "property " with its 9 characters, so "property get let" is shown as [get let].
    if (m.kind == bx::MemberKind::Property) std::printf("  [%s]", kind.substr(9).c_str());
    std::printf("\n");
  }
}

// Reads the lowest byte first: 40 01 00 00 in hex is 0x140, or 320. Going through unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher bits. The caller must make
// sure that at + 3 is inside the string.
std::uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

int Info(const std::string& ocx) {
  // The file is read, not loaded: a damaged one cannot take bxlist down.
  std::string error;
  auto file = ControlFile::Inspect(ocx, &error);
  if (!file) {
    std::fprintf(stderr, "bxlist: %s\n", error.c_str());
    return 1;
  }
  std::printf("file: %s\n", file->path().c_str());

  std::string version;
  if (file->Resource("VERSION", 1, &version)) {
    std::printf("version:\n");
    size_t start = 0;
    while (start < version.size()) {
      size_t end = version.find('\n', start);
      // A last line without a newline ends at the text's end; `start` then moves past the size and
      // stops the loop.
      if (end == std::string::npos) end = version.size();
      std::string line = version.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) std::printf("  %s\n", line.c_str());
      start = end + 1;
    }
  } else {
    std::printf("version: (no VERSION resource)\n");
  }

  const bx::TypeLibDesc& lib = file->TypeLib();
  std::string typelib_text;
  // Only the size of this resource is printed; the names and numbers come from the description in
  // `lib`.
  bool has_typelib = file->Resource("TYPELIB", 1, &typelib_text);
  // The temporary string behind c_str() lives until the whole printf call is finished, so the
  // pointer stays valid while it is used.
  std::printf("type library: %.*s %u.%u \"%.*s\" %s lcid 0x%X%s\n",
              static_cast<int>(lib.name.size()), lib.name.data(), lib.major, lib.minor,
              static_cast<int>(lib.help.size()), lib.help.data(), bx::ToString(lib.libid).c_str(),
              lib.lcid,
              has_typelib ? (" (TYPELIB 1: " + std::to_string(typelib_text.size()) + " bytes)").c_str()
                          : " (no TYPELIB resource)");
  std::printf("  class %.*s %s\n", static_cast<int>(lib.coclass.size()), lib.coclass.data(),
              bx::ToString(lib.clsid).c_str());
  if (lib.default_interface) PrintInterface(*lib.default_interface, "interface");
  if (lib.source_interface) PrintInterface(*lib.source_interface, "events");
  for (const bx::EnumDesc* e : lib.enums) {
    std::printf("  enum %.*s:", static_cast<int>(e->name.size()), e->name.data());
    for (size_t i = 0; i < e->values.size(); ++i)
      std::printf("%s %.*s = %d", i ? "," : "", static_cast<int>(e->values[i].first.size()),
                  e->values[i].first.data(), e->values[i].second);
    std::printf("\n");
  }

  std::string bmp;
  if (!file->Resource("BITMAP", 30000, &bmp)) {
    std::printf("picture: (no BITMAP 30000 resource)\n");
  } else if (bmp.size() < 30 || bmp[0] != 'B' || bmp[1] != 'M') {
    std::printf("picture: BITMAP 30000 is no BMP file (%zu bytes)\n", bmp.size());
  } else {
    // The BMP header holds the width at offset 18, the height at 22 and the bits per pixel at 28,
    // all little-endian. The minimum of 30 bytes checked above covers the last one read, at 29.
    auto width = static_cast<std::int32_t>(Le32(bmp, 18));
    auto height = static_cast<std::int32_t>(Le32(bmp, 22));
    unsigned bits = static_cast<unsigned char>(bmp[28]) | static_cast<unsigned char>(bmp[29]) << 8;
    // A negative height marks a picture stored top row first, so only its magnitude is printed.
    std::printf("picture: %d x %d, %u bits per pixel (BITMAP 30000, %zu bytes)\n", width,
                height < 0 ? -height : height, bits, bmp.size());
  }
  return 0;
}

// The window host is its own program beside this one; `bxlist show` hands over.
int Show(const std::string& ocx, int argc, char** argv, int first) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path window = exe.parent_path() / "bxlist-show";
  // An unreadable program link is treated like a missing window host, since no path can be built
  // from it.
  if (ec || !std::filesystem::exists(window, ec)) {
    std::fputs("bxlist show: the window host (bxlist-show) is not built\n", stderr);
    return 1;
  }
  std::vector<char*> args;
  // execv takes pointers to writable characters, so the strings are named locals that stay alive,
  // unchanged, until the call.
  std::string program = window.string(), ocx_option = "--ocx";
  args.push_back(program.data());
  std::string ocx_copy = ocx;
  args.push_back(ocx_option.data());
  args.push_back(ocx_copy.data());
  // The user's words follow the control file already chosen, so an --ocx among them comes later
  // and wins in the window host.
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // Returns only on failure; on success the window host takes over this process and its status is
  // what the caller sees.
  execv(program.c_str(), args.data());
  std::fprintf(stderr, "bxlist show: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ocx_option;
  int i = 1;
  // Takes options only up to the first other word, the command; whatever follows is left to that
  // command. A repeated --ocx replaces the earlier one.
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--ocx") {
      if (i + 1 >= argc) {
        std::fputs("bxlist: --ocx needs a path\n", stderr);
        return 2;
      }
      ocx_option = argv[++i];
    } else if (a.rfind("--ocx=", 0) == 0) {
      // Drops the 6 characters of "--ocx=". An empty value leaves the option as if it had not been
      // given.
      ocx_option = a.substr(6);
    } else if (a == "-h" || a == "--help" || a == "help") {
      Usage(stdout);
      return 0;
    } else if (a == "--version" || a == "-V") {
      // Answers at once, so an --ocx counts here only if it comes before --version.
      return Version(bx::script::FindControlFile(ocx_option, DefaultControlFile()));
    } else {
      break;
    }
  }
  if (i >= argc) {
    Usage(stderr);
    return 2;
  }
  std::string command = argv[i++];
  std::vector<std::string> rest(argv + i, argv + argc);
  // Comes before the search for the control file, so help works without one.
  if (!rest.empty() && IsHelp(rest[0]) && CommandHelp(command)) return 0;
  std::string ocx = bx::script::FindControlFile(ocx_option, DefaultControlFile());

  if (command == "run") return Run(ocx, rest);
  if (command == "register") return Register(ocx, true);
  if (command == "unregister") return Register(ocx, false);
  if (command == "info") return Info(rest.empty() ? ocx : rest[0]);
  if (command == "show") return Show(ocx, argc, argv, i);
  std::fprintf(stderr, "bxlist: unknown command \"%s\"\n", command.c_str());
  Usage(stderr);
  return 2;
}
