// The window host on a real X server: Xvfb runs the display, xdotool sends
// real input to the window (keys, wheel, clicks, typing), xwd takes what
// the server shows, and that must be pixel for pixel the host's own
// composed client area for the same state. The control's state afterwards
// is read from what the script prints.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// --- processes ---------------------------------------------------------------

struct Spawned {
  pid_t pid = -1;
};

// Starts argv[0] (searched in PATH) with extra environment entries, its
// stdout and stderr in files (empty path: /dev/null).
Spawned Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& out_path = {}, const std::string& err_path = {},
              int keep_fd = -1) {
  Spawned s;
  s.pid = fork();
  if (s.pid != 0) return s;
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  int out = open(out_path.empty() ? "/dev/null" : out_path.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(err_path.empty() ? "/dev/null" : err_path.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keep_fd) close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for a child; nullopt when it is still running after `timeout`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  WaitFor(pid, 5s);
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- images --------------------------------------------------------------------

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00BBGGRR
};

std::optional<Picture> ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;
  Picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = rgba[4 * i] | rgba[4 * i + 1] << 8 | static_cast<std::uint32_t>(rgba[4 * i + 2]) << 16;
  return p;
}

// An X window dump as xwd writes it: a big-endian header, the colour map,
// then the rows of a ZPixmap in the server's byte order.
std::optional<Picture> ReadXwd(const std::string& data, std::string* why) {
  auto be32 = [&](size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3]));
  };
  if (data.size() < 100) return *why = "short header", std::nullopt;
  std::uint32_t f[25];
  for (int i = 0; i < 25; ++i) f[i] = be32(static_cast<size_t>(i) * 4);
  const std::uint32_t header_size = f[0], version = f[1], format = f[2], width = f[4],
                      height = f[5], byte_order = f[7], bpp = f[11], bytes_per_line = f[12],
                      masks[3] = {f[14], f[15], f[16]}, ncolors = f[19];
  if (version != 7 || format != 2 || bpp != 32)
    return *why = "not a 32-bit ZPixmap dump (bpp " + std::to_string(bpp) + ")", std::nullopt;
  size_t at = header_size + static_cast<size_t>(ncolors) * 12;
  if (data.size() < at + static_cast<size_t>(bytes_per_line) * height)
    return *why = "short pixel data", std::nullopt;
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return (v >> shift) & 0xFF;
  };
  Picture p{static_cast<int>(width), static_cast<int>(height), {}};
  p.pixels.resize(static_cast<size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + at +
                      static_cast<size_t>(y) * bytes_per_line + x * 4;
      std::uint32_t v = byte_order == 0
                            ? b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24
                            : static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
      p.pixels[static_cast<size_t>(y) * width + x] =
          channel(v, masks[0]) | channel(v, masks[1]) << 8 | channel(v, masks[2]) << 16;
    }
  }
  return p;
}

// "" when equal, else what differs.
std::string Difference(const Picture& shown, const Picture& composed) {
  if (shown.width != composed.width || shown.height != composed.height)
    return "size " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
           " on screen, " + std::to_string(composed.width) + " x " +
           std::to_string(composed.height) + " composed";
  size_t count = 0, first = 0;
  for (size_t i = 0; i < shown.pixels.size(); ++i) {
    if (shown.pixels[i] != composed.pixels[i] && count++ == 0) first = i;
  }
  if (!count) return {};
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu pixels differ; first at (%zu, %zu): screen %06X, composed %06X",
                count, first % shown.width, first / shown.width, shown.pixels[first],
                composed.pixels[first]);
  return buf;
}

// --- the session ----------------------------------------------------------------

class WindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed, so no X server can run here";
    for (const char* tool : {"xdotool", "xwd"})
      ASSERT_TRUE(OnPath(tool)) << tool << " is missing (./setup.sh installs it)";
    work_ = fs::path(BX_BINARY_DIR) / "hosts/window/xvfb-work" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_);

    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", "-noreset"},
                  {}, {}, (work_ / "xvfb.log").string(), fds[1]);
    close(fds[1]);
    std::string number;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
      char c;
      ssize_t n = read(fds[0], &c, 1);
      if (n == 1) number += c;
      else if (n == 0) break;
      else std::this_thread::sleep_for(10ms);
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      Stop(xvfb_.pid);
      xvfb_.pid = -1;
      GTEST_SKIP() << "Xvfb cannot run here: " << ReadFile(work_ / "xvfb.log");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void TearDown() override {
    Stop(host_.pid);
    Stop(xvfb_.pid);
  }

  std::vector<std::string> Env() const {
    // The display stack (X11 loaded and unloaded by SDL, dbus) keeps
    // allocations for the life of the process and is unloaded before the
    // leak check could name it; the control's own leaks are checked by the
    // script-host tests, so the window host runs without that check.
    return {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
            "BXLIST_REGISTRY=" + (work_ / "registry").string(),
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  }

  // Runs an X tool to the end; returns its stdout.
  std::string Tool(const std::vector<std::string>& argv) {
    fs::path out = work_ / "tool.out";
    Spawned s = Spawn(argv, Env(), out.string(), (work_ / "tool.err").string());
    std::optional<int> status = WaitFor(s.pid, 20s);
    if (!status) Stop(s.pid);
    EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                         << ReadFile(work_ / "tool.err");
    return ReadFile(out);
  }

  void StartHost(const std::string& title, const std::string& script,
                 const std::vector<std::string>& options = {}) {
    title_ = title;
    std::vector<std::string> argv{BXLIST_SHOW, "--ocx", BXLIST_OCX, "--title", title,
                                  "--dump-on-signal", (work_ / "dump.png").string(),
                                  "--dump-on-exit", (work_ / "exit.png").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(script);
    host_ = Spawn(argv, Env(), (work_ / "host.out").string(), (work_ / "host.err").string());
    auto end = std::chrono::steady_clock::now() + 15s;
    while (window_.empty() && std::chrono::steady_clock::now() < end) {
      fs::path out = work_ / "search.out";
      Spawned s = Spawn({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, Env(),
                        out.string());
      WaitFor(s.pid, 5s);
      std::string id = ReadFile(out);
      if (!id.empty()) window_ = id.substr(0, id.find('\n'));
      else std::this_thread::sleep_for(50ms);
      if (WaitFor(host_.pid, 0ms)) break;  // it ended: its stderr says why
    }
    ASSERT_FALSE(window_.empty()) << "no window appeared; the host said: "
                                  << ReadFile(work_ / "host.err");
  }

  // Waits until the host has printed a line matching `pattern`, past the
  // lines already consumed; returns its match.
  std::smatch WaitLine(const std::string& pattern, std::chrono::milliseconds timeout = 10s) {
    std::regex re(pattern);
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::string out = ReadFile(work_ / "host.out");
      std::stringstream lines(out.substr(std::min(consumed_, out.size())));
      size_t offset = consumed_;
      for (std::string line; std::getline(lines, line);) {
        if (lines.eof()) break;  // a line still being written
        offset += line.size() + 1;
        std::smatch m;
        if (std::regex_match(line, m, re)) {
          consumed_ = offset;
          matched_ = line;
          std::regex_match(matched_, m, re);
          return m;
        }
      }
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the host printed no line like \"" << pattern << "\"; it printed:\n"
                      << out << "\nstderr:\n" << ReadFile(work_ / "host.err");
        return {};
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  // Has the host write its composed client area (after handling every input
  // that reached it), then takes what the X server shows of the window, and
  // compares the two; with a scale, each composed pixel as scale x scale.
  void ExpectScreenMatchesComposed(const std::string& what, int scale = 1) {
    fs::path dump = work_ / "dump.png";
    fs::remove(dump);
    std::this_thread::sleep_for(100ms);
    kill(host_.pid, SIGUSR1);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(dump)) << what << ": the host wrote no dump";
    std::optional<Picture> composed = ReadPng(dump);
    ASSERT_TRUE(composed) << what << ": the dump is no PNG";
    fs::path shot = work_ / (what + ".xwd");
    Tool({"xwd", "-silent", "-id", window_, "-out", shot.string()});
    std::string why;
    std::optional<Picture> shown = ReadXwd(ReadFile(shot), &why);
    ASSERT_TRUE(shown) << what << ": cannot read the screenshot: " << why;
    fs::copy_file(dump, work_ / (what + ".png"), fs::copy_options::overwrite_existing);
    last_composed_ = *composed;
    if (scale > 1) *composed = Enlarged(*composed, scale);
    EXPECT_EQ(Difference(*shown, *composed), "") << what << " (see " << work_ << ")";
    last_shown_ = *shown;
  }

  // What the X clipboard holds, read by xclip; polled, since the owner
  // answers in its own time.
  std::string ClipboardUntil(const std::string& expected) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
      fs::path out = work_ / "xclip.out";
      Spawned s = Spawn({"xclip", "-o", "-selection", "clipboard"}, Env(), out.string());
      WaitFor(s.pid, 5s);
      text = ReadFile(out);
      if (text == expected) break;
      std::this_thread::sleep_for(50ms);
    }
    return text;
  }

  static Picture Enlarged(const Picture& p, int scale) {
    Picture big{p.width * scale, p.height * scale, {}};
    big.pixels.resize(static_cast<size_t>(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x)
        big.pixels[static_cast<size_t>(y) * big.width + x] =
            p.pixels[static_cast<size_t>(y / scale) * p.width + x / scale];
    return big;
  }

  fs::path work_;
  Spawned xvfb_, host_;
  std::string display_, title_, window_, matched_;
  size_t consumed_ = 0;
  Picture last_shown_, last_composed_;
};

TEST_F(WindowSession, RealInputReachesTheControlAndTheScreenShowsTheComposedArea) {
  StartHost("bxlist window test", fs::path(BX_SOURCE_DIR) / "hosts/window/tests/window_session.lua");
  if (HasFatalFailure()) return;
  std::smatch ready = WaitLine(R"(ready height=(\d+) canvas=(-?\d+) vbar value=(\d+) max=(\d+) small=(\d+) large=(\d+))");
  ASSERT_FALSE(ready.empty());
  const int item_height = std::stoi(ready[1]);
  const int bar_max = std::stoi(ready[4]), small = std::stoi(ready[5]);
  ASSERT_GT(bar_max, 0) << "the 30 rows must not fit, so that the bar shows";
  ExpectScreenMatchesComposed("start");

  // The keyboard: two rows down from the first, then to the last row.
  Tool({"xdotool", "windowfocus", "--sync", window_});
  Tool({"xdotool", "key", "--delay", "30", "Down", "Down"});
  WaitLine("ItemClick 1 .*");
  WaitLine("ItemClick 2 .*");
  Tool({"xdotool", "key", "End"});
  std::smatch end_line = WaitLine(R"(ItemClick 29 top=(-?\d+))");
  ASSERT_FALSE(end_line.empty());
  ExpectScreenMatchesComposed("end");

  // One wheel notch up: three rows.
  const int notch = 3 * item_height;
  ASSERT_GT(bar_max, notch) << "the notch must leave the bar inside its range";
  Tool({"xdotool", "mousemove", "--window", window_, "60", "60"});
  Tool({"xdotool", "click", "4"});
  ExpectScreenMatchesComposed("wheel");

  // A double click on a row: the first press makes it current (its index
  // follows from where the canvas stands after the wheel), the second is
  // the canvas's DblClick and no press.
  const int after_wheel = bar_max - notch;
  Tool({"xdotool", "mousemove", "--window", window_, "60", "40"});
  Tool({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
  std::smatch click = WaitLine(R"(ItemClick (\d+) top=(-?\d+))");
  ASSERT_FALSE(click.empty());
  const int row = std::stoi(click[1]), top = std::stoi(click[2]);
  EXPECT_EQ(top, -after_wheel) << "the canvas follows the bar";
  EXPECT_EQ(row, (40 - top) / item_height) << "the row under the pointer";
  WaitLine("DblClick " + std::to_string(row));

  // A second, separate click on the current row opens the editor after the
  // edit delay, with the row's text selected.
  std::this_thread::sleep_for(700ms);
  Tool({"xdotool", "click", "1"});
  WaitLine("BeforeLabelEdit " + std::to_string(row));
  std::this_thread::sleep_for(100ms);
  ExpectScreenMatchesComposed("editing");

  // Typed text replaces the selection; Enter commits it.
  Tool({"xdotool", "type", "--delay", "20", "Renamed"});
  Tool({"xdotool", "key", "Return"});
  WaitLine("AfterLabelEdit " + std::to_string(row) + " Renamed");
  ExpectScreenMatchesComposed("committed");

  // A click on the bar's lower arrow scrolls one small step down.
  const std::string arrow_x = std::to_string(200 - 8), arrow_y = std::to_string(150 - 8);
  Tool({"xdotool", "mousemove", "--window", window_, arrow_x, arrow_y, "click", "1"});
  ExpectScreenMatchesComposed("arrow");

  // Resizing the window resizes the control: the composed area follows.
  EXPECT_EQ(last_shown_.width, 200);
  Tool({"xdotool", "windowsize", "--sync", window_, "260", "120"});
  ExpectScreenMatchesComposed("resized");
  EXPECT_EQ(last_shown_.width, 260);
  EXPECT_EQ(last_shown_.height, 120);

  // Closing the window: the last picture, then the state, then the end.
  kill(host_.pid, SIGTERM);
  std::optional<int> status = WaitFor(host_.pid, 15s);
  host_.pid = -1;
  ASSERT_EQ(status, 0) << ReadFile(work_ / "host.err");
  std::smatch final_line = WaitLine(
      R"(final index=(\d+) text=(.*) vbar value=(\d+) max=\d+ small=\d+ large=\d+ canvas=(-?\d+) editor=(\w+) focus=(\w+))");
  ASSERT_FALSE(final_line.empty());
  EXPECT_EQ(std::stoi(final_line[1]), row);
  EXPECT_EQ(final_line[2], "Renamed");
  EXPECT_EQ(std::stoi(final_line[3]), std::min(after_wheel + small, bar_max))
      << "End, a notch up, an arrow down";
  EXPECT_EQ(std::stoi(final_line[4]), 0)
      << "the resize puts the canvas back at the top-left corner; the bar keeps its value";
  EXPECT_EQ(final_line[5], "false") << "the editor closed on Enter";
  EXPECT_EQ(final_line[6], "canvas");
  // Nothing came twice: a double click is one press and one DblClick, and
  // the arrow click raises no row event.
  std::vector<std::string> events;
  std::stringstream all(ReadFile(work_ / "host.out"));
  for (std::string line; std::getline(all, line);) events.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "ItemClick", "ItemClick", "ItemClick",
                                              "ItemClick", "DblClick", "BeforeLabelEdit",
                                              "AfterLabelEdit", "final"}));
  std::optional<Picture> at_exit = ReadPng(work_ / "exit.png");
  ASSERT_TRUE(at_exit);
  EXPECT_EQ(Difference(last_shown_, *at_exit), "") << "the dump at exit shows the last state";
}

