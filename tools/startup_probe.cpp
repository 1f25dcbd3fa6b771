// startup-probe: writes the start-up probe cartridges of
// tools/startup_probe.h, and runs one on this emulator printing its work RAM
// in the format of tools/peer_probe.c, for comparison with the peer cores
// (tools/peer_probe.sh does both).
//
//   startup-probe write DIR [LOGO_ROM]   handover-N.gb, switchon-N.gb (N the
//       delay 0-9), and handover-cgb-N.gb; LOGO_ROM's bytes 0104-0133 go
//       into the headers (the builder's zeros without it)
//   startup-probe run MODEL ROM FRAMES   MODEL: gb gbp sgb sgb2 gbc gba
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "core/run.h"
#include "frontend/file_reader.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "serial/serial.h"
#include "tools/startup_probe.h"

namespace {

int Write(const char *dir, const char *logo_rom) {
  std::vector<uint8_t> logo;
  if (logo_rom) {
    uint32_t size = 0;
    uint8_t *image = GB_ReadWholeFile(logo_rom, &size);
    if (!image || size < 0x134) {
      std::fprintf(stderr, "startup-probe: cannot read the logo of %s\n", logo_rom);
      std::free(image);
      return 1;
    }
    logo.assign(image + 0x104, image + 0x134);
    std::free(image);
  }
  struct Family {
    const char *name;
    ProbeKind kind;
    uint8_t cgb_flag;
  } families[] = {{"handover", ProbeKind::HandOver, 0x00},
                  {"handover-cgb", ProbeKind::HandOver, 0x80},
                  {"switchon", ProbeKind::SwitchOn, 0x00},
                  {"switchon-cgb", ProbeKind::SwitchOn, 0x80}};
  for (const Family &f : families) {
    for (uint32_t delay = 0; delay < PROBE_SAMPLE_CLOCKS / 4; delay++) {
      std::string path = std::string(dir) + "/" + f.name + "-" + std::to_string(delay) + ".gb";
      if (!CartWrite(ProbeRom(f.kind, delay, logo, f.cgb_flag), path)) {
        std::fprintf(stderr, "startup-probe: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

int Run(const char *model_name, const char *rom_path, long frames) {
  static const struct {
    const char *name;
    HardwareModel model;
  } models[] = {{"gb", HW_GB},     {"gbp", HW_GBP}, {"sgb", HW_SGB},
                {"sgb2", HW_SGB2}, {"gbc", HW_GBC}, {"gba", HW_GBA}};
  int model = -1;
  for (const auto &m : models)
    if (!std::strcmp(m.name, model_name)) model = m.model;
  if (model < 0) {
    std::fprintf(stderr, "startup-probe: unknown model %s\n", model_name);
    return 2;
  }
  GB_SetRandomSeed(0);
  uint32_t size = 0;
  uint8_t *image = GB_ReadWholeFile(rom_path, &size);
  if (!image ||
      !GB_PrepareRun(image, size, rom_path,
                     GB_RunConfig{static_cast<HardwareModel>(model), 0, SERIAL_NONE})) {
    std::fprintf(stderr, "startup-probe: cannot run %s\n", rom_path);
    std::free(image);
    return 1;
  }
  for (long i = 0; i < frames; i++) GB_RunFrame(nullptr);
  for (uint32_t a = 0xC000; a < 0xE000; a += 16) {
    std::printf("%04X:", a);
    for (uint32_t i = 0; i < 16; i++) std::printf(" %02x", GB_MemRead(a + i));
    std::printf("\n");
  }
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if ((argc == 3 || argc == 4) && !std::strcmp(argv[1], "write"))
    return Write(argv[2], argc == 4 ? argv[3] : nullptr);
  if (argc == 5 && !std::strcmp(argv[1], "run"))
    return Run(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  std::fprintf(stderr,
               "usage: startup-probe write DIR [LOGO_ROM] | startup-probe run MODEL ROM FRAMES\n");
  return 2;
}
