// The network's side of the multiplayer replay: the session state written as a joining guest would get
// it, and a playback session in which this computer watches as connection 0 while the recorded packets
// go through the handlers that took them during the race.
#include <cstring>

#include "core/frame.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "vehicle/car.h"
#include "vehicle/remote_car.h"

namespace kvz {
namespace {

int32_t g_savedHosting = 1;
int g_replayPlayers = 0;
// The watching computer is none of the recorded ones: every recorded car is driven by its packets.
constexpr int kViewerConnection = kMaxPlayers - 1;

}  // namespace

void WriteReplaySessionState() {
  // The host may be in the middle of a joiner's transfer: the replay's pass leaves it as it was.
  const TransferPosition kept = g_transfer;
  const int randomState = g_randomState;
  uint8_t recentIds[kRecentIds];
  std::memcpy(recentIds, g_net.recentIds, sizeof recentIds);
  g_transfer = TransferPosition{};
  AdvanceTransferStage();
  // Each pass sends a layout block of 16 objects or one entrant: bounded by the race's size.
  for (int pass = 0; pass < 4096 && g_transfer.stage < 4; ++pass) {
    SendInitialState(-1);
    AdvanceTransferStage();
  }
  g_transfer = kept;
  g_randomState = randomState;
  std::memcpy(g_net.recentIds, recentIds, sizeof recentIds);
}

void BeginReplaySession() {
  g_savedHosting = g_net.hosting;
  ResetSession(1, 0);
  BeginInitialState();
  g_replayPlayers = 0;
  g_netSession.ownConnection = kViewerConnection;
  g_net.hosting = 0;
  g_joinEffectiveStep = 0;
}

bool ApplyReplayStateBlock(const uint8_t* block, int length) {
  char progress[64];
  int connId = 0;
  switch (block[0]) {
    case kBlockCarCondition: case kBlockEntrant: case kBlockCarChoice: case kBlockPlayer: case kBlockLayout:
    case kBlockResult: case kBlockExtraValues: case kBlockProgress:
      if (block[0] == kBlockPlayer && g_replayPlayers >= kViewerConnection) return false;
      if (ApplyInitialBlock(block, length, &connId, progress, sizeof progress) == BlockResult::kRefused)
        WriteLogFormat("MPR : block %d of %d bytes refused", int(block[0]), length);
      else if (block[0] == kBlockPlayer)
        ++g_replayPlayers;
      return false;
    case kBlockSettings: {
      // The recorded computers are the session; this one watches as connection 0 and sends nothing.
      if (length != kSettingsBlockBytes) return false;
      const int players = g_replayPlayers;
      if (players == 0) return false;
      ApplySessionSettings(block);
      SetPlayerCount(players);
      g_netSession.ownConnection = kViewerConnection;
      g_netSession.multiplayer = 1;
      for (int n = 0; n < players; ++n) {
        Player& p = g_net.players[n];
        p.recordsReceived = 0;
        p.readPosition = p.writePosition = 0;
      }
      return true;
    }
    default:
      return false;
  }
}

void ReplayStepMessages(int connection, const uint8_t* data, int length) {
  if (connection >= PlayerCount()) return;
  DispatchStepMessages(g_net.players[connection], connection, length, data);
}

void ReplayCommandPacket(int connection, const uint8_t* data, int length) {
  HandleCommandPacket(connection, length, data);
}

void ReplayPosition(int connection, const uint8_t* packet) {
  // Applied where the race applied it, for the 16-bit race step it carries.
  RaceState* rs = g_raceState;
  if (!rs) return;
  const int32_t clock = rs->raceClock;
  const uint16_t stamp = uint16_t(packet[0] | packet[1] << 8);
  const int32_t step = clock - int16_t(uint16_t(clock) - stamp);
  RaceEntry* e = rs->FindById(packet[2]);
  if (step < 0 || step > clock || !e || e->driver.connection != connection || !e->car || !e->car->isRemote) return;
  ApplyControlRecord(*e->car, packet, kPositionRecordBytes, step);
}

void FinishReplayStep() {
  g_processedStep = (g_raceState ? g_raceState->raceClock : 0) + 1;
  for (int n = 1; n < PlayerCount();) {
    if (!g_net.players[n].removeAfterStep) {
      ++n;
      continue;
    }
    const int before = PlayerCount();
    RemoveConn(n);
    if (PlayerCount() < before) continue;
    g_net.players[n].removeAfterStep = 0;
    ++n;
  }
}

void EndReplaySession() {
  g_netSession.mprPlayback = 0;
  g_netSession.multiplayer = 0;
  g_net.messages.changingTrack = 0;
  g_net.hosting = g_savedHosting;
  ResetSession(1, 0);
}

}  // namespace kvz
