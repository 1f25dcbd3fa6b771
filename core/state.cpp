// The registry of the machine's state: which fields of which module record
// are saved, how an image is written and read, what is checked before a
// restore changes anything, and what is rebuilt after it.
#include "core/state.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "core/rewind.h"
#include "core/run.h"
#include "core/timer.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "serial/printer.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

constexpr char kMagic[8] = {'T', 'O', 'V', 'A', 'K', 'I', 's', 't'};
constexpr size_t kSectionHead = 12;  // tag, version, size
constexpr uint32_t kMaxSections = 64;

// --- little-endian fields ------------------------------------------------

void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const uint8_t *in) {
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
void Set32(uint8_t *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
std::string TagText(uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; i++) {
    char c = static_cast<char>(tag >> (8 * i));
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// --- the sections ----------------------------------------------------------

// How a piece reaches its field: most are plain bytes; the sample ring and
// its fill are atomics shared with the audio thread, and the clock records
// are shared with the timer thread under the clock's lock.
enum PieceKind { PIECE_PLAIN, PIECE_RING, PIECE_RING_FILL, PIECE_RTC_LIVE, PIECE_RTC_LATCHED };

struct Piece {
  void *field;
  size_t size;
  PieceKind kind;
};

using Pieces = std::vector<Piece>;

template <typename T>
void Add(Pieces &p, T &field, PieceKind kind = PIECE_PLAIN) {
  p.push_back({&field, sizeof field, kind});
}

bool ColorHardware() { return machine.model >= HW_GBC; }

void CpuPieces(Pieces &p) {
  Add(p, cpu.af); Add(p, cpu.bc); Add(p, cpu.de); Add(p, cpu.hl); Add(p, cpu.sp);
  Add(p, cpu.pc); Add(p, cpu.ime); Add(p, cpu.ei_pending); Add(p, cpu.halt_pending);
  Add(p, cpu.halt_bug); Add(p, cpu.cpu_state);
}
void MachinePieces(Pieces &p) {
  Add(p, machine.model); Add(p, machine.cgb_mode); Add(p, machine.sgb_mode);
  Add(p, machine.dmg_compat); Add(p, machine.double_speed);
  Add(p, run.joypad_state);
}
// The counters and the clocks still to be handed out; the horizon is
// worked out afresh.
void TimerPieces(Pieces &p) {
  Add(p, timer_state.div_clock); Add(p, timer_state.timer_clock);
  Add(p, timer_state.timer_period); Add(p, timer_state.timer_enabled);
  Add(p, clock_state.pending); Add(p, clock_state.unseen);
}
void MemoryPieces(Pieces &p) {
  Add(p, mem.vram); Add(p, mem.wram0); Add(p, mem.oam); Add(p, mem.io_mem);
  Add(p, mem.boot_rom_mapped);
}
// Work RAM banks 1-7 on Color hardware, bank 1 on the others.
void WramPieces(Pieces &p) {
  for (uint8_t *bank : mem.wram_banks)
    if (bank) p.push_back({bank, 0x1000, PIECE_PLAIN});
}
void CartRamPieces(Pieces &p) {
  for (uint32_t i = 0; i < cart.ram_bank_count; i++)
    if (mem.cart_ram_banks[i]) p.push_back({mem.cart_ram_banks[i], 0x2000, PIECE_PLAIN});
}
void MbcPieces(Pieces &p) {
  Add(p, mbc.mbc_type); Add(p, mbc.rom_bank); Add(p, mbc.ram_bank); Add(p, mbc.ram_enable);
  Add(p, mbc.mbc_mode); Add(p, mbc.bank_low); Add(p, mbc.bank_high);
  Add(p, mbc.ram_window_bank);
  Add(p, mbc.rtc_live, PIECE_RTC_LIVE); Add(p, mbc.rtc_latched, PIECE_RTC_LATCHED);
  Add(p, mbc.rtc_clock);
}
void LcdPieces(Pieces &p) {
  Add(p, lcd.lcd_clock); Add(p, lcd.lcd_mode); Add(p, lcd.lcd_line); Add(p, lcd.lcd_enabled);
  Add(p, lcd.stat_irq_line); Add(p, lcd.vbl_delay); Add(p, lcd.frame_done_count);
  Add(p, lcd.switch_on_line);
}
void DmaPieces(Pieces &p) {
  Add(p, dma.hdma_mode); Add(p, dma.hdma_block_done); Add(p, dma.gdma_delay);
}
// Color palette memory (the monochrome shades are the user's colours, not
// the machine's).
void PalettePieces(Pieces &p) {
  Add(p, palette.bg_palette_ram); Add(p, palette.obj_palette_ram);
}
// Both frames: the one being drawn, and the last complete one, which the
// window shows (blended with the other on some models) and which the SGB
// mask freezes. Outside SGB mode only the game area is ever drawn.
void ScreenPieces(Pieces &p) {
  if (machine.sgb_mode) {
    Add(p, screen.ScreenBuffer);
  } else {
    for (auto &frame : screen.ScreenBuffer)
      for (uint32_t y = 0; y < SCREEN_HEIGHT; y++)
        p.push_back({frame[y], SCREEN_WIDTH * sizeof(uint16_t), PIECE_PLAIN});
  }
  Add(p, screen.screen_draw_index); Add(p, screen.window_line); Add(p, screen.window_y_seen);
  Add(p, screen.last_line); Add(p, screen.bg_color0); Add(p, screen.bg_priority);
}
// The channels as a whole: every field is a plain 32-bit number.
void SoundPieces(Pieces &p) { Add(p, sound); }
// The sample ring matters to the machine: its fill sets the sample period,
// and a device that plays in emulated time plays what it holds.
void SoundOutputPieces(Pieces &p) {
  p.push_back({sound_output.sound_ring, sizeof sound_output.sound_ring, PIECE_RING});
  Add(p, sound_output.ring_write); Add(p, sound_output.ring_read);
  Add(p, sound_output.ring_fill, PIECE_RING_FILL);
  Add(p, sound_output.sample_clock); Add(p, sound_output.sequencer_clock);
  Add(p, sound_output.filter_in); Add(p, sound_output.filter_out);
  Add(p, sound_output.device_left); Add(p, sound_output.device_clocks);
  Add(p, sound_output.device_units);
}
void SerialPieces(Pieces &p) {
  Add(p, serial.serial_active); Add(p, serial.serial_clock); Add(p, serial.serial_period);
  Add(p, serial.serial_plugged);
}
void SgbPieces(Pieces &p) {
  Add(p, sgb.sgb_packets); Add(p, sgb.sgb_packet_count); Add(p, sgb.sgb_packet_index);
  Add(p, sgb.sgb_byte_index); Add(p, sgb.sgb_bit_index); Add(p, sgb.sgb_receiving);
  Add(p, sgb.sgb_released); Add(p, sgb.sgb_disabled); Add(p, sgb.sgb_players);
  Add(p, sgb.sgb_player); Add(p, sgb.sgb_select_seen); Add(p, sgb.sgb_palettes);
  Add(p, sgb.sgb_system_palettes); Add(p, sgb.sgb_attr_files); Add(p, sgb.sgb_attr_index);
  Add(p, sgb.sgb_mask); Add(p, sgb.sgb_border_tiles); Add(p, sgb.sgb_border_map);
  Add(p, sgb.sgb_transfer_buffer); Add(p, sgb.sgb_border_palettes);
  Add(p, sgb.sgb_border_drawn); Add(p, sgb.sgb_overlay_palettes);
}
void RandomPieces(Pieces &p) { Add(p, random_state); }

bool Always() { return true; }
bool InColor() { return ColorHardware(); }
bool InSgb() { return machine.sgb_mode != 0; }
bool WithCartRam() { return cart.ram_bank_count != 0; }

struct Section {
  uint32_t tag;
  uint32_t version;
  void (*pieces)(Pieces &);
  bool (*present)();  // whether this machine has the section
};

const Section kSections[] = {
    {Tag("CPU "), 1, CpuPieces, Always},
    {Tag("MACH"), 1, MachinePieces, Always},
    {Tag("TIMR"), 1, TimerPieces, Always},
    {Tag("MEM "), 1, MemoryPieces, Always},
    {Tag("WRAM"), 1, WramPieces, Always},
    {Tag("CRAM"), 1, CartRamPieces, WithCartRam},
    {Tag("MBC "), 1, MbcPieces, Always},
    {Tag("LCD "), 1, LcdPieces, Always},
    {Tag("DMA "), 1, DmaPieces, Always},
    {Tag("PAL "), 1, PalettePieces, InColor},
    {Tag("SCRN"), 1, ScreenPieces, Always},
    {Tag("SND "), 1, SoundPieces, Always},
    {Tag("SOUT"), 1, SoundOutputPieces, Always},
    {Tag("SER "), 1, SerialPieces, Always},
    {Tag("SGB "), 1, SgbPieces, InSgb},
    {Tag("RAND"), 1, RandomPieces, Always},
};

// Sections whose size varies with their contents: the printer's packet
// buffers and the SGB's DATA_SND area (present only once allocated).
constexpr uint32_t kPrinterTag = Tag("PRNT");
constexpr uint32_t kSgbDataTag = Tag("SGBD");
constexpr uint32_t kPrinterVersion = 1;
constexpr uint32_t kSgbDataVersion = 1;

// A list of pieces kept from call to call: an image is built and sized
// every frame while rewinding, and the screen alone has hundreds of pieces.
Pieces &ReusedPieces() {
  static thread_local Pieces pieces;
  pieces.clear();
  return pieces;
}

size_t PiecesSize(const Pieces &pieces) {
  size_t size = 0;
  for (const Piece &piece : pieces) size += piece.size;
  return size;
}

void ReadPiece(const Piece &piece, uint8_t *out) {
  switch (piece.kind) {
    case PIECE_RING: {
      // Only this thread writes the ring (the audio callback only reads
      // it), so a plain copy of it races with nothing; the image holds the
      // samples little-endian, as they are in memory on such a host.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, piece.field, piece.size);
        break;
      }
      const auto *ring = static_cast<const std::atomic<int16_t> *>(piece.field);
      for (size_t i = 0; i < piece.size / 2; i++) {
        const uint16_t v = static_cast<uint16_t>(ring[i].load(std::memory_order_relaxed));
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case PIECE_RING_FILL: {
      const int32_t fill =
          static_cast<std::atomic<int32_t> *>(piece.field)->load(std::memory_order_relaxed);
      std::memcpy(out, &fill, sizeof fill);
      break;
    }
    case PIECE_RTC_LIVE: {
      const GB_RtcClock clock = GB_RtcGetLive();
      std::memcpy(out, &clock, sizeof clock);
      break;
    }
    case PIECE_RTC_LATCHED: {
      const GB_RtcClock clock = GB_RtcGetLatched();
      std::memcpy(out, &clock, sizeof clock);
      break;
    }
    default:
      std::memcpy(out, piece.field, piece.size);
      break;
  }
}

void WritePiece(const Piece &piece, const uint8_t *in) {
  switch (piece.kind) {
    case PIECE_RING: {
      auto *ring = static_cast<std::atomic<int16_t> *>(piece.field);
      for (size_t i = 0; i < piece.size / 2; i++)
        ring[i].store(static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8)),
                      std::memory_order_relaxed);
      break;
    }
    case PIECE_RING_FILL: {
      int32_t fill;
      std::memcpy(&fill, in, sizeof fill);
      static_cast<std::atomic<int32_t> *>(piece.field)->store(fill, std::memory_order_relaxed);
      break;
    }
    case PIECE_RTC_LIVE: {
      GB_RtcClock clock;
      std::memcpy(&clock, in, sizeof clock);
      GB_RtcSetLive(clock);
      break;
    }
    case PIECE_RTC_LATCHED: {
      GB_RtcClock clock;
      std::memcpy(&clock, in, sizeof clock);
      GB_RtcSetLatched(clock);
      break;
    }
    default:
      std::memcpy(piece.field, in, piece.size);
      break;
  }
}

// The printer: the packet being received (with its data buffer) and the
// stored data packets, in a layout of its own.
bool PrinterPresent() { return serial.serial_plugged == SERIAL_GBPRINTER; }

void PrinterWrite(std::vector<uint8_t> &out) {
  const GB_Printer &p = printer;
  for (uint32_t v : {p.printer_state, p.printer_reply, p.printer_command, p.printer_compressed,
                     p.printer_length, p.printer_pos})
    Put32(out, v);
  out.insert(out.end(), p.printer_trailer, p.printer_trailer + 4);
  const bool data = p.printer_state == 6 && p.printer_data;
  Put32(out, data ? 1 : 0);
  if (data) out.insert(out.end(), p.printer_data, p.printer_data + p.printer_length);
  Put32(out, p.printer_slots);
  for (uint32_t i = 0; i < p.printer_slots && i < PRINTER_SLOT_COUNT; i++) {
    const GB_PrinterSlot &slot = p.slots[i];
    const uint32_t length = slot.data ? slot.length : 0;
    Put32(out, length);
    Put32(out, slot.compressed);
    out.insert(out.end(), slot.data, slot.data + length);
  }
}

// A printer section taken apart and checked; its buffers are owned here
// until the restore hands them to the printer.
struct StagedPrinter {
  bool present = false;
  uint32_t fields[6] = {};
  uint8_t trailer[4] = {};
  uint8_t *data = nullptr;
  uint32_t slot_count = 0;
  GB_PrinterSlot slots[PRINTER_SLOT_COUNT] = {};
  ~StagedPrinter() {
    std::free(data);
    for (GB_PrinterSlot &slot : slots) std::free(slot.data);
  }
};

// Reads a printer section; returns "" or what is wrong with it.
std::string PrinterRead(const uint8_t *in, size_t size, StagedPrinter *staged) {
  size_t at = 0;
  auto take32 = [&](uint32_t *v) {
    if (size - at < 4) return false;
    *v = Get32(in + at);
    at += 4;
    return true;
  };
  for (uint32_t &v : staged->fields)
    if (!take32(&v)) return "the printer section is cut short";
  if (size - at < 4) return "the printer section is cut short";
  std::memcpy(staged->trailer, in + at, 4);
  at += 4;
  const uint32_t state = staged->fields[0], length = staged->fields[4], pos = staged->fields[5];
  if (state > 7 || staged->fields[1] > 0xFF || staged->fields[2] > 0xFF ||
      staged->fields[3] > 0xFF || length > 0xFFFF)
    return "the printer's packet state is out of range";
  // A packet's end leaves the trailer count (4) until the next length.
  if ((state == 6 && pos >= length) || (state == 7 && pos > 3) || (state < 6 && pos > 4))
    return "the printer's packet position is out of range";
  uint32_t has_data = 0;
  if (!take32(&has_data) || has_data > 1) return "the printer section is damaged";
  if (has_data && state != 6) return "the printer section is damaged";
  if (has_data) {
    if (size - at < length) return "the printer section is cut short";
    staged->data = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    if (!staged->data) return "out of memory";
    std::memcpy(staged->data, in + at, length);
    at += length;
  }
  if (!take32(&staged->slot_count)) return "the printer section is cut short";
  if (staged->slot_count > PRINTER_SLOT_COUNT) return "the printer holds too many packets";
  for (uint32_t i = 0; i < staged->slot_count; i++) {
    uint32_t slot_length = 0, compressed = 0;
    if (!take32(&slot_length) || !take32(&compressed)) return "the printer section is cut short";
    if (slot_length > 0xFFFF || compressed > 0xFF) return "a printer packet is out of range";
    if (size - at < slot_length) return "the printer section is cut short";
    GB_PrinterSlot &slot = staged->slots[i];
    slot.length = slot_length;
    slot.compressed = compressed;
    if (slot_length) {
      slot.data = static_cast<uint8_t *>(std::malloc(slot_length));
      if (!slot.data) return "out of memory";
      std::memcpy(slot.data, in + at, slot_length);
      at += slot_length;
    }
  }
  if (at != size) return "the printer section has bytes to spare";
  staged->present = true;
  return "";
}

void PrinterCommit(StagedPrinter &staged) {
  GB_PrinterReset();  // frees the buffers it had
  GB_Printer &p = printer;
  p.printer_state = staged.fields[0];
  p.printer_reply = staged.fields[1];
  p.printer_command = staged.fields[2];
  p.printer_compressed = staged.fields[3];
  p.printer_length = staged.fields[4];
  p.printer_pos = staged.fields[5];
  std::memcpy(p.printer_trailer, staged.trailer, 4);
  p.printer_data = staged.data;
  staged.data = nullptr;
  p.printer_slots = staged.slot_count;
  for (uint32_t i = 0; i < staged.slot_count; i++) {
    p.slots[i] = staged.slots[i];
    staged.slots[i] = GB_PrinterSlot{};
  }
}

// --- images ------------------------------------------------------------

uint32_t StateFlags() {
  uint32_t flags = 0;
  if (machine.sgb_mode) flags |= STATE_FLAG_SGB;
  if (cart.has_rtc) flags |= STATE_FLAG_RTC;
  if (PrinterPresent()) flags |= STATE_FLAG_PRINTER;
  if (cart.boot_rom_loaded) flags |= STATE_FLAG_BOOT_ROM;
  return flags;
}

uint32_t CartRamBytes() { return cart.ram_bank_count * 0x2000; }

// An image being written into a buffer of a known capacity: `full` once a
// part did not fit (nothing is written past the end).
struct ImageOut {
  uint8_t *data;
  size_t capacity;
  size_t size;
  bool full;
  uint8_t *Take(size_t n) {
    if (full || n > capacity - size) {
      full = true;
      return nullptr;
    }
    uint8_t *at = data + size;
    size += n;
    return at;
  }
  void Put32(uint32_t v) {
    if (uint8_t *at = Take(4)) Set32(at, v);
  }
  void Put(const void *bytes, size_t n) {
    if (uint8_t *at = Take(n)) std::memcpy(at, bytes, n);
  }
  void PutPiece(const Piece &piece) {
    if (uint8_t *at = Take(piece.size)) ReadPiece(piece, at);
  }
  void End() {
    if (!full) Put32(GB_Crc32(data, size));
  }
};

// An image handed to the rewind ring piece by piece, straight from the
// fields (the ring codes each against its newest snapshot), unsealed. The
// many small fields are gathered and handed over together: the ring's cost
// is per call as much as per byte.
struct RewindOut {
  static constexpr size_t kSmall = 256;  // a field up to this size is gathered
  uint8_t batch[2048];
  size_t fill = 0;
  void Flush() {
    if (fill) GB_RewindPushBytes(batch, fill);
    fill = 0;
  }
  uint8_t *Room(size_t n) {
    if (fill + n > sizeof batch) Flush();
    uint8_t *at = batch + fill;
    fill += n;
    return at;
  }
  void Put32(uint32_t v) { Set32(Room(4), v); }
  void Put(const void *bytes, size_t n) {
    if (n <= kSmall) {
      std::memcpy(Room(n), bytes, n);
      return;
    }
    Flush();
    GB_RewindPushBytes(bytes, n);
  }
  void PutPiece(const Piece &piece) {
    if (piece.size <= kSmall) {
      ReadPiece(piece, Room(piece.size));
      return;
    }
    Flush();
    const bool as_is = piece.kind == PIECE_PLAIN ||
                       (piece.kind == PIECE_RING && std::endian::native == std::endian::little);
    if (as_is) {
      GB_RewindPushBytes(piece.field, piece.size);
      return;
    }
    static thread_local std::vector<uint8_t> large;
    large.resize(piece.size);
    ReadPiece(piece, large.data());
    GB_RewindPushBytes(large.data(), piece.size);
  }
  void End() {
    Put32(0);
    Flush();
  }
};

// Sections the image holds.
uint32_t SectionCount() {
  uint32_t count = 0;
  for (const Section &section : kSections) count += section.present() ? 1 : 0;
  if (PrinterPresent()) count++;
  if (machine.sgb_mode && sgb.sgb_data_ram) count++;
  return count;
}

// The image as bytes, written straight into `out` (rewind takes one every
// frame: no copy of its own, no clearing). `saved_time` goes into the
// header.
template <typename Out>
void Build(Out &out, int64_t saved_time) {
  GB_StateSettle();
  out.Put(kMagic, 8);
  out.Put32(STATE_FORMAT_VERSION);
  out.Put32(STATE_HEADER_SIZE);
  out.Put32(static_cast<uint32_t>(machine.model));
  out.Put32(StateFlags());
  out.Put32(mem.rom_size);
  out.Put32(cart.rom_crc32);
  char title[16] = {};
  std::memcpy(title, cart.title, std::strlen(cart.title) < 16 ? std::strlen(cart.title) : 16);
  out.Put(title, 16);
  out.Put32(CartRamBytes());
  out.Put32(SectionCount());
  const uint64_t stamp = static_cast<uint64_t>(saved_time);
  out.Put32(static_cast<uint32_t>(stamp));
  out.Put32(static_cast<uint32_t>(stamp >> 32));
  Pieces &pieces = ReusedPieces();
  for (const Section &section : kSections) {
    if (!section.present()) continue;
    pieces.clear();
    section.pieces(pieces);
    out.Put32(section.tag);
    out.Put32(section.version);
    out.Put32(static_cast<uint32_t>(PiecesSize(pieces)));
    for (const Piece &piece : pieces) out.PutPiece(piece);
  }
  if (PrinterPresent()) {
    std::vector<uint8_t> body;
    PrinterWrite(body);
    out.Put32(kPrinterTag);
    out.Put32(kPrinterVersion);
    out.Put32(static_cast<uint32_t>(body.size()));
    out.Put(body.data(), body.size());
  }
  if (machine.sgb_mode && sgb.sgb_data_ram) {
    out.Put32(kSgbDataTag);
    out.Put32(kSgbDataVersion);
    out.Put32(SGB_DATA_RAM_SIZE);
    out.Put(sgb.sgb_data_ram, SGB_DATA_RAM_SIZE);
  }
  out.End();
}

// The same into a vector, made the image's size.
void Build(std::vector<uint8_t> &out, int64_t saved_time) {
  size_t capacity = GB_StateSize();
  for (;;) {
    out.resize(capacity);
    ImageOut image{out.data(), out.size(), 0, false};
    Build(image, saved_time);
    if (!image.full) {
      out.resize(image.size);
      return;
    }
    capacity = capacity * 2 + 64;  // cannot happen: the size is worked out exactly
  }
}

// The time stamp of a save: wall time when the cartridge clock follows it,
// else none (the clock then counts emulated time, which the state holds).
int64_t SaveTime() {
  if (!cart.has_rtc || mbc.rtc_emulated) return 0;
  return static_cast<int64_t>(std::time(nullptr));
}

// --- restoring --------------------------------------------------------------

// The values of one image laid out as the machine's sections are, read
// before anything is changed.
struct Staging {
  struct Span {
    const Piece *piece;
    size_t offset;
  };
  std::vector<Pieces> pieces;  // per kSections entry
  std::vector<uint8_t> bytes;
  std::vector<Span> spans;
  // The staged bytes of the field at `field` (of `size` bytes).
  const uint8_t *At(const void *field, size_t size) const {
    const uint8_t *f = static_cast<const uint8_t *>(field);
    for (const Span &span : spans) {
      const uint8_t *start = static_cast<const uint8_t *>(span.piece->field);
      if (f >= start && f + size <= start + span.piece->size)
        return bytes.data() + span.offset + (f - start);
    }
    std::abort();  // a field outside every section: a fault of this file
  }
  // An enumeration's staged value is read as its underlying integer: the
  // file may hold any number there, which is only checked after the read.
  template <typename T>
  using Loaded = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                             std::type_identity<T>>::type;
  template <typename T>
  Loaded<T> Get(const T &field) const {
    Loaded<T> value;
    static_assert(sizeof value == sizeof field);
    std::memcpy(&value, At(&field, sizeof field), sizeof value);
    return value;
  }
  template <typename T, size_t N>
  std::array<T, N> Get(const T (&field)[N]) const {
    std::array<T, N> value;
    std::memcpy(value.data(), At(field, sizeof field), sizeof field);
    return value;
  }
};

struct Refusal {
  std::string why;
};

void Say(char *why, size_t why_size, const std::string &text) {
  if (why && why_size) std::snprintf(why, why_size, "%s", text.c_str());
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// The checks of every value an index, a count or a divisor comes from, and
// of the combinations the machine can never be in. Returns "" or the
// problem.
std::string CheckValues(const Staging &s) {
  for (uint32_t r : {s.Get(cpu.af), s.Get(cpu.bc), s.Get(cpu.de), s.Get(cpu.hl), s.Get(cpu.sp),
                     s.Get(cpu.pc)})
    if (r > 0xFFFF) return "a CPU register holds more than 16 bits";
  if ((s.Get(cpu.af) & 0x0F) != 0) return "the CPU flags are impossible";
  if (s.Get(cpu.cpu_state) > CPU_STOPPED || s.Get(cpu.ime) > 1 || s.Get(cpu.ei_pending) > 1 ||
      s.Get(cpu.halt_pending) > 1 || s.Get(cpu.halt_bug) > 1)
    return "the CPU's control state is out of range";
  if (s.Get(machine.model) != machine.model) return "the state is for another model";
  if (s.Get(machine.sgb_mode) != machine.sgb_mode) return "the Super Game Boy mode differs";
  const uint32_t cgb_mode = s.Get(machine.cgb_mode), compat = s.Get(machine.dmg_compat);
  if (cgb_mode > 1 || compat > 1 || s.Get(machine.double_speed) > 1 ||
      (!ColorHardware() && (cgb_mode || compat || s.Get(machine.double_speed))) ||
      (cgb_mode && compat) || (compat && cart.color_cart))
    return "the machine's modes are impossible";
  if (s.Get(run.joypad_state) > 0xFF) return "the held keys are out of range";

  const uint32_t enabled = s.Get(timer_state.timer_enabled), period = s.Get(timer_state.timer_period);
  if (enabled > 1 || (enabled && (period == 0 || period > 1024 || (period & (period - 1)))) ||
      (!enabled && period != 0))
    return "the timer's period is out of range";

  if (s.Get(mem.boot_rom_mapped) > 1 || (s.Get(mem.boot_rom_mapped) && !mem.boot_rom))
    return "the state runs a boot ROM that is not loaded";

  const uint32_t rom_bank = s.Get(mbc.rom_bank), ram_bank = s.Get(mbc.ram_bank);
  if (s.Get(mbc.mbc_type) != mbc.mbc_type) return "the bank controller differs";
  if (rom_bank >= cart.rom_bank_count) return "the ROM bank is out of range";
  const bool clock_register = mbc.mbc_type == MBC_3 && ram_bank >= 8 && ram_bank <= 12;
  if (cart.ram_bank_count && ram_bank >= cart.ram_bank_count && !clock_register)
    return "the RAM bank is out of range";
  if (cart.ram_bank_count && s.Get(mbc.ram_window_bank) >= cart.ram_bank_count)
    return "the RAM bank is out of range";
  if (s.Get(mbc.ram_enable) > 1 || s.Get(mbc.mbc_mode) > 1 || s.Get(mbc.bank_low) > 0x1F ||
      s.Get(mbc.bank_high) > 3)
    return "the bank controller's registers are out of range";
  for (const GB_RtcClock &clock : {s.Get(mbc.rtc_live), s.Get(mbc.rtc_latched)})
    if (clock.seconds > 0x3F || clock.minutes > 0x3F || clock.hours > 0x1F ||
        clock.days > 0x1FF || clock.day_carry > 1 || clock.halt > 1)
      return "the cartridge clock is out of range";
  if (s.Get(mbc.rtc_clock) >= RTC_CLOCKS_PER_SECOND) return "the cartridge clock is out of range";

  if (s.Get(lcd.lcd_mode) > 3 || s.Get(lcd.lcd_line) > 153 || s.Get(lcd.lcd_enabled) > 1 ||
      s.Get(lcd.stat_irq_line) > 1 || s.Get(lcd.switch_on_line) > 1 || s.Get(lcd.lcd_clock) < -2 * 70224 ||
      s.Get(lcd.vbl_delay) < 0 || s.Get(lcd.vbl_delay) > 1024)
    return "the LCD's state is out of range";

  if (s.Get(dma.hdma_mode) > 2 || s.Get(dma.hdma_block_done) > 1 || s.Get(dma.gdma_delay) < -1 ||
      s.Get(dma.gdma_delay) > 64)
    return "the DMA engine's state is out of range";

  if (ColorHardware()) {
    for (uint32_t v : s.Get(palette.bg_palette_ram))
      if (v > 0xFF) return "the palette memory is out of range";
    for (uint32_t v : s.Get(palette.obj_palette_ram))
      if (v > 0xFF) return "the palette memory is out of range";
  }

  if (s.Get(screen.screen_draw_index) > 1 || s.Get(screen.window_y_seen) > 1 ||
      s.Get(screen.last_line) > 153 || s.Get(screen.window_line) < 0 ||
      s.Get(screen.window_line) > 255)
    return "the picture's line state is out of range";
  for (uint8_t v : s.Get(screen.bg_color0))
    if (v > 1) return "the picture's line state is out of range";
  for (uint8_t v : s.Get(screen.bg_priority))
    if (v > 1) return "the picture's line state is out of range";
  const GB_Sound snd = s.Get(sound);
  for (const GB_SoundChannel &c : snd.channel)
    if (c.duty > 3 || c.volume > 15 || c.on > 1 || c.envelope_period > 7 || c.frequency > 0x7FF)
      return "a sound channel is out of range";
  for (const GB_SoundChannel &c : snd.channel)
    if (c.dac_on > 1) return "a sound channel is out of range";
  if (snd.sequencer_step > 7 || snd.left_volume > 7 || snd.right_volume > 7 || snd.routing > 0xFF || snd.level > 15 ||
      snd.width7 > 1 || snd.noise_shift > 15 || snd.noise_ratio > 7 || snd.sweep_shift > 7 ||
      snd.sweep_time > 7)
    return "the sound registers are out of range";
  for (int32_t v : snd.wave_samples)
    if (v < -127 || v > 113) return "the wave samples are out of range";

  const uint32_t write = s.Get(sound_output.ring_write), read = s.Get(sound_output.ring_read);
  int32_t fill;
  std::memcpy(&fill, s.At(&sound_output.ring_fill, sizeof fill), sizeof fill);
  if (write >= SOUND_RING_ENTRIES || (write & 1) || read >= SOUND_RING_ENTRIES || fill < 0 ||
      fill > SOUND_RING_FRAMES)
    return "the sample ring's indices are out of range";
  constexpr uint64_t kBlockUnits = uint64_t{SOUND_BLOCK_FRAMES} * SOUND_CLOCKS_PER_SECOND;
  if (s.Get(sound_output.device_units) >= kBlockUnits) return "the audio block phase is out of range";

  const uint32_t speriod = s.Get(serial.serial_period);
  if (s.Get(serial.serial_active) > 1 ||
      (speriod != 0 && speriod != 4096 && speriod != 2048 && speriod != 128 && speriod != 64) ||
      (s.Get(serial.serial_active) && speriod == 0))
    return "the link port's state is out of range";
  if (s.Get(serial.serial_plugged) != SERIAL_NONE &&
      s.Get(serial.serial_plugged) != SERIAL_GBPRINTER)
    return "the link port's device is unknown";

  if (machine.sgb_mode) {
    if (s.Get(sgb.sgb_packet_count) > SGB_PACKET_SLOTS ||
        s.Get(sgb.sgb_packet_index) > SGB_PACKET_SLOTS || s.Get(sgb.sgb_byte_index) > 16 ||
        s.Get(sgb.sgb_bit_index) > 7 || s.Get(sgb.sgb_receiving) > 1 ||
        s.Get(sgb.sgb_released) > 1 || s.Get(sgb.sgb_disabled) > 1 || s.Get(sgb.sgb_players) > 4 ||
        s.Get(sgb.sgb_player) > 3 || s.Get(sgb.sgb_select_seen) > 0x30 ||
        s.Get(sgb.sgb_attr_index) >= SGB_ATTR_FILES || s.Get(sgb.sgb_border_drawn) > 1)
      return "the Super Game Boy's state is out of range";
  }
  const GB_Random g = s.Get(random_state);
  if (g.front > 30 || g.rear > 30) return "the generator's state is out of range";
  return "";
}

struct Parsed {
  uint32_t flags = 0;
  int64_t saved_time = 0;
  StagedPrinter printer;
  bool sgb_data = false;
  const uint8_t *sgb_data_bytes = nullptr;
};

// Checks the header and the checksum, and lays the sections out in
// `staging`. Returns "" or why the image is refused.
std::string Parse(const uint8_t *image, size_t size, Staging &staging, Parsed &parsed) {
  if (!cart.loaded || !mem.rom_data) return "no game is running";
  if (size < STATE_HEADER_SIZE + 4) return "the file is too short to be a state";
  if (std::memcmp(image, kMagic, 8) != 0) return "the file is no Tovaki state";
  const uint32_t format = Get32(image + 8), header_size = Get32(image + 12);
  if (format > STATE_FORMAT_VERSION)
    return "the state was made by a newer version of Tovaki (format " + std::to_string(format) + ")";
  if (format == 0) return "the state's format version is impossible";
  if (header_size < STATE_HEADER_SIZE || header_size > size - 4)
    return "the state's header size is impossible";
  const uint32_t stored_crc = Get32(image + size - 4);
  if (GB_Crc32(image, size - 4) != stored_crc) return "the state file is damaged (bad checksum)";
  const uint32_t model = Get32(image + 16);
  if (model != static_cast<uint32_t>(machine.model)) {
    const char *name = model <= HW_GBA ? GB_ModelName(static_cast<int>(model)) : "unknown";
    return std::string("the state is for another model (") + name + ")";
  }
  parsed.flags = Get32(image + 20);
  if (Get32(image + 24) != mem.rom_size || Get32(image + 28) != cart.rom_crc32)
    return "the state is for another game (ROM size or CRC32 " + Hex(Get32(image + 28)) +
           " differ)";
  char title[17] = {}, own[17] = {};
  std::memcpy(title, image + 32, 16);
  std::memcpy(own, cart.title, std::strlen(cart.title) < 16 ? std::strlen(cart.title) : 16);
  if (std::memcmp(title, own, 16) != 0) return "the state is for another game (title differs)";
  if (Get32(image + 48) != CartRamBytes())
    return "the state's cartridge RAM size (" + std::to_string(Get32(image + 48)) +
           " bytes) does not match the cartridge";
  const uint32_t known_flags =
      STATE_FLAG_SGB | STATE_FLAG_RTC | STATE_FLAG_PRINTER | STATE_FLAG_BOOT_ROM;
  if ((parsed.flags & ~known_flags) ||
      ((parsed.flags & STATE_FLAG_SGB) != 0) != (machine.sgb_mode != 0) ||
      ((parsed.flags & STATE_FLAG_RTC) != 0) != (cart.has_rtc != 0))
    return "the state's flags do not match the machine";
  const uint32_t count = Get32(image + 52);
  if (count > kMaxSections) return "the state has too many sections";
  parsed.saved_time = static_cast<int64_t>(Get32(image + 56) |
                                           (static_cast<uint64_t>(Get32(image + 60)) << 32));

  // Our sections, laid out as this machine has them.
  const size_t section_count = sizeof kSections / sizeof kSections[0];
  staging.pieces.assign(section_count, {});
  std::vector<size_t> offsets(section_count, 0), sizes(section_count, 0);
  std::vector<bool> seen(section_count, false);
  size_t total = 0;
  for (size_t i = 0; i < section_count; i++) {
    if (!kSections[i].present()) continue;
    kSections[i].pieces(staging.pieces[i]);
    offsets[i] = total;
    sizes[i] = PiecesSize(staging.pieces[i]);
    total += sizes[i];
  }
  staging.bytes.assign(total, 0);

  size_t at = header_size;
  const size_t end = size - 4;
  bool printer_seen = false;
  for (uint32_t n = 0; n < count; n++) {
    if (end - at < kSectionHead)
      return "the state is cut short in section " + std::to_string(n + 1);
    const uint32_t tag = Get32(image + at), version = Get32(image + at + 4),
                   length = Get32(image + at + 8);
    at += kSectionHead;
    if (length > end - at)
      return "the state is cut short in section " + std::to_string(n + 1) + " (" + TagText(tag) +
             ")";
    const uint8_t *body = image + at;
    at += length;
    if (tag == kPrinterTag) {
      if (printer_seen) return "the state has the printer section twice";
      printer_seen = true;
      if (version > kPrinterVersion) return "the printer section is of a newer version";
      std::string problem = PrinterRead(body, length, &parsed.printer);
      if (!problem.empty()) return problem;
      continue;
    }
    if (tag == kSgbDataTag) {
      if (!machine.sgb_mode) return "the state has Super Game Boy data but no SGB";
      if (parsed.sgb_data) return "the state has the SGB data section twice";
      if (version > kSgbDataVersion) return "the SGB data section is of a newer version";
      if (length != SGB_DATA_RAM_SIZE) return "the SGB data section has the wrong size";
      parsed.sgb_data = true;
      parsed.sgb_data_bytes = body;
      continue;
    }
    size_t i = 0;
    while (i < section_count && kSections[i].tag != tag) i++;
    if (i == section_count) continue;  // a section of a later version: skipped
    const std::string name = TagText(tag);
    if (!kSections[i].present()) return "the state has a " + name + " section this machine lacks";
    if (seen[i]) return "the state has the " + name + " section twice";
    if (version > kSections[i].version) return "the " + name + " section is of a newer version";
    if (length > sizes[i]) return "the " + name + " section is too large";
    // An older version may be shorter (fields added since read 0); the
    // current one must be whole.
    if (length < sizes[i] && version == kSections[i].version)
      return "the " + name + " section is too small";
    seen[i] = true;
    std::memcpy(staging.bytes.data() + offsets[i], body, length);
  }
  if (at != end) return "the state's sections do not fill the file";
  for (size_t i = 0; i < section_count; i++)
    if (kSections[i].present() && !seen[i])
      return "the state lacks the " + TagText(kSections[i].tag) + " section";
  const bool printer_flag = (parsed.flags & STATE_FLAG_PRINTER) != 0;
  if (printer_flag != parsed.printer.present) return "the printer section does not match the flags";

  for (size_t i = 0; i < section_count; i++) {
    size_t offset = offsets[i];
    for (const Piece &piece : staging.pieces[i]) {
      staging.spans.push_back({&piece, offset});
      offset += piece.size;
    }
  }
  std::string problem = CheckValues(staging);
  if (!problem.empty()) return problem;
  const uint32_t plugged = staging.Get(serial.serial_plugged);
  if ((plugged == SERIAL_GBPRINTER) != printer_flag)
    return "the printer section does not match the link port";
  return "";
}

void Commit(const Staging &staging, Parsed &parsed) {
  // The audio thread reads the ring: it sees it either old or new.
  GB_HostAudioLock();
  for (const Staging::Span &span : staging.spans)
    WritePiece(*span.piece, staging.bytes.data() + span.offset);
  GB_HostAudioUnlock();
  // The device: its hooks follow the plug (a printer's packets are set
  // afterwards, as the plug empties them).
  const SerialDevice device = serial.serial_plugged;
  serial.serial_plugged = SERIAL_NONE;
  GB_SerialPlug(device);
  if (parsed.printer.present) PrinterCommit(parsed.printer);
  if (machine.sgb_mode) {
    if (parsed.sgb_data) {
      if (!sgb.sgb_data_ram)
        sgb.sgb_data_ram = static_cast<uint8_t *>(std::calloc(1, SGB_DATA_RAM_SIZE));
      if (sgb.sgb_data_ram)
        std::memcpy(sgb.sgb_data_ram, parsed.sgb_data_bytes, SGB_DATA_RAM_SIZE);
    } else {
      std::free(sgb.sgb_data_ram);
      sgb.sgb_data_ram = nullptr;
    }
  }
  screen.frames_written = 3;  // both frames are the image's now
  GB_StateRebuild();
  // A clock that follows wall time catches up on the time since the save,
  // as the clock file does.
  if (cart.has_rtc && !mbc.rtc_emulated && parsed.saved_time > 0) {
    GB_RtcClock clock = GB_RtcGetLive();
    const int64_t elapsed = static_cast<int64_t>(std::time(nullptr)) - parsed.saved_time;
    if (!clock.halt && elapsed > 0) {
      GB_RtcCatchUp(clock, elapsed);
      GB_RtcSetLive(clock);
    }
  }
}

std::vector<uint8_t> &Scratch() {
  static std::vector<uint8_t> scratch;
  return scratch;
}

}  // namespace

uint32_t GB_Crc32(const uint8_t *data, size_t size, uint32_t crc) {
  // Eight bytes a round ("slicing by 8"): table k holds the CRC of a byte
  // followed by k zero bytes, so the eight lookups of a round are
  // independent. Rewind takes an image every frame, so this is on the
  // desktop's per-frame path.
  static const auto tables = [] {
    std::vector<uint32_t> t(8 * 256);
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
      for (int k = 1; k < 8; k++) {
        const uint32_t before = t[(k - 1) * 256 + n];
        t[k * 256 + n] = t[before & 0xFF] ^ (before >> 8);
      }
    return t;
  }();
  const uint32_t *t = tables.data();
  crc = ~crc;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint32_t lo = crc ^ (data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                               static_cast<uint32_t>(data[i + 3]) << 24);
    const uint32_t hi = data[i + 4] | data[i + 5] << 8 | data[i + 6] << 16 |
                        static_cast<uint32_t>(data[i + 7]) << 24;
    crc = t[7 * 256 + (lo & 0xFF)] ^ t[6 * 256 + ((lo >> 8) & 0xFF)] ^
          t[5 * 256 + ((lo >> 16) & 0xFF)] ^ t[4 * 256 + (lo >> 24)] ^
          t[3 * 256 + (hi & 0xFF)] ^ t[2 * 256 + ((hi >> 8) & 0xFF)] ^
          t[1 * 256 + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
  }
  for (; i < size; i++) crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void GB_StateRebuild() {
  // The cartridge RAM may all have changed.
  cart_ram_dirty = ~0u;
  // The windows from the bank registers, as the controller and the
  // register file set them.
  const uint32_t rom_mask = cart.rom_bank_count - 1;
  mem.rom_window = mem.rom_bank_table[mbc.rom_bank & rom_mask];
  uint32_t rom0 = 0;
  if ((mbc.mbc_type == MBC_1 || mbc.mbc_type == MBC_HUC1) && mbc.mbc_mode)
    rom0 = (mbc.bank_high << (mbc.mbc1_multicart ? 4 : 5)) & rom_mask;
  mem.rom0_window = mem.rom_bank_table[rom0];
  mem.cart_ram_window =
      cart.ram_bank_count ? mem.cart_ram_banks[mbc.ram_window_bank % cart.ram_bank_count] : nullptr;
  mem.vram_window = mem.vram;
  mem.wram_window = mem.wram_banks[1];
  if (machine.model >= HW_GBC) {
    mem.vram_window = mem.vram + (mem.io_mem[REG_VBK] & 1) * 0x2000;
    // SVBK holds the bank with 0 already taken as 1 (or 0 before the
    // first write, which also means bank 1).
    const uint32_t bank = mem.io_mem[REG_SVBK] & 7;
    mem.wram_window = mem.wram_banks[bank ? bank : 1];
  }
  GB_BusRefreshPages();
  // The line renderer follows the model and the mode.
  if (machine.sgb_mode)
    lcd.line_renderer = GB_SgbRenderLine;
  else if (machine.model >= HW_GBC)
    lcd.line_renderer = machine.dmg_compat ? GB_RenderLineMonoOnColor : GB_RenderLineColor;
  else
    lcd.line_renderer = GB_RenderLineMono;
  // The renderers' caches are keyed by these versions: new ones make them
  // rebuild, whatever they held.
  palette.palette_version++;
  if (machine.sgb_mode) {
    sgb.sgb_version++;
    GB_SgbComposeOverlay();
  }
  // The sound's next event and the clock horizon are worked out afresh.
  GB_SoundRecomputeNextEvent();
  clock_state.horizon = 0;
}

size_t GB_StateSize() {
  if (!cart.loaded || !mem.rom_data) return 0;
  // Worked out from the sections without writing them (rewinding asks for
  // every frame): header, the sections with their heads, the checksum.
  size_t size = STATE_HEADER_SIZE + 4;
  Pieces &pieces = ReusedPieces();
  for (const Section &section : kSections) {
    if (!section.present()) continue;
    pieces.clear();
    section.pieces(pieces);
    size += kSectionHead + PiecesSize(pieces);
  }
  if (PrinterPresent()) {
    const GB_Printer &p = printer;
    size += kSectionHead + 6 * 4 + 4 + 4 + 4;
    if (p.printer_state == 6 && p.printer_data) size += p.printer_length;
    for (uint32_t i = 0; i < p.printer_slots && i < PRINTER_SLOT_COUNT; i++)
      size += 8 + (p.slots[i].data ? p.slots[i].length : 0);
  }
  if (machine.sgb_mode && sgb.sgb_data_ram) size += kSectionHead + SGB_DATA_RAM_SIZE;
  return size;
}

size_t GB_StateCapture(uint8_t *buffer, size_t size) {
  if (!cart.loaded || !mem.rom_data) return 0;
  std::vector<uint8_t> &image = Scratch();
  Build(image, SaveTime());
  if (image.size() > size) return 0;
  std::memcpy(buffer, image.data(), image.size());
  return image.size();
}

size_t GB_StateCaptureUntimed(uint8_t *buffer, size_t size) {
  if (!cart.loaded || !mem.rom_data) return 0;
  std::vector<uint8_t> &image = Scratch();
  Build(image, 0);
  if (image.size() > size) return 0;
  std::memcpy(buffer, image.data(), image.size());
  return image.size();
}

void GB_StateSettle() {
  GB_LcdSettle();      // the image holds the LCD state a register read would show
  GB_SoundCatchUp();   // ... and the samples of the clocks the sound was handed
}

bool GB_StateCaptureRewind(uint64_t tag, const GB_RewindSpan *clean, int clean_count) {
  if (!cart.loaded || !mem.rom_data) return false;
  const size_t size = GB_StateSize();
  if (size > UINT32_MAX || !GB_RewindPushBegin(static_cast<uint32_t>(size), clean, clean_count))
    return false;
  RewindOut out;
  Build(out, 0);
  return GB_RewindPushEnd(tag);
}

void GB_StateSeal(uint8_t *image, size_t size) {
  if (size >= 4) Set32(image + size - 4, GB_Crc32(image, size - 4));
}

bool GB_StateRestore(const uint8_t *image, size_t size, char *why, size_t why_size) {
  Staging staging;
  Parsed parsed;
  std::string problem = image ? Parse(image, size, staging, parsed) : "no state";
  if (!problem.empty()) {
    Say(why, why_size, problem);
    return false;
  }
  Commit(staging, parsed);
  Say(why, why_size, "");
  return true;
}

uint64_t GB_StateHash() {
  if (!cart.loaded || !mem.rom_data) return 0;
  std::vector<uint8_t> &image = Scratch();
  Build(image, 0);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = STATE_HEADER_SIZE; i + 4 < image.size(); i++) {
    hash ^= image[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}
