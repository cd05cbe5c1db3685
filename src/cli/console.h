// The console the command line writes to: readable texts, and what a terminal can show.
#pragma once

#include <cstdio>

namespace talpir::cli {

// Before anything else: the standard streams' numbers held (on /dev/null when closed), so
// that no file the program opens becomes stdout; a reader that went away costs output only.
void prepareProcess();
// Lets the Russian texts (UTF-8) show correctly where the console has a code page of its own.
// Called first, before any output; later calls do nothing.
void prepareConsole();
bool isTerminal(std::FILE* stream);
// A terminal that moves the cursor on escape sequences (the board of several ports).
bool hasCursorControl(std::FILE* stream);
// The terminal's width in columns; 0 when not a terminal or unknown.
int terminalColumns(std::FILE* stream);
// The bytes must reach a pipe unchanged: no "\n" to "\r\n" on Windows.
void setBinaryStdout();

}  // namespace talpir::cli
