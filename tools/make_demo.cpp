// Writes the demo cartridge image (see tools/demo_cart.h) to a file.
#include <cstdio>

#include "tools/cart_builder.h"
#include "tools/demo_cart.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-demo OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> rom = DemoCartBuild();
  if (rom.empty()) {
    std::fprintf(stderr, "make-demo: the demo program does not assemble\n");
    return 1;
  }
  if (!CartWrite(rom, argv[1])) {
    std::fprintf(stderr, "make-demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
