// Desktop host services beyond core/host.h (desktop only).
#pragma once

// The one-second tick sets the video window caption on SDL's timer thread,
// where calling into Xlib would race the main thread's event polling. The
// text is parked there and applied here, on the main thread, by the frame
// loop.
void GB_HostApplyCaption();

// Where messages go. Normally a modal dialog shows each one. On the way out
// after a termination signal nobody is to be waited for: the console and
// standard error instead. Without a display (the X server is gone, or a
// thread other than the main one ends the program) standard error alone,
// for the console text too.
enum GB_ReportMode { GB_REPORT_DIALOGS = 0, GB_REPORT_NO_WAIT = 1, GB_REPORT_NO_DISPLAY = 2 };
// Safe from any thread.
void GB_HostSetReportMode(GB_ReportMode mode);
GB_ReportMode GB_HostReportMode();
// Closes the message dialogs being shown, so that the code waiting for them
// goes on (main thread).
void GB_HostCloseDialogs();
