// The console window "Tovaki - Console": the loader's report (desktop).
#pragma once

#include <string>

// Opens the console, or empties it when it is already open.
void GB_ConsoleOpen();
// Appends text at the end; dropped while the console is closed.
void GB_ConsoleAppend(const char *text);
// For tests: whether the console is open and its whole text.
bool GB_ConsoleIsOpen();
std::string GB_ConsoleText();
