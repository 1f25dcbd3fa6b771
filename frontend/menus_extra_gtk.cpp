/*
 * Adds the ROM switching, recent list, window size and controls entries to the main window's menus
 * and takes ROM files dropped on it. GB_MenusExtraAdd registers the actions and, once the menus
 * are built from them, GB_MenusExtraAttach hangs the recent submenu on its item and makes the
 * window a drop target. The chooser, the recent list and a drop all end in GB_SwitchToRom, a drop
 * by way of an idle callback. The shared `menus` pointers become null when their widgets go, so
 * the refresh functions test them first.
 */
#include "frontend/menus_extra.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/controls_dialog.h"
#include "frontend/file_chooser.h"
#include "frontend/main_window.h"
#include "frontend/recent_roms.h"
#include "frontend/settings_extra.h"
#include "video/scale.h"
#include "video/video_window.h"

namespace {

struct MenusExtra {
  GtkAction *load_rom;      // "LoadROM" of the main window (weak)
  GtkWidget *recent_menu;   // the submenu of "Recent ROMs"
};
MenusExtra menus;

// The chooser leaves its pick in run.pending_rom_path; when it returns 0 the running game goes on
// untouched. A copy is passed on because GB_SwitchToRom frees and replaces that field.
void OnSwitchRom(GtkAction *, gpointer) {
  if (!GB_ChooseRomTitled("Switch ROM")) return;
  char *path = strdup(run.pending_rom_path);
  GB_SwitchToRom(path);
  std::free(path);
}

void OnRecentChosen(GtkMenuItem *item, gpointer) {
  const char *path = static_cast<const char *>(g_object_get_data(G_OBJECT(item), "path"));
  if (!path) return;
  char *copy = strdup(path);  // the list, and so the item, changes on the way
  GB_SwitchToRom(copy);
  std::free(copy);
}

// Runs each time the "Recent ROMs" item is highlighted, so the greying follows the disk as it is
// at that moment.
void OnRecentSelected(GtkMenuItem *, gpointer) { GB_RecentMenuRebuild(); }

void OnScaleChanged(GtkRadioAction *, GtkRadioAction *current, gpointer) {
  GB_VideoSetScale(static_cast<uint32_t>(gtk_radio_action_get_current_value(current)));
}

void OnControls(GtkAction *, gpointer) { GB_ControlsDialogOpen(main_window.window); }

void OnDragDataReceived(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *data,
                        guint, guint, gpointer) {
  const guchar *text = gtk_selection_data_get_data(data);
  char *path = nullptr;
  if (text && gtk_selection_data_get_length(data) > 0) {
    // The selection is a byte count and a pointer; the copy gives GB_FirstDroppedFile a terminated
    // string.
    gchar *list = g_strndup(reinterpret_cast<const gchar *>(text),
                            static_cast<gsize>(gtk_selection_data_get_length(data)));
    path = GB_FirstDroppedFile(list);
    g_free(list);
  }
  // The toolkit finishes the drop itself (GTK_DEST_DEFAULT_DROP); the game
  // is started once that is over, outside its drag handling.
  if (path) GB_SwitchToRomLater(path);
  // GB_SwitchToRomLater has made its own copy by now, and g_free takes null when nothing usable
  // was dropped.
  g_free(path);
}

// Owns `data`, the copy made by GB_SwitchToRomLater. Returning FALSE removes the idle source, so
// the freed string is not used a second time.
gboolean SwitchLater(gpointer data) {
  GB_SwitchToRom(static_cast<const char *>(data));
  g_free(data);
  return FALSE;
}

// Entries without a callback are only titles for submenus. "RecentROMs" is also the last part of
// the menu path looked up in GB_MenusExtraAttach, so the two must change together.
const GtkActionEntry kActions[] = {
    {"SwitchROM", nullptr, "S_witch ROM\xe2\x80\xa6", "<control><shift>L", nullptr,
     G_CALLBACK(OnSwitchRom)},
    {"RecentROMs", nullptr, "_Recent ROMs", nullptr, nullptr, nullptr},
    {"WindowSize", nullptr, "_Window Size", nullptr, nullptr, nullptr},
    {"Controls", nullptr, "_Controls\xe2\x80\xa6", nullptr, nullptr, G_CALLBACK(OnControls)},
};

// The last number is the scale itself: choosing "3x" hands 3 to GB_VideoSetScale.
const GtkRadioActionEntry kScaleActions[] = {
    {"Scale2x", nullptr, "2x", nullptr, nullptr, 2},
    {"Scale3x", nullptr, "3x", nullptr, nullptr, 3},
    {"Scale4x", nullptr, "4x", nullptr, nullptr, 4},
};

const GtkTargetEntry kDropTargets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0}};

}  // namespace

