/*
 * Rebinds keys and gamepad buttons from a small window beside the game. A click in a row marks its
 * action as waiting in controls_dialog; the next key press on the window, or the next pad press
 * found by a 20 ms timer, ends the wait and is handed to GB_BindKey or GB_BindButton. Both kinds
 * of click go through StopWaiting first, so at most one action waits at a time. The button labels
 * are not kept up to date piecemeal: after a change, Refresh rewrites them from input_map and the
 * waiting fields.
 */
#include "frontend/controls_dialog.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "frontend/gamepad.h"
#include "frontend/input_map.h"
#include "video/gamepad_sdl.h"

GB_ControlsDialog controls_dialog = {nullptr, {}, {}, nullptr, nullptr, -1, -1, 0};

namespace {

// GDK key values and the SDL 1.2 key codes the video window sees for them.
const struct {
  guint keyval;
  int32_t key;
} kSpecialKeys[] = {
    {GDK_BackSpace, 8},    {GDK_Tab, 9},          {GDK_Return, 13},      {GDK_Escape, 27},
    {GDK_Delete, 127},     {GDK_KP_0, 256},       {GDK_KP_1, 257},       {GDK_KP_2, 258},
    {GDK_KP_3, 259},       {GDK_KP_4, 260},       {GDK_KP_5, 261},       {GDK_KP_6, 262},
    {GDK_KP_7, 263},       {GDK_KP_8, 264},       {GDK_KP_9, 265},       {GDK_KP_Decimal, 266},
    {GDK_KP_Divide, 267},  {GDK_KP_Multiply, 268}, {GDK_KP_Subtract, 269}, {GDK_KP_Add, 270},
    {GDK_KP_Enter, 271},   {GDK_Up, 273},         {GDK_Down, 274},       {GDK_Right, 275},
    {GDK_Left, 276},       {GDK_Insert, 277},     {GDK_Home, 278},       {GDK_End, 279},
    {GDK_Page_Up, 280},    {GDK_Page_Down, 281},  {GDK_Caps_Lock, 301},  {GDK_Shift_R, 303},
    {GDK_Shift_L, 304},    {GDK_Control_R, 305},  {GDK_Control_L, 306},  {GDK_Alt_R, 307},
    {GDK_Alt_L, 308},      {GDK_ISO_Level3_Shift, 313},
};

// OnDestroy clears window but not the two button arrays, so the check of window is what keeps this
// from touching destroyed buttons.
void Refresh() {
  GB_ControlsDialog &d = controls_dialog;
  if (!d.window) return;
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    char name[64];
    if (d.waiting_key == i)
      std::snprintf(name, sizeof name, "Press a key\xe2\x80\xa6");
    else
      GB_KeyName(input_map.keys[i], name, sizeof name);
    gtk_button_set_label(GTK_BUTTON(d.key_buttons[i]), name);
    // Buttons are stored from 0 and shown from 1, so a stored 0 reads "Button 1". A negative value
    // means no button is bound, which reads "D-pad" for the actions from INPUT_UP to INPUT_LEFT
    // and "None" for the others.
    if (d.waiting_button == i)
      std::snprintf(name, sizeof name, "Press a button\xe2\x80\xa6");
    else if (input_map.buttons[i] >= 0)
      std::snprintf(name, sizeof name, "Button %d", input_map.buttons[i] + 1);
    else
      std::snprintf(name, sizeof name, i >= INPUT_UP && i <= INPUT_LEFT ? "D-pad" : "None");
    gtk_button_set_label(GTK_BUTTON(d.pad_buttons[i]), name);
  }
}

void SetStatus(const char *text) {
  if (controls_dialog.status) gtk_label_set_text(GTK_LABEL(controls_dialog.status), text);
}

// Can be called with nothing waiting: a poll_id of 0 skips the removal.
void StopWaiting() {
  GB_ControlsDialog &d = controls_dialog;
  d.waiting_key = d.waiting_button = -1;
  if (d.poll_id) g_source_remove(d.poll_id);
  d.poll_id = 0;
  GB_GamepadStopPolling();
}

gboolean PollGamepad(gpointer) {
  GB_ControlsDialog &d = controls_dialog;
  if (d.waiting_button < 0) return FALSE;
  GB_GamepadPoll();
  const int button = GB_GamepadTakePress();
  // No press yet: TRUE keeps the timer running for another 20 ms.
  if (button < 0) return TRUE;
  char message[128];
  // Copied because StopWaiting resets waiting_button to -1 before the binding is made.
  const int action = d.waiting_button;
  // Returning FALSE below removes this timer, so its id is forgotten first; StopWaiting would
  // otherwise remove the source as well.
  d.poll_id = 0;
  StopWaiting();
  SetStatus(GB_BindButton(static_cast<GB_InputAction>(action), button, message, sizeof message)
                ? ""
                : message);
  Refresh();
  return FALSE;
}

// The action's number travels inside the signal's data pointer, packed by GINT_TO_POINTER when the
// row was built.
void OnKeyClicked(GtkButton *, gpointer index) {
  StopWaiting();
  controls_dialog.waiting_key = GPOINTER_TO_INT(index);
  SetStatus("");
  Refresh();
}

void OnPadClicked(GtkButton *, gpointer index) {
  StopWaiting();
  controls_dialog.waiting_button = GPOINTER_TO_INT(index);
  GB_GamepadTakePress();  // only presses from now on count
  controls_dialog.poll_id = g_timeout_add(20, PollGamepad, nullptr);
  SetStatus("");
  Refresh();
}

