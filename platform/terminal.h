#pragma once
// The terminal a dedicated host was started from: typed bytes read without waiting, screens of text
// written to standard output. A terminal is put in character mode (no echo) while the console owns it
// and given back as it was at the end, whatever ends the program.
#include <string>

namespace kvz::platform {

// Takes standard input for the console; false when there is none to read.
bool OpenTerminalInput();
void CloseTerminalInput();
// True when standard output is a terminal (then screens are cleared before they are drawn).
bool TerminalIsInteractive();
// Up to size bytes that were typed, 0 when none waits, -1 once input has ended.
int ReadTerminalInput(char* buffer, int size);
// Writes all of the text to standard output at once.
void WriteTerminal(const std::string& text);

}  // namespace kvz::platform
