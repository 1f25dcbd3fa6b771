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
// exit handler runs.
void GB_RequestExit(int status);
// The "Load ROM" action: chooser, console, start of a run.
void GB_LoadRomAction();
// The about dialog (not modal).
void GB_AboutDialog();
