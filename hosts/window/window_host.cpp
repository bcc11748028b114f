// The SDL loop of the window host. The window's surface is a plain copy of
// the container's composed client area: nothing is scaled or filtered, so
// what the X server shows is pixel for pixel what Compose() returned.
#include "hosts/window/window_host.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <utility>

namespace bx::window {

// --- translations -----------------------------------------------------------

int VirtualKey(std::int32_t sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return 112 + (sym - SDLK_F1);
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return 124 + (sym - SDLK_F13);
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return 97 + (sym - SDLK_KP_1);
  switch (sym) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_CLEAR: return 12;
    case SDLK_RETURN: return 13;
    case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_HELP: return 47;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
  }
}

Integer ShiftMask(std::uint16_t mod) {
  Integer mask = 0;
  if (mod & KMOD_SHIFT) mask |= kShiftMask;
  if (mod & KMOD_CTRL) mask |= kCtrlMask;
  if (mod & KMOD_ALT) mask |= kAltMask;
  return mask;
}

Integer ButtonBit(std::uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return kLeftButton;
    case SDL_BUTTON_RIGHT: return kRightButton;
    case SDL_BUTTON_MIDDLE: return kMiddleButton;
    default: return 0;
  }
}

Integer ButtonMask(std::uint32_t state) {
  Integer mask = 0;
  if (state & SDL_BUTTON_LMASK) mask |= kLeftButton;
  if (state & SDL_BUTTON_RMASK) mask |= kRightButton;
  if (state & SDL_BUTTON_MMASK) mask |= kMiddleButton;
  return mask;
}

std::uint32_t ToXrgb(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

int Unscale(int v, int scale) {
  if (scale <= 1) return v;
  return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}

namespace {

// SIGUSR1 is turned into an SDL event by a thread that waits for it, so the
// dump itself happens on the loop's thread, between two batches of input.
class SignalEvents {
 public:
  explicit SignalEvents(Uint32 event_type) : event_type_(event_type) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
    thread_ = std::thread([this, set] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (stop_.load()) return;
        SDL_Event e{};
        e.type = event_type_;
        SDL_PushEvent(&e);
      }
    });
  }
  ~SignalEvents() {
    stop_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

 private:
  Uint32 event_type_;
  sigset_t old_mask_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Window {
 public:
  Window(soft::SoftContainer& container, const WindowOptions& options)
      : c_(container), options_(options), scale_(std::max(1, options.scale)) {}

  int Run(std::string* error);

 private:
  bool Open(std::string* error);
  void Present(bool full);
  bool Dump(const std::string& path, std::string* error);
  void Handle(const SDL_Event& e);
  void HandleWindowEvent(const SDL_WindowEvent& e);
  void Press(const SDL_MouseButtonEvent& e);
  void KeyDown(const SDL_KeyboardEvent& e);
  void FireDueTimers();
  double X(int window_x) const { return Unscale(window_x, scale_); }
  double Y(int window_y) const { return Unscale(window_y, scale_); }

  soft::SoftContainer& c_;
  const WindowOptions& options_;
  const int scale_;
  SDL_Window* window_ = nullptr;
  Uint32 dump_event_ = 0;
  soft::Image shown_;       // what the window surface holds
  bool dirty_ = true;       // the container said something visible changed
  bool surface_stale_ = true;  // the surface is new or was resized
  bool closing_ = false;
  bool dump_pending_ = false;
};

bool Window::Open(std::string* error) {
  int w = std::max(1, static_cast<int>(c_.ScaleWidth()));
  int h = std::max(1, static_cast<int>(c_.ScaleHeight()));
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, w * scale_, h * scale_,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window_) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  // The window may come up at another size than asked for (a tiling window
  // manager); the control then gets the size the user really sees.
  int aw = 0, ah = 0;
  SDL_GetWindowSize(window_, &aw, &ah);
  aw = std::max(1, aw / scale_), ah = std::max(1, ah / scale_);
  if (aw != w || ah != h) c_.Resize(aw, ah);
  SDL_RaiseWindow(window_);
  return true;
}

