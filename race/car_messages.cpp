// Game messages about one car that the other computers reproduce: horn and headlight flash, the driver's
// body, driving side, control flags and helmet skin, drivers going to the pits, a pit stop made, a new setup, the live brake balance and anti-roll,
// a car's lap timing and its take-over, a race-control text, a refused reset and the view. A message for an entrant or car that does not exist
// does nothing.
#include "race/car_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/drive_state.h"
#include "vehicle/repair.h"
#include "vehicle/setup.h"
#include "vehicle/sync_checks.h"

namespace kvz {

namespace {

bool IsHumanPlayer(int type) { return type == kLocalHuman || type == kRemoteHuman; }

constexpr int kPittedMasterPacket = 17;

std::string NameText(const char* name) { return MakeNameText(std::string(name, strnlen(name, 24)).c_str()); }

RaceEntry* Entrant(const uint8_t* m) { return g_raceState ? g_raceState->FindById(m[1]) : nullptr; }

Car* CarOf(const uint8_t* m) {
  RaceEntry* e = Entrant(m);
  return e ? e->car : nullptr;
}

// Horn (30) and flash (31) of the sender's car. Its own computer set them as the driver pressed; a
// multiplayer replay plays them back.
void HandleHornOrFlash(const uint8_t* m, int, int sender) {
  if (sender == OwnConnection() && !g_netSession.mprPlayback) return;
  RaceEntry* e = g_raceState ? g_raceState->FindByConnection(sender) : nullptr;
  if (!e || !e->car) return;
  if (m[0] == kMsgHorn)
    e->car->controls[kCtlSwitchA] = std::min<uint8_t>(m[1], 5);
  else
    e->car->controls[kCtlSwitchB] = std::min<uint8_t>(m[1], 1);
}

// The car was given its driver's figure when it was built: it takes the new one too.
void HandleBody(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  if (!e) return;
  e->driver.bodyModel = m[2];
  if (e->car) e->car->animationSet = m[2];
}

// The bits of the control options travel; the others stay the entrant's.
void HandlePlayerFlags(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  if (!e) return;
  const uint16_t value = uint16_t(m[2] | m[3] << 8);
  e->driver.playerFlags = uint16_t((e->driver.playerFlags & 0xdd27) | (value & 0x22d8));
  if (e->car) SetDriveAids(*e->car, e->driver.playerFlags);
  if (IsZiZuvOpen()) SendZiZuvPlayerFlags(*e);
}

// The helmet skin: a name that could not be a file name is not taken.
void HandleSkin(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  if (!e) return;
  char name[17] = {};
  std::memcpy(name, m + 8, 15);
  if (name[0] && !IsPlainFileName(name)) return;
  std::memcpy(e->driver.helmetSkin, name, sizeof e->driver.helmetSkin);
  e->driver.helmetSkinTime = uint32_t(m[4] | m[5] << 8 | m[6] << 16 | uint32_t(m[7]) << 24);
  Car* car = e->car;
  if (!car) return;
  // A new name or a newer file of the same name: the helmet's textures are chosen again when it is drawn.
  std::memcpy(car->helmetSkin, name, sizeof car->helmetSkin);
  car->helmetValue = int32_t(e->driver.helmetSkinTime);
  if (car->isRemote) car->skinPending |= 1;
}

// A pit stop began with its work: every computer counts it at this step, the car's own included, as the
// computers compare the count; the car's own computer does the work itself, elsewhere the car is, with
// the setup unchanged, repaired or given fresh tyres as its driver asked.
void HandlePitStop(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  Car* car = e ? e->car : nullptr;
  if (!car) return;
  ClearPitRequest(*car);
  if (car->pitStopCount < 255) ++car->pitStopCount;
  if (car->isRemote) {
    char line[96];
    std::snprintf(line, sizeof line, TranslateMessageText("%s^8 made a pit stop"), NameText(e->driver.name).c_str());
    AddInfoMessage(line);
    if (m[2] && (e->driver.pitStrategy & 1))
      RepairCar(*car, e->driver.tyreLimit, false);
    else if (m[2])
      ChangeWornTyres(*car, e->driver.tyreLimit);
  }
  // The required stop made only after the first split of the last lap is too late.
  if (car->pitStopCount == 1 && e->progress.lastSplit != 2) PenaliseMissedStop(*e);
}

// A new setup at a pit stop, clamped to the setup's ranges: every computer fits it at this step, the car's
// own included, as the computers compare the setups and the cars built from them.
void HandleSetup(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  Car* car = e ? e->car : nullptr;
  if (!car) return;
  if (g_gameSession && g_gameSession->ownCar == car) AddInfoMessage(Tx("3g_updatset"));
  CarSetup setup;
  std::memcpy(&setup, m + 4, sizeof setup);
  ClampSetup(setup);
  for (int axle = 0; axle < 2; ++axle)
    if (setup.axles[axle].tyreType != e->choice.setup.axles[axle].tyreType) FlagAxleTyres(*car, axle);
  e->choice.setup = setup;
  car->activeSetup = &e->choice.setup;
  RepairCar(*car, e->driver.tyreLimit, false);
  ApplySetup(*car, true);
  SetDriveAids(*car, e->driver.playerFlags);
}

// Brake balance and the two anti-roll values changed while driving; values that are not numbers or lie
// outside the setup's ranges are brought inside them.
void HandleLiveSettings(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  Car* car = e ? e->car : nullptr;
  if (!car) return;
  CarSetup& s = e->choice.setup;
  s.brakeBalance = m[4];
  for (int i = 0; i < 2; ++i) {
    float v;
    std::memcpy(&v, m + 8 + 4 * i, 4);
    // Front first on the wire; axle 1 is the front.
    s.axles[1 - i].antiRoll = v;
  }
  ClampSetup(s);
  car->activeSetup = &s;
  ApplyBrakeBalance(*car);
}

RaceEntry* HumanEntrantOf(RaceState& rs, int connection, int* index = nullptr) {
  for (int i = 0; i < rs.entrantCount; ++i)
    if (rs.entrants[i].driver.connection == connection && IsHumanPlayer(rs.entrants[i].driver.playerType)) {
      if (index) *index = i;
      return &rs.entrants[i];
    }
  return nullptr;
}

// The new driver of a car shows this computer's driver: body and helmet when they differ.
void AnnounceOwnLook(const RaceEntry& e) {
  const uint8_t id = e.driver.entrantId;
  if (e.driver.bodyModel != uint8_t(g_driverBodyModel)) {
    const uint8_t m[4] = {kMsgBody, id, uint8_t(g_driverBodyModel), 0};
    QueueGameMessageRecorded(m, sizeof m, 0);
  }
  char skin[16] = {};
  std::memcpy(skin, g_driverSkin, 15);
  if (std::strncmp(skin, e.driver.helmetSkin, 16) != 0) {
    uint8_t m[24] = {kMsgSkin, id, 0, 0};
    PutLe32(m + 4, SkinFileTime(kHelmetCode, skin));
    std::memcpy(m + 8, skin, 16);
    QueueGameMessageRecorded(m, sizeof m, 0);
  }
}

// A car changes hands when its driver offers it (kind 2) to the participant that asked for it (kind 1):
// the car keeps both connections in its two pit requests until they agree.
void HandleTakeOver(const uint8_t* m, int, int sender) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  RaceEntry* own = HumanEntrantOf(*rs, sender);
  if (m[1] == 0) {
    if (own && own->car) ClearPitRequest(*own->car);
    return;
  }
  const int other = ConnectionOfParticipant(m[2]);
  if (other < 0 || other == sender || (m[1] != 1 && m[1] != 2)) return;
  const bool asking = m[1] == 1;
  const int oldDriver = asking ? other : sender, newDriver = asking ? sender : other;
  int index = -1;
  RaceEntry* e = HumanEntrantOf(*rs, oldDriver, &index);
  if (!e || !e->car) return;
  Car& car = *e->car;
  car.pitRequests[asking ? 0 : 1] = uint8_t(newDriver);
  if (car.pitRequests[0] != car.pitRequests[1]) {
    // The one who must answer is asked.
    if (other == OwnConnection() && !g_netSession.mprPlayback) {
      char line[96];
      std::snprintf(line, sizeof line, Tx(asking ? "3g_xwantsto" : "3g_xwantuto"), NameText(PlayerDriverName(sender)).c_str());
      AddInfoMessage(line);
    }
    return;
  }
  ClearPitRequest(car);
  // A driver who already has a car of his own cannot take another.
  if (HumanEntrantOf(*rs, newDriver)) return;
  e->driver.connection = uint8_t(newDriver);
  if (!g_netSession.mprPlayback && g_gameSession) {
    if (oldDriver == OwnConnection()) {
      SendDistanceReport(car, e);
      e->driver.playerType = kRemoteHuman;
      g_gameSession->ReleaseOwnCar();
    } else if (newDriver == OwnConnection()) {
      e->driver.playerType = kLocalHuman;
      g_gameSession->TakeOwnCar(index);
      AnnounceOwnLook(*e);
      SendPlayerFlagsIfChanged(*e);
    }
  }
  const std::string oldName = NameText(e->driver.name);
  if (IsZiZuvOpen()) SendZiZuvTakeOver(*e, oldDriver, newDriver);
  std::memcpy(e->driver.name, PlayerDriverName(newDriver), 24);
  char line[128];
  std::snprintf(line, sizeof line, Tx("3g_xtakovrx"), NameText(e->driver.name).c_str(), oldName.c_str());
  AddInfoMessage(line);
  ReportTakeOverToMaster(newDriver, oldDriver);
}

// The lap timing of a car as its computer counts it, taken by every computer before the car changes
// hands, so that its new driver's computer times it on.
void HandleTimingState(const uint8_t* m, int, int) {
  const RaceState* rs = g_raceState;
  Car* car = CarOf(m);
  if (!rs || !car || rs->raceClock < rs->startDelay * 100) return;
  CarTiming& t = car->timing;
  t.nextCheckpoint = std::clamp<int>(m[2], 1, 5);
  t.lapDone = m[3];
  car->timingLaps = uint16_t(m[6] | m[7] << 8);
  t.lapStart = int32_t(GetLe32(m + 8));
  t.raceStart = int32_t(GetLe32(m + 12));
  t.ownTotalTime = int32_t(GetLe32(m + 16));
}

// Race control's text under a car's name: one car, or every car for id 0.
void HandleRaceControlText(const uint8_t* m, int, int) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  char text[64];
  std::memcpy(text, m + 4, sizeof text);
  text[63] = 0;
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.car && (m[1] == 0 || e.driver.entrantId == m[1]))
      std::memcpy(e.car->statusText2, text, sizeof e.car->statusText2);
  }
}

