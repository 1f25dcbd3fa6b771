// The File menu's "Save State" and "Load State" submenus, and the slot
// command that they and the video window's F1-F9 keys share.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "core/run.h"
#include "core/state.h"
#include "frontend/messages.h"
#include "frontend/state_menu.h"
#include "video/video_window.h"

namespace {

// Both arrays are indexed by slot number less one. An entry of `slots` is null before installation
// and again once its action is destroyed.
struct StateMenu {
  GtkAction *slots[2][STATE_SLOT_COUNT];  // [0] load, [1] save
  char labels[2][STATE_SLOT_COUNT][64];
};
StateMenu state_menu;

// "Slot 3: 2026-12-21 06:30:12" (local time) or "Slot 3: empty".
void SlotLabel(int slot, char *label, size_t size) {
  int64_t when = 0;
  if (GB_StateSlotTime(slot, &when)) {
    const time_t t = static_cast<time_t>(when);
    struct tm local;
    // Stays "?" when the time cannot be converted to local time.
    char text[32] = "?";
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The underscore makes the digit the item's mnemonic in GTK; it is also part of what
    // GB_StateMenuLabel returns.
    std::snprintf(label, size, "Slot _%d: %s", slot, text);
  } else {
    std::snprintf(label, size, "Slot _%d: empty", slot);
  }
}

void OnSlot(GtkAction *action, gpointer) {
  // The sign carries the direction and the magnitude the slot: 3 saves slot 3, -3 loads it. This
  // works because slots start at 1, as 0 has no sign.
  const int value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), "tovaki-slot"));
  GB_StateSlotCommand(value > 0, value > 0 ? value : -value);
}

void OnFileMenu(GtkMenuItem *, gpointer) { GB_StateMenuRefresh(); }

}  // namespace

// Builds the menus in a fixed order: actions first, then the two submenus, then their items, and
// last the update that creates the widgets.
void GB_StateMenuInstall(GtkUIManager *manager) {
  GtkActionGroup *group = gtk_action_group_new("StateActions");
  const GtkActionEntry menus[] = {
      {"SaveStateMenu", nullptr, "Save State", nullptr, nullptr, nullptr},
      {"LoadStateMenu", nullptr, "Load State", nullptr, nullptr, nullptr},
  };
  gtk_action_group_add_actions(group, menus, 2, nullptr);
  // `save` runs over 0 and 1, matching the first index of the StateMenu arrays.
  for (int save = 0; save < 2; save++)
    for (int slot = 1; slot <= static_cast<int>(STATE_SLOT_COUNT); slot++) {
      char name[32];
      std::snprintf(name, sizeof name, "%sState%d", save ? "Save" : "Load", slot);
      // The label is empty only until the refresh at the end of this function.
      GtkAction *action = gtk_action_new(name, "", nullptr, nullptr);
      g_object_set_data(G_OBJECT(action), "tovaki-slot", GINT_TO_POINTER(save ? slot : -slot));
      g_signal_connect(action, "activate", G_CALLBACK(OnSlot), nullptr);
      gtk_action_group_add_action(group, action);
      // Cleared when the action goes with its window.
      state_menu.slots[save][slot - 1] = action;
      g_object_add_weak_pointer(G_OBJECT(action),
                                reinterpret_cast<gpointer *>(&state_menu.slots[save][slot - 1]));
      // The group holds its own reference, so giving up this one ties the action's life to the
      // group; the weak pointer above does not keep it alive.
      g_object_unref(action);
    }
  gtk_ui_manager_insert_action_group(manager, group, -1);
  g_object_unref(group);
  const guint merge = gtk_ui_manager_new_merge_id(manager);
  // After "Screenshot": Save State, then Load State.
  gtk_ui_manager_add_ui(manager, merge, "/MenuBar/FileMenu/Screenshot", "LoadStateMenu",
                        "LoadStateMenu", GTK_UI_MANAGER_MENU, FALSE);
  // Each insertion lands directly after "Screenshot", so the submenu added second comes out first.
  gtk_ui_manager_add_ui(manager, merge, "/MenuBar/FileMenu/Screenshot", "SaveStateMenu",
                        "SaveStateMenu", GTK_UI_MANAGER_MENU, FALSE);
  // The items go in after both submenus because their paths must already exist.
  for (int save = 0; save < 2; save++)
    for (int slot = 1; slot <= static_cast<int>(STATE_SLOT_COUNT); slot++) {
      char name[32];
      std::snprintf(name, sizeof name, "%sState%d", save ? "Save" : "Load", slot);
      gtk_ui_manager_add_ui(manager, merge,
                            save ? "/MenuBar/FileMenu/SaveStateMenu"
                                 : "/MenuBar/FileMenu/LoadStateMenu",
                            name, name, GTK_UI_MANAGER_MENUITEM, FALSE);
    }
  // The manager otherwise builds its widgets later from an idle handler, and the lookup below
  // could miss the File menu.
  gtk_ui_manager_ensure_update(manager);
  GtkWidget *file_menu = gtk_ui_manager_get_widget(manager, "/MenuBar/FileMenu");
  if (file_menu) g_signal_connect(file_menu, "activate", G_CALLBACK(OnFileMenu), nullptr);
  GB_StateMenuRefresh();
}

void GB_StateMenuRefresh() {
  for (int save = 0; save < 2; save++)
    for (int slot = 1; slot <= static_cast<int>(STATE_SLOT_COUNT); slot++) {
      GtkAction *action = state_menu.slots[save][slot - 1];
      // Null before installation or after the window has gone, which makes a refresh harmless at
      // those times.
      if (!action) continue;
      char *label = state_menu.labels[save][slot - 1];
      SlotLabel(slot, label, sizeof state_menu.labels[save][slot - 1]);
      g_object_set(action, "label", label, nullptr);
    }
}

// Shared by the menu items and the keys. The message is printed whether the operation worked or
// not, and the frame is redrawn only after a successful load with a ROM running.
void GB_StateSlotCommand(bool save, int slot) {
  char message[1024] = "";
  bool done = save ? GB_StateSaveSlot(slot, message, sizeof message)
                   : GB_StateLoadSlot(slot, message, sizeof message);
  GB_ConsolePrint("%s\n", message);
  // The picture of the loaded state, at once (also while paused).
  if (done && !save && run.rom_running) {
    GB_ConvertFrame();
    GB_ShowFrame();
  }
  // A save changes the slot's time, so the labels are read again.
  GB_StateMenuRefresh();
}

const char *GB_StateMenuLabel(bool save, int slot) {
  // Also guards the `slot - 1` index below. The text returned otherwise lives in state_menu and is
  // overwritten by the next refresh.
  if (slot < 1 || slot > static_cast<int>(STATE_SLOT_COUNT)) return "";
  return state_menu.labels[save ? 1 : 0][slot - 1];
}
