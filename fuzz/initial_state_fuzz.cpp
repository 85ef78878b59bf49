// Both sides of a new guest's way into a session fed with whatever arrives: the guest applying the
// blocks of the session's state (from any host), and the host answering the requests of the guest
// being admitted (from any joiner). The tables must stay within their bounds, the transfer within its
// stages, and the join within the states that follow.
//
// Input: [mode], then packets [length][that many bytes]. Mode bit 0: the guest's side; bits 1-2: the
// Players the host says it has (guest) or the entrants of the host's race (host).
#include <cstdint>
#include <cstring>

#include "fuzz/net_fuzz.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/join_sequence.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "world/world.h"

using namespace kvz;

namespace {

World* g_fuzzWorld = nullptr;

void CheckTables() {
  if (PlayerCount() < 1 || PlayerCount() > kMaxPlayers || OwnConnection() >= PlayerCount()) __builtin_trap();
  if (g_raceState && (g_raceState->entrantCount > kMaxEntrants || g_raceState->resultCount > kMaxResultRows))
    __builtin_trap();
}

void Guest(const uint8_t* data, size_t size, int players) {
  g_net.hosting = 0;
  g_join = JoinSequence{};
  g_join.state = kJsInitialState;
  ResetSession(players, 0);
  BeginInitialState();
  for (size_t at = 1; at < size;) {
    const int length = data[at];
    if (length == 0 || at + 1 + size_t(length) > size) break;
    InitialStatePacketHandler(0, length, data + at + 1);
    at += 1 + size_t(length);
    CheckTables();
    if (std::memchr(g_join.progress, 0, sizeof g_join.progress) == nullptr) __builtin_trap();
    if (g_join.state != kJsInitialState && g_join.state != kJsFirstMessages) __builtin_trap();
  }
  CancelJoinSequence();
}

void Host(const uint8_t* data, size_t size, int entrants) {
  g_net.hosting = 1;
  ResetSession(2, 0);
  g_net.players[1].connId = 11;
  Connection& guest = g_net.connections[0];
  guest.number = 1;
  guest.socket = fuzz::g_sink.Connected();
  Connection& joiner = g_net.connections[1];
  joiner.number = 2;
  joiner.socket = fuzz::g_sink.Connected();
  g_net.inUse.store(2);
  g_net.joinState = 3;
  for (int i = 0; i < entrants; ++i) {
    DriverInfo d{};
    d.connection = uint8_t(i);
    d.entrantId = uint8_t(30 + i);
    g_raceState->AddEntrant(d);
  }
  RestartTransfer();
  for (size_t at = 1; at < size;) {
    const int length = data[at];
    if (length == 0 || at + 1 + size_t(length) > size) break;
    HandleNewGuestPacket(length, data + at + 1);
    at += 1 + size_t(length);
    CheckTables();
    if (g_transfer.stage < 0 || g_transfer.stage > 4 || g_transfer.count < 0) __builtin_trap();
    if (g_net.joinState != 3 && g_net.joinState != JS_PROTECTED) __builtin_trap();
    fuzz::g_sink.Drain();
  }
  for (int i = 0; i < 2; ++i) {
    ResetConnection(g_net.connections[i], true);
    ClearConnection(g_net.connections[i]);
  }
  g_net.inUse.store(0);
  g_net.joinState = JS_NONE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  g_fuzzWorld = new World();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_trackWorld = g_fuzzWorld;
  g_raceState = new RaceState();
  const int count = 1 + (data[0] >> 1 & 3);
  if (data[0] & 1)
    Guest(data, size, count);
  else
    Host(data, size, count);
  fuzz::g_sink.Drain();
  delete g_raceState;
  g_raceState = nullptr;
  g_trackWorld = nullptr;
  ResetSession(1, 0);
  return 0;
}
