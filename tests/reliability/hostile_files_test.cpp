// The platform's files against what a careless user or a hostile file does:
// links and concurrent writers, special files, huge files and pictures,
// read-only files, saves killed half way, and bags edited by hand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/font.h"
#include "platform/runtime/errors.h"
#include "platform/soft/picture_objects.h"
#include "platform/soft/property_bag_file.h"
#include "platform/soft/registry_file.h"
#include "tests/files/temp_dir.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/concurrent_writers.h"

namespace bx::testing {
namespace {

using soft::BagFileError;
using soft::PropertyBagFile;
using soft::RegistryData;
using soft::RegistryError;
using soft::RegistryFile;
using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

// Runs `body` in a child process and gives its exit code; a child still
// running after `seconds` is killed and counts as 124 (it hung).
int InChild(const std::function<int()>& body, int seconds = 20) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(static_cast<unsigned>(seconds));  // the default action ends the child
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 99;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? 124 : 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- a bag edited by hand keeps what the control does not own -----------------

TEST(HandEditedBag, SavingKeepsCommentsOtherSectionsAndUnknownKeysInOrder) {
  const std::string text =
      "# my form\n"
      "; written by hand\n"
      "[Form1]\n"
      "Caption = \"keep me\"\n"
      "\n"
      "# the list\n"
      "[ListView]\n"
      "ItemHeight = 20%\n"
      "; a note about the colour\n"
      "Custom = \"mine\"\n"
      "Enabled = False\n"
      "[Other]\n"
      "X = 1%\n";
  PropertyBagFile bag = PropertyBagFile::Parse(text, "form.bag");
  // What a control with other values writes: one changed, one back to its
  // default (removed), one new.
  bag.WriteProperty(u"ItemHeight", Variant(Integer{24}), Variant(Integer{18}));
  bag.WriteProperty(u"Enabled", Variant::Bool16(kTrue), Variant::Bool16(kTrue));
  bag.WriteProperty(u"MaskColor", Variant(Long{0x00FF00}), Variant(Long{0xFF00FF}));
  EXPECT_EQ(bag.ToText(),
            "# my form\n"
            "; written by hand\n"
            "[Form1]\n"
            "Caption = \"keep me\"\n"
            "\n"
            "# the list\n"
            "[ListView]\n"
            "ItemHeight = 24%\n"
            "; a note about the colour\n"
            "Custom = \"mine\"\n"
            "MaskColor = &HFF00&\n"
            "[Other]\n"
            "X = 1%\n");
  // Comments are no names.
  EXPECT_EQ(bag.Names(), (std::vector<BStr>{u"ItemHeight", u"Custom", u"MaskColor"}));
  // And the text saved reads back as itself.
  EXPECT_EQ(PropertyBagFile::Parse(bag.ToText(), "again.bag").ToText(), bag.ToText());
}

// --- many entries: the duplicate rules hold however many there are ------------

TEST(ManyEntries, DuplicatesAreFoundWithTheirFirstLineInBagsAndRegistries) {
  std::string bag = "[ListView]\n", reg = "[Key]\n";
  constexpr int kEntries = 20000;
  for (int i = 0; i < kEntries; ++i) {
    bag += "Name" + std::to_string(i) + " = " + std::to_string(i % 100) + "%\n";
    reg += "Name" + std::to_string(i) + " = \"" + std::to_string(i) + "\"\n";
  }
  EXPECT_EQ(PropertyBagFile::Parse(bag, "big.bag").Names().size(), std::size_t{kEntries});
  EXPECT_EQ(RegistryData::Parse(reg, "big.reg").Entries("key").size(), std::size_t{kEntries});
  // The same name in another letter case, and a section given again.
  struct Case {
    std::string bag_tail, reg_tail;
    int line;
    std::string bag_message, reg_message;
  };
  const Case cases[] = {
      {"NAME123 = 1%\n", "NAME123 = \"1\"\n", kEntries + 2,
       "is already given on line 125 of section [ListView]",
       "is already given on line 125 of section [Key]"},
      {"[Other]\nX = 1%\n[LISTVIEW]\nname7 = 2%\n", "[Other]\nX = \"1\"\n[KEY]\nname7 = \"2\"\n",
       kEntries + 5, "is already given on line 9 of section [ListView]",
       "is already given on line 9 of section [Key]"},
  };
  for (const Case& c : cases) {
    try {
      PropertyBagFile::Parse(bag + c.bag_tail, "big.bag");
      ADD_FAILURE() << c.bag_tail;
    } catch (const BagFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.bag_tail;
      EXPECT_TRUE(Contains(e.reason(), c.bag_message)) << e.what();
    }
    try {
      RegistryData::Parse(reg + c.reg_tail, "big.reg");
      ADD_FAILURE() << c.reg_tail;
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.line(), c.line) << c.reg_tail;
      EXPECT_TRUE(Contains(e.reason(), c.reg_message)) << e.what();
    }
  }
}

// --- links ----------------------------------------------------------------------

// Writers that name the registry through a link and writers that name it
// directly take one lock: no update is lost.
TEST(RegistryThroughALink, WritersThroughTheLinkAndDirectlyLoseNothing) {
  TempDir dir;
  const std::string real = dir / "registry", link = dir / "link";
  ASSERT_EQ(::symlink("registry", link.c_str()), 0);
  constexpr int kWriters = 12, kUpdates = 20;
  EXPECT_EQ(testing_support::WritersAtOnce(kWriters, kUpdates,
                                           [&](int w, int u) {
                                             RegistryFile::Update(
                                                 w % 2 ? link : real, [&](RegistryData& d) {
                                                   d.Set("Writer" + std::to_string(w),
                                                         "Entry" + std::to_string(u), "x");
                                                 });
                                           }),
            0);
  RegistryFile reg = RegistryFile::Open(real);
  std::size_t total = 0;
  for (int w = 0; w < kWriters; ++w) total += reg.data().Entries("Writer" + std::to_string(w)).size();
  EXPECT_EQ(total, std::size_t{kWriters * kUpdates});
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link", "registry", "registry.lock"}));
}

// A link whose target does not exist yet: the target is made, the link stays.
TEST(DanglingLink, BagAndRegistryAreWrittenToTheLinksTarget) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("data/form.bag", (dir / "bag-link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "data/registry").c_str(), (dir / "reg-link").c_str()), 0);
  PropertyBagFile bag;
  bag.Set(u"ItemHeight", Variant(Integer{20}));
  bag.Save(dir / "bag-link");
  RegistryFile::Update(dir / "reg-link", [](RegistryData& d) { d.Set("A", "B", "C"); });
  for (const char* name : {"bag-link", "reg-link"}) {
    struct stat st;
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " was replaced by a file";
  }
  EXPECT_EQ(ReadText(dir / "data/form.bag"), bag.ToText());
  EXPECT_EQ(RegistryFile::Open(dir / "data/registry").Get("A", "B"), "C");
  EXPECT_EQ(testfiles::ListFolder(dir / "data"),
            (std::vector<std::string>{"form.bag", "registry", "registry.lock"}));
}

// --- special files and sizes --------------------------------------------------

// A FIFO, a device, a folder and links to them: each refused at once with a
// message naming the file and what it is; nothing waits, nothing is read
// without end, and no lock file is made beside what is no file.
TEST(SpecialFiles, AreRefusedWithoutBlockingOrReadingWithoutEnd) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "fifo-link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    std::string path, kind;
  };
  const Case cases[] = {
      {fifo, "a FIFO"},
      {dir / "fifo-link", "a FIFO"},
      {"/dev/zero", "a character device"},
      {dir / "folder", "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int rc = InChild([&] {
      int failures = 0;
      try {
        PropertyBagFile::Load(c.path);
        failures |= 1;
      } catch (const BagFileError& e) {
        if (!Contains(e.what(), c.path) || !Contains(e.what(), c.kind)) failures |= 1;
      }
      try {
        soft::LoadPictureFile(c.path);
        failures |= 2;
      } catch (const RuntimeError& e) {
        if (e.number() != 481 || !Contains(e.what(), c.path) || !Contains(e.what(), c.kind))
          failures |= 2;
      }
      try {
        RegistryFile::Open(c.path);
        failures |= 4;
      } catch (const RegistryError& e) {
        if (!Contains(e.what(), c.path)) failures |= 4;
      }
      if (c.path.rfind("/dev/", 0) != 0) {
        try {
          RegistryFile::Update(c.path, [](RegistryData& d) { d.Set("A", "B", "C"); });
          failures |= 8;
        } catch (const RegistryError& e) {
          if (!Contains(e.what(), c.path)) failures |= 8;
        }
        try {
          PropertyBagFile().Save(c.path);
          failures |= 16;
        } catch (const BagFileError& e) {
          if (!Contains(e.what(), c.path)) failures |= 16;
        }
      }
      return failures;
    });
    EXPECT_EQ(rc, 0) << "124: blocked; bits: 1 bag load, 2 picture, 4 registry open, "
                        "8 registry update, 16 bag save";
  }
  // Nothing was made beside them: no lock files, no temporary files.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"fifo", "fifo-link", "folder"}));
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST(SpecialFiles, AFileLargerThanItsKindMayBeIsRefusedNamingItsSize) {
  TempDir dir;
  const std::string path = dir / "huge.bag";
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(soft::textfile::kMaxBagFileBytes + 1)), 0);
    ::close(fd);
  }
  try {
    PropertyBagFile::Load(path);
    ADD_FAILURE();
  } catch (const BagFileError& e) {
    EXPECT_TRUE(Contains(e.what(), path)) << e.what();
    EXPECT_TRUE(Contains(e.what(), "more than the 16 MiB")) << e.what();
  }
}

