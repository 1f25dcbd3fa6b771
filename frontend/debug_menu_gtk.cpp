/*
 * Hooks the restart and debugger commands into the main window's menus. GB_DebugMenuAdd registers
 * the actions of kActions with the UI manager and then merges kMenuDescription, whose items refer
 * to those actions by name. Choosing an item or pressing its shortcut runs a one-line handler that
 * forwards to the run, debugger or breakpoints window code.
 */
#include "frontend/debug_menu.h"

#include <gtk/gtk.h>

#include "core/frame_loop.h"
#include "core/run.h"
#include "debugger/breakpoints_window.h"
#include "debugger/debugger.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"

namespace {

void OnReload(GtkAction *, gpointer) { GB_ReloadRom(); }
void OnReset(GtkAction *, gpointer) { GB_ResetRun(); }
void OnContinue(GtkAction *, gpointer) { GB_DebuggerContinue(); }
void OnBreak(GtkAction *, gpointer) { GB_DebuggerBreak(); }
void OnStepOver(GtkAction *, gpointer) { GB_DebuggerStepOver(); }
void OnStepOut(GtkAction *, gpointer) { GB_DebuggerStepOut(); }
void OnRunToCursor(GtkAction *, gpointer) { GB_DebuggerRunToCursor(); }
// The main window is read at each click, not when the menus are built.
void OnBreakpoints(GtkAction *, gpointer) { GB_BreakpointsWindowOpen(main_window.window); }

// The first string of an entry must match an action attribute in kMenuDescription. An underscore
// marks the mnemonic letter, so "Rese_t" answers to T; a null fourth field, as for Reset, leaves
// the command without a shortcut.
const GtkActionEntry kActions[] = {
    {"ReloadROM", nullptr, "_Reload ROM", "<control>R", nullptr, G_CALLBACK(OnReload)},
    {"ResetROM", nullptr, "Rese_t", nullptr, nullptr, G_CALLBACK(OnReset)},
    {"DBContinue", nullptr, "_Continue", "F5", nullptr, G_CALLBACK(OnContinue)},
    {"DBBreak", nullptr, "_Break", "F6", nullptr, G_CALLBACK(OnBreak)},
    {"DBStepOver", nullptr, "Step _Over", "F8", nullptr, G_CALLBACK(OnStepOver)},
    {"DBStepOut", nullptr, "Step O_ut", "<shift>F8", nullptr, G_CALLBACK(OnStepOut)},
    {"DBRunToCursor", nullptr, "_Run to Cursor", "<control>F10", nullptr,
     G_CALLBACK(OnRunToCursor)},
    {"DBBreakpoints", nullptr, "B_reakpoints\xE2\x80\xA6", "<control>B", nullptr,
     G_CALLBACK(OnBreakpoints)},
};

// The manager merges by name and position, so the menu bar, menus and placeholders here have to be
// named as in the main description.
const char kMenuDescription[] =
    "<ui>"
    "  <menubar name='MenuBar'>"
    "    <menu action='FileMenu'>"
    "      <placeholder name='FileRun'>"
    "        <menuitem action='ReloadROM'/>"
    "        <menuitem action='ResetROM'/>"
    "      </placeholder>"
    "    </menu>"
    "    <menu action='DebugMenu'>"
    "      <placeholder name='DebugRun'>"
    "        <menuitem action='DBContinue'/>"
    "        <menuitem action='DBBreak'/>"
    "        <menuitem action='DBStepOver'/>"
    "        <menuitem action='DBStepOut'/>"
    "        <menuitem action='DBRunToCursor'/>"
    "        <menuitem action='DBBreakpoints'/>"
    "      </placeholder>"
    "    </menu>"
    "  </menubar>"
    "</ui>";

}  // namespace

void GB_DebugMenuAdd(GtkUIManager *manager) {
  GtkActionGroup *actions = gtk_action_group_new("DebugActions");
  gtk_action_group_add_actions(actions, kActions, G_N_ELEMENTS(kActions), nullptr);
  gtk_ui_manager_insert_action_group(manager, actions, 0);
  // The manager holds its own reference to the group from here on.
  g_object_unref(actions);
  GError *error = nullptr;
  // A merge id of 0 means failure, and only then is error set.
  if (!gtk_ui_manager_add_ui_from_string(manager, kMenuDescription, -1, &error)) {
    GB_ErrorMsg("building menus failed: %s", error->message);
    g_error_free(error);
  }
}
