// The main window's items for switching games and sizing the picture: File
// > "Switch ROM…" and "Recent ROMs", Options > "Window Size" and
// "Controls…", "Load ROM" greyed while a game runs, and ROM files dropped
// on the main window (desktop).
#pragma once

typedef struct _GtkActionGroup GtkActionGroup;
typedef struct _GtkUIManager GtkUIManager;
typedef struct _GtkWidget GtkWidget;

// Adds the actions to the main window's group (before the menus are built).
void GB_MenusExtraAdd(GtkActionGroup *actions);
// After the menus are built: the recent list's own menu, the drop target.
void GB_MenusExtraAttach(GtkUIManager *manager, GtkWidget *window);
// A run started or ended: "Load ROM" greyed or not, the recent list again.
void GB_MenusRunChanged();
// Fills the "Recent ROMs" menu from the list (missing files greyed).
void GB_RecentMenuRebuild();
// The recent list's menu (for tests), or null.
GtkWidget *GB_RecentMenu();
// Ends a running game with saving and starts `path`, as "Switch ROM…"
// does after its chooser. Returns 1 when the new run started.
int GB_SwitchToRom(const char *path);
// The same from the main loop's next idle turn: for the video window's
// events, which are taken inside the frame loop.
void GB_SwitchToRomLater(const char *path);
// The first local file of a text/uri-list, or "" (drops).
// The result is g_malloc'ed, or null when there is none.
char *GB_FirstDroppedFile(const char *uri_list);
