// The host's sync requests and its comparison of the guests' replies, the late-reply kick and the
// repair of a joining guest whose only difference is the race progress.
//
// Each request leaves one line in the log, which long runs read back: every computer logs
// "sync check step N: checksum XXXXXXXX" (the total of its own message 47 at that step), and the host
// adds "sync check step N: all in sync (G guests)" once every guest's reply matched, or the OOS/JOOS
// line of each guest that differed.
//
// Test hook, off unless the environment names it: KVZ_SYNC_FAULT=nudge on a guest adds 1 kg of ballast
// to the first car at the first request answered during a race (its state then differs from the
// host's); KVZ_SYNC_FAULT=silent makes a guest never answer a request.
#include "net/sync_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/textutil.h"
#include "net/command_packets.h"
#include "net/connection_loss.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/join_packets.h"
#include "net/master_link.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"

namespace kvz {

SyncState g_sync;

namespace {

constexpr char kEscape = char(0x9b);
const char* const kSectionNames[16] = {"",      " COUNT", " MPSYS", " CONNS", " VOTE", " READY",
                                       " RACE", " PLY",   " COL",   " SET",   " WIND", " OBJS",
                                       " CAR",  " WHL",   " ENG",   " RES"};

uint32_t ProcessedStep() { return uint32_t(g_processedStep); }

enum class Fault { kNone, kNudge, kSilent };
Fault TestFault() {
  const char* v = std::getenv("KVZ_SYNC_FAULT");
  if (!v) return Fault::kNone;
  if (!std::strcmp(v, "nudge")) return Fault::kNudge;
  if (!std::strcmp(v, "silent")) return Fault::kSilent;
  return Fault::kNone;
}

void NudgeOneCar() {
  // The flag lasts for the life of the process, so one car is changed once however many requests
  // follow. It is set only after a car was found, so an entrant list without cars leaves the test
  // armed for the next request.
  static bool done = false;
  if (done || !g_raceState || g_gameMode != kModeRunning) return;
  for (int i = 0; i < g_raceState->entrantCount; ++i) {
    if (Car* car = g_raceState->entrants[i].car) {
      car->ballastMass += 1.0f;
      done = true;
      WriteLogFormat("sync test : nudged the car of entrant %d", int(g_raceState->entrants[i].driver.entrantId));
      return;
    }
  }
}

std::string DriverName(const Player& p) {
  char name[25] = {};
  // The name may fill its field without a terminator; the zeroed 25th byte ends it.
  std::memcpy(name, p.driverName, 24);
  return name;
}

// Holds back the next request while a reply is owed, and marks the guest for removal once the
// reply is too late. With a request at step 10000 and a call at each step, the checks fall at
// 11200, 11400 and so on; at 12000 the wait is exactly 2000 and still allowed, so the guest goes
// at 12200.
void CheckLateReplies() {
  for (int n = 1; n < PlayerCount(); ++n) {
    Player& p = g_net.players[n];
    if (p.removalReason || !p.syncReplyDue) continue;
    if (ProcessedStep() - g_sync.lastRequestStep > kSyncLateSteps) {
      char line[80];
      std::snprintf(line, sizeof line, "%c %s^1 : Sync Late", kEscape, DriverName(p).c_str());
      SendReportToAll(line);
      p.syncReplyDue = 0;
      p.removalReason = 5;
    }
    DelaySyncCheck();
  }
}

void RequestSync() {
  g_randomState = (25 * g_randomState + 6) & 0xFFFF;
  // Multiplying by 65537 repeats the 16-bit state in both halves: 0x1234 gives 0x12341234.
  const uint32_t seed = uint32_t(g_randomState) * 65537u;
  uint8_t m[8] = {36, 0, 0, 0};
  PutLe32(m + 4, seed);
  // Replies become due only when the message was queued. The next request moves on by the full
  // interval either way, so a failed attempt is not repeated at once.
  if (QueueGameMessageChecked(m, sizeof m)) {
    g_sync.lastRequestStep = ProcessedStep();
    g_sync.mismatches = 0;
    for (int n = 1; n < PlayerCount(); ++n) g_net.players[n].syncReplyDue = 1;
  }
  g_sync.nextRequestStep = ProcessedStep() + kSyncRequestInterval;
}

void ReportToMaster(int n, bool neverInSync) {
  const Player& p = PlayerAt(n);
  if (!p.masterUserId || !IsHostOnMaster()) return;
  const int c = FindConnectionById(n);
  // The id shares its word with three flags: bit 30 for a guest version equal to this program's,
  // bit 29 for no session running, and bit 28 for a guest that never matched.
  uint32_t id = p.masterUserId;
  if (c >= 0 && g_net.connections[c].guestVersion == GetLe16(kVersionHeader + 2)) id |= 1u << 30;
  if (g_gameMode == kModeNoSession) id |= 1u << 29;
  if (neverInSync) id |= 1u << 28;
  uint8_t packet[8] = {'O', 'O', 'S', 0};
  PutLe32(packet + 4, id);
  SendMasterPacket(packet, sizeof packet);
}

// Runs after each matching reply and stays silent until the last one due has come in. One mismatch
// suppresses the line for that request, even if it led to a resync and not a removal.
void LogAllInSync() {
  if (g_sync.mismatches) return;
  for (int n = 1; n < PlayerCount(); ++n)
    if (g_net.players[n].syncReplyDue) return;
  WriteLogFormat("sync check step %u: all in sync (%d guests)", g_sync.lastRequestStep, PlayerCount() - 1);
}

}  // namespace

void SendReportToAll(const char* text) {
  uint8_t packet[68] = {43, 0, 0, 0};
  CopyText(reinterpret_cast<char*>(packet + 4), text, 64);
  // The local line is shown from the packet's copy, so it is cut to the same 64 bytes the guests
  // receive.
  AddRawMessage(reinterpret_cast<const char*>(packet + 4), nullptr);
  SendCommandToAll(packet, sizeof packet);
}

void ResetSyncState() { g_sync = SyncState{}; }

void HoldSyncChecksAfterRemoval() { g_sync.checksAllowedAfter = ProcessedStep() + kSyncHoldAfterRemoval; }

void DelaySyncCheck() { g_sync.nextRequestStep = ProcessedStep() + kSyncDelayAfterChange; }

void RunGuestChecks() {
  // While a guest connects, a check that falls due is put off by 200 steps again and again, which
  // also suspends the late-reply test.
  if (ProcessedStep() >= g_sync.nextRequestStep && g_netSession.guestConnecting) DelaySyncCheck();
  if (g_net.fill >= 64 || ProcessedStep() < g_sync.nextRequestStep) return;
  CheckLateReplies();
  // The time is tested again because CheckLateReplies moves it when a reply is still owed.
  if (ProcessedStep() >= g_sync.nextRequestStep && ProcessedStep() > g_sync.checksAllowedAfter && !g_net.messages.syncHold)
    RequestSync();
}

SyncComparison CompareSyncReplies(const uint8_t own[kSyncReplyBytes], const uint8_t reply[kSyncReplyBytes]) {
  SyncComparison r;
  for (int i = 1; i <= 15; ++i) {
    if (own[i] == reply[i]) continue;
    r.sections += kSectionNames[i];
    if (i == 15)
      r.raceProgress = true;
    else
      r.major = true;
  }
  // A section byte holds just 8 bits of its sum, so two different states can agree in all of them;
  // the 32-bit total can still tell them apart.
  if (r.sections.empty() && GetLe32(own + 16) != GetLe32(reply + 16)) r.sections = " MAIN";
  return r;
}

void HandleSyncRequest(const uint8_t* m, int, int) {
  const bool host = g_net.hosting != 0;
  // The late-reply wait and the log lines count from the step at which the host processes its own
  // request, not from the step at which it was queued.
  if (host) g_sync.lastRequestStep = ProcessedStep();
  const Fault fault = host ? Fault::kNone : TestFault();
  if (fault == Fault::kNudge) NudgeOneCar();
  uint8_t reply[kSyncReplyBytes];
  BuildSyncChecksum(GetLe32(m + 4), reply);
  WriteLogFormat("sync check step %u: checksum %08X", ProcessedStep(), GetLe32(reply + 16));
  if (host) {
    // The host keeps its result for HandleSyncReply to compare with and sends no reply of its own.
    std::memcpy(g_sync.own, reply, sizeof reply);
    g_sync.ownValid = 1;
    return;
  }
  if (fault != Fault::kSilent) QueueGameMessage(reply, sizeof reply);
}

void HandleSyncReply(const uint8_t* m, int, int n) {
  Player& p = PlayerAt(n);
  if (!p.syncReplyDue) {
    NetLineFormat(true, "%s^8 - Unexpected Sync Reply", DriverName(p).c_str());
    return;
  }
  // The debt is cleared before the tests below, so a reply that arrives during a hold is dropped
  // without comparison but cannot make its guest late.
  p.syncReplyDue = 0;
  if (!g_sync.ownValid || ProcessedStep() <= g_sync.checksAllowedAfter || g_net.messages.syncHold || n == OwnConnection())
    return;
  const SyncComparison c = CompareSyncReplies(g_sync.own, m);
  if (c.sections.empty()) {
    p.everInSync = 1;
    LogAllInSync();
    return;
  }
  ++g_sync.mismatches;
  const int connection = FindClient(n, "OOS");
  // A repair is tried only for a guest that has never matched and differs in " RES" alone, at most
  // five times. A difference in the total alone (" MAIN") sets neither flag and so leads to
  // removal, as does any difference after a first match.
  if (!p.everInSync && !c.major && c.raceProgress && p.resyncCount < kMaxResyncs) {
    ++p.resyncCount;
    NetDebugFormat(false, "JOOS : Resync RES (%d)", int(p.resyncCount));
    if (connection >= 0) SendRaceProgress(connection, true);
    DelaySyncCheck();
    return;
  }
  const bool joining = !p.everInSync;
  ReportToMaster(n, joining);
  p.removalReason = 5;
  char line[128];
  std::snprintf(line, sizeof line, "%c %s^1 : %s -%s", kEscape, DriverName(p).c_str(), joining ? "JOOS" : "OOS",
                c.sections.c_str());
  AddRawMessage(line, nullptr);
  WriteLogFormat("sync check step %u: %s out of sync -%s", g_sync.lastRequestStep, DriverName(p).c_str(),
                 c.sections.c_str());
  const int inUse = ConnectionsInUse();
  // Every connection gets the line, but only the removed guest's own carries a nonzero code: 2 if
  // it was still joining, 3 if it had matched before.
  for (int i = 0; i < inUse; ++i) SendReportPacket(i, line, i == connection ? (joining ? 2 : 3) : 0, 0);
}

}  // namespace kvz
