// Tovaki-extra.ini: the window size, the key and gamepad map and the recent
// ROMs, written and read back, with every bad value falling back; the
// recent list's order and bounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/run.h"
#include "frontend/input_map.h"
#include "frontend/recent_roms.h"
#include "frontend/settings.h"
#include "frontend/settings_extra.h"
#include "tests/test_support.h"

namespace {

// The tests share the globals extra_settings, input_map and recent_roms. Resetting them on both
// sides keeps one test's bindings and recent list out of the next, and out of other suites in the
// same process.
class ExtraSettings : public ::testing::Test {
 protected:
  void SetUp() override { GB_ExtraSettingsDefaults(); }
  void TearDown() override { GB_ExtraSettingsDefaults(); }
};

// Fixes the order of sections and keys and the plain \n line ends, where Tovaki.ini has \r\n. A
// button of -1 means none is bound, so several actions may share it.
TEST_F(ExtraSettings, DefaultsAreWrittenAsTheseLines) {
  EXPECT_EQ(GB_FormatExtraSettings(),
            "[Video]\nwindow_scale=2\n\n[Keys]\n"
            "key_a=120\nkey_b=122\nkey_select=303\nkey_start=13\nkey_up=273\nkey_right=275\n"
            "key_down=274\nkey_left=276\nkey_fast_forward=32\n\n[Gamepad]\n"
            "button_a=0\nbutton_b=1\nbutton_select=2\nbutton_start=3\nbutton_up=-1\n"
            "button_right=-1\nbutton_down=-1\nbutton_left=-1\nbutton_fast_forward=4\n\n"
            "[Recent]\n");
}

TEST_F(ExtraSettings, EverythingRoundTrips) {
  extra_settings.window_scale = 4;
  char message[128];
  // 'k' and button 11 are not in the default map, so neither binding can be refused as taken.
  ASSERT_TRUE(GB_BindKey(INPUT_A, 'k', message, sizeof message));
  ASSERT_TRUE(GB_BindButton(INPUT_UP, 11, message, sizeof message));
  GB_RecentRomsAdd("/games/one.gb");
  GB_RecentRomsAdd("/games/two words.zip");
  const std::string text = GB_FormatExtraSettings();
  // Wipes the values first, so that whatever is found afterwards must have come from the text.
  GB_ExtraSettingsDefaults();
  GB_ParseExtraSettings(text.c_str());
  EXPECT_EQ(GB_FormatExtraSettings(), text);
  EXPECT_EQ(extra_settings.window_scale, 4u);
  EXPECT_EQ(input_map.keys[INPUT_A], 'k');
  EXPECT_EQ(input_map.buttons[INPUT_UP], 11);
  ASSERT_EQ(recent_roms.count, 2);
  // The newest ROM comes first, and reading the list back must not reverse it.
  EXPECT_STREQ(recent_roms.paths[0], "/games/two words.zip");
}

// Each row starts from the defaults, where A is 120 ('x') and B is 122 ('z'). The key map is
// judged once the whole text is read: key_a=122 alone clashes with B and is dropped, but together
// with key_b=120 the two lines are a valid swap.
TEST_F(ExtraSettings, BadValuesKeepTheDefaults) {
  const struct {
    const char *text;
    uint32_t scale;
    // Buttons follow the same rule: button_b=0 would clash with A's default 0, but passes when
    // button_a=-1 frees it in the same text.
    int32_t key_a, key_b, button_a;
    // Number of recent entries kept. In the row with three lines the relative path is dropped and
    // the repeated /a.gb counts once, which leaves 1.
    int recent;
  } cases[] = {
      {"window_scale=3\r\n", 3, 120, 122, 0, 0},  // CRLF too
      {"window_scale=5\n", 2, 120, 122, 0, 0},
      {"window_scale=1\n", 2, 120, 122, 0, 0},
      {"window_scale=3x\n", 2, 120, 122, 0, 0},
      {"window_scale=\n", 2, 120, 122, 0, 0},
      {"key_a=113\nkey_b=119\n", 2, 113, 119, 0, 0},
      {"key_a=122\n", 2, 120, 122, 0, 0},             // B's key: the table falls back
      {"key_a=122\nkey_b=120\n", 2, 122, 120, 0, 0},  // swapped: fine as a whole
      {"key_a=102\n", 2, 120, 122, 0, 0},             // F is the full-screen key
      {"key_a=0\n", 2, 120, 122, 0, 0},
      {"key_a=99999999999999999999\n", 2, 120, 122, 0, 0},
      {"button_a=1\n", 2, 120, 122, 0, 0},            // B's button
      {"button_a=-1\nbutton_b=0\n", 2, 120, 122, -1, 0},
      {"button_a=32\n", 2, 120, 122, 0, 0},
      {"recent_rom=relative.gb\nrecent_rom=/a.gb\nrecent_rom=/a.gb\n", 2, 120, 122, 0, 1},
      {"[Keys]\n# key_a=113\nkey_a 113\nunknown=1\n", 2, 120, 122, 0, 0},
      {"window_scale=4", 4, 120, 122, 0, 0},          // no line end at the end
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    GB_ExtraSettingsDefaults();
    GB_ParseExtraSettings(c.text);
    EXPECT_EQ(extra_settings.window_scale, c.scale);
    EXPECT_EQ(input_map.keys[INPUT_A], c.key_a);
    EXPECT_EQ(input_map.keys[INPUT_B], c.key_b);
    EXPECT_EQ(input_map.buttons[INPUT_A], c.button_a);
    EXPECT_EQ(recent_roms.count, c.recent);
  }
  // Eleven entries in the file: ten are kept.
  std::string many;
  // The file lists the newest first, so /r0.gb to /r9.gb stay in that order and the last line,
  // /r10.gb, is the one left out.
  for (int i = 0; i < 11; i++) many += "recent_rom=/r" + std::to_string(i) + ".gb\n";
  GB_ExtraSettingsDefaults();
  GB_ParseExtraSettings(many.c_str());
  ASSERT_EQ(recent_roms.count, 10);
  EXPECT_STREQ(recent_roms.paths[9], "/r9.gb");
}

// The rows run in order on one map without a reset in between. Binding '1' to A succeeds, and that
// is why the next row finds '1' taken when B asks for it.
TEST_F(ExtraSettings, KeyBindingsAreRefusedWhenTaken) {
  char message[128] = "";
  const struct {
    GB_InputAction action;
    int32_t key;
    bool bound;
    const char *message;
  } cases[] = {
      {INPUT_A, 'z', false, "Z is already bound to B."},
      {INPUT_A, 303, false, "Right Shift is already bound to Select."},
      {INPUT_START, 's', false, "S is a key of the video window and cannot be bound."},
      {INPUT_START, 27, false, "Escape is a key of the video window and cannot be bound."},
      {INPUT_START, 8, false, "Backspace is a key of the video window and cannot be bound."},
      {INPUT_A, 'x', true, ""},  // its own key
      {INPUT_A, '1', true, ""},
      {INPUT_B, '1', false, "1 is already bound to A."},
      {INPUT_B, 0, false, "Key 0 cannot be bound."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    // Emptied for each row, so that a refusal's text cannot linger into a row that expects no
    // message.
    message[0] = '\0';
    const int32_t before = input_map.keys[c.action];
    EXPECT_EQ(GB_BindKey(c.action, c.key, message, sizeof message), c.bound);
    EXPECT_STREQ(message, c.message);
    // A refused key must leave the old binding in place, not clear it.
    EXPECT_EQ(input_map.keys[c.action], c.bound ? c.key : before);
  }
}

TEST_F(ExtraSettings, FileSitsBesideTovakiIniAndLeavesItAlone) {
  const std::string dir = TestNewDir("extra");
  // The argument is the path of a program, and only its folder part is kept; the file "tovaki"
  // need not exist.
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_SettingsDefaults();
  // A null buffer of size 0 is allowed when the caller does not want the reason.
  ASSERT_TRUE(GB_WriteSettings(nullptr, 0));
  const std::string ini = TestReadText(dir + "Tovaki.ini");
  extra_settings.window_scale = 3;
  ASSERT_EQ(GB_WriteExtraSettings(nullptr, 0), 1);
  EXPECT_EQ(TestReadText(dir + "Tovaki.ini"), ini);
  EXPECT_EQ(TestReadText(dir + "Tovaki-extra.ini"), GB_FormatExtraSettings());
  // A leftover .tmp file would mean that the new text was not moved to its final name.
  EXPECT_FALSE(TestFileExists(dir + "Tovaki-extra.ini.tmp"));
  GB_ExtraSettingsDefaults();
  GB_ReadExtraSettings();
  EXPECT_EQ(extra_settings.window_scale, 3u);
  // Missing: the defaults, silently. Unwritable: the reason.
  GB_SetProgramDir((dir + "gone/tovaki").c_str());
  // The scale is still 3 from the read above, so it is reset before reading from a folder that
  // does not exist.
  GB_ExtraSettingsDefaults();
  GB_ReadExtraSettings();
  EXPECT_EQ(extra_settings.window_scale, 2u);
  char error[512];
  EXPECT_EQ(GB_WriteExtraSettings(error, sizeof error), 0);
  EXPECT_EQ(std::string(error),
            "Couldn't save the settings to " + dir + "gone/Tovaki-extra.ini: No such file or directory");
  // The directory string is a heap block held by run. The pointer must be cleared along with it,
  // or later code would use or free the released block.
  std::free(run.program_dir);
  run.program_dir = nullptr;
}

// Adding a known path moves it to the front instead of storing it twice: a, b, c, a gives a, c, b.
TEST_F(ExtraSettings, RecentListKeepsTheNewestTenOnce) {
  for (const char *path : {"/a.gb", "/b.gb", "/c.gb", "/a.gb"}) GB_RecentRomsAdd(path);
  ASSERT_EQ(recent_roms.count, 3);
  EXPECT_STREQ(recent_roms.paths[0], "/a.gb");
  EXPECT_STREQ(recent_roms.paths[1], "/c.gb");
  EXPECT_STREQ(recent_roms.paths[2], "/b.gb");
  // Ten new paths push out all three old ones, so the oldest left is /n0.gb in the last place.
  for (int i = 0; i < 10; i++) GB_RecentRomsAdd(("/n" + std::to_string(i) + ".gb").c_str());
  ASSERT_EQ(recent_roms.count, 10);
  EXPECT_STREQ(recent_roms.paths[0], "/n9.gb");
  EXPECT_STREQ(recent_roms.paths[9], "/n0.gb");
  GB_RecentRomsAdd("/line\nbreak.gb");  // cannot be stored one a line
  EXPECT_STREQ(recent_roms.paths[0], "/n9.gb");
  char folder[64];
  // The folder is taken from the newest entry and keeps its final slash.
  GB_RecentRomsAdd("/games/dir/x.gbc");
  EXPECT_STREQ(GB_RecentRomsFolder(folder, sizeof folder), "/games/dir/");
  // A relative name is kept as seen from anywhere.
  const std::string dir = TestNewDir("recent");
  ASSERT_TRUE(CartWrite({1}, dir + "rel.gb"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative name only means something from inside this folder. The old working directory is
  // restored before the check, which then expects the full path that was worked out when the entry
  // was added.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  GB_RecentRomsAdd("rel.gb");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(std::string(recent_roms.paths[0]), dir + "rel.gb");
}

}  // namespace