// --- pictures that claim more than a bitmap can be ----------------------------

std::string Chunk(const char* type, const std::string& data) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string body = std::string(type, 4) + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A PNG of width x height one-bit grey pixels, all black: a few kilobytes
// that decode to width * height pixels.
std::string BombPng(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string ihdr = be32(width) + be32(height) + std::string{1, 0, 0, 0, 0};
  const std::size_t raw_size = static_cast<std::size_t>(height) * ((width + 7) / 8 + 1);
  std::vector<Bytef> raw(raw_size, 0);
  uLongf packed_size = compressBound(static_cast<uLong>(raw_size));
  std::vector<Bytef> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw_size), 9);
  return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", ihdr) +
         Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size)) +
         Chunk("IEND", "");
}

std::string LittleEndian(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// An icon file whose one image is `png`.
std::string IconOf(const std::string& png) {
  return LittleEndian(0, 2) + LittleEndian(1, 2) + LittleEndian(1, 2) + std::string(4, '\0') +
         LittleEndian(1, 2) + LittleEndian(32, 2) + LittleEndian(png.size(), 4) +
         LittleEndian(22, 4) + png;
}

// A BMP header claiming width x height 24-bit pixels, with no pixels.
std::string BmpClaiming(std::int32_t width, std::int32_t height) {
  std::string info = LittleEndian(40, 4) + LittleEndian(static_cast<std::uint32_t>(width), 4) +
                     LittleEndian(static_cast<std::uint32_t>(height), 4) + LittleEndian(1, 2) +
                     LittleEndian(24, 2) + std::string(24, '\0');
  return "BM" + LittleEndian(54, 4) + std::string(4, '\0') + LittleEndian(54, 4) + info;
}

TEST(PictureBombs, SizesPastTheBitmapLimitAreRefusedBeforeDecodingNamingTheFile) {
  TempDir dir;
  const std::string bomb = BombPng(16384, 16384);
  ASSERT_LT(bomb.size(), 64u * 1024) << "a small file that claims a huge picture";
  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {
      {"bomb.png", bomb},
      {"bomb.ico", IconOf(bomb)},
      {"wide.png", BombPng(16384, 4097)},
      {"huge.bmp", BmpClaiming(16384, 16384)},
      {"topdown.bmp", BmpClaiming(16384, -8193)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir / c.name, c.bytes);
    try {
      soft::LoadPictureFile(dir / c.name);
      ADD_FAILURE() << "loaded";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), 481) << e.what();
      EXPECT_TRUE(Contains(e.what(), dir / c.name)) << e.what();
      EXPECT_TRUE(Contains(e.what(), "pixels a bitmap may have")) << e.what();
    }
  }
  // The widest picture still loads.
  WriteText(dir / "widest.png", BombPng(16384, 2));
  PictureRef widest = soft::LoadPictureFile(dir / "widest.png");
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->Width(), PixelsToHimetric(16384));
}

