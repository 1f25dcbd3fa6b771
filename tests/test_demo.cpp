// The demo cartridge run headless: the sprite follows the d-pad, the button
// markers follow the buttons, the start counter survives in battery RAM,
// and the picture is the same on monochrome and Color hardware.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/run.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "tools/demo_cart.h"
#include "video/render.h"

namespace {

struct Position {
  int x, y;
};

Position Sprite() { return {mem.oam[1], mem.oam[0]}; }

uint32_t Vram(uint32_t address) { return mem.vram[address - 0x8000]; }

// The four BCD digits of the start counter in cartridge RAM.
int StartCount() {
  const uint8_t *ram = mem.cart_ram_banks[0];
  uint32_t low = ram[DEMO_RAM_COUNTER - 0xA000], high = ram[DEMO_RAM_COUNTER - 0xA000 + 1];
  return (high >> 4) * 1000 + (high & 15) * 100 + (low >> 4) * 10 + (low & 15);
}

// A 15-bit colour of the last completed picture.
uint32_t ScreenPixel(int x, int y) {
  return screen.ScreenBuffer[screen.screen_draw_index ^ 1][y][x] & 0x7FFF;
}

class Demo : public ::testing::TestWithParam<HardwareModel> {
 protected:
  void SetUp() override {
    rom_ = DemoCartBuild();
    ASSERT_EQ(rom_.size(), 0x8000u);
    path_ = TestTempDir() + "demo" + std::to_string(GetParam()) + ".gb";
    std::remove((path_.substr(0, path_.size() - 3) + ".sav").c_str());
  }
  void TearDown() override { TestEnd(); }
  void Start() {
    ASSERT_TRUE(TestStart(rom_, GetParam(), path_));
    TestRunFrames(10);  // past the set-up, which takes a frame or two
  }
  void Hold(uint32_t keys, int frames) {
    GB_SetJoypad(keys);
    TestRunFrames(frames);
  }
  std::vector<uint8_t> rom_;
  std::string path_;
};

TEST(DemoImage, HeaderIsMonochromeMbc1WithBattery) {
  std::vector<uint8_t> rom = DemoCartBuild();
  ASSERT_EQ(rom.size(), 0x8000u);
  EXPECT_EQ(rom[0x143], 0x00);  // colour flag: monochrome
  EXPECT_EQ(rom[0x147], 0x03);  // MBC1 + RAM + battery
  EXPECT_EQ(rom[0x148], 0x00);
  EXPECT_EQ(rom[0x149], 0x02);  // 8 KiB RAM
  EXPECT_EQ(rom[0x14D], CartHeaderChecksum(rom));
}

TEST_P(Demo, SpriteFollowsTheDpad) {
  Start();
  EXPECT_EQ(Sprite().x, DEMO_SPRITE_START_X);
  EXPECT_EQ(Sprite().y, DEMO_SPRITE_START_Y);

  const struct {
    uint32_t keys;
    int dx, dy;
  } cases[] = {
      {JOY_RIGHT, 1, 0}, {JOY_LEFT, -1, 0}, {JOY_DOWN, 0, 1},
      {JOY_UP, 0, -1},   {JOY_UP | JOY_LEFT, -1, -1},
  };
  // OAM shows the position a frame late (the demo writes it at the next
  // VBlank), so each case lets two key-less frames pass before measuring.
  for (const auto &c : cases) {
    Position before = Sprite();
    Hold(c.keys, 8);
    Hold(0, 2);
    Position after = Sprite();
    // At least one pixel a frame.
    EXPECT_GE((after.x - before.x) * c.dx, 8 * (c.dx != 0)) << c.keys;
    EXPECT_GE((after.y - before.y) * c.dy, 8 * (c.dy != 0)) << c.keys;
    if (c.dx == 0) {
      EXPECT_EQ(after.x, before.x) << c.keys;
    }
    if (c.dy == 0) {
      EXPECT_EQ(after.y, before.y) << c.keys;
    }
    // Released keys leave it where it is.
    Hold(0, 5);
    EXPECT_EQ(Sprite().x, after.x) << c.keys;
    EXPECT_EQ(Sprite().y, after.y) << c.keys;
  }
  // Held long enough it stops at the edge of the screen.
  Hold(JOY_RIGHT | JOY_DOWN, 120);
  Hold(0, 2);
  EXPECT_EQ(Sprite().x, 160);
  EXPECT_EQ(Sprite().y, 152);
  Hold(JOY_LEFT | JOY_UP, 120);
  Hold(0, 2);
  EXPECT_EQ(Sprite().x, 8);
  EXPECT_EQ(Sprite().y, 16);
}

TEST_P(Demo, ButtonsShowMarkers) {
  Start();
  const struct {
    uint32_t key;
    uint32_t cell;
  } buttons[] = {{JOY_A, DEMO_MARKER_A},
                 {JOY_B, DEMO_MARKER_B},
                 {JOY_SELECT, DEMO_MARKER_SELECT},
                 {JOY_START, DEMO_MARKER_START}};
  for (const auto &pressed : buttons) {
    Hold(pressed.key, 3);
    for (const auto &b : buttons)
      EXPECT_EQ(Vram(b.cell), b.key == pressed.key ? DEMO_TILE_MARKER : DEMO_TILE_BLANK)
          << pressed.key << " " << b.key;
  }
  Hold(0, 3);
  for (const auto &b : buttons) EXPECT_EQ(Vram(b.cell), DEMO_TILE_BLANK) << b.key;
}

TEST_P(Demo, StartCounterLivesInBatteryRam) {
  for (int start = 1; start <= 3; start++) {
    Start();
    const uint8_t *ram = mem.cart_ram_banks[0];
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ram), 4), "TVK1");
    EXPECT_EQ(StartCount(), start);
    // The count is on screen as digits, high pair first.
    EXPECT_EQ(Vram(DEMO_COUNTER_MAP + 3), DEMO_TILE_DIGIT0 + static_cast<uint32_t>(start));
    EXPECT_EQ(Vram(DEMO_COUNTER_MAP), DEMO_TILE_DIGIT0);
    GB_SaveBatteryRam();
    TestEnd();
  }
}

// The background is white and the title black on every model: on Color
// hardware the demo writes palette 0 itself.
TEST_P(Demo, PictureIsGreyScale) {
  Start();
  EXPECT_EQ(ScreenPixel(0, 0), 0x7FFFu);
  // Top-left fat pixel of the T: map column 1, row 2.
  EXPECT_EQ(ScreenPixel(9, 17), 0x0000u);
  // The sprite's outline at its start position (screen = OAM - (8, 16)).
  EXPECT_EQ(ScreenPixel(DEMO_SPRITE_START_X - 8 + 2, DEMO_SPRITE_START_Y - 16), 0x0000u);
}

INSTANTIATE_TEST_SUITE_P(Models, Demo, ::testing::Values(HW_GB, HW_GBC),
                         [](const auto &info) { return info.param == HW_GB ? "GB" : "GBC"; });

}  // namespace
