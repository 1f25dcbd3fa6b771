#include "debugger/disasm.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "debugger/symbols.h"
#include "memory/bus.h"

// The tables are built at compile time from the opcode map's regular
// blocks; only the irregular quarters (0x00-0x3F, 0xC0-0xFF) are written
// out. They are kept apart from the interpreter's decoding on purpose: the
// debugger must show what the bytes mean, not what the CPU code happens to do.
namespace {

constexpr const char *kReg[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};

// Unused opcodes print as " --- "; 0x10 (stop) and 0xCB (prefix) have no
// format of their own, the listing names them from their second byte.
constexpr const char *kIrregular[128] = {
    // 0x00-0x3F
    "nop", "ld bc,%04x", "ld (bc),a", "inc bc", "inc b", "dec b", "ld b,%02x", "rlca",
    "ld (%04x),sp", "add hl,bc", "ld a,(bc)", "dec bc", "inc c", "dec c", "ld c,%02x", "rrca",
    "", "ld de,%04x", "ld (de),a", "inc de", "inc d", "dec d", "ld d,%02x", "rla",
    "jr %04x", "add hl,de", "ld a,(de)", "dec de", "inc e", "dec e", "ld e,%02x", "rra",
    "jr nz,%04x", "ld hl,%04x", "ld (hl+),a", "inc hl", "inc h", "dec h", "ld h,%02x", "daa",
    "jr z,%04x", "add hl,hl", "ld a,(hl+)", "dec hl", "inc l", "dec l", "ld l,%02x", "cpl",
    "jr nc,%04x", "ld sp,%04x", "ld (hl-),a", "inc sp", "inc (hl)", "dec (hl)", "ld (hl),%02x", "scf",
    "jr c,%04x", "add hl,sp", "ld a,(hl-)", "dec sp", "inc a", "dec a", "ld a,%02x", "ccf",
    // 0xC0-0xFF
    "ret nz", "pop bc", "jp nz,%04x", "jp %04x", "call nz,%04x", "push bc", "add a,%02x", "rst 0x00",
    "ret z", "ret", "jp z,%04x", "", "call z,%04x", "call %04x", "adc a,%02x", "rst 0x08",
    "ret nc", "pop de", "jp nc,%04x", " --- ", "call nc,%04x", "push de", "sub %02x", "rst 0x10",
    "ret c", "reti", "jp c,%04x", " --- ", "call c,%04x", " --- ", "sbc a,%02x", "rst 0x18",
    "ldh (%02x),a", "pop hl", "ld (c),a", " --- ", " --- ", "push hl", "and %02x", "rst 0x20",
    // The trailing space of "add sp,%02x " is part of the listing's text.
    "add sp,%02x ", "jp hl", "ld (%04x),a", " --- ", " --- ", " --- ", "xor %02x", "rst 0x28",
    "ldh a,(%02x)", "pop af", "ld a,(c)", "di", " --- ", "push af", "or %02x", "rst 0x30",
    "ld hl,sp+%02x", "ld sp,hl", "ld a,(%04x)", "ei", " --- ", " --- ", "cp %02x", "rst 0x38",
};

constexpr const char *kAluOp[8] = {"add a,", "adc a,", "sub ", "sbc a,",
                                   "and ",   "xor ",   "or ",  "cp "};
constexpr const char *kShiftOp[8] = {"rlc", "rrc", "rl",   "rr",
                                     "sla", "sra", "swap", "srl"};

constexpr void Append(GB_DisasmText &text, std::string_view part) {
  size_t length = 0;
  while (text[length] != '\0') length++;
  for (char c : part)
    if (length + 1 < text.size()) text[length++] = c;
  text[length] = '\0';
}

constexpr GB_DisasmText Text(std::string_view a, std::string_view b = {},
                             std::string_view c = {}, std::string_view d = {}) {
  GB_DisasmText text{};
  Append(text, a);
  Append(text, b);
  Append(text, c);
  Append(text, d);
  return text;
}

constexpr std::array<GB_DisasmText, 256> BuildMnemonics() {
  std::array<GB_DisasmText, 256> table{};
  for (int op = 0; op < 256; op++) {
    if (op < 0x40) {
      table[op] = Text(kIrregular[op]);
    } else if (op >= 0xC0) {
      table[op] = Text(kIrregular[op - 0x80]);
    } else if (op == 0x76) {
      table[op] = Text("halt");
    } else if (op < 0x80) {
      table[op] = Text("ld ", kReg[(op >> 3) & 7], ",", kReg[op & 7]);
    } else {
      table[op] = Text(kAluOp[(op >> 3) & 7], kReg[op & 7]);
    }
  }
  return table;
}

constexpr std::array<GB_DisasmText, 256> BuildCbMnemonics() {
  std::array<GB_DisasmText, 256> table{};
  for (int op = 0; op < 256; op++) {
    const char *reg = kReg[op & 7];
    const char bit[2] = {static_cast<char>('0' + ((op >> 3) & 7)), '\0'};
    switch (op >> 6) {
      case 0: table[op] = Text(kShiftOp[(op >> 3) & 7], " ", reg); break;
      case 1: table[op] = Text("bit ", bit, ",", reg); break;
      case 2: table[op] = Text("res ", bit, ",", reg); break;
      default: table[op] = Text("set ", bit, ",", reg); break;
    }
  }
  return table;
}

constexpr bool Contains(const GB_DisasmText &text, std::string_view part) {
  for (size_t start = 0; start + part.size() <= text.size(); start++) {
    size_t i = 0;
    while (i < part.size() && text[start + i] == part[i]) i++;
    if (i == part.size()) return true;
  }
  return false;
}

// The operand kind follows from the format; the five relative jumps print a
// word but fetch a signed byte.
constexpr std::array<uint8_t, 256> BuildLengthKinds(
    const std::array<GB_DisasmText, 256> &mnemonics) {
  std::array<uint8_t, 256> kinds{};
  for (int op = 0; op < 256; op++) {
    if (op == 0x10 || op == 0xCB || Contains(mnemonics[op], "%02x"))
      kinds[op] = 1;
    else if (Contains(mnemonics[op], "%04x"))
      kinds[op] = (op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) ? 3 : 2;
  }
  return kinds;
}

constexpr uint32_t kKindLength[4] = {1, 2, 3, 2};

}  // namespace

