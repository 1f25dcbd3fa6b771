// A cartridge that prints through the real link port, as games do: it sends
// initialise, nine picture packets (one run-length coded), an empty data
// packet, a status request and print, byte by byte through SB and SC with
// the internal clock, sleeping in HALT until the serial interrupt, and
// checks the printer's 81 / 00 answer after each packet. Run by
// tovaki-headless with the printer plugged, its page must show the picture
// the cartridge sent, pixel for pixel.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/printer_fixture.h"
#include "tests/test_support.h"

namespace {

using namespace printer_fixture;

TEST(PrinterRom, PrintsThroughTheLinkPort) {
  const std::string dir = TestNewDir("printer-rom");
  ASSERT_NE(dir, "");
  // No "screenshots" folder yet: the first page makes it.
  // The runner saves beside its own executable: run a copy in the folder.
  ASSERT_EQ(std::system(("cp '" TOVAKI_HEADLESS "' '" + dir + "tovaki-headless'").c_str()), 0);
  size_t compressed_size = 0;
  ASSERT_TRUE(CartWrite(PrinterRom(&compressed_size), dir + "printer.gb"));
  EXPECT_LT(compressed_size, 640u);

  const struct {
    const char *option;
    bool page;
  } cases[] = {{"", false}, {"--serial-device none", false}, {"--serial-device printer", true}};
  // Without the printer the first answer is FF, and the program stops.
  for (const auto &c : cases) {
    std::string command = "'" + dir + "tovaki-headless' --model gb --frames 500 " + c.option +
                          " '" + dir + "printer.gb' >'" + dir + "out.txt' 2>&1";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << TestReadText(dir + "out.txt");
    EXPECT_EQ(TestFileExists(dir + "screenshots/printer0.png"), c.page) << c.option;
  }
  EXPECT_FALSE(TestFileExists(dir + "screenshots/printer1.png"));  // printed once
  int raw = std::system(("'" + dir + "tovaki-headless' --serial-device fax '" + dir +
                         "printer.gb' 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2);

  EXPECT_EQ(PageMismatches(dir + "screenshots/printer0.png", Colour), 0);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