// --- fonts the bag cannot hold -------------------------------------------------

TEST(FontCharset, OutsideZeroTo255IsRefusedWhereverTheFontIsMade) {
  for (Integer c : {Integer{-1}, Integer{256}, Integer{999}, Integer{-32768}}) {
    Font font;
    try {
      font.SetCharset(c);
      ADD_FAILURE() << c;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), 380) << c;
    }
    EXPECT_EQ(font.Charset(), 0) << "a refused character set was kept";
  }
  // Every value that is taken saves into a bag that loads again.
  for (Integer c : {Integer{0}, Integer{2}, Integer{255}}) {
    auto font = std::make_shared<Font>();
    font->SetCharset(c);
    PropertyBagFile bag;
    bag.Set(u"Font", Variant(ObjectRef(font)));
    PropertyBagFile back = PropertyBagFile::Parse(bag.ToText(), "font.bag");
    auto read = std::dynamic_pointer_cast<Font>(std::get<ObjectRef>(back.Get(u"Font")->storage()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Charset(), c);
  }
}

// --- read-only files ----------------------------------------------------------

// A file its owner made read-only is not replaced, although the folder would
// let the rename through. Run as an ordinary user (the superuser may write
// any file), in a child that gives up the superuser's rights when it has them.
TEST(ReadOnlyFile, IsRefusedNamingTheFileAndKeptAsItWas) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const int rc = InChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    const std::string bag_path = dir / "locked.bag", reg_path = dir / "registry";
    WriteText(bag_path, "[ListView]\nItemHeight = 20%\n");
    WriteText(reg_path, "[A]\nB = \"C\"\n");
    if (::chmod(bag_path.c_str(), 0444) != 0 || ::chmod(reg_path.c_str(), 0444) != 0) return 10;
    int failures = 0;
    PropertyBagFile bag;
    bag.Set(u"ItemHeight", Variant(Integer{30}));
    try {
      bag.Save(bag_path);
      failures |= 1;
    } catch (const BagFileError& e) {
      if (!Contains(e.what(), bag_path) || !Contains(e.what(), "read-only")) failures |= 2;
    }
    try {
      RegistryFile::Update(reg_path, [](RegistryData& d) { d.Set("A", "B", "D"); });
      failures |= 4;
    } catch (const RegistryError& e) {
      if (!Contains(e.what(), reg_path) || !Contains(e.what(), "read-only")) failures |= 8;
    }
    if (ReadText(bag_path) != "[ListView]\nItemHeight = 20%\n") failures |= 16;
    if (ReadText(reg_path) != "[A]\nB = \"C\"\n") failures |= 32;
    return failures;
  });
  if (rc == 77) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(rc, 0) << "1: bag replaced, 2: bag message, 4: registry replaced, 8: registry "
                      "message, 16/32: the old file changed";
}