constinit const std::array<GB_DisasmText, 256> disasm_mnemonics = BuildMnemonics();
constinit const std::array<GB_DisasmText, 256> disasm_cb_mnemonics = BuildCbMnemonics();
constinit const std::array<uint8_t, 256> disasm_length_kind =
    BuildLengthKinds(BuildMnemonics());

// Measuring steps over the cartridge header and everything from video RAM to
// the I/O page byte by byte; echo RAM, OAM and the unusable area also count
// as one byte here although they are shown decoded.
uint32_t GB_DisasmLength(uint32_t address) {
  bool measured = address <= 0x0103 || (address >= 0x0150 && address <= 0x7FFF) ||
                  (address >= 0xFF80 && address <= 0xFFFF);
  if (!measured) return 1;
  return kKindLength[disasm_length_kind[GB_MemRead(address)]];
}

bool GB_DisasmIsCode(uint32_t address) {
  if (address <= 0x0103) return true;
  if (address <= 0x014F) return false;
  if (address <= 0x7FFF) return true;
  if (address <= 0xEFFF) return false;
  if (address <= 0xFEFF) return true;
  if (address <= 0xFF7F) return false;
  return address <= 0xFFFF;
}

// Picks the first line so that the line at pc comes at most five
// instructions down, with instruction boundaries found by decoding from 0.
static uint32_t FirstLineAddress(uint32_t pc) {
  if (pc <= 10) return 0;
  uint32_t address = 0;
  if (pc > 18)
    while (address < pc - 18) address += GB_DisasmLength(address);
  while (address < pc) {
    uint32_t count = 0;
    for (uint32_t a = address; a < pc; a += GB_DisasmLength(a)) count++;
    if (count <= 5) break;
    address += GB_DisasmLength(address);
  }
  return address;
}

