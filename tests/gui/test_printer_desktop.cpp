// The GB Printer in the desktop program: the "Serial Port" menu's GB Printer
// item chooses it for the next power-on and plugs it at once during a run,
// a game's page lands in screenshots/, and the printer's errors are shown
// as error dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "serial/printer.h"
#include "serial/serial.h"
#include "tests/gui/gui_support.h"
#include "tests/printer_fixture.h"
#include "tests/test_support.h"

using namespace printer_fixture;

TEST(PrinterDesktop, MenuPlugsThePrinterAndTheGamePrints) {
  std::string dir = TestTempDir() + "printer/";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "screenshots").c_str(), 0755), 0);
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_SettingsDefaults();
  settings.load_boot_rom = 0;
  settings.hardware_type = HW_GB;
  RecreateMainWindow();
  Dialogs().Clear();

  // Without a run the item only changes the setting the next power-on uses.
  gtk_action_activate(FindAction("SERPrinter"));
  EXPECT_EQ(settings.serial_device, SERIAL_GBPRINTER);
  EXPECT_EQ(serial.serial_plugged, SERIAL_NONE);

  size_t compressed_size = 0;
  ASSERT_TRUE(CartWrite(PrinterRom(&compressed_size), dir + "printer.gb"));
  run.pending_rom_path = strdup((dir + "printer.gb").c_str());
  ASSERT_TRUE(GB_StartPendingRun());
  EXPECT_EQ(serial.serial_plugged, SERIAL_GBPRINTER);
  uint32_t n = printer.printer_number;
  std::string page = dir + "screenshots/printer" + std::to_string(n) + ".png";
  for (int frame = 0; frame < 500 && !TestFileExists(page); frame++) GB_RunFrame(nullptr);
  EXPECT_EQ(PageMismatches(page, Colour), 0);
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_EQ(printer.printer_slots, 10u);

  // During the run the items plug at once; the printer starts afresh.
  gtk_action_activate(FindAction("SERNone"));
  EXPECT_EQ(serial.serial_plugged, SERIAL_NONE);
  EXPECT_EQ(printer.printer_slots, 0u);
  gtk_action_activate(FindAction("SERPrinter"));
  EXPECT_EQ(serial.serial_plugged, SERIAL_GBPRINTER);
  EXPECT_EQ(printer.printer_state, 0u);

  // An eleventh data packet is refused in an error dialog.
  for (int i = 0; i < 11; i++)
    for (uint8_t b : Packet(0x04, 0, {1, 2, 3})) serial.serial_send(b);
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(Dialogs().messages[0].text, "GB Printer packet limit reached.");

  // The end of the run lets go of what the printer holds.
  GB_EndRun(0);
  run.rom_running = 0;
  EXPECT_EQ(printer.printer_slots, 0u);
  Dialogs().Clear();
  GB_SettingsDefaults();
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
