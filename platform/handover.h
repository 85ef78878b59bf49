#pragma once
// Hand-over of a file name to a running instance, through a Unix-domain socket in the data folder.
#include <string>

namespace kvz::platform {

// True when another instance listens on the data folder's socket.
bool FindRunningInstance();

// Sends kind (1..4) and a plain file name to the running instance and returns its answer:
// 1 taken, 2 or 3 not in a state to take it, 4 bad name, other values: no answer / error.
int SendHandOver(int kind, const std::string& name);

// Receiving side, owned by the running instance. Start once at start-up; poll each frame.
// The handler returns the answer code to send back.
using HandOverHandler = int (*)(int kind, const std::string& name);
bool StartHandOverListener();
void PollHandOver(HandOverHandler handler);
void StopHandOverListener();

}  // namespace kvz::platform
