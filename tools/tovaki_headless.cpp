// tovaki-headless: runs a ROM without a display (tests and benchmarks).
#include <cstdlib>
#include <ctime>

#include "frontend/headless.h"

int main(int argc, char **argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  return GB_HeadlessMain(argc, argv);
}
