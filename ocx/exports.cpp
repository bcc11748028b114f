// The exports of the control file: the class object that makes ListView
// instances, the unload check, self-registration and the resources.
#include "ocx/exports.h"

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <memory>
#include <new>

#include "control/automation.h"
#include "control/automation_table.h"
#include "ocx/registration.h"
#include "ocx/resources.h"
#include "control/list_view.h"

namespace bx {
namespace {

std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

class ListViewClass final : public IControlClass {
 public:
  const FormDesign& Design() const override { return ListView::Design(); }
  const TypeLibDesc& TypeLib() const override { return ListViewTypeLib(); }

  HResult CreateInstance(IUserControl& site, std::shared_ptr<IUserControlObject>& out) override {
    out.reset();
    try {
      auto* control = new ListView(site);
      // The count goes up before the shared_ptr exists, because a failure to allocate its control
      // block already runs the deleter, which lowers the count again. The deleter decrements after
      // the delete, so the file still counts as busy while the destructor runs.
      ++live_objects;
      out = std::shared_ptr<IUserControlObject>(control, [](IUserControlObject* p) {
        delete p;
        --live_objects;
      });
      return S_OK_;
    } catch (const std::bad_alloc&) {
      return static_cast<HResult>(0x8007000E);  // E_OUTOFMEMORY
    }
  }

  HResult LockServer(bool lock) override {
    if (lock) {
      ++server_locks;
    } else {
      // An unlock without a lock is ignored rather than going negative.
      long n = server_locks.load();
      // A failed exchange reloads n, so two unlocks racing for the last lock leave 0, not -1.
      while (n > 0 && !server_locks.compare_exchange_weak(n, n - 1)) {
      }
    }
    return S_OK_;
  }
};

ListViewClass& TheClass() {
  static ListViewClass instance;
  return instance;
}

// The full path of this file, as the loader found it.
std::string ThisFilePath() {
  Dl_info info{};
  // Asks for the loaded file that contains this function's address, which gives the control file
  // and not the host's program.
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname) {
    return {};
  }
  char resolved[4096];
  // If the path cannot be resolved, the name the loader used is returned as it is.
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace
}  // namespace bx

extern "C" {

bx::HResult DllRegisterServer() {
  std::string path = bx::ThisFilePath();
  if (path.empty()) return bx::kEFail;
  return bx::RegisterListView(path);
}

bx::HResult DllUnregisterServer() { return bx::UnregisterListView(); }

const char* BxListLastError() { return bx::LastRegistrationError().c_str(); }

bx::HResult DllGetClassObject(const bx::Guid* clsid, const bx::Guid* iid, void** out) {
  if (!out) return bx::kEInvalidArg;
  *out = nullptr;
  // A null id counts as a mismatch, and the class is checked first, so a wrong class is reported
  // as such even when iid is wrong too.
  if (!clsid || *clsid != bx::kCLSID_ListView) return bx::kClassEClassNotAvailable;
  if (!iid || *iid != bx::kIID_IControlClass) return bx::kENoInterface;
  *out = static_cast<bx::IControlClass*>(&bx::TheClass());
  return bx::S_OK_;
}

bx::HResult DllCanUnloadNow() {
  // Automation objects have a count of their own; one of them is enough to keep the file loaded.
  const bool busy = bx::live_objects.load() > 0 || bx::server_locks.load() > 0 ||
                    bx::ListViewAutomation::Live() > 0;
  return busy ? bx::kSFalse : bx::S_OK_;
}

// Returns 2 for a missing argument and 1 for an unknown resource, leaving *data and *size as they
// were. The bytes belong to static strings of this file: the caller must not free them or use them
// after unloading it.
int BxListResource(const char* type, int id, const unsigned char** data, unsigned long* size) {
  if (!type || !data || !size) return 2;
  const std::string* found = nullptr;
  if (strcasecmp(type, "TYPELIB") == 0 && id == 1) {
    found = &bx::TypeLibResource();
  } else if (strcasecmp(type, "VERSION") == 0 && id == 1) {
    found = &bx::VersionResource();
  } else if (strcasecmp(type, "BITMAP") == 0 && id == 30000) {
    found = &bx::ToolboxBitmapResource();
  }
  if (!found) return 1;
  *data = reinterpret_cast<const unsigned char*>(found->data());
  *size = static_cast<unsigned long>(found->size());
  return 0;
}

}  // extern "C"
