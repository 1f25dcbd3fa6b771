// The main window "Tovaki - Debugger" with its menu bar, and the exit
// handler (desktop).
#pragma once

typedef struct _GtkWidget GtkWidget;

struct GB_MainWindow {
  GtkWidget *window;    // null until created
  GtkWidget *box;       // vertical box: menu bar, then the debugger panes
  GtkWidget *menu_bar;  // "/MenuBar" of the UI description
};
extern GB_MainWindow main_window;

// Builds and shows the window with its menus; returns the window.
GtkWidget *GB_MainWindowCreate();
// Registered with atexit by main: writes the settings, ends a running game
// with saving, frees the program directory and leaves the GTK main loop.
void GB_ExitHandler();
// Ends the program with `status` through exit(), which runs the exit
// handler ("Quit", the close button, termination signals). Ignored while the
// exit handler runs, except that a termination signal's status (above 128)
// closes the dialogs being shown and keeps further messages out of dialogs.
void GB_RequestExit(int status);

// The way out when the display is gone or the main thread does not answer
// (frontend/exit_watch_gtk.cpp). Whoever saves first claims the saving:
// the exit handler (GB_EXIT_SAVING, then GB_EXIT_SAVED) or, when it has not
// begun, the emergency exit (GB_ExitClaimSaving).
enum GB_ExitStage {
  GB_EXIT_NOT_STARTED = 0,
  GB_EXIT_SAVING = 1,
  GB_EXIT_SAVED = 2,
  GB_EXIT_SAVING_ELSEWHERE = 3,
};
int GB_ExitStage();
// True when the caller may save: nobody had begun.
bool GB_ExitClaimSaving();
// Writes the settings, battery RAM and clock as the exit handler does, with
// no call to the display (failures on standard error).
void GB_ExitSaveWithoutDisplay();
// The status asked for by a termination signal (128 + its number), else 0.
int GB_ExitSignalStatus();
// The "Load ROM" action: chooser, console, start of a run.
void GB_LoadRomAction();
// The about dialog (not modal).
void GB_AboutDialog();