// "Can't <what> - <why>" on the computer that asked.
void TellSender(int sender, const char* format, const char* what) {
  if (sender != OwnConnection()) return;
  char line[96];
  std::snprintf(line, sizeof line, Tx(format), Tx(what));
  AddInfoMessage(line);
}

// The sender's driving side, only while its driver has no car.
void HandleDrivingSide(const uint8_t* m, int, int sender) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.connection != sender || !IsHumanPlayer(e.driver.playerType)) continue;
    if (e.car) {
      TellSender(sender, "3g_no_x_car", "3a_cf_swpsd");
      continue;
    }
    e.driver.playerFlags = uint16_t(m[1] ? e.driver.playerFlags | kPlayerLeftSeat : e.driver.playerFlags & ~kPlayerLeftSeat);
  }
}

// The sender's human drivers leave the track for the pits and watch.
void HandleToPits(const uint8_t*, int, int sender) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  if (g_netSession.guestConnecting) {
    TellSender(sender, "3a_no_x_plc", "3a_cf_gopit");
    return;
  }
  if (g_gameMode != kModeRunning) {
    SetPlayerVote(sender, 0);
    ReportPlayerToMaster(sender, kPittedMasterPacket);
    return;
  }
  if (!IsVoteIdle()) return;
  DelaySyncCheck();
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.connection != sender || !IsHumanPlayer(e.driver.playerType)) continue;
    if (e.car && g_gameSession) {
      char line[96];
      std::snprintf(line, sizeof line, Tx("3a_x_pitted"), NameText(e.driver.name).c_str());
      AddInfoMessage(line);
      SendDistanceReport(*e.car, &e);
      ReportPlayerToMaster(sender, kPittedMasterPacket);
      StopSprRecording();
      g_gameSession->RemoveCar(i);
      SendZiZuvEntrantPitted(e);
    }
    // No new car for it until the cars are released.
    e.driver.playerFlags |= kPlayerNoCar;
  }
}

