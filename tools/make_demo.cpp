// Writes the demo cartridge image (see tools/demo_cart.h) to a file, or with
// --sgb the Super Game Boy test cartridge (tools/sgb_cart.h).
#include <cstdio>
#include <cstring>

#include "tools/cart_builder.h"
#include "tools/demo_cart.h"
#include "tools/sgb_cart.h"

int main(int argc, char **argv) {
  bool sgb = argc == 3 && std::strcmp(argv[1], "--sgb") == 0;
  if (argc < 2 || (argc == 3 && !sgb) || argc > 3) {
    std::fprintf(stderr, "usage: make-demo [--sgb] OUTPUT\n");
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
  return 0;
}
