// The 16-bit memory map: the memory arrays, the bank windows and the four
// bus operations through which the CPU, the DMA engines and the debugger
// reach memory.
#pragma once

#include <cstdint>

struct GB_Memory {
  uint8_t *rom_data;              // ROM image (padded to the declared size)
  uint32_t rom_size;              // bytes in rom_data
  uint8_t *rom_bank_table[512];   // start of each 16 KiB bank, or null
  uint8_t vram[0x4000];           // bank 0 then bank 1
  uint8_t *cart_ram_banks[16];    // 8 KiB blocks, or null
  uint8_t wram0[0x1000];          // C000-CFFF
  uint8_t *wram_banks[8];         // entries 1-7 (entry 0 unused)
  uint8_t oam[160];
  uint8_t io_mem[256];            // FF00-FFFF: I/O, high RAM, IE
  uint8_t *boot_rom;              // boot ROM image while boot_rom_loaded
  uint32_t boot_rom_size;
  uint8_t *rom0_window;           // 0000-3FFF (bank 0 but on a large MBC1)
  uint8_t *rom_window;            // 4000-7FFF
  uint8_t *vram_window;           // 8000-9FFF
  uint8_t *cart_ram_window;       // A000-BFFF (may be null: no RAM)
  uint8_t *wram_window;           // D000-DFFF
  uint32_t boot_rom_mapped;       // boot ROM overlays 0000-00FF (0200-08FF)
  // Read fast path: for each address nibble whose 4 KiB page is plain
  // memory, the page's address less the page's own start (nibble << 12), so
  // that the byte of address A is at read_pages[A >> 12] + A with no mask;
  // 0 where the read needs the full dispatch (boot overlay, cartridge
  // RAM/clock, FE00-FFFF). Kept as integers, as the biased value points
  // outside the array. Kept in step with the windows by GB_BusRefreshPages.
  uintptr_t read_pages[16];
  // Write fast path: the same for writes (video and work RAM only; ROM and
  // cartridge RAM writes go to the bank controller).
  uintptr_t write_pages[16];
};
extern GB_Memory mem;

// What the debugger's watchpoints need of the bus. Pages with a watched
// range lose their fast-path entries (GB_BusRefreshPages applies the
// masks), so every access to them takes the full dispatch, which reports it
// to GB_WatchNote while `armed`. Arming also raises `high_split` (where the
// full dispatch's high page starts, FE00) and `high_direct_low` (LDH's plain
// high RAM, 80) past the page, so OAM, the I/O registers and high RAM are
// reported too; without a watch the full dispatch compares exactly as
// before. Nothing is armed outside the debugger's checking runner.
struct GB_BusWatch {
  uint32_t read_slow;        // bit n: page n reads take the full path
  uint32_t write_slow;       // ... writes
  uint32_t armed;            // report accesses to GB_WatchNote
  uint32_t high_direct_low;  // LDH offsets from here up are plain high RAM (0x80)
  uint32_t high_split;       // the full dispatch's high page starts here (0xFE00)
  uint32_t by_dma;           // nonzero while a DMA engine copies
};
extern GB_BusWatch bus_watch;
// Implemented by the debugger: one access of the full dispatch while armed.
void GB_WatchNote(uint32_t address, uint32_t value, bool write);

// Which 4 KiB blocks of video and work RAM were written since the rewind
// ring last took a snapshot (bookkeeping of the host, not machine state),
// so that the blocks a frame left alone cost the snapshot nothing. While
// `on`, a page whose mapped block is still clean has no fast write entry:
// its first write takes the full dispatch, which marks the block and gives
// the page its entry back (a bank switch maps the entry afresh). Reads are
// untouched. Every full refresh of the pages (a load, a restore, the boot
// ROM leaving) marks every block, as do the power-on writes.
struct GB_BusDirty {
  uint32_t on;
  uint32_t vram;  // bit b: bytes 0x1000 b .. of mem.vram (0-3)
  uint32_t wram;  // bit b: work RAM bank b (0: mem.wram0, 1-7: mem.wram_banks)
};
extern GB_BusDirty bus_dirty;
// Tracking on or off; every block marked.
void GB_BusDirtyStart(bool on);
// Every block marked (memory written past the bus).
void GB_BusDirtyAll();
// Every block clean: a snapshot has just been taken.
void GB_BusDirtyClear();

// I/O register offsets into mem.io_mem.
enum : uint32_t {
  REG_P1 = 0x00, REG_SB = 0x01, REG_SC = 0x02, REG_DIV = 0x04,
  REG_TIMA = 0x05, REG_TMA = 0x06, REG_TAC = 0x07, REG_IF = 0x0F,
  REG_NR10 = 0x10, REG_NR52 = 0x26,
  REG_LCDC = 0x40, REG_STAT = 0x41, REG_SCY = 0x42, REG_SCX = 0x43,
  REG_LY = 0x44, REG_LYC = 0x45, REG_DMA = 0x46, REG_BGP = 0x47,
  REG_OBP0 = 0x48, REG_OBP1 = 0x49, REG_WY = 0x4A, REG_WX = 0x4B,
  REG_KEY1 = 0x4D, REG_VBK = 0x4F, REG_BOOT = 0x50,
  REG_HDMA1 = 0x51, REG_HDMA2 = 0x52, REG_HDMA3 = 0x53, REG_HDMA4 = 0x54,
  REG_HDMA5 = 0x55, REG_RP = 0x56,
  REG_BCPS = 0x68, REG_BCPD = 0x69, REG_OCPS = 0x6A, REG_OCPD = 0x6B,
  REG_OPRI = 0x6C, REG_SVBK = 0x70, REG_IE = 0xFF,
};

