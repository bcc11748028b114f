// The registry file: entries by section and name, its location, malformed
// files refused by line, and updates from several processes at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/soft/registry_file.h"
#include "tests/files/temp_dir.h"
#include "tests/support/concurrent_writers.h"

namespace bx::soft {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

// Tests RegistryData, the entries held in memory with their text form, and RegistryFile, which
// ties such data to a path on disk. The data tests call Set, Get, ToText and Parse with no file
// involved. The file tests work in a fresh folder and change the file through Update, which passes
// the current entries to a callback, or through Open, Set and Save. Where a change has to fail,
// the file's text is read before and after and must be identical.
constexpr const char* kClassSection = "CLSID\\{0B5E2A51-3C7D-4E8F-9A1B-2C3D4E5F6A7B}";

TEST(RegistryData, EntriesBySectionAndNameWithoutRegardToCase) {
  RegistryData data;
  data.Set(kClassSection, "InprocServer32", "/opt/bx/BxList.ocx");
  data.Set(kClassSection, "ProgID", "DorvaneListView.ListView");
  data.Set("ProgID\\DorvaneListView.ListView", "CLSID", "{0B5E2A51-3C7D-4E8F-9A1B-2C3D4E5F6A7B}");
  EXPECT_EQ(data.Get("clsid\\{0b5e2a51-3c7d-4e8f-9a1b-2c3d4e5f6a7b}", "inprocserver32"),
            "/opt/bx/BxList.ocx");
  // A third spelling of ProgID still names the same entry, so the section keeps 2 entries instead
  // of growing to 3.
  data.Set(kClassSection, "PROGID", "Other.Name");
  EXPECT_EQ(data.Entries(kClassSection).size(), 2u) << "a set replaces the value of the same name";
  EXPECT_EQ(data.Get(kClassSection, "ProgID"), "Other.Name");
  EXPECT_TRUE(data.Remove(kClassSection, "progid"));
  // Remove reports whether something was there: the entry went with the call before, so the same
  // call now gives false.
  EXPECT_FALSE(data.Remove(kClassSection, "progid"));
  EXPECT_EQ(data.Get(kClassSection, "ProgID"), std::nullopt);
  EXPECT_TRUE(data.RemoveSection("PROGID\\DORVANELISTVIEW.LISTVIEW"));
  EXPECT_FALSE(data.HasSection("ProgID\\DorvaneListView.ListView"));
  EXPECT_EQ(data.Sections(), std::vector<std::string>{kClassSection});
}

TEST(RegistryData, TextFormRoundTripsAnyValue) {
  RegistryData data;
  data.Set("TypeLib\\{1}\\4.0", "@", "DorvaneListView");
  // The value holds quotes, a backslash, a non-ASCII letter and a newline. Written unescaped, the
  // newline would split the entry over two lines and the first inner quote would end it early.
  data.Set("TypeLib\\{1}\\4.0", "Path", "/home/a user/\"odd\" \\ dir/\u00e9\n.ocx");
  data.Set("Empty", "Value", "");
  RegistryData back = RegistryData::Parse(data.ToText(), "reg");
  EXPECT_EQ(back.ToText(), data.ToText());
  // Equal texts alone would not notice something ToText drops both times, so the values are also
  // compared with what was set.
  EXPECT_EQ(back.Get("TypeLib\\{1}\\4.0", "Path"), "/home/a user/\"odd\" \\ dir/\u00e9\n.ocx");
  EXPECT_EQ(back.Get("typelib\\{1}\\4.0", "@"), "DorvaneListView");
  EXPECT_EQ(back.Get("Empty", "Value"), "");
}

TEST(RegistryData, RefusesNamesAndValuesTheFileCannotHold) {
  RegistryData data;
  // Each refused argument would spoil the text form: an empty section name, a ] that ends the
  // header early, a space or = inside an entry name, and a byte that can't occur in UTF-8.
  EXPECT_THROW(data.Set("", "Name", "v"), std::invalid_argument);
  EXPECT_THROW(data.Set("A]B", "Name", "v"), std::invalid_argument);
  EXPECT_THROW(data.Set("S", "Two words", "v"), std::invalid_argument);
  EXPECT_THROW(data.Set("S", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(data.Set("S", "Name", "\xFF"), std::invalid_argument);
  // "S" is a valid section name, so this fails if Set creates the section before it has checked
  // the entry's name and value.
  EXPECT_TRUE(data.Sections().empty());
}

TEST(RegistryData, MalformedTextIsRefusedWithFileAndLine) {
  struct Case {
    const char* line;
    const char* fragment;
  } cases[] = {
      {"Version = 4.0", "must be a quoted string"},
      {"Version = \"4.0\" trailing", "unexpected text"},
      {"Version = \"4.0", "closing \""},
      {"Version \"4.0\"", "neither"},
      {"ProgID = \"again\"", "already given on line 3"},
      {"[CLSID\\{x}", "closing ]"},
  };
  for (const Case& c : cases) {
    std::string text = "# registry\n[CLSID\\{x}]\nprogid = \"A.B\"\n" + std::string(c.line) + "\n";
    try {
      RegistryData::Parse(text, "/home/u/.config/bxlist/registry");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.line;
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.line(), 4) << c.line;
      EXPECT_NE(std::string(e.what()).find("/home/u/.config/bxlist/registry:4: "), std::string::npos);
      EXPECT_NE(e.reason().find(c.fragment), std::string::npos) << c.line << " -> " << e.what();
    }
  }
}

TEST(RegistryData, TruncatedAtEveryByteParsesOrNamesALine) {
  RegistryData data;
  data.Set(kClassSection, "InprocServer32", "/opt/bx/BxList.ocx");
  data.Set(kClassSection, "Version", "4.0");
  std::string text = data.ToText();
  // The bound is inclusive, so both the empty text and the complete one are tried. A prefix may
  // parse, for instance when cut between two lines; any exception other than RegistryError escapes
  // the catch and fails the test.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    try {
      RegistryData::Parse(std::string_view(text).substr(0, n), "reg");
    } catch (const RegistryError& e) {
      EXPECT_GT(e.line(), 0) << n;
    }
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv or unsetenv has run.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the variable is to be absent during the test, which differs from set but
    // empty.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // The optional keeps unset apart from empty: a variable that was "" is set to "" again, and
    // one that did not exist is removed.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive this
  // object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RegistryFile, DefaultPathFollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/someone");
  {
    // Both variables are set, so the result shows that BXLIST_REGISTRY wins over XDG_CONFIG_HOME.
    ScopedEnv reg("BXLIST_REGISTRY", "/tmp/reg.txt");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(RegistryFile::DefaultPath(), "/tmp/reg.txt");
  }
  // Stays unset to the end of the test; otherwise a value from the surrounding environment would
  // hide the choices checked below.
  ScopedEnv reg("BXLIST_REGISTRY", nullptr);
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(RegistryFile::DefaultPath(), "/xdg/bxlist/registry");
  }
  {
    // A relative XDG_CONFIG_HOME is to be ignored.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(RegistryFile::DefaultPath(), "/home/someone/.config/bxlist/registry");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/home/someone/.config/bxlist/registry");
}

TEST(RegistryFile, UpdateCreatesTheFolderAndKeepsOtherEntries) {
  TempDir dir;
  // Neither config nor bxlist exists yet, so the first Update has to create both levels.
  std::string path = dir / "config/bxlist/registry";
  EXPECT_TRUE(RegistryFile::Open(path).data().Sections().empty()) << "no file: empty";
  RegistryFile::Update(path, [](RegistryData& d) { d.Set("Other\\Key", "Value", "kept"); });
  RegistryFile::Update(path, [](RegistryData& d) {
    d.Set(kClassSection, "InprocServer32", "/opt/bx/BxList.ocx");
  });
  RegistryFile reg = RegistryFile::Open(path);
  EXPECT_EQ(reg.Get("Other\\Key", "Value"), "kept");
  EXPECT_EQ(reg.Get(kClassSection, "InprocServer32"), "/opt/bx/BxList.ocx");
  RegistryFile::Update(path, [](RegistryData& d) { d.RemoveSection(kClassSection); });
  EXPECT_EQ(RegistryFile::Open(path).data().Sections(), std::vector<std::string>{"Other\\Key"});
  // Direct use: change, then save.
  reg = RegistryFile::Open(path);
  reg.Set("Third", "X", "1");
  reg.Save();
  // Reads the file afresh, so the entry is found only if Save wrote it; the lower-case lookup
  // shows that case is ignored after loading too.
  EXPECT_EQ(RegistryFile::Open(path).Get("third", "x"), "1");
}

TEST(RegistryFile, AFailingChangeOrAMalformedFileWritesNothing) {
  TempDir dir;
  std::string path = dir / "registry";
  RegistryFile::Update(path, [](RegistryData& d) { d.Set("A", "B", "C"); });
  std::string before = ReadText(path);
  EXPECT_THROW(RegistryFile::Update(path,
                                    [](RegistryData& d) {
                                      // The entry is changed before the throw, so the test fails
                                      // if Update writes anything before the callback has returned
                                      // normally.
                                      d.Set("A", "B", "changed");
                                      throw std::runtime_error("stop");
                                    }),
               std::runtime_error);
  EXPECT_EQ(ReadText(path), before);

  WriteText(path, "[A]\nB = C\nbroken line\n");
  try {
    RegistryFile::Update(path, [](RegistryData& d) { d.Set("A", "D", "E"); });
    FAIL();
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.line(), 3);
  }
  EXPECT_EQ(ReadText(path), "[A]\nB = C\nbroken line\n") << "a malformed file is never overwritten";
  EXPECT_THROW(RegistryFile::Open(path), RegistryError);
}