// --- saves killed half way leave nothing that grows ----------------------------

std::vector<std::string> Temporaries(const TempDir& dir) {
  std::vector<std::string> found;
  for (const std::string& name : dir.List())
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  return found;
}

TEST(KilledSaves, LeaveNoTemporaryFilesThatPileUp) {
  TempDir dir;
  const std::string path = dir / "form.bag";
  PropertyBagFile bag;
  // A large bag, so that a kill lands inside a save now and then.
  for (int i = 0; i < 4000; ++i)
    bag.Set(ToBStr("Name" + std::to_string(i)), Variant(ToBStr(std::string(64, 'x'))));
  bag.Save(path);
  for (int kill = 0; kill < 40; ++kill) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) bag.Save(path);
    }
    ::usleep(static_cast<useconds_t>(2000 + (kill * 997) % 9000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // What the kills left: removed by the next save.
  const std::string before = ReadText(path);
  EXPECT_EQ(PropertyBagFile::Parse(before, path).Names().size(), 4000u) << "the file is whole";
  bag.Save(path);
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
}

// A save in progress (its temporary file locked by its writer) is not taken
// for debris; a stale one is removed.
TEST(KilledSaves, AnotherSavesTemporaryFileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir / "registry";
  const std::string busy = dir / ".registry.tmp-AAAAAA", stale = dir / ".registry.tmp-BBBBBB";
  WriteText(busy, "being written");
  WriteText(stale, "left by a kill");
  int fd = ::open(busy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  RegistryFile::Update(path, [](RegistryData& d) { d.Set("A", "B", "C"); });
  EXPECT_EQ(dir.List(), (std::vector<std::string>{".registry.tmp-AAAAAA", "registry", "registry.lock"}));
  ::close(fd);
}

}  // namespace
}  // namespace bx::testing
