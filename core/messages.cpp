#include "core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/host.h"

// Each kind formats into its own buffer; text past 1023 characters is cut.
// The formatted text is handed on as data, never used as a format again.
#define TOVAKI_FORMAT(buffer, format)                    \
  va_list args;                                          \
  va_start(args, format);                                \
  std::vsnprintf(buffer, sizeof buffer, format, args);   \
  va_end(args)

void GB_DebugMsg(const char *format, ...) {
  if (!GB_HostDebugMessagesEnabled()) return;  // not even formatted
  static char buffer[1024];
  TOVAKI_FORMAT(buffer, format);
  GB_HostShowMessage(GB_MESSAGE_WARNING, buffer);
}

void GB_ErrorMsg(const char *format, ...) {
  static char buffer[1024];
  TOVAKI_FORMAT(buffer, format);
  GB_HostShowMessage(GB_MESSAGE_ERROR, buffer);
}

namespace {

struct ConsoleLine {
  bool mid_line;  // the last text appended did not end with a line end
};
ConsoleLine console_line;

void Append(const char *text) {
  if (!*text) return;
  GB_HostConsoleAppend(text);
  console_line.mid_line = text[std::strlen(text) - 1] != '\n';
}

}  // namespace

void GB_ConsolePrint(const char *format, ...) {
  static char buffer[1024];
  TOVAKI_FORMAT(buffer, format);
  Append(buffer);
}

void GB_ConsoleLine(const char *format, ...) {
  static char buffer[1024];
  TOVAKI_FORMAT(buffer, format);
  GB_ConsoleEndLine();
  Append(buffer);
}

void GB_ConsoleEndLine() {
  if (console_line.mid_line) Append("\n");
}

void GB_ConsoleCleared() { console_line.mid_line = false; }
