// The Lua binding of the control: the `bxlist` library a script sees. It
// drives the control only the way a script host does, through the control
// file's class object and the automation interface, by name.
//
// The binding knows nothing of how a host is shown: `bxlist run` drives the
// software container with a virtual clock, a window host can open the same
// library and put its own loop around the containers the script makes
// (see HostHooks).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/container.h"
#include "platform/runtime/typeinfo.h"
#include "platform/runtime/typelib_codec.h"
#include "platform/soft/soft_container.h"

struct lua_State;

namespace bx::script {

// A loaded control file and the class object it hands out.
class ControlFile {
 public:
  // Checks that the file is a whole shared object (its size against its own
  // headers), loads it with dlopen and asks it for its class object. On
  // failure returns null and fills `error` with a message naming the file.
  static std::unique_ptr<ControlFile> Open(const std::string& path, std::string* error);
  // Reads the file's resources and type library from its resource block
  // without loading it as code: for looking at a file (`bxlist info`). Such
  // a file has no class object, and Register and Unregister fail.
  static std::unique_ptr<ControlFile> Inspect(const std::string& path, std::string* error);
  ~ControlFile();
  ControlFile(const ControlFile&) = delete;
  ControlFile& operator=(const ControlFile&) = delete;

  const std::string& path() const { return path_; }
  IControlClass& control_class() const { return *class_; }  // of an opened file
  // The class object's type library, or the one read from the file.
  const TypeLibDesc& TypeLib() const;

  HResult Register() const;
  HResult Unregister() const;
  HResult CanUnloadNow() const;
  // After Register or Unregister failed: what the file says went wrong ("" if
  // it says nothing).
  std::string LastError() const;
  // A resource of the file ("TYPELIB" 1, "VERSION" 1, "BITMAP" 30000), or
  // false when the file has no such resource.
  bool Resource(const char* type, int id, std::string* data) const;

 private:
  ControlFile() = default;
  std::string path_;
  void* handle_ = nullptr;
  IControlClass* class_ = nullptr;
  HResult (*register_)() = nullptr;
  HResult (*unregister_)() = nullptr;
  HResult (*can_unload_)() = nullptr;
  int (*resource_)(const char*, int, const unsigned char**, unsigned long*) = nullptr;
  const char* (*last_error_)() = nullptr;
  // An inspected file: what its resource block holds.
  bool inspected_ = false;
  std::map<std::pair<std::string, int>, std::string> resources_;
  std::shared_ptr<const DecodedTypeLib> typelib_;
};

// Where to find the control file: the explicit path when given, else the
// environment variable BXLIST_OCX, else beside the running program (its
// folder and the two above it), else `fallback`.
std::string FindControlFile(const std::string& explicit_path, const std::string& fallback);

// What a host program may want to know about the containers a script makes.
struct HostHooks {
  // Called once a new host is made and sized (not yet shown).
  std::function<void(soft::SoftContainer&)> made;
  // Called when a host is terminated or collected, before its container dies.
  std::function<void(soft::SoftContainer&)> ending;
  // Called with the message when an event handler fails while no call of
  // the script is running (the program itself drove the container); inside
  // a call the error is raised in the script as usual.
  std::function<void(const std::string&)> handler_error;
};

// Opens the `bxlist` library into the state as the global `bxlist`. The
// control file must outlive the state.
void OpenBxList(lua_State* L, const ControlFile& file, HostHooks hooks = {});

// The container behind the host value at `index`, or null when the value
// is no live host.
soft::SoftContainer* ToContainer(lua_State* L, int index);

// Runs a script file with `arg` set as the stand-alone interpreter does
// (arg[0] the script, arg[1..] the arguments). Returns 0 on success; on an
// error prints "bxlist: <file>:<line>: <message>" and a traceback to stderr
// and returns 1.
int RunScript(lua_State* L, const std::string& path, const std::vector<std::string>& args);

}  // namespace bx::script
