// Reporting: debug messages (only while the host has them enabled), error
// messages, console text. Formatted here; the host shows them (core/host.h).
#pragma once

#if defined(__GNUC__)
#define GB_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define GB_PRINTF(f, a)
#endif

// Each formats into a 1024-character buffer (longer text is cut).
void GB_DebugMsg(const char *format, ...) GB_PRINTF(1, 2);
void GB_ErrorMsg(const char *format, ...) GB_PRINTF(1, 2);
void GB_ConsolePrint(const char *format, ...) GB_PRINTF(1, 2);
// Like GB_ConsolePrint, but the text starts a line of its own: a line end
// comes first when the console's text so far does not end with one (the
// loader's report ends with "Ready!").
void GB_ConsoleLine(const char *format, ...) GB_PRINTF(1, 2);
// Ends the console's last line when it is still open.
void GB_ConsoleEndLine();
// Called by the hosts when the console's text is emptied.
void GB_ConsoleCleared();
