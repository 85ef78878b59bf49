/*
 * Runs the pit lane, pit stops and penalties of the cars driven on this computer, one step at a
 * time from StepCarRules. UpdatePits looks up the speed zone under the car and moves the rule
 * state from out through in, service or penalty to done and back. PlanService collects the work of
 * a stop as bits, ProgressStop works through them, and EndStop closes the stop once the car moves
 * again. Penalties are not applied where they are decided: SendPenalty queues a message, and
 * car.penalty changes when HandlePenalty receives it. Until then penaltyByte remembers what
 * Speeding has already asked for.
 */
#include "race/car_rules.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/car_messages.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"
#include "vehicle/race_timing.h"
#include "vehicle/repair.h"
#include "vehicle/setup.h"
#include "vehicle/track_progress.h"
#include "vehicle/vehicle_class.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

// Phases 2 to 13 come in pairs, 6 seconds to repair a wheel position and 3 to change its tyre.
// Phases 14 and 15 take 6 or 12 seconds for the impacts, and 16 takes 3 for tyre changes that come
// with a new setup.
const int kPitPhaseSeconds[18] = {0, 1, 6, 3, 6, 3, 6, 3, 6, 3, 6, 3, 6, 3, 6, 12, 3, 0};

namespace {

const ColourBytes kLightBlue{160, 160, 255, 0};

constexpr float kKmhToMs = 0.2777778f;
constexpr float kStopGoMargin = 5.555556f;  // m/s over the limit that still gives a drive-through
constexpr int64_t kPitBoxReach = 163840;   // 2.5 m in 16.16; squared in 64 bits
constexpr int kPenaltyNoChange = 255;

// By candidate (1, 3, 5, 6) and current penalty state: the new state, or none.
const uint8_t kPenaltyTable[4][7] = {
    {1, kPenaltyNoChange, 1, kPenaltyNoChange, 3, kPenaltyNoChange, kPenaltyNoChange},
    {3, 3, 3, kPenaltyNoChange, 3, 3, 3},
    {5, kPenaltyNoChange, 1, kPenaltyNoChange, 3, kPenaltyNoChange, kPenaltyNoChange},
    {6, 3, 3, kPenaltyNoChange, 3, 6, kPenaltyNoChange},
};
// Indexed by penalty state. Speeding asks for a new penalty only if it ranks above the one in
// penaltyByte: drive-through and 30 seconds rank 1, stop-go and 45 seconds rank 2.
const int kPenaltyPriority[7] = {0, 1, 0, 2, 0, 1, 2};

void SendPenalty(const RaceEntry& e, int state, int reason) {
  const uint8_t m[4] = {kMsgPenalty, e.driver.entrantId, uint8_t(state), uint8_t(reason)};
  QueueGameMessage(m, sizeof m);
}

bool IsOwn(const Car& car) { return g_gameSession && g_gameSession->ownCar == &car; }

// The lap race in which the car has at most three laps left.
bool IsLate(const Car& car) {
  const RaceState* rs = g_raceState;
  // Length codes above 190 mean hours, as HasCarFinishedRace reads them, so there is no lap count
  // to compare with. In a race of 10 laps a car is late from raceLaps 7 on.
  if (!IsRaceSession() || rs->raceLengthCode > 190) return false;
  return int(car.raceLaps) >= rs->GetLapCount() - 3;
}

// Any pit box will do, not one kept for this car. The world must exist; UpdatePits gets here only
// after finding a speed zone in it.
bool AtPitBox(const Car& car) {
  const World* w = g_trackWorld;
  for (int i = 0; i < kMaxStartObjects; ++i) {
    const WorldObject* box = w->pitBoxes[i];
    if (!box) continue;
    const int64_t dx = int64_t(car.position.x) - box->x, dy = int64_t(car.position.y) - box->y;
    if (dx * dx + dy * dy < kPitBoxReach * kPitBoxReach) return true;
  }
  return false;
}

// The work of the stop that starts now.
void PlanService(Car& car, RaceEntry& e) {
  CarRuleState& r = e.rules;
  // Bit 1 is set for every planned stop, so pitWork is never zero for one; EndStop tells a real
  // stop from a penalty stop by that.
  uint32_t work = 1u << 1;
  // Two entries for each axle, the rear ones first; 255 means no change. They keep that value
  // unless the setup differs, because only then is TakePitTyreChanges called.
  uint8_t changes[4] = {255, 255, 255, 255};
  car.progress.pitWorkFlags = 0;
  const bool setupChanged = car.activeSetup && SetupsDiffer(*car.activeSetup, car.pendingSetup);
  if (setupChanged && TakePitTyreChanges(car, changes)) work |= 1u << 16;
  // Without a changed setup or strategy bit 0, wheel and impact repairs are left out, and the stop
  // does only tyres and fuel.
  const bool full = setupChanged || (e.driver.pitStrategy & 1);
  const bool singleSeater = car.typeIndex == kClassFormula || car.typeIndex == kClassGrandPrix;
  for (const Wheel& w : car.wheels) {
    const bool front = w.axle == 1;
    const bool oneSide = w.sideSign == 1.0f;
    int h = front ? (oneSide ? 6 : 4) : (oneSide ? 12 : 10);
    // h is the repair phase and h + 1 the tyre phase. A single-seater's two front wheels share
    // phases 2 and 3 and its rear wheels 8 and 9, so repairing both front wheels takes 6 seconds
    // there but 12 on other classes, where each wheel has its own phases.
    if (singleSeater) h = front ? 2 : 8;
    if (full && WheelNeedsRepair(car, w)) work |= 1u << h;
    const int axle = front ? 1 : 0;
    if (changes[2 * axle] != 255) {
      work |= 1u << (h + 1);
    } else if (TyreNeedsChange(w, e.driver.tyreLimit)) {
      work |= 1u << (h + 1);
      // Both entries of the axle are filled, so its other wheel, if the loop reaches it later,
      // finds a change entered and gets its tyre phase as well.
      changes[2 * axle] = changes[2 * axle + 1] = car.pendingSetup.axles[axle].tyreType;
    }
  }
  r.fuelTarget = FuelAfterRefuel(car, &e);
  if (r.fuelTarget > car.fuel) work |= 1u << kPitPhaseRefuel;
  if (full && car.impactCount > 8) work |= 1u << 15;
  else if (full && car.impactCount > 2) work |= 1u << 14;
  r.pitWork = work;
  car.progress.pitWorkFlags |= work;
  if (!g_netSession.multiplayer) return;
  // The other computers learn of the stop and its work before any condition changes it.
  r.conditionHeld = 1;
  const uint8_t begun[4] = {kMsgPitStop, e.driver.entrantId, uint8_t(setupChanged ? 0 : 1), 0};
  QueueGameMessageRecorded(begun, sizeof begun, 0);
  SendPitStopChanges(car, changes);
  if (setupChanged) {
    uint8_t m[4 + sizeof(CarSetup)] = {kMsgSetup, e.driver.entrantId, 0, 0};
    std::memcpy(m + 4, &car.pendingSetup, sizeof(CarSetup));
    QueueGameMessageRecorded(m, sizeof m, 0);
  }
  FlushGameMessages(1);
}

// The stop's work is done: the held condition goes out with the car as it leaves.
void FinishWork(Car& car, RaceEntry& e) {
  // pitPhase is left non-zero on purpose: UpdatePits calls EndStop only when the state is done, a
  // phase is set and the car moves.
  e.rules.pitLaneState = kPitLaneDone;
  if (!g_netSession.multiplayer) return;
  e.rules.conditionHeld = 0;
  if (IsVoteIdle()) SendCarCondition(car, e);
}

void ShowOwn(const Car& car, const char* text) {
  if (IsOwn(car) && g_lessonState == 0) AddInfoMessage(text);
}

void EndStop(Car& car, RaceEntry& e) {
  CarRuleState& r = e.rules;
  r.pitPhase = 0;
  // The duration must be taken before stopTime is overwritten below. Clocks count hundredths: a
  // car that stopped at 30000 and leaves at 31250 stood 1250, or 12.5 seconds.
  r.pitStopDuration = car.raceClock - r.stopTime;
  r.stopTime = r.pitExitTime = car.drive.lastAction = car.raceClock;
  car.drive.sleepCount = 0;
  r.conditionHeld = 0;
  car.progress.pitStopDuration = r.pitStopDuration;
  SendPitStopTime(car);
  // Online the stop was counted as it began, by its message on every computer.
  if (r.pitWork && !g_netSession.multiplayer) ++car.pitStopCount;
  // Cleared only after the count above has read it; a penalty stop has no work and so is not
  // counted as a pit stop.
  r.pitWork = 0;
  // A stand of 9.8 seconds gives 980, and the stop-go falls back to issued, so it is still to be
  // served.
  if (car.penalty == kStopGoDue) {
    // A stop-go is served by standing ten seconds.
    if (r.pitStopDuration >= 1000) SendPenalty(e, kPenaltyNone, kReasonNone);
    else SendPenalty(e, kStopGoIssued, kReasonStopTooShort);
  }
}

// One step of the running stop: either fuel flows or the current phase's clock runs. UpdatePits
// does not call it once the work is done, nor for a penalty stop.
void ProgressStop(Car& car, RaceEntry& e, float dt) {
  CarRuleState& r = e.rules;
  if (r.pitPhase == kPitPhaseRefuel) {
    if (car.fuel >= r.fuelTarget) return;
    const VehicleClass* c = GetVehicleClass(car.typeIndex);
    // The rate is in litres per second. At the fallback rate of 2, a step of 0.01 seconds adds
    // 0.02 litres, and 30 litres take 15 seconds.
    car.fuel += dt * (c ? c->refuelRate : 2.0f);
    if (car.fuel < r.fuelTarget) return;
    // The last step may overshoot, so the fuel is set to the exact target. The mass is brought up
    // to date here, once, and not while the fuel flows.
    car.fuel = r.fuelTarget;
    UpdateMassWithFuel(car);
    char text[64];
    std::snprintf(text, sizeof text, TranslateMessageText("Finished refuelling : %.1f litres"), double(car.fuel));
    ShowOwn(car, text);
    FinishWork(car, e);
    return;
  }
  if (car.raceClock < r.phaseEnd) return;
  // Phases without a bit are skipped, and the search ends at 17 whether its bit is set or not, so
  // every stop ends with the fuel check. With bits 1, 6 and 7 the phases last 1, 6 and 3 seconds,
  // 10 in all before refuelling.
  int next = r.pitPhase + 1;
  while (next < kPitPhaseRefuel && !(r.pitWork & (1u << next))) ++next;
  r.pitPhase = uint8_t(next);
  if (next == kPitPhaseRefuel) {
    // The target is taken anew from the fuel now in the tank; when nothing is to be added, the
    // stop is finished here instead of waiting for fuel.
    r.fuelTarget = FuelAfterRefuel(car, &e);
    if (!(r.fuelTarget > car.fuel)) {
      ShowOwn(car, TranslateMessageText("Finished pit stop"));
      FinishWork(car, e);
    }
    return;
  }
  r.phaseEnd = car.raceClock + kPitPhaseSeconds[next] * 100;
}

void Speeding(Car& car, RaceEntry& e, const ZoneObject& zone) {
  // One km/h of tolerance is added. A limit of 80 gives 81 km/h or 22.5 m/s; up to about 28.06 m/s
  // the car gets a drive-through, above that a stop-go. Late in the race these become 30 and 45
  // seconds.
  const float limit = (float(zone.speedLimit) + 1.0f) * kKmhToMs;
  if (!(car.speed > limit)) return;
  if (g_raceState && g_raceState->hotLapActive) InvalidateHotLap(kHotLapSpeeding);
  const bool late = IsLate(car);
  const int candidate = car.speed - limit <= kStopGoMargin ? (late ? kPenalty30 : kDriveThroughIssued)
                                                          : (late ? kPenalty45 : kStopGoIssued);
  // A speeding car comes here at every step. Until its message arrives, penaltyByte stops a second
  // one of equal or lower rank; the first test also keeps the index inside the priority table.
  if (car.penaltyByte > kPenalty45 || kPenaltyPriority[candidate] <= kPenaltyPriority[car.penaltyByte]) return;
  const int row = candidate == kDriveThroughIssued ? 0 : candidate == kStopGoIssued ? 1 : candidate == kPenalty30 ? 2 : 3;
  const int now = car.penalty <= kPenalty45 ? car.penalty : 0;
  // The current penalty picks the column. A new drive-through on top of one already issued changes
  // nothing, on one that is due it goes back to issued, and on a stop-go due it gives a stop-go
  // issued.
  const int state = kPenaltyTable[row][now];
  if (state == kPenaltyNoChange) return;
  car.penaltyByte = uint8_t(state);
  SendPenalty(e, state, kReasonPitSpeeding);
}

// An issued penalty cannot be served yet, but it still puts the visit in the penalty state, and
// that rules out service until the car has left the lane.
void EnterPitLane(Car& car, CarRuleState& r) {
  const char* purpose = nullptr;
  switch (car.penalty) {
    case kDriveThroughIssued: case kStopGoIssued:
      r.pitLaneState = kPitLanePenalty, r.pitLaneReport = 2, purpose = "no purpose";
      break;
    case kDriveThroughDue:
      r.pitLaneState = kPitLanePenalty, r.pitLaneReport = 3, purpose = "drive-through penalty";
      break;
    case kStopGoDue:
      r.pitLaneState = kPitLanePenalty, r.pitLaneReport = 4, purpose = "stop-go penalty";
      break;
    default:
      r.pitLaneState = kPitLaneIn, r.pitLaneReport = 1;
      break;
  }
  if (purpose) AddMessagePair(TranslateMessageText("ENTERED the pit lane for"), TranslateMessageText(purpose), &kLightBlue);
  // The report waits 250 steps of 0.01 seconds, and a change of state in that time restarts the
  // wait, so a brief touch of the zone is not sent as an entry. The counter is a byte: the delay
  // must not exceed 255.
  r.reportCountdown = kPitReportDelay;
}

// The driver's computer hears it; a replay played back stays quiet.
void SoundOnDriversComputer(const RaceEntry& e, int sound) {
  if (e.driver.connection == OwnConnection() && !g_netSession.mprPlayback && g_gameMode != kModeSprPlayback)
    PlayUiSound(sound);
}

// Every computer tells who got a penalty, who had one cleared and who served one.
void AnnouncePenalty(const RaceEntry& e, int old, int state, int reason) {
  const bool lines = g_lessonState == 0;
  // The name may fill all 24 bytes without a terminator, hence the bounded length.
  const std::string name = MakeNameText(std::string(e.driver.name, strnlen(e.driver.name, 24)).c_str());
  const ColourBytes* info = &MessageColours[kColInfo];
  if (state == kPenaltyNone) {
    if (old != kPenaltyNone && reason == kReasonAdmin) {
      if (lines) AddLabelledMessage(name.c_str(), Tx("3g_clearedp"), info);
    } else if ((old == kDriveThroughDue || old == kStopGoDue) && reason == kReasonNone) {
      static const char* const kCompleted[] = {"3g_mancompx", "3g_wmncompx", "3g_unkcompx"};
      const int gender = BodyModelGender(e.driver.bodyModel);
      char line[160];
      std::snprintf(line, sizeof line, Tx(kCompleted[gender >= 0 && gender <= 2 ? gender : 2]), name.c_str(),
                    Tx(old == kDriveThroughDue ? "3g_drthrtxt" : "3g_stpgotxt"));
      if (lines) AddInfoMessage(line);
      SoundOnDriversComputer(e, 2);
    }
    return;
  }
  // Indexed by penalty state; HandlePenalty has refused anything above 6 before this is reached.
  static const char* const kCaptions[] = {"", "3g_drthrcap", "3g_drthrcap", "3a_stpgocap",
                                          "3a_stpgocap", "3g_30stimep", "3g_45stimep"};
  SoundOnDriversComputer(e, 4);
  if (lines) AddLabelledMessage(name.c_str(), Tx(kCaptions[state]), info);
}

void HandlePenalty(const uint8_t* m, int length, int sender) {
  RaceState* rs = g_raceState;
  RaceEntry* e = rs && length == 4 ? rs->FindById(m[1]) : nullptr;
  // A message of the wrong length leaves its fields unread and gives -1; the missing entrant then
  // makes the check below fail.
  const int state = length == 4 ? m[2] : -1, reason = length == 4 ? m[3] : -1;
  // Only the computer that drives the car decides its penalties; the host may give any.
  const bool ok = e && e->car && state <= kPenalty45 && reason <= kReasonStopTooLate &&
                  (sender == 0 || sender == e->driver.connection) && (reason != kReasonAdmin || sender == 0);
  if (!ok) {
    WriteLogFormat("HandleGamePacket : penalty message refused (%d bytes, entrant %d, from %d)", length,
                   length > 1 ? int(m[1]) : -1, sender);
    return;
  }
  Car& car = *e->car;
  // Cleared even when the message is dropped by the next line, so Speeding is free to decide
  // again.
  car.penaltyByte = 0;
  // Until the start delay has run out, only false-start penalties are accepted; startDelay is in
  // seconds, the clock in hundredths.
  if (reason != kReasonFalseStart && rs->raceClock < rs->startDelay * 100) return;
  if (IsZiZuvOpen()) SendZiZuvPenalty(*e, car.penalty, state, reason);
  if (IsOwn(car)) PostHudNotice(TranslateMessageText(PenaltyText(state)));
  // Must run before car.penalty is overwritten, since the old state tells a served penalty from a
  // cleared one.
  AnnouncePenalty(*e, car.penalty, state, reason);
  car.penalty = uint8_t(state);
  car.penaltyReason = uint8_t(reason);
  // A penalty cannot be served by the pit lane visit in which it becomes due: leaving the lane would
  // clear a drive-through at once, the stop ahead a stop-go.
  const bool inPitLane = e->rules.pitPhase || e->rules.pitLaneState != kPitLaneOut;
  if (!car.isRemote && inPitLane && (state == kDriveThroughDue || state == kStopGoDue))
    SendPenalty(*e, state - 1, reason);
}

}  // namespace