void GB_MenusExtraAdd(GtkActionGroup *actions) {
  // On a repeated call the old registration goes first; otherwise the earlier action's end would
  // clear a field that already points to the new one.
  if (menus.load_rom)
    g_object_remove_weak_pointer(G_OBJECT(menus.load_rom),
                                 reinterpret_cast<gpointer *>(&menus.load_rom));
  // Goes with the main window's menus; the pointer is cleared then.
  menus.load_rom = gtk_action_group_get_action(actions, "LoadROM");
  if (menus.load_rom)
    g_object_add_weak_pointer(G_OBJECT(menus.load_rom),
                              reinterpret_cast<gpointer *>(&menus.load_rom));
  gtk_action_group_add_actions(actions, kActions, G_N_ELEMENTS(kActions), nullptr);
  gint scale = static_cast<gint>(extra_settings.window_scale);
  // A stored scale outside the range would match no radio entry and leave the group with nothing
  // marked.
  if (scale < VIDEO_SCALE_MIN || scale > VIDEO_SCALE_MAX) scale = VIDEO_SCALE_DEFAULT;
  gtk_action_group_add_radio_actions(actions, kScaleActions, G_N_ELEMENTS(kScaleActions), scale,
                                     G_CALLBACK(OnScaleChanged), nullptr);
}

void GB_MenusExtraAttach(GtkUIManager *manager, GtkWidget *window) {
  GtkWidget *item = gtk_ui_manager_get_widget(manager, "/MenuBar/FileMenu/RecentROMs");
  // Stays null when the item is not found, which turns GB_RecentMenuRebuild into a no-op.
  menus.recent_menu = nullptr;
  if (item && GTK_IS_MENU_ITEM(item)) {
    menus.recent_menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menus.recent_menu);
    g_signal_connect(menus.recent_menu, "destroy", G_CALLBACK(gtk_widget_destroyed),
                     &menus.recent_menu);
    // Files come and go while the program runs: looked at again on opening.
    g_signal_connect(item, "select", G_CALLBACK(OnRecentSelected), nullptr);
  }
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, kDropTargets, G_N_ELEMENTS(kDropTargets),
                    GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragDataReceived), nullptr);
  // Comes last because it fills the submenu created above.
  GB_MenusRunChanged();
}

void GB_MenusRunChanged() {
  if (menus.load_rom) gtk_action_set_sensitive(menus.load_rom, run.rom_running ? FALSE : TRUE);
  GB_RecentMenuRebuild();
}

void GB_RecentMenuRebuild() {
  if (!menus.recent_menu) return;
  // This list is a separate copy, so destroying the items while walking it is fine; g_list_free
  // then releases only the list's own nodes.
  GList *children = gtk_container_get_children(GTK_CONTAINER(menus.recent_menu));
  for (GList *child = children; child; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  if (recent_roms.count == 0) {
    GtkWidget *none = gtk_menu_item_new_with_label("No recent ROMs");
    gtk_widget_set_sensitive(none, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menus.recent_menu), none);
  }
  for (int i = 0; i < recent_roms.count; i++) {
    const char *path = recent_roms.paths[i];
    // Shown as the toolkit can show it; the item keeps the real name.
    gchar *shown = g_filename_display_name(path);
    GtkWidget *item = gtk_menu_item_new_with_label(shown);
    g_free(shown);
    // Each item carries its own copy, freed along with the item, under the key OnRecentChosen
    // reads.
    g_object_set_data_full(G_OBJECT(item), "path", g_strdup(path), g_free);
    struct stat info;
    // stat follows symbolic links, so a link to a ROM stays usable, while a folder or a missing
    // file is greyed but kept in the list.
    gtk_widget_set_sensitive(item, stat(path, &info) == 0 && S_ISREG(info.st_mode));
    g_signal_connect(item, "activate", G_CALLBACK(OnRecentChosen), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menus.recent_menu), item);
  }
  gtk_widget_show_all(menus.recent_menu);
}

GtkWidget *GB_RecentMenu() { return menus.recent_menu; }

int GB_SwitchToRom(const char *path) {
  if (!path) return 0;
  if (run.rom_running) {
    GB_RequestEnd(1);
    run.rom_running = 0;
  }
  // Compares addresses, not text: when the caller passes the pending string itself, freeing it
  // first would destroy the path about to be copied.
  if (path != run.pending_rom_path) {
    std::free(run.pending_rom_path);
    run.pending_rom_path = strdup(path);
  }
  // Tears down the ending run first, writing its saves.
  return GB_StartPendingRun();
}

void GB_SwitchToRomLater(const char *path) {
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, SwitchLater, g_strdup(path), nullptr);
}

// Entries that are not local files are passed over and escapes are decoded: a web link followed by
// a file URI ending in /roms/a%20b.gb gives "/roms/a b.gb".
char *GB_FirstDroppedFile(const char *uri_list) {
  gchar **uris = g_uri_list_extract_uris(uri_list);
  char *found = nullptr;
  for (gchar **uri = uris; uri && *uri && !found; uri++)
    found = g_filename_from_uri(*uri, nullptr, nullptr);  // null unless file://
  g_strfreev(uris);
  return found;
}
