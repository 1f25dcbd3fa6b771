// The Breakpoints window: one list of breakpoints (by address, bank:address
// or symbol, with an optional condition) and watchpoints (a range, read,
// write or both); the check box of a row enables it.
#include "debugger/breakpoints_window.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "debugger/breakpoints.h"
#include "debugger/debugger.h"

// Shows the debugger's breakpoint and watchpoint tables in a GTK window and turns clicks and typed
// text into changes to them. The tables are the only source of truth: the list store is a copy,
// rebuilt after a successful change made here and when the window is opened or refreshed. Buttons,
// Enter in an entry and outside callers end in the same add and remove functions, which report bad
// input in the status label. The widget pointers live in this one global, where a null window
// means closed, so the public actions test that first.
GB_BreakpointsWindow breakpoints_window;

namespace {

// The order must match the column types given to gtk_list_store_new, and COLUMN_COUNT is the
// number of columns passed there.
enum { COLUMN_ENABLED, COLUMN_KIND, COLUMN_TEXT, COLUMN_INDEX, COLUMN_COUNT };

// The label exists only while the window is open, hence the null test. An empty text clears an
// earlier error.
void SetStatus(const char *text) {
  if (breakpoints_window.status) gtk_label_set_text(GTK_LABEL(breakpoints_window.status), text);
}

// Rows are breakpoints first, then watchpoints; COLUMN_INDEX is the table
// index, negative for watchpoints (-1 - index).
void Fill() {
  GtkListStore *store = breakpoints_window.store;
  // Clearing drops the selection and makes iterators into the old rows invalid, so callers take
  // what they need from a row before the list is rebuilt.
  gtk_list_store_clear(store);
  char text[160];
  for (int i = 0; i < breakpoints.breakpoint_count; i++) {
    GB_BreakpointText(i, text, sizeof text);
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COLUMN_ENABLED, breakpoints.breakpoints[i].enabled ? TRUE : FALSE,
                       COLUMN_KIND, "Break", COLUMN_TEXT, text, COLUMN_INDEX, i, -1);
  }
  for (int i = 0; i < breakpoints.watchpoint_count; i++) {
    GB_WatchpointText(i, text, sizeof text);
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    // Offsetting by one keeps watchpoint 0 apart from breakpoint 0: watchpoints 0 and 2 are stored
    // as -1 and -3, and -1 - (-3) gives 2 back. The last -1 in the call is GTK's end marker for
    // the column list, not a value.
    gtk_list_store_set(store, &iter, COLUMN_ENABLED, breakpoints.watchpoints[i].enabled ? TRUE : FALSE,
                       COLUMN_KIND, "Watch", COLUMN_TEXT, text, COLUMN_INDEX, -1 - i, -1);
  }
}

// A change of the tables shows in the list and in the disassembly markers.
void Changed() {
  Fill();
  GB_DebuggerRefresh();
}

// A toggle renderer does not flip its own check box; it only reports the click. The row still
// holds the old state, so its opposite goes to the table, and the refill then draws the new state.
void OnToggled(GtkCellRendererToggle *, gchar *path, gpointer) {
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(breakpoints_window.store), &iter, path))
    return;
  gint index = 0;
  gboolean enabled = FALSE;
  gtk_tree_model_get(GTK_TREE_MODEL(breakpoints_window.store), &iter, COLUMN_INDEX, &index,
                     COLUMN_ENABLED, &enabled, -1);
  if (index >= 0)
    GB_BreakpointSetEnabled(index, !enabled);
  else
    GB_WatchpointSetEnabled(-1 - index, !enabled);
  Changed();
}

// "clicked" and "activate" handlers take the same arguments, so one callback serves both the
// button and Enter. The result can be dropped because a failure is already in the status label.
void OnAddBreakpoint(GtkWidget *, gpointer) { GB_BreakpointsWindowAddBreakpoint(); }
void OnAddWatchpoint(GtkWidget *, gpointer) { GB_BreakpointsWindowAddWatchpoint(); }
void OnRemove(GtkWidget *, gpointer) { GB_BreakpointsWindowRemoveSelected(); }