// Runs before the window passes the key to the focused button. Returning TRUE keeps the key from
// going further, so Space or Return pressed during a wait does not click that button again.
gboolean OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer) {
  GB_ControlsDialog &d = controls_dialog;
  if (d.waiting_key < 0 && d.waiting_button < 0) {
    if (event->keyval != GDK_Escape) return FALSE;  // the buttons' own keys
    gtk_widget_destroy(d.window);  // Esc closes, as in a dialog
    return TRUE;
  }
  // Tested before the key is translated, so Escape cannot be bound here although kSpecialKeys has
  // an entry for it.
  if (event->keyval == GDK_Escape) {  // cancels the wait
    StopWaiting();
    Refresh();
    return TRUE;
  }
  // Waiting for a gamepad button: other keys are swallowed and the wait goes on.
  if (d.waiting_key < 0) return TRUE;
  const int action = d.waiting_key;
  const int32_t key = GB_SdlKeyFromGdk(event->keyval);
  char message[128];
  StopWaiting();
  // A key without an SDL code ends the wait too, and the old binding stays.
  if (key == 0)
    SetStatus("That key cannot be told apart in the video window.");
  else
    SetStatus(GB_BindKey(static_cast<GB_InputAction>(action), key, message, sizeof message)
                  ? ""
                  : message);
  Refresh();
  return TRUE;
}

void OnDefaults(GtkButton *, gpointer) {
  StopWaiting();
  GB_InputMapDefaults();
  SetStatus("");
  Refresh();
}

// Reached by Esc, the Close button, the window manager or the parent's destruction. Clearing
// window lets the next GB_ControlsDialogOpen build a new one.
void OnDestroy(GtkWidget *, gpointer) {
  StopWaiting();
  controls_dialog.window = nullptr;
  controls_dialog.defaults = controls_dialog.status = nullptr;
}

}  // namespace

int32_t GB_SdlKeyFromGdk(unsigned keyval) {
  // The table goes first because these keys have GDK values outside the printable range tested
  // below, such as the keypad digits.
  for (const auto &entry : kSpecialKeys)
    if (entry.keyval == keyval) return entry.key;
  // Letters as SDL names them, lower case whatever the Shift state.
  const guint lower = gdk_keyval_to_lower(keyval);
  // In printable ASCII the GDK and SDL 1.2 codes are both the character's own code: "A" (0x41) is
  // lowered to "a" and gives 97.
  if (lower >= 0x20 && lower < 0x7F) return static_cast<int32_t>(lower);
  // Both sides number the function keys in sequence, so F1 gives 282, F5 gives 286 and F15 gives
  // 296.
  if (keyval >= GDK_F1 && keyval <= GDK_F15) return static_cast<int32_t>(282 + keyval - GDK_F1);
  return 0;
}

void GB_ControlsDialogOpen(GtkWidget *parent) {
  GB_ControlsDialog &d = controls_dialog;
  if (d.window) {
    gtk_window_present(GTK_WINDOW(d.window));
    return;
  }
  d.waiting_key = d.waiting_button = -1;
  // A plain window rather than a dialog: it stays open beside the game.
  GtkWidget *dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(dialog), "Tovaki - Controls");
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Set before the Refresh at the end, which does nothing while window is null.
  d.window = dialog;
  GtkWidget *table = gtk_table_new(INPUT_ACTIONS + 1, 3, FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(table), 8);
  gtk_table_set_row_spacings(GTK_TABLE(table), 4);
  gtk_table_set_col_spacings(GTK_TABLE(table), 8);
  const char *headings[] = {"Action", "Key", "Gamepad"};
  for (guint c = 0; c < 3; c++) {
    GtkWidget *label = gtk_label_new(headings[c]);
    gtk_table_attach_defaults(GTK_TABLE(table), label, c, c + 1, 0, 1);
  }
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    // Row 0 holds the headings, so action 0 sits in row 1; the table has INPUT_ACTIONS + 1 rows
    // for this.
    const guint row = static_cast<guint>(i) + 1;
    GtkWidget *label = gtk_label_new(GB_InputActionName(static_cast<GB_InputAction>(i)));
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, row, row + 1);
    d.key_buttons[i] = gtk_button_new_with_label("");
    d.pad_buttons[i] = gtk_button_new_with_label("");
    g_signal_connect(d.key_buttons[i], "clicked", G_CALLBACK(OnKeyClicked), GINT_TO_POINTER(i));
    g_signal_connect(d.pad_buttons[i], "clicked", G_CALLBACK(OnPadClicked), GINT_TO_POINTER(i));
    gtk_table_attach_defaults(GTK_TABLE(table), d.key_buttons[i], 1, 2, row, row + 1);
    gtk_table_attach_defaults(GTK_TABLE(table), d.pad_buttons[i], 2, 3, row, row + 1);
  }
  GtkWidget *content = gtk_vbox_new(FALSE, 4);
  gtk_container_set_border_width(GTK_CONTAINER(content), 4);
  gtk_container_add(GTK_CONTAINER(dialog), content);
  gtk_box_pack_start(GTK_BOX(content), table, TRUE, TRUE, 0);
  d.status = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(content), d.status, FALSE, FALSE, 4);
  GtkWidget *buttons = gtk_hbutton_box_new();
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  d.defaults = gtk_button_new_with_label("Defaults");
  GtkWidget *close = gtk_button_new_from_stock(GTK_STOCK_CLOSE);
  gtk_box_pack_start(GTK_BOX(buttons), d.defaults, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 0);
  g_signal_connect(d.defaults, "clicked", G_CALLBACK(OnDefaults), nullptr);
  // Swapped so that gtk_widget_destroy receives the dialog and not the clicked button.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), nullptr);
  // Gives the buttons, created with empty labels, their first texts before they are shown.
  Refresh();
  gtk_widget_show_all(dialog);
}
