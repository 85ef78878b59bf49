#include "platform/handover.h"

// Stand-in until the socket lands: no other instance is ever found.
namespace kvz::platform {
bool FindRunningInstance() { return false; }
int SendHandOver(int, const std::string&) { return 0; }
bool StartHandOverListener() { return true; }
void PollHandOver(HandOverHandler) {}
void StopHandOverListener() {}
}  // namespace kvz::platform