// Copies the composed client area into the window surface and tells the
// window system about the part that differs from what it showed before.
void Window::Present(bool full) {
  soft::Image image = c_.Compose();
  dirty_ = false;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  // w, h and the changed rectangle are in the control's pixels; the surface
  // gets each of them as a scale_ x scale_ block.
  const int s = scale_;
  int w = std::min(image.width, surface->w / s);
  int h = std::min(image.height, surface->h / s);
  if (full || surface_stale_ || shown_.width != image.width || shown_.height != image.height) {
    full = true;
  }
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (!full) {
    x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* a = &image.pixels[static_cast<size_t>(y) * image.width];
      const std::uint32_t* b = &shown_.pixels[static_cast<size_t>(y) * shown_.width];
      for (int x = 0; x < w; ++x) {
        if (a[x] != b[x]) {
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
          y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
      }
    }
    if (x0 >= x1) {
      shown_ = std::move(image);
      return;
    }
  }
  SDL_LockSurface(surface);
  Uint32 format = surface->format->format;
  for (int y = y0 * s; y < y1 * s; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                          static_cast<size_t>(y) * surface->pitch);
    const std::uint32_t* src = &image.pixels[static_cast<size_t>(y / s) * image.width];
    for (int x = x0 * s; x < x1 * s; ++x) {
      std::uint32_t p = src[x / s];
      if (format == SDL_PIXELFORMAT_RGB888) {
        row[x] = ToXrgb(p);
      } else if (format == SDL_PIXELFORMAT_ARGB8888) {
        row[x] = 0xFF000000u | ToXrgb(p);
      } else {
        row[x] = SDL_MapRGB(surface->format, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
      }
    }
  }
  // A surface larger than the composed image (during a resize) shows the
  // window colour in the margin rather than stale pixels.
  x0 *= s, y0 *= s, x1 *= s, y1 *= s;
  if (full && (surface->w > w * s || surface->h > h * s)) {
    Uint32 fill = SDL_MapRGB(surface->format, 0xFF, 0xFF, 0xFF);
    SDL_Rect right{w * s, 0, surface->w - w * s, surface->h};
    SDL_Rect below{0, h * s, w * s, surface->h - h * s};
    SDL_UnlockSurface(surface);
    SDL_FillRect(surface, &right, fill);
    SDL_FillRect(surface, &below, fill);
    x1 = surface->w, y1 = surface->h;
  } else {
    SDL_UnlockSurface(surface);
  }
  SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
  SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
  surface_stale_ = false;
  shown_ = std::move(image);
}

bool Window::Dump(const std::string& path, std::string* error) {
  Present(false);
  std::string why;
  if (!soft::SavePng(shown_, path, &why)) {
    *error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// The second press of a double click is reported as the platform reports
// it: the canvas raises DblClick for it, anything else takes another press.
void Window::Press(const SDL_MouseButtonEvent& e) {
  Integer button = ButtonBit(e.button);
  if (!button) return;
  Integer shift = ShiftMask(static_cast<std::uint16_t>(SDL_GetModState()));
  bool second = button == kLeftButton && e.clicks >= 2 && e.clicks % 2 == 0;
  c_.Mouse(second ? soft::MouseKind::DoubleDown : soft::MouseKind::Down, button, shift, X(e.x),
           Y(e.y));
}

void Window::KeyDown(const SDL_KeyboardEvent& e) {
  int vk = VirtualKey(e.keysym.sym);
  if (!vk) return;
  c_.Key(static_cast<Integer>(vk), ShiftMask(e.keysym.mod), /*type_character=*/false);
}

void Window::HandleWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      closing_ = true;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      c_.Resize(std::max(1, e.data1 / scale_), std::max(1, e.data2 / scale_));
      surface_stale_ = true;
      dirty_ = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      surface_stale_ = true;
      dirty_ = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      c_.FocusEnter();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      c_.FocusLeave();
      break;
    default:
      break;
  }
}

void Window::Handle(const SDL_Event& e) {
  if (e.type == dump_event_) {
    dump_pending_ = true;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      closing_ = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(e.window);
      break;
    case SDL_MOUSEMOTION:
      c_.Mouse(soft::MouseKind::Move, ButtonMask(e.motion.state),
               ShiftMask(static_cast<std::uint16_t>(SDL_GetModState())), X(e.motion.x),
               Y(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
      Press(e.button);
      break;
    case SDL_MOUSEBUTTONUP:
      if (Integer button = ButtonBit(e.button.button)) {
        c_.Mouse(soft::MouseKind::Up, button,
                 ShiftMask(static_cast<std::uint16_t>(SDL_GetModState())), X(e.button.x),
                 Y(e.button.y));
      }
      break;
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (notches != 0) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        c_.Wheel(X(x), Y(y), notches);
      }
      break;
    }
    case SDL_KEYDOWN:
      KeyDown(e.key);
      break;
    case SDL_TEXTINPUT:
      c_.Type(ToBStr(e.text.text));
      break;
    default:
      break;
  }
}

