#pragma once
// Hand-over of a file name to a running instance, through a Unix-domain socket in the data folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvz::platform {

// True when another instance listens on the data folder's socket.
bool FindRunningInstance();

// Sends kind (1..4) and a file name to the running instance and returns its answer:
// 1 taken, 2 or 3 not in a state to take it, 4 refused, other values: no answer / error.
int SendHandOver(int kind, const std::string& name);

// A message as it arrives: "KVZH", the kind (1..4), the name's length, then the name. Returns 1 with
// kind and name set when the bytes hold a whole message, 0 when more bytes are needed, -1 when they
// can be no message (refused with answer 4).
int ParseHandOverMessage(const uint8_t* data, size_t size, int* kind, std::string* name);

// Receiving side, owned by the running instance. Start once at start-up; poll each frame. Polling
// never waits: a sender whose message is not all there yet is served on a later frame, or dropped
// when it keeps its connection idle. The handler returns the answer code to send back.
using HandOverHandler = int (*)(int kind, const std::string& name);
bool StartHandOverListener();
void PollHandOver(HandOverHandler handler);
void StopHandOverListener();

}  // namespace kvz::platform
