// Options > "Controls…": rebinding keys and gamepad buttons by clicking and
// pressing, refusals, "Defaults", and the map's way through Tovaki-extra.ini
// and back.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/run.h"
#include "frontend/controls_dialog.h"
#include "frontend/gamepad.h"
#include "frontend/input_map.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "frontend/settings_extra.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"

namespace {

std::string Label(GtkWidget *button) { return gtk_button_get_label(GTK_BUTTON(button)); }
std::string Status() { return gtk_label_get_text(GTK_LABEL(controls_dialog.status)); }

// A key press as the X server would deliver it to the dialog.
void PressKey(guint keyval) {
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(controls_dialog.window->window));
  event->key.keyval = keyval;
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class ControlsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    GB_ExtraSettingsDefaults();
    RecreateMainWindow();
    gtk_action_activate(FindAction("Controls"));
    PumpEvents(30);
    ASSERT_NE(controls_dialog.window, nullptr);
  }
  void TearDown() override {
    if (controls_dialog.window) gtk_widget_destroy(controls_dialog.window);
    GB_ExtraSettingsDefaults();
    GB_GamepadRelease();
  }
};

TEST_F(ControlsDialog, ShowsTheNineActionsWithKeyAndButton) {
  EXPECT_EQ(FindToplevel("Tovaki - Controls"), controls_dialog.window);
  const char *keys[] = {"X", "Z", "Right Shift", "Return", "Up", "Right", "Down", "Left", "Space"};
  const char *pads[] = {"Button 1", "Button 2", "Button 3", "Button 4", "D-pad",
                        "D-pad",    "D-pad",    "D-pad",    "Button 5"};
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    EXPECT_EQ(Label(controls_dialog.key_buttons[i]), keys[i]) << i;
    EXPECT_EQ(Label(controls_dialog.pad_buttons[i]), pads[i]) << i;
  }
  EXPECT_EQ(Label(controls_dialog.defaults), "Defaults");
}

TEST_F(ControlsDialog, ClickAndKeyRebindsAndClashesAreRefused) {
  const struct {
    GB_InputAction action;
    guint keyval;
    int32_t bound;        // the action's key afterwards
    const char *label;    // its button's text afterwards
    const char *status;   // the dialog's message
  } cases[] = {
      {INPUT_A, GDK_q, 'q', "Q", ""},
      {INPUT_B, GDK_Q, 'z', "Z", "Q is already bound to A."},  // Shift does not make a new key
      {INPUT_B, GDK_Control_L, 306, "Left Ctrl", ""},
      {INPUT_START, GDK_Return, 13, "Return", ""},             // its own key again
      {INPUT_SELECT, GDK_Left, 303, "Right Shift", "Left is already bound to Left."},
      {INPUT_UP, GDK_f, 273, "Up", "F is a key of the video window and cannot be bound."},
      {INPUT_UP, GDK_F5, 273, "Up", "F5 is a key of the video window and cannot be bound."},
      {INPUT_FAST_FORWARD, GDK_KP_0, 256, "Keypad 0", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    gtk_button_clicked(GTK_BUTTON(controls_dialog.key_buttons[c.action]));
    EXPECT_EQ(Label(controls_dialog.key_buttons[c.action]), "Press a key\xe2\x80\xa6");
    PressKey(c.keyval);
    EXPECT_EQ(input_map.keys[c.action], c.bound);
    EXPECT_EQ(Label(controls_dialog.key_buttons[c.action]), c.label);
    EXPECT_EQ(Status(), c.status);
  }
  // Esc while waiting leaves the key as it was.
  gtk_button_clicked(GTK_BUTTON(controls_dialog.key_buttons[INPUT_A]));
  PressKey(GDK_Escape);
  EXPECT_EQ(input_map.keys[INPUT_A], 'q');
  EXPECT_EQ(Label(controls_dialog.key_buttons[INPUT_A]), "Q");
  EXPECT_NE(controls_dialog.window, nullptr);
}

TEST_F(ControlsDialog, ButtonPressRebindsTheGamepad) {
  gtk_button_clicked(GTK_BUTTON(controls_dialog.pad_buttons[INPUT_UP]));
  EXPECT_EQ(Label(controls_dialog.pad_buttons[INPUT_UP]), "Press a button\xe2\x80\xa6");
  GB_GamepadButton(6, true);  // what the pad's poll reports
  PumpEvents(80);
  EXPECT_EQ(input_map.buttons[INPUT_UP], 6);
  EXPECT_EQ(Label(controls_dialog.pad_buttons[INPUT_UP]), "Button 7");
  GB_GamepadButton(6, false);
  // Button 1 is A's: refused.
  gtk_button_clicked(GTK_BUTTON(controls_dialog.pad_buttons[INPUT_B]));
  GB_GamepadButton(0, true);
  PumpEvents(80);
  GB_GamepadButton(0, false);
  EXPECT_EQ(input_map.buttons[INPUT_B], 1);
  EXPECT_EQ(Status(), "Button 1 is already bound to A.");

  gtk_button_clicked(GTK_BUTTON(controls_dialog.defaults));
  EXPECT_EQ(input_map.buttons[INPUT_UP], -1);
  EXPECT_EQ(Label(controls_dialog.pad_buttons[INPUT_UP]), "D-pad");
}

TEST_F(ControlsDialog, MapGoesThroughTovakiExtraIniAndBack) {
  std::string dir = TestNewDir("controls");
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_SettingsDefaults();
  gtk_button_clicked(GTK_BUTTON(controls_dialog.key_buttons[INPUT_A]));
  PressKey(GDK_a);
  gtk_button_clicked(GTK_BUTTON(controls_dialog.pad_buttons[INPUT_FAST_FORWARD]));
  GB_GamepadButton(9, true);
  PumpEvents(80);
  GB_GamepadButton(9, false);
  ASSERT_EQ(input_map.buttons[INPUT_FAST_FORWARD], 9);

  // The exit handler writes both files; Tovaki.ini keeps its exact bytes.
  GB_ExitHandler();
  EXPECT_EQ(TestReadText(dir + "Tovaki.ini"),
            "[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\n"
            "hardware_type=Auto\r\nserial_device=None\r\nload_boot_rom=true\r\n\r\n");
  const std::string extra = TestReadText(dir + "Tovaki-extra.ini");
  EXPECT_NE(extra.find("\nkey_a=97\n"), std::string::npos) << extra;
  EXPECT_NE(extra.find("\nbutton_fast_forward=9\n"), std::string::npos) << extra;

  // The next start reads them back.
  GB_InputMapDefaults();
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_ReadExtraSettings();
  EXPECT_EQ(input_map.keys[INPUT_A], 'a');
  EXPECT_EQ(input_map.buttons[INPUT_FAST_FORWARD], 9);
  EXPECT_EQ(input_map.keys[INPUT_B], 'z');
  if (controls_dialog.window) gtk_widget_destroy(controls_dialog.window);
  gtk_action_activate(FindAction("Controls"));
  EXPECT_EQ(Label(controls_dialog.key_buttons[INPUT_A]), "A");
  EXPECT_EQ(Label(controls_dialog.pad_buttons[INPUT_FAST_FORWARD]), "Button 10");
  std::free(run.program_dir);
  run.program_dir = nullptr;
}

}  // namespace