// The label editor copies to and pastes from the system clipboard: what
// Ctrl+C copies is what another X client reads, and what another client
// put there is what Ctrl+V pastes (its first line).
TEST_F(WindowSession, TheEditorCutsCopiesAndPastesThroughTheSystemClipboard) {
  if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed (./setup.sh installs it)";
  StartHost("bxlist clipboard test",
            fs::path(BX_SOURCE_DIR) / "hosts/window/tests/clipboard_session.lua");
  if (HasFatalFailure()) return;
  ASSERT_FALSE(WaitLine(R"(ready height=(\d+))").empty());

  // A click makes row 0 current; a second, separate click opens the editor
  // with the row's text selected.
  Tool({"xdotool", "windowfocus", "--sync", window_});
  Tool({"xdotool", "mousemove", "--window", window_, "40", "9", "click", "1"});
  WaitLine("ItemClick 0");
  std::this_thread::sleep_for(700ms);
  Tool({"xdotool", "click", "1"});
  WaitLine("BeforeLabelEdit 0");

  Tool({"xdotool", "key", "ctrl+c"});
  EXPECT_EQ(ClipboardUntil("alpha"), "alpha") << "Ctrl+C copies the selection";

  // End, then Shift+Left three times selects "pha"; Ctrl+X cuts it.
  Tool({"xdotool", "key", "--delay", "30", "End", "shift+Left", "shift+Left", "shift+Left",
        "ctrl+x"});
  EXPECT_EQ(ClipboardUntil("pha"), "pha") << "Ctrl+X cuts the selection";

  // Another client owns the clipboard now; Ctrl+A, Ctrl+V replaces the
  // text with the first line of what it holds.
  std::ofstream(work_ / "paste.txt") << "pasted text\nsecond line\n";
  Tool({"xclip", "-selection", "clipboard", "-i", (work_ / "paste.txt").string()});
  ClipboardUntil("pasted text\nsecond line\n");
  Tool({"xdotool", "key", "--delay", "30", "ctrl+a", "ctrl+v", "Return"});
  WaitLine("AfterLabelEdit 0 pasted text");
}