// Releases the reference kept since gtk_list_store_new; the tree view holds its own. Resetting the
// whole structure then nulls the widget pointers, so later calls see a closed window and the next
// open builds a new one.
void OnDestroy(GtkWidget *window, gpointer) {
  if (window != breakpoints_window.window) return;
  if (breakpoints_window.store) g_object_unref(breakpoints_window.store);
  breakpoints_window = GB_BreakpointsWindow{};
}

GtkWidget *LabeledEntry(GtkWidget *box, const char *label, int width, GtkWidget **entry) {
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 2);
  *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(*entry), width);
  // Only entries wider than 10 characters take up spare room: the address and condition entries
  // (14 and 12) grow with the window, the range entries (5) do not.
  gtk_box_pack_start(GTK_BOX(box), *entry, width > 10, TRUE, 2);
  return *entry;
}

// Accepts one to four characters that GB_ParseHex does not reject with a negative result. "C0A0"
// is taken, while "12345" is refused for its length. On failure `value` is left untouched.
bool ReadAddress(GtkWidget *entry, uint32_t *value) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (!*text) return false;
  const int32_t parsed = GB_ParseHex(text);
  if (parsed < 0 || std::strlen(text) > 4) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

void GB_BreakpointsWindowOpen(GtkWidget *parent) {
  if (breakpoints_window.window) {
    gtk_window_present(GTK_WINDOW(breakpoints_window.window));
    return;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_window_set_title(GTK_WINDOW(window), "Tovaki - Breakpoints");
  gtk_window_set_default_size(GTK_WINDOW(window), 460, 320);
  // Recorded before the handler is connected, since OnDestroy ignores a window other than the
  // recorded one.
  breakpoints_window.window = window;
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  GtkWidget *vbox = gtk_vbox_new(FALSE, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 4);
  gtk_container_add(GTK_CONTAINER(window), vbox);

  breakpoints_window.store =
      gtk_list_store_new(COLUMN_COUNT, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_INT);
  // The view takes its own reference to the store, so the one from creation stays with
  // breakpoints_window until OnDestroy.
  GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(breakpoints_window.store));
  breakpoints_window.list = list;
  GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
  g_signal_connect(toggle, "toggled", G_CALLBACK(OnToggled), nullptr);
  // The check box is bound to the model's column, so it shows the stored state whatever was
  // clicked.
  gtk_tree_view_append_column(GTK_TREE_VIEW(list), gtk_tree_view_column_new_with_attributes(
                                                       "On", toggle, "active", COLUMN_ENABLED, nullptr));
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(list), gtk_tree_view_column_new_with_attributes(
                               "Kind", gtk_cell_renderer_text_new(), "text", COLUMN_KIND, nullptr));
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(list), gtk_tree_view_column_new_with_attributes(
                               "Where", gtk_cell_renderer_text_new(), "text", COLUMN_TEXT, nullptr));
  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scrolled), list);
  gtk_box_pack_start(GTK_BOX(vbox), scrolled, TRUE, TRUE, 0);

  GtkWidget *row = gtk_hbox_new(FALSE, 2);
  LabeledEntry(row, "Address or name", 14, &breakpoints_window.where_entry);
  LabeledEntry(row, "Condition", 12, &breakpoints_window.condition_entry);
  GtkWidget *add = gtk_button_new_with_label("Add Breakpoint");
  g_signal_connect(add, "clicked", G_CALLBACK(OnAddBreakpoint), nullptr);
  gtk_box_pack_start(GTK_BOX(row), add, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);

  row = gtk_hbox_new(FALSE, 2);
  LabeledEntry(row, "From", 5, &breakpoints_window.first_entry);
  LabeledEntry(row, "To", 5, &breakpoints_window.last_entry);
  breakpoints_window.kind = gtk_combo_box_new_text();
  gtk_combo_box_append_text(GTK_COMBO_BOX(breakpoints_window.kind), "Read");
  gtk_combo_box_append_text(GTK_COMBO_BOX(breakpoints_window.kind), "Write");
  gtk_combo_box_append_text(GTK_COMBO_BOX(breakpoints_window.kind), "Read/Write");
  // Preselects "Write". The positions of the three items are what
  // GB_BreakpointsWindowAddWatchpoint translates, so the two must change together.
  gtk_combo_box_set_active(GTK_COMBO_BOX(breakpoints_window.kind), 1);
  gtk_box_pack_start(GTK_BOX(row), breakpoints_window.kind, FALSE, FALSE, 2);
  GtkWidget *add_watch = gtk_button_new_with_label("Add Watchpoint");
  g_signal_connect(add_watch, "clicked", G_CALLBACK(OnAddWatchpoint), nullptr);
  gtk_box_pack_start(GTK_BOX(row), add_watch, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);

  row = gtk_hbox_new(FALSE, 2);
  GtkWidget *remove = gtk_button_new_with_label("Remove");
  g_signal_connect(remove, "clicked", G_CALLBACK(OnRemove), nullptr);
  gtk_box_pack_start(GTK_BOX(row), remove, FALSE, FALSE, 2);
  breakpoints_window.status = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(row), breakpoints_window.status, TRUE, TRUE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);

  // Enter in either entry adds, as the button does; typing starts in the
  // address entry.
  g_signal_connect(breakpoints_window.where_entry, "activate", G_CALLBACK(OnAddBreakpoint), nullptr);
  g_signal_connect(breakpoints_window.condition_entry, "activate", G_CALLBACK(OnAddBreakpoint),
                   nullptr);
  g_signal_connect(breakpoints_window.first_entry, "activate", G_CALLBACK(OnAddWatchpoint), nullptr);
  g_signal_connect(breakpoints_window.last_entry, "activate", G_CALLBACK(OnAddWatchpoint), nullptr);
  // Brings in the entries already in the tables, which exist independently of this window.
  Fill();
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(breakpoints_window.where_entry);
}