TEST(RegistryFile, ProcessesUpdatingAtOnceLoseNothing) {
  TempDir dir;
  std::string path = dir / "registry";
  constexpr int kProcesses = 6, kUpdates = 25;
  // Each process fills its own section with 25 entries, 6 * 25 = 150 in all. If one process read
  // the file, another wrote it and the first then wrote its stale copy, the other's entry would
  // vanish and its section would hold fewer than 25.
  EXPECT_EQ(testing_support::WritersAtOnce(kProcesses, kUpdates,
                                           [&](int p, int u) {
                                             RegistryFile::Update(path, [&](RegistryData& d) {
                                               d.Set("Process" + std::to_string(p),
                                                     "Entry" + std::to_string(u),
                                                     std::to_string(u));
                                             });
                                           }),
            0);
  RegistryFile reg = RegistryFile::Open(path);
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_EQ(reg.data().Entries("Process" + std::to_string(p)).size(),
              static_cast<std::size_t>(kUpdates))
        << p;
  std::vector<std::string> names = dir.List();
  std::sort(names.begin(), names.end());
  // The lock file stays beside the registry after the updates; a further name here would be a
  // leftover temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST(RegistryFile, AnUpdateOnAFullDiskLeavesTheOldFile) {
  // The body runs in a forked child, where a failed expectation would not reach this process, so
  // each outcome is returned as an exit code.
  int rc = testfiles::RunOnSmallDisk([](const std::string& dir) {
    std::string path = dir + "/registry";
    RegistryFile::Update(path, [](RegistryData& d) { d.Set("A", "B", "C"); });
    std::string before = ReadText(path);
    testfiles::FillDisk(dir);
    try {
      // The value alone is 100000 bytes and the whole disk has 65536, so this write could not fit
      // even without the filler.
      RegistryFile::Update(path, [](RegistryData& d) { d.Set("Big", "Value", std::string(100000, 'x')); });
      return 1;
    } catch (const RegistryError& e) {
      if (std::string(e.what()).find(path) == std::string::npos) return 2;
    }
    if (ReadText(path) != before) return 3;
    // The list is sorted and filler comes from FillDisk, so just the registry and its lock may
    // remain from the two updates.
    if (testfiles::ListFolder(dir) != std::vector<std::string>{"filler", "registry", "registry.lock"})
      return 4;
    return 0;
  });
  if (rc == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(rc, 0) << "1: written on a full disk, 2: error text, 3: old file changed, "
                      "4: a temporary file was left";
}

}  // namespace
}  // namespace bx::soft
