// The host's sync checks under any sequence of steps, requests and replies: step records of its guests
// (any messages, sync replies among them), replies made from the host's own checksum with one byte
// changed, and the holds that suspend the checks. The host must keep its records sound: a guest is only
// ever marked for removal by the checks' own reason, repaired at most five times, and the outgoing
// frame stays within its size.
//
// Input: a flags byte (bit 0 in a race, bits 1-2 guests - 1), then operations [kind][argument][...]:
// kind 0 moves the step on by 8 x argument and runs the checks, the host's frame then executing as its
// step record; kind 1 a guest's step record [length][bytes]; kind 2 a guest's reply from the host's own
// checksum with byte [index] XOR [mask]; kind 3 toggles the holds named by the argument's bits.
#include <cstdint>
#include <cstring>

#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "fuzz/net_session.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "net/sync_checks.h"
#include "race/race_state.h"
#include "race/session.h"
#include "tests/net/session_race.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every check writes a log line: nowhere, here.
  SetLogFileName("/dev/null");
  SetMessageSink([](const char*, int) {});
  BuildCrcTable();
  // As start-up builds them: the checksum covers them.
  BuildResponseTables();
  return 0;
}

namespace {

void RunHostFrame() {
  RunGuestChecks();
  const int length = g_net.fill - kFrameHeaderBytes;
  uint8_t record[kMaxFrameLength + 1];
  std::memcpy(record, g_net.frame + kFrameHeaderBytes, size_t(length));
  g_net.fill = kFrameHeaderBytes;
  if (length > 0) DispatchStepMessages(PlayerAt(0), 0, length, record);
}

bool Sound() {
  if (g_net.fill < kFrameHeaderBytes || g_net.fill > kMaxFrameLength + 1) return false;
  if (g_sync.ownValid && g_sync.own[0] != 47) return false;
  for (int n = 0; n < PlayerCount(); ++n) {
    const Player& p = PlayerAt(n);
    if (p.resyncCount > 5) return false;
    // 1 marks a departure under way (a refused message drops its sender); the checks set 5.
    if (p.removalReason != 0 && p.removalReason != 1 && p.removalReason != 5) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = 2 + ((data[0] >> 1) & 3);
  StartFuzzSession(true, count, false);
  g_gameMode = (data[0] & 1) ? kModeRunning : kModeNoSession;
  g_processedStep = 1;
  g_randomState = 3;
  RaceState rs;
  test::AddEntrantPerComputer(rs, count);
  g_raceState = &rs;
  for (size_t at = 1; at + 2 <= size && PlayerCount() > 1;) {
    const int kind = data[at] & 3, argument = data[at + 1];
    at += 2;
    const int n = 1 + argument % (PlayerCount() - 1);
    if (kind == 0) {
      g_processedStep += 8 * argument;
      RunHostFrame();
    } else if (kind == 1) {
      if (at >= size) break;
      const size_t length = data[at++];
      if (at + length > size) break;
      DispatchStepMessages(PlayerAt(n), n, int(length), data + at);
      at += length;
    } else if (kind == 2) {
      if (at + 2 > size) break;
      uint8_t record[1 + kSyncReplyBytes] = {kSyncReplyBytes};
      std::memcpy(record + 1, g_sync.own, kSyncReplyBytes);
      record[1] = 47;
      record[2 + data[at] % (kSyncReplyBytes - 1)] ^= data[at + 1];
      at += 2;
      DispatchStepMessages(PlayerAt(n), n, sizeof record, record);
    } else {
      if (argument & 1) g_net.messages.syncHold ^= 1;
      if (argument & 2) g_netSession.guestConnecting ^= 1;
      if (argument & 4) HoldSyncChecksAfterRemoval();
      if (argument & 8) PlayerAt(n).everInSync ^= 1;
    }
    if (!Sound()) __builtin_trap();
  }
  g_raceState = nullptr;
  g_netSession = NetSessionState{};
  g_stepLead = 0;
  ResetSession(1, 0);
  return 0;
}
