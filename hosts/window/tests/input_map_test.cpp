// The window host's translations from SDL input to the control's codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "hosts/window/window_host.h"

namespace {

using bx::window::ButtonBit;
using bx::window::ButtonMask;
using bx::window::ShiftMask;
using bx::window::Unscale;
using bx::window::VirtualKey;

// Checks the window host's conversions from SDL keys, modifiers, buttons, pixels and positions to
// the control's values, using fixed inputs and expected results. The tests share no state and open
// no window themselves, so their order does not matter. Tables drive the key and position checks,
// and each row's input is added to its failure message.
TEST(WindowInput, KeysBecomeVirtualKeyCodes) {
  struct Case {
    SDL_Keycode sym;
    int vk;
  } cases[] = {
      {SDLK_LEFT, 37},     {SDLK_UP, 38},        {SDLK_RIGHT, 39},    {SDLK_DOWN, 40},
      {SDLK_PAGEUP, 33},   {SDLK_PAGEDOWN, 34},  {SDLK_END, 35},      {SDLK_HOME, 36},
      {SDLK_RETURN, 13},   {SDLK_KP_ENTER, 13},  {SDLK_ESCAPE, 27},   {SDLK_SPACE, 32},
      {SDLK_BACKSPACE, 8}, {SDLK_DELETE, 46},    {SDLK_TAB, 9},       {SDLK_a, 65},
      {SDLK_z, 90},        {SDLK_0, 48},         {SDLK_9, 57},        {SDLK_F1, 112},
      {SDLK_F12, 123},     {SDLK_F13, 124},      {SDLK_KP_0, 96},     {SDLK_KP_9, 105},
      {SDLK_LSHIFT, 16},   {SDLK_RCTRL, 17},     {SDLK_LALT, 18},     {SDLK_SEMICOLON, 186},
      {SDLK_QUOTE, 222},   {SDLK_KP_DIVIDE, 111}, {SDLK_UNKNOWN, 0},  {SDLK_MUTE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKey(c.sym), c.vk) << SDL_GetKeyName(c.sym);
}

TEST(WindowInput, ModifiersAndButtonsBecomeMasks) {
  EXPECT_EQ(ShiftMask(KMOD_NONE), 0);
  EXPECT_EQ(ShiftMask(KMOD_RSHIFT), 1);
  EXPECT_EQ(ShiftMask(KMOD_LCTRL), 2);
  EXPECT_EQ(ShiftMask(KMOD_RALT), 4);
  // The shift, control and alt bits add up to 1 + 2 + 4 = 7; Num Lock and Caps Lock must add
  // nothing.
  EXPECT_EQ(ShiftMask(KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_NUM | KMOD_CAPS), 7);

  EXPECT_EQ(ButtonBit(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(ButtonBit(SDL_BUTTON_RIGHT), 2);
  EXPECT_EQ(ButtonBit(SDL_BUTTON_MIDDLE), 4);
  EXPECT_EQ(ButtonBit(SDL_BUTTON_X1), 0);
  EXPECT_EQ(ButtonMask(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), 5);
  // The extra button has no bit, so only the right button's 2 is left.
  EXPECT_EQ(ButtonMask(SDL_BUTTON_RMASK | SDL_BUTTON_X2MASK), 2);
}

TEST(WindowInput, ComposedPixelsInTheServersOrder) {
  // Red and blue trade places while green stays: 33 66 99 becomes 99 66 33.
  EXPECT_EQ(bx::window::ToXrgb(0x00336699u), 0x00996633u);
  EXPECT_EQ(bx::window::ToXrgb(0x000000FFu), 0x00FF0000u);
}

// With --scale N each control pixel is an N x N block of the window: every
// window pixel of a block goes back to that control pixel.
TEST(WindowInput, ScaledPositionsGoBackToTheControlsPixel) {
  struct Case {
    int window, scale, control;
  } cases[] = {
      {0, 1, 0},  {37, 1, 37}, {0, 2, 0},  {1, 2, 0},   {2, 2, 1},  {399, 2, 199},
      {5, 3, 1},  {6, 3, 2},   {-1, 2, -1}, {-2, 2, -1}, {-3, 2, -2}, {8, 0, 8},
  };
  // Division rounds down, not toward zero: -1 at scale 2 gives -1, so a point just outside the
  // window does not land on pixel 0. A scale of 0 acts like 1, leaving 8 as 8.
  for (const Case& c : cases)
    EXPECT_EQ(Unscale(c.window, c.scale), c.control) << c.window << " at scale " << c.scale;
}

}  // namespace
