// Command packets of a session's computers to a host or a guest, each as HandleCommandPacket takes it
// from the receive channel, with a race of three entrants. Afterwards the host's vote, the Player
// table and the rings must still be what the session can hold.
//
// Input: a flags byte (bit 0 host, bits 1-2 computers - 2), then records [Player number][length][that
// many bytes].
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "fuzz/net_session.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "tests/net/session_race.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool host = data[0] & 1;
  const int count = 2 + ((data[0] >> 1) & 3);
  StartFuzzSession(host, count, false);
  g_netSession.hostOptions = 0xFF;
  g_processedStep = 0;
  for (int n = 0; n < count; ++n) {
    PlayerAt(n).recordsReceived = uint32_t(n);
    PlayerAt(n).firstFrameTime = uint16_t(n * 7);
  }
  RaceState rs;
  test::AddEntrantPerComputer(rs, 3);
  g_raceState = &rs;
  for (size_t at = 1; at + 2 <= size;) {
    const int n = data[at] % count;
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    HandleCommandPacket(n, int(length), data + at);
    at += length;
    const KickVote& v = g_net.messages.vote;
    // A guest keeps the vote record the host sent; the host's own counts stay within their rules.
    if ((host && (v.kind > 2 || v.needed > 8)) || PlayerCount() != count) __builtin_trap();
    for (int k = 0; k < count; ++k)
      if (PlayerAt(k).writePosition >= uint32_t(kRingBytes) || PlayerAt(k).readPosition >= uint32_t(kRingBytes))
        __builtin_trap();
  }
  g_raceState = nullptr;
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
  return 0;
}
