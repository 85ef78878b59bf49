#pragma once

namespace kvz {
// The one entry of the program: start-up, frame loop, shutdown. Returns the process exit code.
int RunProgram(int argc, char** argv);
}  // namespace kvz
