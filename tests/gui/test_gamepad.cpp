// The gamepad: the first pad's buttons, hat and stick reach joypad_state
// beside the keyboard, and so P1. A virtual pad made through uinput is used
// when the kernel offers one; otherwise the same joystick events are handed
// to SDL's event queue in-process, which is where SDL puts a real pad's.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/gamepad.h"
#include "frontend/input_map.h"
#include "frontend/menus_extra.h"
#include "memory/bus.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"
#include "video/gamepad_sdl.h"
#include "video/video_window.h"

namespace {

// A pad of the kernel's own, or -1 when /dev/uinput is missing or refuses.
struct VirtualPad {
  int fd = -1;
  bool Create() {
    fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0;
    for (int key : {BTN_SOUTH, BTN_EAST, BTN_C, BTN_NORTH, BTN_WEST})
      ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    for (int axis : {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}) ok = ok && ioctl(fd, UI_SET_ABSBIT, axis) == 0;
    uinput_user_dev dev = {};
    std::snprintf(dev.name, sizeof dev.name, "Tovaki test pad");
    dev.id.bustype = BUS_VIRTUAL;
    for (int axis : {ABS_X, ABS_Y}) {
      dev.absmin[axis] = -32768;
      dev.absmax[axis] = 32767;
    }
    for (int axis : {ABS_HAT0X, ABS_HAT0Y}) {
      dev.absmin[axis] = -1;
      dev.absmax[axis] = 1;
    }
    ok = ok && write(fd, &dev, sizeof dev) == static_cast<ssize_t>(sizeof dev) &&
         ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) Destroy();
    return ok;
  }
  void Send(int type, int code, int value) {
    input_event events[2] = {};
    events[0].type = static_cast<__u16>(type);
    events[0].code = static_cast<__u16>(code);
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    ASSERT_EQ(write(fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
  }
  void Destroy() {
    if (fd >= 0) {
      ioctl(fd, UI_DEV_DESTROY);
      close(fd);
    }
    fd = -1;
  }
  ~VirtualPad() { Destroy(); }
};

void Push(const SDL_Event &event) {
  SDL_Event copy = event;
  ASSERT_EQ(SDL_PushEvent(&copy), 0);
}

SDL_Event Button(int which, int button, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
  e.jbutton.type = e.type;
  e.jbutton.which = static_cast<Uint8>(which);
  e.jbutton.button = static_cast<Uint8>(button);
  e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event Hat(Uint8 value) {
  SDL_Event e = {};
  e.type = e.jhat.type = SDL_JOYHATMOTION;
  e.jhat.value = value;
  return e;
}

SDL_Event Axis(int axis, int value) {
  SDL_Event e = {};
  e.type = e.jaxis.type = SDL_JOYAXISMOTION;
  e.jaxis.axis = static_cast<Uint8>(axis);
  e.jaxis.value = static_cast<Sint16>(value);
  return e;
}

// P1 with the buttons (bit 5 low) or the directions (bit 4 low) selected:
// the low four bits, 0 for each one held.
uint32_t P1(bool buttons) {
  GB_MemWrite(0xFF00, buttons ? 0x10 : 0x20);
  return GB_MemRead(0xFF00) & 0x0F;
}

class Gamepad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestNewDir("pad");
    GB_InputMapDefaults();
    RecreateMainWindow();
    Dialogs().Clear();
    std::string rom = dir_ + "pad.gb";
    ASSERT_TRUE(CartWrite(TestLoopRom(), rom));
    ASSERT_EQ(GB_SwitchToRom(rom.c_str()), 1);
  }
  void TearDown() override {
    if (GB_RunActive()) GB_EndRun(0);
    run.rom_running = 0;
    GB_InputMapDefaults();
  }
  std::string dir_;
};

TEST_F(Gamepad, ButtonsHatAndStickReachP1) {
  VirtualPad pad;
  bool real = pad.Create();
  if (real) {
    GB_GamepadOpen();  // as the next run's start would
    real = SDL_NumJoysticks() > 0;
  }
  const struct {
    const char *what;
    SDL_Event event;
    int type, code, value;  // the same through uinput
    uint32_t buttons, directions;
  } cases[] = {
      {"A down", Button(0, 0, true), EV_KEY, BTN_SOUTH, 1, 0x0E, 0x0F},
      {"B down too", Button(0, 1, true), EV_KEY, BTN_EAST, 1, 0x0C, 0x0F},
      {"A up", Button(0, 0, false), EV_KEY, BTN_SOUTH, 0, 0x0D, 0x0F},
      {"B up", Button(0, 1, false), EV_KEY, BTN_EAST, 0, 0x0F, 0x0F},
      {"Start (fourth button)", Button(0, 3, true), EV_KEY, BTN_NORTH, 1, 0x07, 0x0F},
      {"Start up", Button(0, 3, false), EV_KEY, BTN_NORTH, 0, 0x0F, 0x0F},
      {"hat up", Hat(SDL_HAT_UP), EV_ABS, ABS_HAT0Y, -1, 0x0F, 0x0B},
      {"hat centred", Hat(SDL_HAT_CENTERED), EV_ABS, ABS_HAT0Y, 0, 0x0F, 0x0F},
      {"stick right", Axis(0, 20000), EV_ABS, ABS_X, 20000, 0x0F, 0x0E},
      {"stick inside the dead zone", Axis(0, 7000), EV_ABS, ABS_X, 7000, 0x0F, 0x0F},
      {"stick down-left", Axis(1, 32767), EV_ABS, ABS_Y, 32767, 0x0F, 0x05},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.what) + (real ? " (uinput)" : " (SDL queue)"));
    if (c.code == ABS_Y) {  // both axes: left, then down
      if (real) pad.Send(EV_ABS, ABS_X, -20000);
      else Push(Axis(0, -20000));
    }
    if (real) pad.Send(c.type, c.code, c.value);
    else Push(c.event);
    // The kernel hands the events on in its own time: polled until seen.
    for (int i = 0; i < (real ? 200 : 1); i++) {
      GB_PollInput();
      if (P1(true) == c.buttons && P1(false) == c.directions) break;
      SDL_Delay(5);
    }
    EXPECT_EQ(P1(true), c.buttons);
    EXPECT_EQ(P1(false), c.directions);
  }
}

TEST_F(Gamepad, MergesWithTheKeyboardAndIgnoresOtherPads) {
  Uint8 *keys = SDL_GetKeyState(nullptr);
  keys[SDLK_z] = 1;  // B on the keyboard
  Push(Button(0, 0, true));  // A on the pad
  Push(Button(1, 2, true));  // Select on a second pad: not read
  GB_PollInput();
  EXPECT_EQ(run.joypad_state, JOY_A | JOY_B);
  EXPECT_EQ(P1(true), 0x0Cu);
  keys[SDLK_z] = 0;
  // The fifth button is fast forward, as Space is.
  Push(Button(0, 0, false));
  Push(Button(0, 4, true));
  GB_PollInput();
  EXPECT_EQ(run.joypad_state, JOY_FAST_FORWARD);
  Push(Button(0, 4, false));
  GB_PollInput();
  EXPECT_EQ(run.joypad_state, 0u);
  // A rebound button counts under its new action only.
  char message[128];
  ASSERT_TRUE(GB_BindButton(INPUT_START, 7, message, sizeof message));
  Push(Button(0, 7, true));
  GB_PollInput();
  EXPECT_EQ(run.joypad_state, JOY_START);
}

}  // namespace
