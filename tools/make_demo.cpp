// Writes the demo cartridge image (see tools/demo_cart.h) to a file with its
// symbols beside it (OUTPUT less its extension, plus ".sym"), or with --sgb
// the Super Game Boy test cartridge (tools/sgb_cart.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cart_builder.h"
#include "tools/demo_cart.h"
#include "tools/sgb_cart.h"

constexpr const char kUsage[] =
    "usage: make-demo [--sgb] OUTPUT\n"
    "Writes the demo cartridge to OUTPUT, or with --sgb the Super Game Boy\n"
    "test cartridge.\n";

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool sgb = argc == 3 && std::strcmp(argv[1], "--sgb") == 0;
  // An output name that looks like an option is a mistake, not a file name.
  const bool option_as_output = argc >= 2 && argv[argc - 1][0] == '-';
  if (argc < 2 || (argc == 3 && !sgb) || argc > 3 || option_as_output) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char *output = argv[argc - 1];
  std::vector<uint8_t> rom = sgb ? SgbCartBuild() : DemoCartBuild();
  if (rom.empty()) {
    std::fprintf(stderr, "make-demo: the program does not assemble\n");
    return 1;
  }
  if (!CartWrite(rom, output)) {
    std::fprintf(stderr, "make-demo: cannot write %s\n", output);
    return 1;
  }
  if (sgb) return 0;
  // The demo's symbols beside it: "demo.gb" gets "demo.sym".
  std::string sym = output;
  const size_t dot = sym.rfind('.');
  if (dot != std::string::npos && sym.find('/', dot) == std::string::npos) sym.erase(dot);
  sym += ".sym";
  FILE *file = std::fopen(sym.c_str(), "w");
  const std::string text = DemoCartSymbols();
  if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "make-demo: cannot write %s\n", sym.c_str());
    return 1;
  }
  return 0;
}
