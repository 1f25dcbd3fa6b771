/*
 * Lets the debugger change one byte, turn typed text into a byte pattern and look for that pattern
 * in the address space. Parsing fills the caller's buffer and returns a count. The search takes
 * both, and a count of 0 makes it answer -1.
 */
#include "debugger/memory_tools.h"

#include "debugger/breakpoints.h"
#include "debugger/hex_text.h"
#include "frontend/messages.h"
#include "memory/bus.h"

bool GB_DebugMemoryWrite(uint32_t address, uint32_t value) {
  address &= 0xFFFF;
  value &= 0xFF;
  if (address < 0x8000) {
    // Both windows are indexed by the low 14 bits, so 4123 changes offset 0123 of whatever
    // rom_window points at.
    uint8_t *window = address < 0x4000 ? mem.rom0_window : mem.rom_window;
    if (!window) return false;
    window[address & 0x3FFF] = static_cast<uint8_t>(value);
    GB_ConsolePrint("ROM %02X:%04X = %02X, in the cartridge image only\n",
                    GB_DebugBankAt(address), address, value);
    return true;
  }
  GB_MemWrite(address, value);
  return false;
}

int GB_SearchParse(const char *text, bool word, uint8_t *bytes) {
  int digits = 0, count = 0;
  uint32_t value = 0;
  for (const char *p = text; *p; p++) {
    if (*p == ' ' || *p == '\t' || *p == ',') {
      if (!word && digits % 2) return 0;  // "3 E" is no byte
      continue;
    }
    if (word && digits == 0 && *p == '$') continue;
    const int d = GB_HexDigit(*p);
    if (d < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(d);
    digits++;
    if (word) {
      if (digits > 4) return 0;
    } else if (digits % 2 == 0) {
      if (count == SEARCH_MAX_BYTES) return 0;
      bytes[count++] = static_cast<uint8_t>(value & 0xFF);
      value = 0;
    }
  }
  if (word) {
    if (digits == 0) return 0;
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    // "1A2B" is stored as 2B 1A.
    bytes[1] = static_cast<uint8_t>(value >> 8);
    return 2;
  }
  return digits % 2 ? 0 : count;
}

int32_t GB_DebugMemorySearch(const uint8_t *bytes, int count, uint32_t from) {
  if (count <= 0) return -1;
  // Only starts where the whole pattern fits are tried: with two bytes the last is FFFE.
  for (uint32_t address = from; address + static_cast<uint32_t>(count) - 1 <= 0xFFFF; address++) {
    int i = 0;
    while (i < count && GB_MemRead(address + static_cast<uint32_t>(i)) == bytes[i]) i++;
    if (i == count) return static_cast<int32_t>(address);
  }
  return -1;
}
