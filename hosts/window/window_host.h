// The window host: one software container shown in a real, resizable SDL
// window. The window's client area is the container's client area; the
// user's mouse, keyboard, text and focus reach the control through the
// container, and what the container composes is what the window shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/runtime/types.h"
#include "platform/soft/soft_container.h"

namespace bx::window {

struct WindowOptions {
  std::string title = "BxList";
  // When set, the composed client area is written there as a PNG when the
  // window closes (before `closing` runs and before the control ends).
  std::string dump_on_exit;
  // When set, each SIGUSR1 writes the composed client area there as a PNG,
  // after every input that had reached the window has been handled and the
  // window shows it.
  std::string dump_on_signal;
  // Runs when the user closes the window, before the window goes away.
  std::function<void()> closing;
  // Runs after each batch of input has been handled (and due timers fired).
  std::function<void()> after_input;
  // Lets the owner close the window (for instance when the control ended).
  const bool* close_requested = nullptr;
  // Each of the control's pixels shows as scale x scale pixels of the window
  // (nearest neighbour), for high-density screens; the mouse positions are
  // divided back, and the control's size is the window's divided by it.
  // Dumps are the control's own pixels, unscaled.
  int scale = 1;
};

// Opens the window at the container's size, shows the control, and runs
// until the window is closed or `close_requested` turns true (checked after
// each batch of input). The caller then ends the control (Terminate): the
// container belongs to whoever made it. Returns 0, or 1 with `error` filled
// when no window can be opened or the dump on exit fails.
int RunWindow(soft::SoftContainer& container, const WindowOptions& options,
              std::string* error);

// Whether a window can be opened here (a display is set and answers);
// otherwise false with the reason in `why`.
bool CanOpenWindow(std::string* why);

// The translations from SDL's input to the control's. They are pure, so
// they can be checked without a display.
//
// The Windows virtual-key code of an SDL key code, 0 for a key that has none.
int VirtualKey(std::int32_t sdl_keycode);
// The control's shift mask (1 Shift, 2 Ctrl, 4 Alt) of SDL's key modifiers.
Integer ShiftMask(std::uint16_t sdl_mod);
// The control's button bit (1 left, 2 right, 4 middle) of one SDL button,
// 0 for other buttons.
Integer ButtonBit(std::uint8_t sdl_button);
// The control's button mask of SDL's held-buttons state.
Integer ButtonMask(std::uint32_t sdl_state);
// Converts composed pixels (0x00BBGGRR) to 0x00RRGGBB, the X server's order.
std::uint32_t ToXrgb(std::uint32_t bgr);
// The control's pixel under a window pixel at a scale (floor division, so
// that every window pixel of a scaled control pixel maps back to it).
int Unscale(int window_coordinate, int scale);

}  // namespace bx::window
