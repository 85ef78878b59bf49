#pragma once
// The dedicated host's console in the terminal: title, status and track, the host's name, the names of
// the connections, the input line and the recent message lines. Repainted 120 ms after the last
// change, and at most 240 ms after the first change of a burst.
#include <cstdint>
#include <string>

namespace kvz {

constexpr int kConsoleInputChars = 64;
constexpr int kConsoleNameColumns = 2, kConsoleNamesPerColumn = 12;
constexpr int kConsoleMessageLines = 8;

// Gives the terminal back and stops drawing the console.
void CloseHostConsole();
// Executes the input line (trimmed) as a local command or chat line and clears it.
void ExecuteConsoleLine();
// Subtracts ms from both repaint deadlines (when the program's clock is moved back).
void ShiftConsoleDeadlines(uint32_t ms);
// "names": user names (the start) or driver names.
void ToggleConsoleNames();
// The console as text, one line each, without terminal codes.
std::string ConsoleScreenText();
// The number of repaints so far.
int ConsolePaintCount();
// A repaint is pending after `now`'s frame when the model changed; for tests that move the clock.
void UpdateHostConsoleAt(uint32_t now);

}  // namespace kvz
