/*
 * Turns the text of a .sym file into one shared sorted list and answers lookups by address or by
 * name from it. Loading clears the list, reads the file in chunks and hands the text to the
 * parser, which sorts once all lines are in. The address lookups use binary search, so they depend
 * on that order, then pass over symbols whose bank does not match. Results point into the list and
 * last only until it is cleared or parsed again.
 */
#include "debugger/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/breakpoints.h"
#include "debugger/hex_text.h"
#include "frontend/file_reader.h"
#include "frontend/messages.h"

GB_Symbols symbols;

namespace {

constexpr size_t kMaxFileSize = 16u << 20;

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' ||
         c == '$' || c == '#';
}

// One line without its end: blank or a comment (true, nothing read), a
// symbol (true, stored in `out` with `*is_symbol`), or malformed (false).
bool ParseLine(const std::string &line, GB_Symbol *out, bool *is_symbol) {
  *is_symbol = false;
  const char *p = line.c_str();
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '\0' || *p == ';') return true;
  uint32_t bank, address;
  if (!GB_ReadHex(p, 4, &bank) || *p != ':') return false;
  p++;
  if (!GB_ReadHex(p, 4, &address)) return false;
  if (*p != ' ' && *p != '\t') return false;
  while (*p == ' ' || *p == '\t') p++;
  const char *name = p;
  while (NameChar(*p)) p++;
  const size_t length = static_cast<size_t>(p - name);
  // The length must leave room for the terminator, so 47 characters is the longest name.
  if (length == 0 || length >= SYMBOL_NAME_SIZE) return false;
  while (*p == ' ' || *p == '\t') p++;
  if (*p != '\0' && *p != ';') return false;
  out->bank = bank;
  out->address = address;
  std::memcpy(out->name, name, length);
  out->name[length] = '\0';
  *is_symbol = true;
  return true;
}

// Whether a symbol of `bank` names the byte mapped at `address` now.
bool BankMatches(const GB_Symbol &symbol, uint32_t address) {
  if (address >= 0xE000) return true;  // echo, OAM, I/O and high RAM: no banks
  return static_cast<int32_t>(symbol.bank) == GB_DebugBankAt(address);
}

}  // namespace

int GB_SymbolsParse(const char *text, uint32_t size, const char *file_name) {
  symbols.list.clear();
  uint32_t line_number = 0;
  uint32_t start = 0;
  while (start < size) {
    uint32_t end = start;
    while (end < size && text[end] != '\n') end++;
    std::string line(text + start, end - start);
    // Files with CRLF line ends leave a carriage return here, which ParseLine would reject after
    // the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line_number++;
    GB_Symbol symbol;
    bool is_symbol;
    // ParseLine stops at the first null byte, so without this check a line with one inside could
    // be accepted cut short.
    if (line.find('\0') != std::string::npos || !ParseLine(line, &symbol, &is_symbol))
      GB_ConsolePrint("%s: line %u is not \"BB:AAAA name\", skipped\n", file_name, line_number);
    else if (is_symbol)
      symbols.list.push_back(symbol);
    // Without a final newline, end equals size here and start becomes size + 1, which ends the
    // loop.
    start = end + 1;
  }
  // Symbols with the same address and bank keep their file order, so GB_SymbolAt prefers the one
  // listed first.
  std::stable_sort(symbols.list.begin(), symbols.list.end(),
                   [](const GB_Symbol &a, const GB_Symbol &b) {
                     return a.address != b.address ? a.address < b.address : a.bank < b.bank;
                   });
  return static_cast<int>(symbols.list.size());
}

void GB_SymbolsClear() { symbols.list.clear(); }

void GB_SymbolsLoadForRom(const char *rom_base_name) {
  GB_SymbolsClear();
  if (!rom_base_name) return;
  const std::string path = std::string(rom_base_name) + ".sym";
  // No file beside the ROM is the usual case and says nothing.
  FILE *file = GB_OpenRegularFile(path.c_str());
  if (!file) return;
  std::string text;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    text.append(chunk, got);
    // The text passes the limit by at most one chunk, which is enough for the size test below to
    // notice.
    if (text.size() > kMaxFileSize) break;
  }
  std::fclose(file);
  const char *slash = std::strrchr(path.c_str(), '/');
  const char *name = slash ? slash + 1 : path.c_str();
  if (text.size() > kMaxFileSize) {
    GB_ConsolePrint("%s: larger than 16 MiB, not read\n", name);
    return;
  }
  int count = GB_SymbolsParse(text.data(), static_cast<uint32_t>(text.size()), name);
  GB_ConsolePrint("Symbols: %d from %s\n", count, name);
}

const char *GB_SymbolAt(uint32_t address) {
  auto it = std::lower_bound(symbols.list.begin(), symbols.list.end(), address,
                             [](const GB_Symbol &s, uint32_t a) { return s.address < a; });
  for (; it != symbols.list.end() && it->address == address; ++it)
    if (BankMatches(*it, address)) return it->name;
  return nullptr;
}

const char *GB_SymbolNear(uint32_t address, uint32_t *offset) {
  if (address > 0x7FFF || symbols.list.empty()) return nullptr;
  const uint32_t area_start = address < 0x4000 ? 0x0000 : 0x4000;
  auto it = std::upper_bound(symbols.list.begin(), symbols.list.end(), address,
                             [](uint32_t a, const GB_Symbol &s) { return a < s.address; });
  while (it != symbols.list.begin()) {
    --it;
    // Addresses only fall from here, so the first one out of range ends the walk: for 4010, a
    // symbol at 3FF0 lies in the other area and gives null.
    if (it->address < area_start || address - it->address >= 0x1000) return nullptr;
    if (BankMatches(*it, it->address)) {
      *offset = address - it->address;
      return it->name;
    }
  }
  return nullptr;
}

// Scans the whole list because it is ordered by address, not name; when a name occurs twice, the
// lowest address wins.
const GB_Symbol *GB_SymbolFind(const char *name) {
  for (const GB_Symbol &s : symbols.list)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}
