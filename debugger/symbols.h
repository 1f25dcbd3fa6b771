// Symbols of the assembler's .sym files ("BB:AAAA name" lines, ";"
// comments), read from beside the ROM at every run start.
#pragma once

#include <cstdint>
#include <vector>

enum { SYMBOL_NAME_SIZE = 48 };

struct GB_Symbol {
  uint32_t bank;
  uint32_t address;
  char name[SYMBOL_NAME_SIZE];
};

struct GB_Symbols {
  std::vector<GB_Symbol> list;  // sorted by address, then bank
};
extern GB_Symbols symbols;

// Replaces the symbols with those of `text` (a whole .sym file). Each
// malformed line is skipped with one console line naming its number.
// Returns the number of symbols read.
int GB_SymbolsParse(const char *text, uint32_t size, const char *file_name);
// Loads "<rom base name>.sym" when it exists (none is not an error); clears
// the symbols otherwise.
void GB_SymbolsLoadForRom(const char *rom_base_name);
void GB_SymbolsClear();
// The name of the symbol at `address` in the bank mapped there now (any
// bank outside the banked areas), or null.
const char *GB_SymbolAt(uint32_t address);
// The nearest symbol at or below `address` in the same area and bank, with
// the distance, or null; only for 0000-7FFF (code) and within 0x1000 bytes.
const char *GB_SymbolNear(uint32_t address, uint32_t *offset);
// The symbol with this name (case-sensitive), or null.
const GB_Symbol *GB_SymbolFind(const char *name);
