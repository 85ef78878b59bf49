#pragma once
// Keeping every computer of a session in step: the host's periodic sync requests (game message 36),
// the checksum of the game state each computer builds at that step (message 47, sent back by the
// guests), the host's comparison with its own, the late-reply kick; and the lag side: the simulation
// delay that follows the network, the smoothed lead every computer reports (message 13), and the
// host's emergency restart when its own records run far ahead of what it can execute.
#include <cstdint>
#include <string>

namespace kvz {

constexpr int kSyncReplyBytes = 20;
constexpr uint32_t kSyncRequestInterval = 1200;  // steps between requests
constexpr uint32_t kSyncDelayAfterChange = 200;
constexpr uint32_t kSyncHoldAfterRemoval = 800;
constexpr uint32_t kSyncLateSteps = 2000;
constexpr int kMaxResyncs = 5;

struct SyncState {
  // Host: the request timing, and its own checksum of the last request.
  uint32_t nextRequestStep = 0;
  uint32_t checksAllowedAfter = 0;
  uint32_t lastRequestStep = 0;
  uint8_t ownValid = 0;
  uint8_t own[kSyncReplyBytes] = {};
  int32_t mismatches = 0;        // of the last request, for its log line
  // The lag side.
  int32_t delayCheckCount = 0;   // calls of CheckConnectionLag on the host
  float smoothedLead = 0.0f;
  int32_t lagReportCount = 0;    // calls of SendAverageLag
  int32_t emergency = 0;
  int32_t loggedDelay = 0;       // the simulation delay last written to the log
};
extern SyncState g_sync;

// A new session starts with no request made and nothing smoothed.
void ResetSyncState();
// Host: a removal keeps the checks off for a while (the leaver's messages may still be in flight).
void HoldSyncChecksAfterRemoval();

// The 20-byte message 47 of this computer's game state at the current step, its total seeded with
// `seed`.
void BuildSyncChecksum(uint32_t seed, uint8_t out[kSyncReplyBytes]);

// The host's comparison of a guest's reply with its own: the names of the differing sections in table
// order (" MAIN" only when nothing else differs), whether any of bytes 1..14 differs, and whether the
// race progress (" RES") does.
struct SyncComparison {
  std::string sections;
  bool major = false;
  bool raceProgress = false;
};
SyncComparison CompareSyncReplies(const uint8_t own[kSyncReplyBytes], const uint8_t reply[kSyncReplyBytes]);

// A report line (command 43) to every guest, shown here as they show it.
void SendReportToAll(const char* text);

// Game messages 36 (every computer) and 47 (the host).
void HandleSyncRequest(const uint8_t* m, int length, int sender);
void HandleSyncReply(const uint8_t* m, int length, int sender);

// The lag bars of the connections (the race setup screen over an online session).
void DrawLagBars();

}  // namespace kvz
