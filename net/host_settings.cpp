/*
 * Works out whether the settings chosen for a new host fit together, and puts them into effect.
 * The Step functions and CheckHostStart hold the global settings within ranges that depend on one
 * another, and ComputeUploadCheck compares the upload they need with what is available.
 * NewMultiplayerSession then builds the session from those globals, and the ChangeSession
 * functions alter it while it runs, storing the value before they send it.
 */
#include "net/host_settings.h"

#include <algorithm>
#include <cstdlib>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/program.h"
#include "core/textutil.h"
#include "net/connections.h"
#include "net/players.h"
#include "net/status_file.h"
#include "race/race_services.h"
#include "race/race_state.h"

namespace kvz {
namespace {

constexpr float kModemKbits[3] = {33.6f, 128.0f, 256.0f};

// The 4-byte form carries the value in byte 1, so it must fit 0..255; the 8-byte form carries it
// as a little-endian word at byte 4.
void SendSessionWord(uint8_t type, uint32_t value, int length) {
  uint8_t m[8] = {type};
  if (length == 4)
    m[1] = uint8_t(value);
  else
    PutLe32(m + 4, value);
  QueueGameMessage(m, length);
  if (g_netSession.multiplayer) WriteStatusFile();
}

// The selected car stays only when the host allows it; otherwise the first allowed car in display order.
void KeepSelectedCarAllowed() {
  const int car = FindCarName(g_selectedCar);
  if (car >= 0 && (uint32_t(g_mpRules) >> car) & 1) return;
  for (int i = 0; i < kCarCount; ++i) {
    const int c = g_carDisplayOrder[i];
    if ((uint32_t(g_mpRules) >> c) & 1) {
      CopyText(g_selectedCar, g_cars[c].longName, sizeof g_selectedCar);
      return;
    }
  }
}

}  // namespace

int ClampPacketsPerSecond(int value, int masterMode) { return std::clamp(value, 3, masterMode ? 6 : 12); }

UploadCheck ComputeUploadCheck() {
  UploadCheck u;
  float kbits = 0;
  if (g_modemType >= 0 && g_modemType <= 2) {
    kbits = kModemKbits[g_modemType];
  } else {
    // Text that is not a number gives 0 here and so fails the minimum.
    const int typed = std::atoi(g_uploadBandwidth);
    if (typed < 16) u.error = "Upload at least 16 kbits";
    if (typed > 8192) u.error = "Upload maximum 8192 kbits";
    kbits = float(typed);
  }
  u.available = kbits * 128.0f;
  u.perCar = float(g_packsPerSec) * 96.0f;
  const int h = std::min(g_dedicatedMode ? 0 : g_carsPerHost, g_carsInRace);
  const int g = g_maxConns;
  const int c = std::min(h + (g - 1) * g_carsPerGuest, g_carsInRace);
  // The host sends its own h cars to g - 1 guests and passes each guest car on to the g - 2
  // others. With one car each and g = 4 that is 1 * 3 + 3 * 2 = 9 cars; at 6 packets per second
  // they need 9 * 576 = 5184 bytes, more than the 4300.8 of the 33.6 setting.
  u.cars = float(h * (g - 1) + (c - h) * (g - 2));
  u.required = u.cars * u.perCar;
  u.ok = u.error == nullptr && u.available >= u.required;
  return u;
}

void StepMaxGuests(int delta) {
  g_maxConns = std::clamp(g_maxConns + delta, 2, kMaxPlayers);
  // The slots follow the new maximum: 5 leaves room for at most 3 of them, 2 for none.
  g_adminSlots = std::clamp(g_adminSlots, 0, std::min(8, g_maxConns - 2));
}

void StepAdminSlots(int delta) { g_adminSlots = std::clamp(g_adminSlots + delta, 0, std::min(8, g_maxConns - 2)); }

void StepPacketsPerSecond(int delta) { g_packsPerSec = ClampPacketsPerSecond(g_packsPerSec + delta, g_connToMaster); }

const char* CheckHostStart(int dedicated) {
  if (!g_gameName[0]) return "Host name must not be empty";
  if ((uint32_t(g_mpRules) & kAllCarsMask) == 0) return "At least one car model must be allowed";
  if ((dedicated || g_carsPerHost == 0) && g_carsPerGuest == 0) return "Host or guest drivers must be allowed";
  g_maxConns = std::min(g_maxConns, kMaxPlayers);
  // Without the max the upper bound could fall below 0, which std::clamp does not allow.
  g_adminSlots = std::clamp(g_adminSlots, 0, std::max(0, g_maxConns - 2));
  g_carsInRace = std::min(g_carsInRace, 32);
  return nullptr;
}

void NewMultiplayerSession() {
  SetGameCarsAndFlags(uint32_t(g_mpRules), uint32_t(g_mpFlags));
  g_packsPerSec = ClampPacketsPerSecond(g_packsPerSec, g_connToMaster);
  delete g_raceState;
  g_raceState = new RaceState();
  // Carried across the reset, so the mode set before it still holds afterwards.
  const int masterMode = g_net.admission.masterMode;
  ResetSessionAsHost();
  std::copy(g_userName, g_userName + sizeof PlayerAt(0).userName, PlayerAt(0).userName);
  g_net.admission.masterMode = uint8_t(masterMode);
  KeepSelectedCarAllowed();
  g_netSession.multiplayer = 1;
  // The race the command line asked for.
  if (g_cmdRaceLength >= 0) g_netSession.raceLengthCode = g_cmdRaceLength;
  if (g_cmdQualifyMinutes >= 0) g_netSession.qualifyingMinutes = g_cmdQualifyMinutes;
  if (g_cmdWind >= 0) g_netSession.wind = g_cmdWind;
  g_net.frameDelay = kFrameDelaySteps;
  g_net.positionRate = g_packsPerSec;
  WriteStatusFile();
}

void ChangeSessionPacketsPerSecond(int value) {
  g_packsPerSec = ClampPacketsPerSecond(value, g_connToMaster);
  SendSessionWord(42, uint32_t(g_packsPerSec), 4);
}

void ChangeSessionRuleFlags(int flags) {
  g_mpFlags = flags;
  SendSessionWord(54, uint32_t(flags), 8);
}

void ChangeSessionAllowedCars(int mask) {
  // An empty mask would leave no car to drive, so car 0 is allowed instead.
  if ((uint32_t(mask) & kAllCarsMask) == 0) mask = 1;
  g_mpRules = mask;
  SendSessionWord(53, uint32_t(mask), 8);
}

}  // namespace kvz