void GB_BreakpointsWindowRefresh() {
  if (breakpoints_window.window) Fill();
}

// Parsing is left to GB_BreakpointAddText, whose negative index means failure with the reason in
// `error`. A failed add returns before the refill, so the list and its selection stay as they
// were.
bool GB_BreakpointsWindowAddBreakpoint() {
  if (!breakpoints_window.window) return false;
  char error[160] = "";
  const int index = GB_BreakpointAddText(gtk_entry_get_text(GTK_ENTRY(breakpoints_window.where_entry)),
                                         gtk_entry_get_text(GTK_ENTRY(breakpoints_window.condition_entry)),
                                         error, sizeof error);
  SetStatus(index < 0 ? error : "");
  if (index < 0) return false;
  Changed();
  return true;
}

// Both ends are inclusive: "C0A0" with an empty "To" gives first = last = C0A0. The entries are
// checked before the table is touched, and each failure names the entry at fault.
bool GB_BreakpointsWindowAddWatchpoint() {
  if (!breakpoints_window.window) return false;
  uint32_t first = 0, last = 0;
  if (!ReadAddress(breakpoints_window.first_entry, &first)) {
    SetStatus("From: a hexadecimal address");
    return false;
  }
  // An empty "To" watches the one byte.
  if (!*gtk_entry_get_text(GTK_ENTRY(breakpoints_window.last_entry)))
    last = first;
  else if (!ReadAddress(breakpoints_window.last_entry, &last)) {
    SetStatus("To: a hexadecimal address");
    return false;
  }
  const gint choice = gtk_combo_box_get_active(GTK_COMBO_BOX(breakpoints_window.kind));
  // Position 0 is read and 2 is both; anything else, including the -1 GTK returns when no item is
  // active, means write.
  const uint32_t kind = choice == 0 ? WATCH_READ : choice == 2 ? WATCH_BOTH : WATCH_WRITE;
  char error[160] = "";
  const int index = GB_WatchpointAdd(first, last, kind, error, sizeof error);
  SetStatus(index < 0 ? error : "");
  if (index < 0) return false;
  Changed();
  return true;
}

// Does nothing when no row is selected. The sign of the stored index picks the table, as in
// OnToggled, and the index is read before the refill discards the row.
void GB_BreakpointsWindowRemoveSelected() {
  if (!breakpoints_window.window) return;
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(breakpoints_window.list));
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
  gint index = 0;
  gtk_tree_model_get(model, &iter, COLUMN_INDEX, &index, -1);
  if (index >= 0)
    GB_BreakpointRemove(index);
  else
    GB_WatchpointRemove(-1 - index);
  Changed();
}
