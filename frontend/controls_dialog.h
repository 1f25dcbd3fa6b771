// Options > "Controls…": the nine actions with their key and gamepad
// button; a click on one and a key (or button) press rebinds it (desktop).
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

struct GB_ControlsDialog {
  GtkWidget *window;  // "Tovaki - Controls", null while closed
  GtkWidget *key_buttons[9];
  GtkWidget *pad_buttons[9];
  GtkWidget *defaults;  // "Defaults"
  GtkWidget *status;    // the last refusal, or empty
  int waiting_key;      // the action waiting for a key, -1 for none
  int waiting_button;   // the action waiting for a gamepad button, -1 for none
  unsigned poll_id;     // the gamepad poll while waiting for a button
};
extern GB_ControlsDialog controls_dialog;

// Opens the dialog (or brings it to the front). Not modal: the game goes on.
void GB_ControlsDialogOpen(GtkWidget *parent);
// The SDL key code of a GDK key value, 0 for keys the video window cannot
// tell apart.
int32_t GB_SdlKeyFromGdk(unsigned keyval);
