// Message dialogs and the console window of the desktop host.
#include <gtest/gtest.h>

#include <string>

#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"
#include "frontend/settings.h"
#include "tests/gui/gui_support.h"

// Checks the two ways the frontend shows text: modal message dialogs and the console window.
// Messages are formatted like printf and the test support records each dialog in Dialogs(), where
// its type, text, parent and buttons are compared; debug messages appear only while
// debug_msg_enable is set. The console is a single window whose log is read back with
// GB_ConsoleText and is kept only while it is open. The tests share the main window, the settings
// and the dialog log, so each puts what it needs into a known state first.
TEST(Messages, DialogsShowLiteralTextWithOneCloseButton) {
  RecreateMainWindow();
  Dialogs().Clear();
  settings.debug_msg_enable = 1;
  GB_ErrorMsg("%s couldn't be opened!", "/tmp/100%s %d.gb");
  GB_DebugMsg("Odd STOP\nPC: %04x\nROM: %d", 0x150, 1);
  settings.debug_msg_enable = 0;
  GB_DebugMsg("not shown %s", "at all");
  ASSERT_EQ(Dialogs().messages.size(), 2u);
  const SeenMessage &error = Dialogs().messages[0];
  EXPECT_EQ(error.type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(error.text, "/tmp/100%s %d.gb couldn't be opened!");
  EXPECT_TRUE(error.modal);
  EXPECT_EQ(error.parent, GTK_WINDOW(main_window.window));
  EXPECT_EQ(error.buttons, std::vector<std::string>{"Close"});
  const SeenMessage &debug = Dialogs().messages[1];
  EXPECT_EQ(debug.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(debug.text, "Odd STOP\nPC: 0150\nROM: 1");
  EXPECT_EQ(debug.buttons, std::vector<std::string>{"Close"});
}

TEST(Messages, WorkWithoutMainWindowAndWithBadUtf8) {
  if (main_window.window) gtk_widget_destroy(main_window.window);
  PumpEvents(10);
  // The null pointer is the precondition here: a message raised now must appear without a parent.
  ASSERT_EQ(main_window.window, nullptr);
  Dialogs().Clear();
  // The bytes ff and fe can't occur in UTF-8. Only the text before and after them is compared, so
  // the test leaves open what stands in their place.
  GB_ErrorMsg("Size of %s is 0!", "/tmp/\xff\xfe.ini");
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].parent, nullptr);
  EXPECT_EQ(Dialogs().messages[0].text.rfind("Size of /tmp/", 0), 0u);
  EXPECT_EQ(Dialogs().messages[0].text.substr(Dialogs().messages[0].text.size() - 10),
            ".ini is 0!");
  std::string long_text(3000, 'x');
  GB_ErrorMsg("%s", long_text.c_str());
  ASSERT_EQ(Dialogs().messages.size(), 2u);
  // A message is cut after 1023 characters, so 3000 come out as 1023 and still make a dialog.
  EXPECT_EQ(Dialogs().messages[1].text, std::string(1023, 'x'));
}

TEST(Console, OpensEmptiesAndDropsTextWhenClosed) {
  // Start from a console that earlier tests did not leave open.
  if (GtkWidget *old = FindToplevel("Tovaki - Console")) gtk_widget_destroy(old);
  ASSERT_FALSE(GB_ConsoleIsOpen());
  RecreateMainWindow();
  GB_ConsoleOpen();
  PumpEvents(30);
  GtkWidget *window = FindToplevel("Tovaki - Console");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)), GTK_WINDOW(main_window.window));
  GtkAllocation allocation;
  gtk_widget_get_allocation(window, &allocation);
  EXPECT_EQ(allocation.width, 350);
  EXPECT_EQ(allocation.height, 300);
  gint x = 0, y = 0;
  gdk_window_get_root_origin(gtk_widget_get_window(window), &x, &y);
  EXPECT_EQ(x, 550);
  EXPECT_EQ(y, 350);

  GB_ConsolePrint("Title: %s\n", "DEMO");
  // Without a newline at the end, the next print has to continue on this same line.
  GB_ConsolePrint("ROM size: %d KiB", 32);
  GB_ConsolePrint("\xc0 raw byte\n");  // not UTF-8: kept, made valid
  std::string text = GB_ConsoleText();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("Title: DEMO\nROM size: 32 KiB", 0), 0u);
  EXPECT_NE(text.find(" raw byte\n"), std::string::npos);

  // Opening again empties the log instead of making a second window.
  GB_ConsoleOpen();
  EXPECT_EQ(GB_ConsoleText(), "");
  EXPECT_EQ(FindToplevel("Tovaki - Console"), window);

  // The user closes it: appended text is lost until it is opened again.
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  // gdk_event_free releases the event's window, so the event needs a reference of its own;
  // otherwise the console would lose one it still uses.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
  PumpEvents(20);
  EXPECT_FALSE(GB_ConsoleIsOpen());
  EXPECT_EQ(FindToplevel("Tovaki - Console"), nullptr);
  GB_ConsolePrint("lost\n");
  GB_ConsoleOpen();
  EXPECT_TRUE(GB_ConsoleIsOpen());
  // Empty again: "lost" was not stored while the window was closed.
  EXPECT_EQ(GB_ConsoleText(), "");
}
