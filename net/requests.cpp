// Requests of a computer to the host and the host's commands to all, and the small counts the
// requests and the command packets share.
#include "net/requests.h"

#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/textutil.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/entrants.h"
#include "race/race_state.h"
#include "world/ai_names.h"

namespace kvz {

// The host hands its own requests to the command handler as if they came from connection 0.
void SendCommandToHost(const void* packet, int length) {
  if (!packet || length < 1) return;
  if (g_net.hosting)
    HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  else
    SendCommandPacket(0, packet, length);
}

void SendCommandToAll(const void* packet, int length) {
  if (!g_net.hosting || !packet || length < 1) return;
  HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) SendCommandPacket(i, packet, length);
}

int CountEntrantsOfConnection(int n) {
  const RaceState* rs = g_raceState;
  int count = 0;
  for (int i = 0; rs && i < rs->entrantCount; ++i) count += rs->entrants[i].driver.connection == n;
  return count;
}

void ClearTrackLoadedFlags() {
  for (Player& p : g_net.players) p.trackLoaded = 0;
}

namespace {

bool SendDriver(DriverInfo& info, const char* carName, int aiIndex) {
  if (!g_raceState || FindCarName(carName) < 0) return false;
  if (g_net.hosting) return QueueDriverJoin(info, carName, aiIndex);
  // The host names the entrant and the computer; the car choice follows once the entrant exists.
  uint8_t packet[68] = {3, 0, 0, 0};
  std::memcpy(packet + 4, &info, sizeof info);
  packet[27] = 0;
  packet[67] = 0;
  SendCommandPacket(0, packet, sizeof packet);
  return true;
}

}  // namespace

bool SendJoinRequest(const char* carName) {
  DriverInfo info;
  FillLocalDriverInfo(info, nullptr);
  return SendDriver(info, carName, -1);
}

bool SendAIJoinRequest(int nameIndex, const char* carName) {
  if (nameIndex < 0 || nameIndex >= kAiNameCount) return false;
  const AiName& name = g_aiNames[nameIndex];
  char text[25] = {};
  std::memcpy(text, name.name, 24);
  DriverInfo info;
  if (!FillAiDriverInfo(info, text, name.woman ? 33 : 32, carName)) return false;
  std::memcpy(info.name + 24, name.plate, 8);
  return SendDriver(info, carName, nameIndex);
}

bool CheckSelectedCarAllowed() {
  const int index = FindCarName(g_selectedCar);
  if (index >= 0 && (g_net.allowedCars >> index & 1)) return true;
  for (int i = 0; i < kCarCount; ++i)
    if (g_net.allowedCars >> i & 1) {
      CopyText(g_selectedCar, g_cars[i].longName, sizeof g_selectedCar);
      return true;
    }
  return false;
}

bool AllGuestsReady() {
  for (int n = 1; n < PlayerCount(); ++n)
    if (!g_net.players[n].trackLoaded) return false;
  return true;
}

void SendByeToHost() {
  const uint8_t bye[4] = {25, uint8_t(OwnConnection()), 0, 0};
  SendCommandPacket(0, bye, sizeof bye);
}

}  // namespace kvz
