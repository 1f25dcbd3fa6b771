// Runs a sound test cartridge (tools/sound_carts.h) one CPU step at a time
// and prints the channel status as a program reads it (NR52):
//   F <frame> <nr52>           after every frame
//   C <frame> <line> <nr52>    at every change, with the line (LY) it fell in
// or, with --write FOLDER, writes the cartridges there as <name>.gb.
//   sound-trace --write FOLDER
//   sound-trace [--model gb|gbc] NAME
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "tools/cart_builder.h"
#include "tools/sound_carts.h"
#include "video/lcd.h"

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    for (const SoundCart &cart : SoundCarts()) {
      const std::string path = std::string(argv[2]) + "/" + cart.name + ".gb";
      if (!CartWrite(SoundCartBuild(cart), path)) {
        std::fprintf(stderr, "sound-trace: cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s %d\n", path.c_str(), cart.frames);
    }
    return 0;
  }
  HardwareModel model = HW_GB;
  int arg = 1;
  if (argc == 4 && std::strcmp(argv[1], "--model") == 0) {
    model = std::strcmp(argv[2], "gbc") == 0 ? HW_GBC : HW_GB;
    arg = 3;
  }
  if (arg != argc - 1) {
    std::fprintf(stderr, "usage: sound-trace --write FOLDER | sound-trace [--model gb|gbc] NAME\n");
    return 2;
  }
  for (const SoundCart &cart : SoundCarts()) {
    if (cart.name != argv[arg]) continue;
    const std::vector<uint8_t> rom = SoundCartBuild(cart);
    settings.debug_msg_enable = 0;
    uint8_t *image = static_cast<uint8_t *>(std::malloc(rom.size()));
    std::memcpy(image, rom.data(), rom.size());
    if (!GB_PrepareRun(image, static_cast<uint32_t>(rom.size()), "/tmp/sound-trace.gb",
                       GB_RunConfig{model, 0, SERIAL_NONE}))
      return 1;
    run.rom_running = 1;
    uint32_t last = GB_MemRead(0xFF26);
    for (int frame = 0; frame < cart.frames; frame++) {
      while (lcd.frame_done_count == 0) {
        GB_RunInstruction();
        const uint32_t nr52 = GB_MemRead(0xFF26);
        if (nr52 != last) {
          std::printf("C %d %u %02x\n", frame, GB_MemRead(0xFF44), nr52);
          last = nr52;
        }
      }
      lcd.frame_done_count = 0;
      std::printf("F %d %02x %u\n", frame, last, GB_MemRead(0xFF44));
    }
    GB_ShutdownHardware();
    GB_UnloadCartridge();
    return 0;
  }
  std::fprintf(stderr, "sound-trace: no cartridge %s\n", argv[arg]);
  return 2;
}
