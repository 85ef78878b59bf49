#pragma once
// Starting another program (an argument vector, never a shell) and the lock every running instance
// of the program holds, so that an update can tell whether it is alone.
#include <string>
#include <vector>

namespace kvz::platform {

// Starts the program without waiting for it; false when it could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& args);

// Every instance holds the lock file shared from start-up until it ends.
bool HoldInstanceLock(const std::string& lockFile);
void ReleaseInstanceLock();
// True when another process (or another holder in this one) holds the lock file.
bool OtherInstanceHolds(const std::string& lockFile);
// Waits at most timeoutMs until nobody holds the lock file, then holds it alone (until
// ReleaseInstanceLock); false when the time ran out.
bool WaitForSoleLock(const std::string& lockFile, int timeoutMs);

}  // namespace kvz::platform
