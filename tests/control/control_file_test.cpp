// The control file as a host uses it: loaded by path, registered, found by
// ProgID, asked for its class object, used and released, unregistered; and
// its resources.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/automation_table.h"
#include "hosts/script/control_file_image.h"
#include "platform/runtime/typelib_codec.h"
#include "tests/files/temp_dir.h"
#include "ocx/exports.h"
#include "control_fixture.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/registry_file.h"

namespace bx::testing {
namespace {

namespace fs = std::filesystem;

// Loads the built BxList.ocx with dlopen and drives it through its exported functions, which Bind
// resolves into function pointers. Before each test the fixture creates a temporary directory and
// points BXLIST_REGISTRY at a registry path inside it, so the tests share no registry; TearDown
// closes the file and removes the directory. What the exports return is checked against the
// registry file on disk, against the ids and type library linked into the test, and against the
// bytes of the control file read without loading it.
struct Exports {
  HResult (*Register)() = nullptr;
  HResult (*Unregister)() = nullptr;
  HResult (*GetClassObject)(const Guid*, const Guid*, void**) = nullptr;
  HResult (*CanUnloadNow)() = nullptr;
  int (*Resource)(const char*, int, const unsigned char**, unsigned long*) = nullptr;
};

// dlsym yields null for a name it cannot find, and that null is passed on for the caller to check.
// The casts are the only statement of each signature here, so a changed parameter list still
// compiles and fails only at the call.
Exports Bind(void* handle) {
  Exports e;
  e.Register = reinterpret_cast<HResult (*)()>(dlsym(handle, "DllRegisterServer"));
  e.Unregister = reinterpret_cast<HResult (*)()>(dlsym(handle, "DllUnregisterServer"));
  e.GetClassObject = reinterpret_cast<HResult (*)(const Guid*, const Guid*, void**)>(
      dlsym(handle, "DllGetClassObject"));
  e.CanUnloadNow = reinterpret_cast<HResult (*)()>(dlsym(handle, "DllCanUnloadNow"));
  e.Resource = reinterpret_cast<int (*)(const char*, int, const unsigned char**, unsigned long*)>(
      dlsym(handle, "BxListResource"));
  return e;
}

class ControlFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bxlist-core-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Only the path is set here; no file exists until a test or a registration writes one.
    registry = dir + "/registry";
    setenv("BXLIST_REGISTRY", registry.c_str(), 1);
    ocx = std::string(BX_BINARY_DIR) + "/BxList.ocx";
    ASSERT_TRUE(fs::exists(ocx)) << ocx << " is built with the project";
    // RTLD_NOW resolves the undefined functions at once, so a missing one fails here with a
    // dlerror text instead of at its first call.
    handle = dlopen(ocx.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    exports = Bind(handle);
    ASSERT_TRUE(exports.Register && exports.Unregister && exports.GetClassObject &&
                exports.CanUnloadNow && exports.Resource);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the handle may still be null.
    if (handle) dlclose(handle);
    unsetenv("BXLIST_REGISTRY");
    // With an error code, a failing removal does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Copies the resource by its size, since bitmap bytes contain zeros. Any non-zero return becomes
  // an empty string, which the tests read as "no such resource".
  std::string Resource(const char* type, int id) {
    const unsigned char* data = nullptr;
    unsigned long size = 0;
    if (exports.Resource(type, id, &data, &size) != 0) return {};
    return std::string(reinterpret_cast<const char*>(data), size);
  }

  std::string dir, registry, ocx;
  void* handle = nullptr;
  Exports exports;
};

TEST_F(ControlFile, RegisterCreateByProgIdUseReleaseUnregister) {
  // Someone else's entry, which neither registering nor unregistering touches.
  soft::RegistryFile::Update(registry, [](soft::RegistryData& reg) {
    reg.Set("Other.Thing", "CLSID", "{00000000-0000-0000-0000-000000000001}");
  });
  ASSERT_EQ(exports.Register(), S_OK_);

  // A host finds the file through the ProgID.
  auto reg = soft::RegistryFile::Open(registry);
  auto clsid_text = reg.Get(kListViewProgId, "CLSID");
  ASSERT_TRUE(clsid_text);
  auto clsid = ParseGuid(*clsid_text);
  ASSERT_TRUE(clsid);
  EXPECT_EQ(*clsid, kCLSID_ListView);
  // The section name under which the class is registered, also used at the end to see that it is
  // gone.
  const std::string cls = "CLSID\\" + *clsid_text;
  auto path = reg.Get(cls, "InprocServer32");
  ASSERT_TRUE(path);
  // Registration stores the resolved path, so the build path is made canonical before comparing.
  EXPECT_EQ(fs::path(*path), fs::canonical(ocx));
  EXPECT_EQ(reg.Get(cls, "TypeLib"), ToString(kLIBID_DorvaneListView));
  EXPECT_EQ(reg.Get(cls, "Version"), "4.0");
  EXPECT_EQ(reg.Get("Other.Thing", "CLSID"), "{00000000-0000-0000-0000-000000000001}");

  // The fixture already has this file loaded, so dlopen only raises its reference count; found and
  // exports work on the same static state.
  void* file = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(file, nullptr);
  Exports found = Bind(file);
  void* out = nullptr;
  ASSERT_EQ(found.GetClassObject(&*clsid, &kIID_IControlClass, &out), S_OK_);
  auto* factory = static_cast<IControlClass*>(out);
  // Holding the class object alone does not count as use of the file.
  EXPECT_EQ(found.CanUnloadNow(), S_OK_);
  {
    // The inner block destroys the container and the object references before dlclose gives up
    // this load of the file.
    soft::SoftContainer container(160, 90);
    container.Load(factory->Design());
    std::shared_ptr<IUserControlObject> control;
    ASSERT_EQ(factory->CreateInstance(container, control), S_OK_);
    ASSERT_TRUE(control);
    EXPECT_EQ(found.CanUnloadNow(), kSFalse);
    // The calls follow the order the Host fixture uses: site, initialize, give default properties,
    // show.
    container.Site(control);
    container.Initialize();
    container.InitProperties();
    container.Show();

    ObjectRef automation = control->Automation();
    control.reset();  // the container holds it now
    DispId add = 0, count = 0;
    ASSERT_EQ(automation->GetIDsOfNames(u"add", add), S_OK_);
    ASSERT_EQ(automation->GetIDsOfNames(u"Count", count), S_OK_);
    std::vector<Variant> args = {Variant(BStr(u"first"))};
    EXPECT_EQ(automation->Invoke(add, kInvokeMethod, args, nullptr, nullptr), S_OK_);
    Variant n;
    EXPECT_EQ(automation->Invoke(count, kInvokePropertyGet, {}, &n, nullptr), S_OK_);
    EXPECT_EQ(ToInteger(n), 1);

    // The lock is taken while the control still lives, so that once the control is gone the lock
    // alone must keep the file in use.
    EXPECT_EQ(factory->LockServer(true), S_OK_);
    container.Terminate();  // the control is released
    // The automation reference outlives the control, and a call through it must return this error.
    // The literal does not fit a signed 32-bit int, hence the cast.
    EXPECT_EQ(automation->Invoke(count, kInvokePropertyGet, {}, &n, nullptr),
              static_cast<HResult>(0x80010108));
    automation.reset();
    EXPECT_EQ(found.CanUnloadNow(), kSFalse);  // the lock
    EXPECT_EQ(factory->LockServer(false), S_OK_);
    EXPECT_EQ(found.CanUnloadNow(), S_OK_);
  }
  // Drops only the second reference; the fixture's handle keeps the code loaded for the Unregister
  // call below.
  dlclose(file);

  ASSERT_EQ(exports.Unregister(), S_OK_);
  // Opened afresh, because reg was read before the entries were removed.
  auto after = soft::RegistryFile::Open(registry);
  EXPECT_FALSE(after.data().HasSection(cls));
  EXPECT_FALSE(after.data().HasSection(kListViewProgId));
  EXPECT_EQ(after.Get("Other.Thing", "CLSID"), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(exports.Unregister(), S_OK_);  // nothing left to remove
}

TEST_F(ControlFile, RegistrationIntoAMalformedRegistryIsRefusedAndLeavesIt) {
  const std::string bad = "this is no registry\n";
  FILE* f = fopen(registry.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(bad.c_str(), f);
  fclose(f);
  EXPECT_FALSE(Succeeded(exports.Register()));
  EXPECT_FALSE(Succeeded(exports.Unregister()));
  FILE* r = fopen(registry.c_str(), "r");
  char buf[64] = {};
  // fgets keeps the newline, so an untouched file gives back all 20 characters of bad. An emptied
  // file gives null and fails here.
  ASSERT_NE(fgets(buf, sizeof buf, r), nullptr);
  fclose(r);
  EXPECT_EQ(std::string(buf), bad);
}

TEST_F(ControlFile, TheClassObjectIsGivenOnlyForItsClassAndInterface) {
  // Starts non-null so that the check below proves that a refused call clears it.
  void* out = reinterpret_cast<void*>(1);
  const Guid other{};
  EXPECT_EQ(exports.GetClassObject(&other, &kIID_IControlClass, &out), kClassEClassNotAvailable);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(exports.GetClassObject(&kCLSID_ListView, &other, &out), kENoInterface);
  EXPECT_EQ(exports.GetClassObject(&kCLSID_ListView, &kIID_IControlClass, nullptr), kEInvalidArg);
  ASSERT_EQ(exports.GetClassObject(&kCLSID_ListView, &kIID_IControlClass, &out), S_OK_);
  auto* factory = static_cast<IControlClass*>(out);
  EXPECT_EQ(factory->TypeLib().name, "DorvaneListView");
  EXPECT_EQ(factory->Design().size(), ListView::Design().size());
  // The extra unlock succeeds and must not upset the lock count: the file still reports that it
  // can be unloaded.
  EXPECT_EQ(factory->LockServer(false), S_OK_);  // an unlock without a lock
  EXPECT_EQ(exports.CanUnloadNow(), S_OK_);
}

TEST_F(ControlFile, CarriesItsTypeLibraryVersionAndPicture) {
  // Compares the embedded text with one generated now from the linked type library, so a stale
  // resource fails.
  EXPECT_EQ(Resource("TYPELIB", 1), WriteIdl(ListViewTypeLib()));
  const std::string version = Resource("VERSION", 1);
  EXPECT_NE(version.find("FileVersion: 2.00.0004"), std::string::npos) << version;
  EXPECT_NE(version.find("FileDescription: Brindlex List Control file"), std::string::npos);

  // Asked for in lower case here and in upper case further down; both spellings must find the
  // picture.
  const std::string bmp = Resource("bitmap", 30000);
  // File header, info header and pixels: a row takes 16 * 3 = 48 bytes, already a multiple of four
  // and so without padding, giving 54 + 720 = 774 bytes.
  ASSERT_EQ(bmp.size(), 14u + 40u + 16u * 15u * 3u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Copies four bytes because the header fields are not aligned: the width, for one, starts at 18,
  // which is the 14-byte file header plus a 4-byte size field.
  auto u32 = [&](size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bmp.data() + at, 4);
    return v;
  };
  EXPECT_EQ(u32(18), 16u);  // width
  EXPECT_EQ(u32(22), 15u);  // height
  EXPECT_EQ(bmp[28], 24);   // bits per pixel
  auto picture = soft::LoadPictureBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()), "BITMAP 30000");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Type(), kPicTypeBitmap);
  EXPECT_EQ(picture->Width(), PixelsToHimetric(16));

