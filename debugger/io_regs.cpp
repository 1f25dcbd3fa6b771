// The I/O register window's texts. Every register line reads
// "NAME-ADDR:VALUE" with the name right-aligned in four characters, so the
// colons line up; the hexadecimal digits are upper case everywhere except
// in the Clocks frame, whose labels are words.
#include "debugger/io_regs.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "core/machine.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "video/lcd.h"

namespace {

struct IoRegister {
  const char *name;
  uint32_t address;
};

// The registers of one register frame. The frames of sound channels 2 and 4
// begin with an empty line, so that their four registers line up with the
// five of channels 1 and 3 beside them.
struct IoRegisterList {
  bool blank_first;
  int count;
  IoRegister regs[13];
};

enum Content { REGISTERS, DMA_INFO, MBC_STATE, IRQS, CLOCKS, CPU_SPEED };

const IoRegisterList kScreen = {false, 9, {{"LCDC", 0xFF40}, {"STAT", 0xFF41}, {"SCY", 0xFF42},
                                           {"SCX", 0xFF43}, {"LY", 0xFF44}, {"LYC", 0xFF45},
                                           {"DMA", 0xFF46}, {"WY", 0xFF4A}, {"WX", 0xFF4B}}};
const IoRegisterList kGbPal = {false, 3, {{"BGP", 0xFF47}, {"OBP0", 0xFF48}, {"OBP1", 0xFF49}}};
const IoRegisterList kGbcPal = {
    false, 4, {{"BCPS", 0xFF68}, {"BCPD", 0xFF69}, {"OCPS", 0xFF6A}, {"OCPD", 0xFF6B}}};
const IoRegisterList kOther = {
    false, 13, {{"P1", 0xFF00}, {"SB", 0xFF01}, {"SC", 0xFF02}, {"DIV", 0xFF04},
                {"TIMA", 0xFF05}, {"TMA", 0xFF06}, {"TAC", 0xFF07}, {"IF", 0xFF0F},
                {"KEY1", 0xFF4D}, {"VBK", 0xFF4F}, {"RP", 0xFF56}, {"SVBK", 0xFF70},
                {"IE", 0xFFFF}}};
const IoRegisterList kGbcDma = {false, 5, {{"SRCH", 0xFF51}, {"SRCL", 0xFF52}, {"DSTH", 0xFF53},
                                           {"DSTL", 0xFF54}, {"CTRL", 0xFF55}}};
const IoRegisterList kSound1 = {false, 5, {{"NR10", 0xFF10}, {"NR11", 0xFF11}, {"NR12", 0xFF12},
                                           {"NR13", 0xFF13}, {"NR14", 0xFF14}}};
const IoRegisterList kSound2 = {
    true, 4, {{"NR21", 0xFF16}, {"NR22", 0xFF17}, {"NR23", 0xFF18}, {"NR24", 0xFF19}}};
const IoRegisterList kSound3 = {false, 5, {{"NR30", 0xFF1A}, {"NR31", 0xFF1B}, {"NR32", 0xFF1C},
                                           {"NR33", 0xFF1D}, {"NR34", 0xFF1E}}};
const IoRegisterList kSound4 = {
    true, 4, {{"NR41", 0xFF20}, {"NR42", 0xFF21}, {"NR43", 0xFF22}, {"NR44", 0xFF23}}};
const IoRegisterList kSoundControl = {false, 3,
                                      {{"NR50", 0xFF24}, {"NR51", 0xFF25}, {"NR52", 0xFF26}}};

struct FrameDef {
  const char *title;
  GB_IoFrameKind kind;
  int left, right, top, bottom;
  Content content;
  const IoRegisterList *regs;  // register frames only
  const char *initial_text;    // null: built from `regs` with every value FF
};

const FrameDef kFrames[IO_FRAME_COUNT] = {
    {"Screen", IO_FRAME_REGISTER, 0, 19, 0, 28, REGISTERS, &kScreen, nullptr},
    {"GB pal", IO_FRAME_REGISTER, 0, 19, 28, 40, REGISTERS, &kGbPal, nullptr},
    {"GBC pal", IO_FRAME_REGISTER, 0, 19, 40, 55, REGISTERS, &kGbcPal, nullptr},
    {"Other", IO_FRAME_REGISTER, 19, 38, 0, 38, REGISTERS, &kOther, nullptr},
    {"GBC DMA", IO_FRAME_REGISTER, 19, 38, 38, 55, REGISTERS, &kGbcDma, nullptr},
    {"Snd chan 1", IO_FRAME_REGISTER, 38, 57, 0, 17, REGISTERS, &kSound1, nullptr},
    {"Snd chan 2", IO_FRAME_REGISTER, 57, 76, 0, 17, REGISTERS, &kSound2, nullptr},
    {"Snd chan 3", IO_FRAME_REGISTER, 38, 57, 17, 34, REGISTERS, &kSound3, nullptr},
    {"Snd chan 4", IO_FRAME_REGISTER, 57, 76, 17, 34, REGISTERS, &kSound4, nullptr},
    {"Snd control", IO_FRAME_REGISTER, 76, 95, 0, 12, REGISTERS, &kSoundControl, nullptr},
    {"DMA info", IO_FRAME_PLAIN, 38, 54, 34, 49, DMA_INFO, nullptr,
     "MODE: NONE\nSRC:  FFFF\nDST:  FFFF\nSIZE: 0000"},
    {"MBC", IO_FRAME_PLAIN, 54, 73, 34, 49, MBC_STATE, nullptr,
     "MBC:0\nROM:0(0)\nRAM:0(0)-0\nMODE:0"},
    {"IRQs", IO_FRAME_REGISTER, 76, 95, 12, 34, IRQS, nullptr,
     "   IME:0  \n      IE  IF\nVBL    0   0\nSTAT   0   0\nTIMER  0   0\nSER    0   0\n"
     "JOY    0   0"},
    {"Clocks", IO_FRAME_PLAIN, 73, 95, 34, 55, CLOCKS, nullptr,
     "Screen:0\nTimer:0-0\n   total:0\nDiv:0\nSerial:0-0\n   total:0"},
    {"CPU speed", IO_FRAME_PLAIN, 38, 73, 49, 55, CPU_SPEED, nullptr, "Speed: 4Mhz(normal)"},
};

void UpperCase(char *text) {
  for (; *text; text++) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Appends with snprintf, never past the end of `text`.
struct TextOut {
  char *text;
  int size;
  int used;
  // A printf-style function rather than a template, so that the compiler
  // checks every format against its arguments.
  [[gnu::format(printf, 2, 3)]] void Add(const char *format, ...) {
    if (used >= size - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text + used, static_cast<size_t>(size - used), format, args);
    va_end(args);
    if (n > 0) used = used + n < size ? used + n : size - 1;
  }
};

// `read` false: every value FF, the text shown before the first snapshot.
void RegisterText(const IoRegisterList &list, bool read, TextOut *out) {
  if (list.blank_first) out->Add("\n");
  for (int i = 0; i < list.count; i++) {
    const IoRegister &r = list.regs[i];
    uint32_t value = read ? GB_MemRead(r.address) : 0xFF;
    out->Add("%4s-%04X:%02X%s", r.name, r.address, value, i < list.count - 1 ? "\n" : "");
  }
}

// The Color DMA registers as stored: the source and the destination (an
// offset into video RAM) are the registers' own bytes, whatever a read of
// them returns. A transfer always moves blocks of 16 bytes.
void DmaInfoText(TextOut *out) {
  const uint8_t *io = mem.io_mem;
  const char *mode = dma.hdma_mode == 0 ? "NONE" : dma.hdma_mode == 1 ? "GDMA" : "HDMA";
  out->Add("MODE: %s\nSRC:  %04x\nDST:  %04x\nSIZE: %04x", mode,
           io[REG_HDMA1] * 256 + io[REG_HDMA2], io[REG_HDMA3] * 256 + io[REG_HDMA4] + 0x8000,
           0x0010);
}

void MbcText(TextOut *out) {
  out->Add("MBC:%d\nROM:%d(%x)\nRAM:%d(%x)-%d\nMODE:%d", static_cast<int>(mbc.mbc_type),
           static_cast<int>(mbc.rom_bank), mbc.rom_bank, static_cast<int>(mbc.ram_bank),
           mbc.ram_bank, static_cast<int>(mbc.ram_enable), static_cast<int>(mbc.mbc_mode));
}

void IrqText(TextOut *out) {
  static const char *const names[5] = {"VBL   ", "STAT  ", "TIMER ", "SER   ", "JOY   "};
  uint32_t ie = GB_MemRead(0xFFFF);
  uint32_t flags = GB_MemRead(0xFF0F);
  out->Add("   IME:%d  \n      IE  IF", static_cast<int>(cpu.ime));
  for (int bit = 0; bit < 5; bit++)
    out->Add("\n%s %d   %d", names[bit], static_cast<int>((ie >> bit) & 1),
             static_cast<int>((flags >> bit) & 1));
}

// The counters as signed numbers: the LCD clock may be negative after the
// shortened line 153.
void ClocksText(TextOut *out) {
  out->Add("Screen:%d\nTimer:%d-%d\n   total:%d\nDiv:%d\nSerial:%d-%d\n   total:%d",
           static_cast<int>(lcd.lcd_clock), static_cast<int>(timer_state.timer_clock),
           static_cast<int>(timer_state.timer_enabled), static_cast<int>(timer_state.timer_period),
           static_cast<int>(timer_state.div_clock), static_cast<int>(serial.serial_clock),
           static_cast<int>(serial.serial_active), static_cast<int>(serial.serial_period));
}

struct FrameTable {
  GB_IoFrame frames[IO_FRAME_COUNT];
  char initial[IO_FRAME_COUNT][IO_TEXT_SIZE];
  FrameTable() {
    for (int i = 0; i < IO_FRAME_COUNT; i++) {
      const FrameDef &def = kFrames[i];
      const char *initial = def.initial_text;
      if (!initial) {
        TextOut out = {this->initial[i], IO_TEXT_SIZE, 0};
        this->initial[i][0] = '\0';
        RegisterText(*def.regs, false, &out);
        initial = this->initial[i];
      }
      frames[i] = {def.title, def.kind, def.left, def.right, def.top, def.bottom, initial};
    }
  }
};

}  // namespace

const GB_IoFrame *GB_IoFrames() {
  static const FrameTable table;
  return table.frames;
}

void GB_IoFrameText(int index, char *text, int size) {
  if (size <= 0) return;
  text[0] = '\0';
  if (index < 0 || index >= IO_FRAME_COUNT) return;
  TextOut out = {text, size, 0};
  const FrameDef &def = kFrames[index];
  switch (def.content) {
    case REGISTERS: RegisterText(*def.regs, true, &out); break;
    case DMA_INFO: DmaInfoText(&out); break;
    case MBC_STATE: MbcText(&out); break;
    case IRQS: IrqText(&out); break;
    case CLOCKS:
      // Pending clocks would otherwise be missing from the counters, and
      // whole DIV and TIMA counts not yet taken out of them.
      GB_TimerSync();
      ClocksText(&out);
      return;  // the labels keep their case
    case CPU_SPEED:
      out.Add("%s", machine.double_speed ? "Speed: 8Mhz (double)" : "Speed: 4Mhz(normal)");
      return;
  }
  UpperCase(text);
}
