#pragma once
// Starting other programs: always from an argument vector through the search path, never through a
// shell, and never waiting here; the caller polls whether the program has ended.
#include <string>
#include <vector>

namespace kvz::platform {

// The program args[0] with the rest as its arguments; its process id, or -1 when it cannot start.
int StartProgram(const std::vector<std::string>& args);
// 1 when the program has ended (its status collected), 0 while it runs, -1 for an unknown id.
int ProgramEnded(int id);

}  // namespace kvz::platform