const char* PenaltyText(int state) {
  static const char* const kTexts[7] = {"PENALTY CLEARED", "DRIVE-THROUGH PENALTY", "DRIVE-THROUGH PENALTY",
                                        "STOP-GO PENALTY", "STOP-GO PENALTY", "30 SECOND TIME PENALTY",
                                        "45 SECOND TIME PENALTY"};
  return state >= 0 && state <= 6 ? kTexts[state] : kTexts[0];
}

const char* PenaltyReasonText(int reason) {
  static const char* const kTexts[7] = {"UNKNOWN", "GIVEN BY ADMINISTRATOR", "WRONG WAY", "FALSE START",
                                        "SPEEDING IN THE PIT LANE", "PIT STOP TOO SHORT", "PIT STOP TOO LATE"};
  return reason >= 0 && reason <= 6 ? kTexts[reason] : kTexts[0];
}

// Order matters here: the standstill is stamped first, then the zone may open a stop, then the
// work advances, and last the stop may end. stopChange must be true only in the step where the
// stopped flag flips.
void UpdatePits(Car& car, RaceEntry& e, float dt, int stopChange) {
  CarRuleState& r = e.rules;
  const bool stopped = car.drive.stopped != 0;
  r.phaseStarted = 0;
  if (stopChange && !stopped && (car.pitRequests[0] != 255 || car.pitRequests[1] != 255)) {
    const uint8_t m[4] = {'G', 0, 0, 0};
    QueueGameMessage(m, sizeof m);
  }
  // Stamped only outside a stop, so the time EndStop measures runs from the moment the car came to
  // rest.
  if (stopChange && stopped && r.pitPhase == 0) r.stopTime = car.drive.lastAction = car.raceClock;
  const World* w = g_trackWorld;
  r.speedZone = w ? w->FindSpeedZone(car.position.x, car.position.y) : nullptr;
  if (r.speedZone) {
    if (r.pitLaneState == kPitLaneOut) EnterPitLane(car, r);
    Speeding(car, e, *r.speedZone);
    // A stop opens only in the very step the car comes to rest at a box, at least 20 seconds into
    // the clock, and once per visit. A car that halts too far away must move and stop again.
    if (stopChange && stopped && r.pitPhase == 0 && r.pitLaneState != kPitLaneService &&
        r.pitLaneState != kPitLaneDone && car.raceClock > 2000 && AtPitBox(car)) {
      r.pitPhase = 1;
      r.phaseStarted = 1;
    }
    if (r.phaseStarted) {
      if (car.penalty == kDriveThroughDue || car.penalty == kStopGoDue || r.pitLaneState == kPitLanePenalty) {
        // A penalty stop is done at once and has no work, but pitPhase stays 1 so that EndStop can
        // time the stand.
        r.pitLaneState = kPitLaneDone;
        r.pitWork = 0;
      } else {
        PlanService(car, e);
        r.pitLaneState = kPitLaneService;
        r.phaseEnd = car.raceClock + kPitPhaseSeconds[1] * 100;
      }
    }
  } else if (r.pitLaneState != kPitLaneOut) {
    r.pitLaneState = kPitLaneOut;
    r.pitLaneReport = 0;
    r.reportCountdown = kPitReportDelay;
    // Leaving the zone serves a drive-through. A stop-go is judged in EndStop, by the length of
    // the stand.
    if (car.penalty == kDriveThroughDue) {
      car.penaltyByte = 0;
      SendPenalty(e, kPenaltyNone, kReasonNone);
    }
  }
  const bool penaltyHolds = car.penalty == kDriveThroughDue || car.penalty == kStopGoDue ||
                            r.pitLaneState == kPitLanePenalty || r.pitLaneState == kPitLaneDone;
  if (r.pitPhase && !penaltyHolds) ProgressStop(car, e, dt);
  if (!stopped && r.pitLaneState == kPitLaneDone && r.pitPhase) EndStop(car, e);
  if (r.reportCountdown && --r.reportCountdown == 0) {
    car.progress.pitLaneState = r.pitLaneReport;
    SendPitLaneState(car);
  }
}