void Window::FireDueTimers() {
  long long due = c_.NextTimerDue();
  if (due >= 0 && c_.now_ms() >= due) c_.Advance(0);
}

int Window::Run(std::string* error) {
  // The signal is taken over before the window appears, so that a dump
  // asked for as soon as the window shows is not the signal's default
  // action (the end of the process).
  dump_event_ = SDL_RegisterEvents(1);
  std::unique_ptr<SignalEvents> signals;
  if (!options_.dump_on_signal.empty() && dump_event_ != static_cast<Uint32>(-1)) {
    signals = std::make_unique<SignalEvents>(dump_event_);
  }
  if (!Open(error)) return 1;

  // The container's hooks may already be in use by whoever made it (the
  // script binding); the window adds itself and restores them at the end.
  auto previous_changed = c_.on_changed;
  auto previous_message = c_.on_message;
  c_.on_changed = [&] {
    dirty_ = true;
    if (previous_changed) previous_changed();
  };
  c_.on_message = [&](BStrView text) {
    if (previous_message) previous_message(text);
    std::string utf8 = ToUtf8(text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, options_.title.c_str(), utf8.c_str(),
                             window_);
  };
  // The text boxes cut, copy and paste through the system's clipboard.
  auto previous_read = c_.read_clipboard;
  auto previous_write = c_.write_clipboard;
  c_.read_clipboard = [] {
    BStr text;
    if (char* utf8 = SDL_GetClipboardText()) {
      text = ToBStr(utf8);
      SDL_free(utf8);
    }
    return text;
  };
  c_.write_clipboard = [](BStrView text) { SDL_SetClipboardText(ToUtf8(text).c_str()); };
  c_.SetRealClock(true);
  c_.Show();

  int rc = 0;
  auto owner_closed = [&] { return options_.close_requested && *options_.close_requested; };
  while (!closing_ && !owner_closed()) {
    if (dirty_) Present(false);
    long long due = c_.NextTimerDue();
    int timeout = -1;
    if (due >= 0) timeout = static_cast<int>(std::clamp<long long>(due - c_.now_ms(), 0, INT_MAX));
    SDL_Event e;
    int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
    if (got) {
      Handle(e);
      while (!closing_ && !owner_closed() && SDL_PollEvent(&e)) Handle(e);
    }
    if (closing_ || owner_closed()) break;
    FireDueTimers();
    if (options_.after_input) options_.after_input();
    if (dump_pending_) {
      dump_pending_ = false;
      std::string why;
      if (!Dump(options_.dump_on_signal, &why)) std::fprintf(stderr, "bxlist: %s\n", why.c_str());
    }
  }

  if (!options_.dump_on_exit.empty() && !Dump(options_.dump_on_exit, error)) rc = 1;
  if (options_.closing) options_.closing();
  signals.reset();
  c_.on_changed = previous_changed;
  c_.on_message = previous_message;
  c_.read_clipboard = previous_read;
  c_.write_clipboard = previous_write;
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  return rc;
}

}  // namespace

namespace {

// Starts SDL's video on a real display. Left to itself SDL falls back on
// its invisible "offscreen" driver when there is no display, and the window
// would run where nobody sees it; so unless SDL_VIDEODRIVER says otherwise,
// the X display named by DISPLAY is used, else the Wayland one.
bool InitVideo(std::string* why) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (!chosen || !*chosen) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x && *x) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else if (wayland && *wayland) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    } else {
      *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::string where;
    if (chosen && *chosen) {
      where = std::string("a window with SDL_VIDEODRIVER \"") + chosen + "\"";
    } else if (const char* x = std::getenv("DISPLAY"); x && *x) {
      where = std::string("the X display \"") + x + "\" (DISPLAY)";
    } else {
      where = std::string("the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") + "\" (WAYLAND_DISPLAY)";
    }
    *why = "cannot open " + where + ": " + SDL_GetError();
    return false;
  }
  // On X11 the window surface is the server's own image (XShm), not a
  // texture drawn by a GL renderer: a plain copy, and no GL stack with its
  // threads for a list control. Other drivers (Wayland) have no such
  // surface and keep SDL's texture-backed one.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::string(driver) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

}  // namespace

bool CanOpenWindow(std::string* why) {
  std::string ignored;
  if (!InitVideo(why ? why : &ignored)) return false;
  SDL_Quit();
  return true;
}

int RunWindow(soft::SoftContainer& container, const WindowOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!InitVideo(error)) return 1;
  int rc = 0;
  {
    Window window(container, options);
    rc = window.Run(error);
  }
  SDL_Quit();
  return rc;
}

}  // namespace bx::window