void HandleResetRefused(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  if (e && e->car && !e->car->isRemote && e->driver.playerType == kLocalHuman) ShowResetRefusal(m[2]);
}

void HandleView(const uint8_t* m, int, int) {
  RaceEntry* e = Entrant(m);
  if (!e) return;
  if (e->car && e->car->isRemote) e->car->raceBytes[kCarViewFlagByte] = m[2];
  if (IsZiZuvOpen()) SendZiZuvViewChange(*e, m[2]);
}

}  // namespace

void HandOverCar(int connId) {
  RaceState* rs = g_raceState;
  const RaceEntry* e = rs ? rs->FindLocalDriver() : nullptr;
  if (!e || !e->car) return;
  const Car& car = *e->car;
  const CarTiming& t = car.timing;
  uint8_t timing[20] = {kMsgTimingState, e->driver.entrantId, uint8_t(t.nextCheckpoint), t.lapDone};
  PutLe16(timing + 6, car.timingLaps);
  PutLe32(timing + 8, uint32_t(t.lapStart));
  PutLe32(timing + 12, uint32_t(t.raceStart));
  PutLe32(timing + 16, uint32_t(t.ownTotalTime));
  QueueGameMessageRecorded(timing, sizeof timing, 0);
  const uint8_t offer[4] = {kMsgTakeOver, 2, uint8_t(connId), 0};
  QueueGameMessageRecorded(offer, sizeof offer, 0);
  FlushGameMessages(0);
}