// --scale 2: the window shows every control pixel as 2 x 2, the mouse lands
// on the control pixel under it, and resizing the window resizes the control
// to half the window's size.
TEST_F(WindowSession, ScaleShowsEachPixelAsABlockAndScalesTheMouseBack) {
  StartHost("bxlist scale test", fs::path(BX_SOURCE_DIR) / "hosts/window/tests/window_session.lua",
            {"--scale", "2"});
  if (HasFatalFailure()) return;
  std::smatch ready = WaitLine(R"(ready height=(\d+) canvas=(-?\d+) .*)");
  ASSERT_FALSE(ready.empty());
  const int item_height = std::stoi(ready[1]);
  ExpectScreenMatchesComposed("start", 2);
  EXPECT_EQ(last_shown_.width, 400);
  EXPECT_EQ(last_shown_.height, 300);
  EXPECT_EQ(last_composed_.width, 200) << "the dump is the control's own pixels";

  // The middle of row 3 on the control is twice as far on the window.
  const int y = 2 * (3 * item_height + item_height / 2);
  Tool({"xdotool", "windowfocus", "--sync", window_});
  Tool({"xdotool", "mousemove", "--window", window_, "120", std::to_string(y), "click", "1"});
  WaitLine("ItemClick 3 top=0");
  ExpectScreenMatchesComposed("clicked", 2);

  Tool({"xdotool", "windowsize", "--sync", window_, "520", "240"});
  ExpectScreenMatchesComposed("resized", 2);
  EXPECT_EQ(last_composed_.width, 260);
  EXPECT_EQ(last_composed_.height, 120);
}

}  // namespace