// Bus operations. Addresses above FFFF are reported (debug message) and
// wrapped to 16 bits.
inline uint32_t GB_MemRead(uint32_t address);
inline void GB_MemWrite(uint32_t address, uint32_t value);
// Low byte first, then the high byte at (address + 1) & 0xFFFF.
inline uint32_t GB_MemRead16(uint32_t address);
void GB_MemWrite16(uint32_t address, uint32_t value);

// The generator of fresh memory contents (cartridge and work RAM, the
// Color sprite palette memory): the machine's own, so that a run depends on
// its seed alone and the generator is saved with the machine. It is the
// additive generator of the C library's rand() (31 words, taps 3 and 31,
// seeded by the minimal standard generator), so a seed gives the bytes that
// srand(seed) and rand() gave before.
struct GB_Random {
  uint32_t words[31];
  uint32_t front;  // index of the word that takes the sum
  uint32_t rear;   // index of the word added to it
};
extern GB_Random random_state;

// The seed the next cartridge load starts the generator from (the headless
// runner's --seed, the desktop's time of day). 1 until set.
void GB_SetRandomSeed(uint32_t seed);
// The seed set last (an input recording keeps it).
uint32_t GB_RandomSeed();
// Starts the generator afresh from the seed (the loader, before it fills
// the new memory).
void GB_RandomReset();
// The next number, 0 to 2^31 - 1.
uint32_t GB_RandomNext();
// Fills `bytes` bytes with the low 8 bits of successive numbers.
void GB_FillRandom(uint8_t *data, uint32_t bytes);

// --- internal -----------------------------------------------------------
// The full read and write dispatch, for the pages without a direct access
// and for addresses above FFFF.
uint32_t GB_MemReadSlow(uint32_t address);
void GB_MemWriteSlow(uint32_t address, uint32_t value);
// Recomputes read_pages and write_pages after the loader, the bank
// controller or VBK/SVBK moved a window, or the boot ROM was unmapped.
// Whoever moves a window calls it, or the part for the pages that moved:
// 0000-7FFF (rom0_window, rom_window and the boot ROM overlay), 4000-7FFF
// (rom_window), 8000-9FFF (vram_window), D000-DFFF (wram_window).
void GB_BusRefreshPages();
void GB_BusRefreshRomPages();
void GB_BusRefreshRomBankPages();
void GB_BusRefreshVramPages();
void GB_BusRefreshWramPages();

// Every CPU access comes through here: ROM, VRAM and work RAM are one
// table step and one array access; everything else takes the full path.
// The CPU's addresses are 16-bit by construction; the unsigned compare
// folds the range check into the page test of everything else.
[[gnu::always_inline]] inline uint32_t GB_MemRead(uint32_t address) {
  if (address <= 0xFFFF) [[likely]] {
    const uintptr_t page = mem.read_pages[address >> 12];
    if (page) [[likely]] return *reinterpret_cast<const uint8_t *>(page + address);
  }
  return GB_MemReadSlow(address);
}

[[gnu::always_inline]] inline void GB_MemWrite(uint32_t address, uint32_t value) {
  if (address <= 0xFFFF) [[likely]] {
    const uintptr_t page = mem.write_pages[address >> 12];
    if (page) [[likely]] {
      *reinterpret_cast<uint8_t *>(page + address) = static_cast<uint8_t>(value);
      return;
    }
  }
  GB_MemWriteSlow(address, value);
}

// The high page FF00-FFFF, which LDH and LD (C) address by their low byte:
// high RAM is a plain array, I/O registers and IE take the full path.
[[gnu::always_inline]] inline uint32_t GB_MemReadHigh(uint32_t low) {
  if (low >= bus_watch.high_direct_low) return mem.io_mem[low];
  return GB_MemReadSlow(0xFF00 + low);
}

[[gnu::always_inline]] inline void GB_MemWriteHigh(uint32_t low, uint32_t value) {
  if (low >= bus_watch.high_direct_low && low != 0xFF) {
    mem.io_mem[low] = static_cast<uint8_t>(value);
    return;
  }
  GB_MemWriteSlow(0xFF00 + low, value);
}

[[gnu::always_inline]] inline uint32_t GB_MemRead16(uint32_t address) {
  uint32_t low = GB_MemRead(address);
  return low | (GB_MemRead((address + 1) & 0xFFFF) << 8);
}