void RequestCarFromPlayer(int connId) {
  const uint8_t ask[4] = {kMsgTakeOver, 1, uint8_t(connId), 0};
  QueueGameMessageRecorded(ask, sizeof ask, 0);
  FlushGameMessages(0);
}

void RegisterCarMessages() {
  SetGameMessageHandler(kMsgBody, HandleBody);
  SetGameMessageHandler(kMsgDrivingSide, HandleDrivingSide);
  SetGameMessageHandler(kMsgToPits, HandleToPits);
  SetGameMessageHandler(kMsgPlayerFlags, HandlePlayerFlags);
  SetGameMessageHandler(kMsgHorn, HandleHornOrFlash);
  SetGameMessageHandler(kMsgFlash, HandleHornOrFlash);
  SetGameMessageHandler(kMsgSkin, HandleSkin);
  SetGameMessageHandler(kMsgPitStopMade, HandlePitStop);
  SetGameMessageHandler(kMsgNewSetup, HandleSetup);
  SetGameMessageHandler(kMsgLiveSettings, HandleLiveSettings);
  SetGameMessageHandler(kMsgTakeOver, HandleTakeOver);
  SetGameMessageHandler(kMsgTimingState, HandleTimingState);
  SetGameMessageHandler(kMsgRaceControlText, HandleRaceControlText);
  SetGameMessageHandler(kMsgResetRefused, HandleResetRefused);
  SetGameMessageHandler(kMsgView, HandleView);
}

}  // namespace kvz
