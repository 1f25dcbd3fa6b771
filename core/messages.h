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