  // A known type with an unknown id, then an unknown type: both are refused.
  EXPECT_EQ(Resource("TYPELIB", 2), "");
  EXPECT_EQ(Resource("ICON", 1), "");
}

// `bxlist info` reads the file instead of loading it: the block the build
// put into the file holds exactly what the loaded file hands out, and the
// type library description it carries decodes to the control's own.
TEST_F(ControlFile, ItsResourceBlockHoldsWhatTheLoadedFileHandsOut) {
  std::string image = testfiles::ReadText(ocx);
  // The check answers with a reason for refusal, so an empty text means the image is accepted.
  ASSERT_EQ(script::CheckElfImage(image), "");
  std::optional<std::string_view> block = script::FindElfSection(image, script::kResourceSection);
  ASSERT_TRUE(block) << "no resource section in " << ocx;
  script::ResourceMap resources;
  std::string error;
  ASSERT_TRUE(script::ParseResourceBlock(*block, resources, &error)) << error;
  // The first entry is spelt as a pair to fix the element type of the list. The extra parentheses
  // below keep the comma in the key from splitting the macro's arguments.
  for (auto [type, id] : {std::pair{"TYPELIB", 1}, {"VERSION", 1}, {"BITMAP", 30000}})
    EXPECT_EQ((resources[{type, id}]), Resource(type, id)) << type << " " << id;
  std::unique_ptr<DecodedTypeLib> lib = DecodeTypeLib(resources[{"TYPEINFO", 1}], &error);
  ASSERT_TRUE(lib) << error;
  // Comparing the encoded forms compares the whole descriptions without needing an equality
  // operator.
  EXPECT_EQ(EncodeTypeLib(lib->desc()), EncodeTypeLib(ListViewTypeLib()));
  EXPECT_EQ(lib->desc().default_interface->members.size(),
            ListViewTypeLib().default_interface->members.size());
}

// A file cut short anywhere is refused before a loader maps it.
TEST_F(ControlFile, ACutCopyIsRefusedWhereverItIsCut) {
  const std::string image = testfiles::ReadText(ocx);
  // Cuts below 256 bytes are tried one by one and the rest in about 997 steps: a file of 1,000,000
  // bytes is cut every 1003. The minimum of 1 keeps the loop moving for a tiny file.
  const std::size_t step = std::max<std::size_t>(image.size() / 997, 1);
  for (std::size_t n = 0; n < image.size(); n += n < 256 ? 1 : step) {
    std::string why = script::CheckElfImage(std::string_view(image).substr(0, n));
    EXPECT_FALSE(why.empty()) << "cut to " << n << " bytes";
  }
  // This copy has its full length, so only the changed byte can cause the refusal.
  std::string damaged = image;
  damaged[4] = 1;  // 32-bit class
  EXPECT_EQ(script::CheckElfImage(damaged), "not a 64-bit little-endian ELF file");
}

// The layout docs/registry.md shows is the one registration writes.
TEST_F(ControlFile, RegistersTheLayoutTheDocumentationShows) {
  ASSERT_EQ(exports.Register(), S_OK_);
  std::string written = testfiles::ReadText(registry);
  std::string doc = testfiles::ReadText(std::string(BX_SOURCE_DIR) + "/docs/registry.md");
  // The fence together with the header line picks out the registry listing among any other code
  // blocks.
  const std::string open = "```\n# BxList registry\n";
  std::size_t start = doc.find(open);
  ASSERT_NE(start, std::string::npos) << "docs/registry.md shows no registry file";
  // Searching from start + 3 steps over the opening fence, which would otherwise be found again.
  std::size_t end = doc.find("```", start + 3);
  // Skips the fence and its newline and stops before the closing fence: with start 100 and end 300
  // it takes the 196 characters from 104 to 299, last newline included.
  std::string shown = doc.substr(start + 4, end - start - 4);
  std::string real_path = fs::canonical(ocx).string();
  // Replaces each placeholder until none is left, which ends only if the real path does not
  // contain the placeholder itself.
  for (std::size_t at; (at = shown.find("/full/path/BxList.ocx")) != std::string::npos;)
    shown.replace(at, std::strlen("/full/path/BxList.ocx"), real_path);
  EXPECT_EQ(written, shown);
}

// A registration that fails on a full disk says so: the control file keeps
// the cause for its host to print, with the registry file.
TEST_F(ControlFile, AFailedRegistrationKeepsItsCause) {
  auto last_error = reinterpret_cast<const char* (*)()>(dlsym(handle, "BxListLastError"));
  ASSERT_NE(last_error, nullptr);
  // The steps report failure by number, which the message at the end explains; 77 is kept for a
  // disk that could not be mounted.
  int rc = testfiles::RunOnSmallDisk([&](const std::string& disk) {
    const std::string reg = disk + "/registry";
    // Set after the file was loaded, so Register has to read the variable when it is called.
    setenv("BXLIST_REGISTRY", reg.c_str(), 1);
    testfiles::FillDisk(disk);
    if (exports.Register() != static_cast<HResult>(0x80040201)) return 1;
    const std::string cause = last_error();
    if (cause.find(reg) == std::string::npos) return 2;
    if (cause.find("No space left on device") == std::string::npos) return 3;
    ::unlink((disk + "/filler").c_str());
    // Register runs first and the cause is read only if it succeeds, so the empty text belongs to
    // this call.
    if (exports.Register() != S_OK_ || *last_error() != '\0') return 4;
    return 0;
  });
  if (rc == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(rc, 0) << "1: not refused, 2: the file not named, 3: the cause not given, "
                      "4: a success keeps an old cause";
}

}  // namespace
}  // namespace bx::testing
