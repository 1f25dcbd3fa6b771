#include "core/machine.h"

#include <cstdlib>

#include "core/host.h"
#include "core/run.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "video/frame_timer.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

GB_Machine machine = {HW_GB, 0, 0, 0, 0};
GB_Cpu cpu;

namespace {

// The greys the Color boot ROM leaves in background palette 0 and sprite
// palettes 0 and 1 for a monochrome cartridge it knows no colours for:
// white, light grey, dark grey, black, the monochrome models' own shades.
constexpr uint16_t kHandOverGreys[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

void StoreGreys(uint32_t *palette_ram, uint32_t palette_index) {
  for (uint32_t c = 0; c < 4; c++) {
    palette_ram[8 * palette_index + 2 * c] = kHandOverGreys[c] & 0xFF;
    palette_ram[8 * palette_index + 2 * c + 1] = kHandOverGreys[c] >> 8;
  }
}

// What the Color boot ROM does before it hands a monochrome cartridge
// over, for a run without a boot ROM: without it the game would run in
// Color mode with uninitialised palettes and tile attributes.
void MonoCartHandOver() {
  StoreGreys(palette.bg_palette_ram, 0);
  StoreGreys(palette.obj_palette_ram, 0);
  StoreGreys(palette.obj_palette_ram, 1);
  palette.palette_version++;
  GB_EnterMonoCompat();
}

// The registered mark the boot ROM draws beside the logo, one row a line.
constexpr const char *kRegisteredMark[8] = {
    "..####..", ".#....#.", "#.###..#", "#.#..#.#",
    "#.###..#", "#.#..#.#", ".#....#.", "..####..",
};

// A 4-bit logo nibble stretched to 8 pixels: each bit doubled.
uint8_t DoubleNibble(uint32_t nibble) {
  uint32_t out = 0;
  for (uint32_t bit = 0; bit < 4; bit++)
    if (nibble & (1u << bit)) out |= 3u << (2 * bit);
  return static_cast<uint8_t>(out);
}

// What the boot ROM leaves in video RAM, for a run without a boot ROM. It
// decodes the cartridge's own logo (header bytes 0104-0133) into tiles 1-24
// at 8010: each nibble becomes a byte with every bit doubled, written as
// two rows of colour 1 (the second bit plane stays 0), so that a header
// byte makes four rows; tile 25 (8190) is the registered mark. The
// monochrome boot ROM shows them through two map rows: tiles 1-12 and the
// mark at 9904-9910, tiles 13-24 at 9924-992F. The Color boot ROM leaves
// the same tiles but clears the map before it hands a Color cartridge
// over; a monochrome cartridge keeps the map as on the monochrome models.
void BootRomVram() {
  uint8_t *vram = mem.vram;
  uint32_t at = 0x0010;
  for (uint32_t i = 0; i < 48; i++) {
    uint32_t byte = 0x104 + i < mem.rom_size ? mem.rom_data[0x104 + i] : 0;
    for (uint32_t nibble : {byte >> 4, byte & 0x0F}) {
      vram[at] = vram[at + 2] = DoubleNibble(nibble);
      at += 4;
    }
  }
  for (uint32_t row = 0; row < 8; row++) {
    uint8_t bits = 0;
    for (uint32_t x = 0; x < 8; x++)
      if (kRegisteredMark[row][x] == '#') bits |= static_cast<uint8_t>(0x80 >> x);
    vram[0x0190 + 2 * row] = bits;
  }
  if (cart.color_cart && machine.model >= HW_GBC) return;
  for (uint32_t i = 0; i < 12; i++) {
    vram[0x1904 + i] = static_cast<uint8_t>(1 + i);
    vram[0x1924 + i] = static_cast<uint8_t>(13 + i);
  }
  vram[0x1910] = 25;
}

}  // namespace

const char *GB_ModelName(int model) {
  static const char *const kNames[] = {"Auto", "GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
  return model >= HW_AUTO && model <= HW_GBA ? kNames[model + 1] : "?";
}

void GB_EnterMonoCompat() {
  machine.cgb_mode = 0;
  machine.dmg_compat = 1;
  lcd.line_renderer = GB_RenderLineMonoOnColor;
}

void GB_PowerOn(SerialDevice device) {
  // Nothing a previous run in this process left may reach this one: the
  // picture and its frame index, the DMA engine, the link port's period
  // and the held keys start as on a machine just switched on.
  GB_ScreenReset();
  GB_DmaReset();
  run.joypad_state = 0;
  run.step_count = 0;
  GB_CpuReset();
  GB_IoPowerOn();
  if (!cart.boot_rom_loaded) {
    GB_LcdHandOver();
    BootRomVram();
    GB_BusDirtyAll();  // written past the bus
  }
  // The CPU registers and the LCD start state above are the Color ones, as
  // the boot ROM leaves them for every cartridge.
  if (machine.cgb_mode && !cart.boot_rom_loaded && !cart.color_cart) MonoCartHandOver();
  GB_SoundPowerOn();
  GB_SerialReset(device);
  if (machine.sgb_mode) GB_SgbReset();
}

void GB_CpuReset() {
  // The frame and clock counters start afresh.
  lcd.frame_done_count = 0;
  lcd.lcd_clock = 0;
  timer_state.div_clock = 0;
  timer_state.timer_clock = 0;
  timer_state.timer_period = 0;
  timer_state.timer_enabled = 0;
  clock_state.pending = 0;
  clock_state.horizon = 0;
  clock_state.unseen = 0;
  if (cart.has_rtc) GB_RtcClearLatched();
  // Where the cartridge clock's seconds come from; set before the timer
  // thread starts, which then only reads it.
  mbc.rtc_emulated = cart.has_rtc && GB_RtcEmulatedTime();
  mbc.rtc_clock = 0;
  GB_TimerStart();
  machine.double_speed = 0;
  cpu.cpu_state = CPU_RUNNING;
  cpu.halt_pending = 0;
  cpu.halt_bug = 0;
  cpu.ei_pending = 0;
  lcd.vbl_delay = 0;
  GB_LcdReset();

  if (cart.boot_rom_loaded) {
    cpu.af = cpu.bc = cpu.de = cpu.hl = cpu.sp = cpu.pc = 0;
    return;
  }
  // The values the boot ROM leaves behind. A follows the hardware (the
  // Pocket and the SGB2 report themselves with FF), the other registers
  // follow whether Color mode is on; the GBA's boot ROM also sets bit 0 of B.
  uint32_t a;
  switch (machine.model) {
    case HW_GBP:
    case HW_SGB2: a = 0xFF; break;
    case HW_GBC:
    case HW_GBA: a = 0x11; break;
    default: a = 0x01; break;
  }
  cpu.af = (a << 8) | 0xB0;
  if (machine.cgb_mode) {
    cpu.bc = 0x0000;
    cpu.de = 0xFF56;
    cpu.hl = 0x000D;
  } else {
    cpu.bc = 0x0013;
    cpu.de = 0x00D8;
    cpu.hl = 0x014D;
  }
  if (machine.model == HW_GBA) cpu.bc |= 0x0100;
  cpu.sp = 0xFFFE;
  cpu.pc = 0x0100;
}

void GB_IoPowerOn() {
  // IF: the boot ROM hands over in the vertical blank, whose flag it has
  // left pending; a boot ROM run starts with nothing pending.
  GB_MemWrite(0xFF0F, cart.boot_rom_loaded ? 0xE0 : 0xE1);
  GB_MemWrite(0xFF05, 0x00);  // TIMA
  GB_MemWrite(0xFF06, 0x00);  // TMA
  GB_MemWrite(0xFF07, 0x00);  // TAC: timer stopped
  GB_MemWrite(0xFF40, 0x91);  // LCDC: switches the LCD on
  GB_MemWrite(0xFF42, 0x00);  // SCY
  GB_MemWrite(0xFF43, 0x00);  // SCX
  GB_MemWrite(0xFF45, 0x00);  // LYC
  GB_MemWrite(0xFF47, 0xFC);  // BGP
  GB_MemWrite(0xFF48, 0xFF);  // OBP0
  GB_MemWrite(0xFF49, 0xFF);  // OBP1
  GB_MemWrite(0xFF4A, 0x00);  // WY
  GB_MemWrite(0xFF4B, 0x00);  // WX
  mbc.ram_enable = 0;
  cpu.ime = 0;
  GB_MemWrite(0xFF72, 0x00);
  GB_MemWrite(0xFF73, 0x00);
  GB_MemWrite(0xFF6C, 0xFE);
  GB_MemWrite(0xFF75, 0x8F);
  GB_MemWrite(0xFF76, 0x00);
  GB_MemWrite(0xFF77, 0x00);
  // A bus write to DIV would clear it, and LY is read-only: store directly.
  mem.io_mem[REG_DIV] = 0xAF;
  mem.io_mem[REG_LY] = machine.cgb_mode ? 0x90 : 0x00;
  if (!machine.cgb_mode) return;

  GB_MemWrite(0xFF74, 0x00);
  GB_MemWrite(0xFF70, 0xF8);  // SVBK: work RAM bank 1
  GB_MemWrite(0xFF4F, 0xFE);  // VBK: video RAM bank 0
  GB_DmaReset();
  mem.io_mem[REG_DIV] = 0x22;
  mem.io_mem[REG_HDMA5] = 0xFF;
  GB_PalettePowerOn();
}
