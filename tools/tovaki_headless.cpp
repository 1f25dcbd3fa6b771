// tovaki-headless: runs a ROM without a display (tests and benchmarks).
#include "frontend/headless.h"

int main(int argc, char **argv) { return GB_HeadlessMain(argc, argv); }
