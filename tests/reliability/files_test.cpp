// The platform's files under damage: a saved property bag or registry file cut
// short at any byte never gives a control or a host a value that was not
// saved, and a file system that refuses writes (mounted read-only, where
// even the superuser cannot write) gives a clear error and keeps the old file.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <string>

#include "platform/host/font.h"
#include "platform/soft/property_bag_file.h"
#include "platform/soft/registry_file.h"
#include "tests/files/temp_dir.h"
#include "tests/reliability/reliability_fixture.h"

namespace bx::testing {
namespace {

using soft::BagFileError;
using soft::PropertyBagFile;
using soft::RegistryData;
using soft::RegistryError;
using soft::RegistryFile;

// The text a control with four non-default properties saves.
std::string SavedControlBag() {
  BoundaryHost h(200, 100, /*show=*/false);
  auto font = std::make_shared<Font>(u"DejaVu Sans", 12.0, true, true);
  h.lv().SetFont(font);
  h.lv().LetEnabled(kFalse);
  Integer height = 20;
  h.lv().LetItemHeight(height);
  h.lv().LetMaskColor(0x00FF00);
  PropertyBagFile bag;
  h.host.WriteProperties(bag);
  return bag.ToText();
}

// Every prefix of a saved bag either is refused, naming the file and a line,
// or loads into a control as values that are each the saved one or the
// default (an entry cut off whole reads as absent). The cuts inside a number
// are the ones to watch: "20%" cut to "2" must not load as 2.
TEST(TruncatedBag, NeverGivesAControlAValueThatWasNotSaved) {
  const std::string text = SavedControlBag();
  ASSERT_NE(text.find("ItemHeight"), std::string::npos);
  for (size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
    PropertyBagFile bag;
    try {
      bag = PropertyBagFile::Parse(std::string_view(text).substr(0, n), "cut.bag");
    } catch (const BagFileError& e) {
      EXPECT_EQ(e.file(), "cut.bag");
      EXPECT_GT(e.line(), 0);
      continue;  // no bag: nothing reaches a control
    }
    BoundaryHost h(200, 100, /*show=*/false);
    h.host.ReadProperties(bag);
    const Integer height = h.lv().ItemHeight();
    EXPECT_TRUE(height == 20 || height == 18) << "ItemHeight " << height;
    const OleColor mask = h.lv().MaskColor();
    EXPECT_TRUE(mask == 0x00FF00 || mask == 0xFF00FF) << "MaskColor " << std::hex << mask;
    FontRef font = h.lv().Font();
    ASSERT_TRUE(font);
    const bool saved_font = font->Name() == u"DejaVu Sans" && font->Size() == 12.0 &&
                            font->Bold() && font->Italic();
    const bool ambient = font->SameAs(*h.host.AmbientFont());
    EXPECT_TRUE(saved_font || ambient) << ToUtf8(font->Name()) << " " << font->Size();
  }
}

// Registry values are quoted, so a cut inside one is always refused; entries
// that are there are the saved ones.
TEST(TruncatedRegistry, NeverGivesAnEntryThatWasNotWritten) {
  RegistryData full;
  full.Set("CLSID\\{0B5E2A51-3C7D-4E8F-9A1B-2C3D4E5F6A7B}", "InprocServer32", "/opt/bx/BxList.ocx");
  full.Set("CLSID\\{0B5E2A51-3C7D-4E8F-9A1B-2C3D4E5F6A7B}", "Version", "4.0");
  full.Set("ProgID\\DorvaneListView.ListView", "CLSID", "{0B5E2A51-3C7D-4E8F-9A1B-2C3D4E5F6A7B}");
  const std::string text = full.ToText();
  for (size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
    try {
      RegistryData cut = RegistryData::Parse(std::string_view(text).substr(0, n), "registry");
      for (const std::string& section : cut.Sections()) {
        for (const auto& [name, value] : cut.Entries(section)) {
          EXPECT_EQ(full.Get(section, name), value) << section << " " << name;
        }
      }
    } catch (const RegistryError& e) {
      EXPECT_GT(e.line(), 0);
    }
  }
}

// Runs `body` on a small tmpfs that is remounted read-only after `prepare`
// has written the old files.
int OnReadOnlyDisk(const std::function<void(const std::string&)>& prepare,
                   const std::function<int(const std::string&)>& body) {
  return testfiles::RunOnSmallDisk([&](const std::string& dir) {
    prepare(dir);
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    return body(dir);
  });
}

TEST(ReadOnlyDisk, SavingABagGivesAClearErrorAndKeepsTheOldFile) {
  const std::string old_text = SavedControlBag();
  int rc = OnReadOnlyDisk(
      [&](const std::string& dir) { testfiles::WriteText(dir + "/form.bag", old_text); },
      [&](const std::string& dir) {
        const std::string path = dir + "/form.bag";
        PropertyBagFile bag = PropertyBagFile::Load(path);
        bag.Set(u"ItemHeight", Variant(Integer{30}));
        try {
          bag.Save(path);
          return 1;
        } catch (const BagFileError& e) {
          if (std::string(e.what()).find(path) == std::string::npos) return 2;
        }
        if (testfiles::ReadText(path) != old_text) return 3;
        if (testfiles::ListFolder(dir) != std::vector<std::string>{"form.bag"}) return 4;
        return 0;
      });
  if (rc == 77) GTEST_SKIP() << "no tmpfs can be mounted and remounted read-only here";
  EXPECT_EQ(rc, 0) << "1: saved on a read-only disk, 2: the error names no file, "
                      "3: the old file changed, 4: a temporary file was left";
}

TEST(ReadOnlyDisk, UpdatingTheRegistryGivesAClearErrorAndKeepsTheOldFile) {
  std::string old_text;
  int rc = OnReadOnlyDisk(
      [&](const std::string& dir) {
        RegistryFile::Update(dir + "/registry", [](RegistryData& d) { d.Set("A", "B", "C"); });
      },
      [&](const std::string& dir) {
        const std::string path = dir + "/registry";
        const std::string before = testfiles::ReadText(path);
        try {
          RegistryFile::Update(path, [](RegistryData& d) { d.Set("A", "B", "changed"); });
          return 1;
        } catch (const RegistryError& e) {
          if (std::string(e.what()).find(dir) == std::string::npos) return 2;
        }
        if (testfiles::ReadText(path) != before) return 3;
        if (RegistryFile::Open(path).Get("A", "B") != "C") return 3;
        return 0;
      });
  if (rc == 77) GTEST_SKIP() << "no tmpfs can be mounted and remounted read-only here";
  EXPECT_EQ(rc, 0) << "1: written on a read-only disk, 2: the error names no file, "
                      "3: the old entries changed";
}

}  // namespace
}  // namespace bx::testing