// The operand with the symbol at `value` in place of its "%04x", or false
// when no symbol is there.
static bool NamedOperand(const char *format, uint32_t value, char *operand, size_t size) {
  const char *name = GB_SymbolAt(value);
  const char *hole = name ? std::strstr(format, "%04x") : nullptr;
  if (!hole) return false;
  std::snprintf(operand, size, "%.*s%s%s", static_cast<int>(hole - format), format, name, hole + 4);
  return true;
}

// Formats the line at `address` into `text`; returns the next line's
// address, or 0 when the instruction would run past FFFF (no line made).
static uint32_t FormatLine(uint32_t address, const char *end, char *text) {
  const int size = DISASM_LINE_SIZE;
  if (!GB_DisasmIsCode(address)) {
    std::snprintf(text, size, "%04x:%02x       - DATA -%s", address, GB_MemRead(address), end);
    return address + 1;
  }
  uint32_t op = GB_MemRead(address);
  const char *format = disasm_mnemonics[op].data();
  char operand[SYMBOL_NAME_SIZE + 24];
  switch (disasm_length_kind[op]) {
    case 0:
      std::snprintf(text, size, "%04x:%02x       %s%s", address, op, format, end);
      return address + 1;
    case 1: {
      if (address + 1 > 0xFFFF) return 0;
      uint32_t b = GB_MemRead(address + 1);
      if (op == 0x10)
        std::snprintf(operand, sizeof operand, "%s", b == 0 ? "stop" : "stop (corrupted)");
      else if (op == 0xCB)
        std::snprintf(operand, sizeof operand, "%s", disasm_cb_mnemonics[b].data());
      else
        std::snprintf(operand, sizeof operand, format, b);
      std::snprintf(text, size, "%04x:%02x%02x     %s%s", address, op, b, operand, end);
      return address + 2;
    }
    case 2: {
      if (address + 2 > 0xFFFF) return 0;
      uint32_t low = GB_MemRead(address + 1);
      uint32_t high = GB_MemRead(address + 2);
      if (!NamedOperand(format, low + 256 * high, operand, sizeof operand))
        std::snprintf(operand, sizeof operand, format, low + 256 * high);
      std::snprintf(text, size, "%04x:%02x%02x%02x   %s%s", address, op, low, high, operand, end);
      return address + 3;
    }
    default: {
      if (address + 1 > 0xFFFF) return 0;
      uint32_t d = GB_MemRead(address + 1);
      // The target is not reduced to 16 bits: a jump back past 0000 shows
      // as a negative number in 32-bit hexadecimal.
      int32_t target = static_cast<int32_t>(address + 2) + static_cast<int8_t>(d);
      if (target < 0 || target > 0xFFFF ||
          !NamedOperand(format, static_cast<uint32_t>(target), operand, sizeof operand))
        std::snprintf(operand, sizeof operand, format, static_cast<uint32_t>(target));
      std::snprintf(text, size, "%04x:%02x%02x     %s%s", address, op, d, operand, end);
      return address + 2;
    }
  }
}

void GB_DisasmListing(uint32_t pc, GB_DisasmListingText *out) {
  out->count = 0;
  uint32_t address = FirstLineAddress(pc);
  while (address <= 0xFFFF && out->count < DISASM_LINES) {
    int line = out->count;
    const char *name = symbols.list.empty() || !GB_DisasmIsCode(address) ? nullptr : GB_SymbolAt(address);
    if (name) {
      std::snprintf(out->lines[line].text, DISASM_LINE_SIZE, "%s:%s", name, line <= 11 ? "\n" : "");
      out->lines[line].at_pc = false;
      out->lines[line].label = true;
      out->lines[line].address = address;
      if (++out->count == DISASM_LINES) break;
      line++;
    }
    uint32_t next = FormatLine(address, line <= 11 ? "\n" : "", out->lines[line].text);
    if (next == 0) break;
    out->lines[line].at_pc = address == pc;
    out->lines[line].label = false;
    out->lines[line].address = address;
    out->count++;
    address = next;
  }
}
