// Builds the demo cartridge (placeholder until the demo lands).
#include <cstdio>

#include "tools/cart_builder.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-demo OUTPUT\n");
    return 2;
  }
  CartSpec spec;
  spec.title = "TOVAKI DEMO";
  std::vector<uint8_t> rom = CartNew(spec);
  CartPlace(rom, 0x150, {0x18, 0xFE});  // jr -2
  CartFinish(rom);
  return CartWrite(rom, argv[1]) ? 0 : 1;
}