void StepCarRules(Car& car) {
  RaceState* rs = g_raceState;
  if (car.isRemote || !rs) return;
  RaceEntry* e = rs->FindByCar(&car);
  if (!e) return;
  // Compared before wasStopped is overwritten in the next statement; otherwise the change would
  // never be seen.
  const int stopChange = (car.drive.stopped != 0) != (e->rules.wasStopped != 0);
  e->rules.wasStopped = car.drive.stopped;
  UpdatePits(car, *e, 0.01f, stopChange);
  if (g_netSession.multiplayer) UpdateInputBudget(car, e->rules, e->lastInputs);
  ApplyCollisionDamage(car, *e);
  SendCondition(car, *e);
}

void UpdateInputBudget(const Car& car, CarRuleState& r, const uint16_t sent[]) {
  auto change = [](int a, int b) { return a > b ? a - b : b - a; };
  // Steering counts an eighth of its change, throttle and brake twice their high byte: a steering
  // change of 800 adds 100, a throttle change of 4096 adds 32. The running total is taken off the
  // budget at each step, so a lasting difference of 10 costs 10, then 20, then 30.
  r.inputTotal += change(car.controls[kCtlSteer], sent[kCtlSteer]) / 8 +
                  2 * change(car.controls[kCtlThrottle] >> 8, sent[kCtlThrottle] >> 8) +
                  2 * change(car.controls[kCtlBrake] >> 8, sent[kCtlBrake] >> 8);
  r.inputBudget -= r.inputTotal;
  if (r.inputBudget <= 0) r.inputBudget = r.inputTotal = 0;
  r.damageSum = CarWheelDamageSum(car);
}

// Must run before a penalty can take effect, because HandlePenalty is reached only through this
// registration.
void RegisterRuleMessages() {
  SetGameMessageHandler(kMsgPenalty, HandlePenalty);
  RegisterFlagMessages();
  RegisterCarMessages();
  RegisterCarResetMessage();
  RegisterPitMessages();
}

}  // namespace kvz
