#pragma once
// The rules every car driven on this computer obeys while it moves: the pit lane with its speed limit,
// pit stops with their work phases and refuelling, drive-through, stop-go and time penalties, and the
// blue and yellow flags. Decisions travel as game messages, so that every computer applies them alike.
#include <cstdint>

namespace kvz {

class Car;
class ZoneObject;
struct RaceEntry;

// Pit-lane states.
enum PitLaneState : uint8_t {
  kPitLaneOut = 0,
  kPitLaneIn = 1,        // entered with nothing to serve
  kPitLaneService = 2,   // a pit stop's work runs
  kPitLanePenalty = 3,   // entered with a drive-through or stop-go issued or due
  kPitLaneDone = 4,      // the stop is over (or a penalty stop): waiting to drive off
};

// Penalty states of a car.
enum PenaltyState : uint8_t {
  kPenaltyNone = 0, kDriveThroughIssued, kDriveThroughDue, kStopGoIssued, kStopGoDue, kPenalty30, kPenalty45,
};

// Penalty reasons.
enum PenaltyReason : uint8_t {
  kReasonNone = 0, kReasonAdmin, kReasonWrongWay, kReasonFalseStart, kReasonPitSpeeding, kReasonStopTooShort,
  kReasonStopTooLate,
};

constexpr int kPitPhaseRefuel = 17;
constexpr int kPitReportDelay = 250;  // steps

// What the rules keep per car beside its entrant.
struct CarRuleState {
  ZoneObject* speedZone;
  uint8_t pitLaneState;
  uint8_t pitLaneReport;
  uint8_t reportCountdown;
  uint8_t pitPhase;       // 0 none, 1..16 work, 17 refuelling
  uint8_t phaseStarted;   // a phase began in this step
  uint8_t wasStopped;
  uint8_t blueCount, yellowCount, blueTarget;
  uint8_t conditionHeld;  // a pit stop of an online race holds the condition messages back
  int32_t damageSum;      // the wheels' damage bytes now, and when the condition was last sent
  int32_t conditionSent;
  int32_t inputBudget, inputTotal;  // the position send interval (8 fraction bits) and the input change
  int32_t positionSent;             // race clock of the last position packet sent
  uint8_t lastPosition[68];         // that packet
  uint32_t pitWork;       // bit p: phase p runs
  int32_t phaseEnd;       // car clock
  int32_t stopTime;       // when the car last came to a stand outside a stop (its last action: the drive's)
  int32_t pitStopDuration;
  int32_t pitExitTime;    // car clock when the car last drove off from a pit stop
  float fuelTarget;       // litres
};

// Messages sent by the rules.
constexpr uint8_t kMsgPenalty = 'B';  // 4 bytes: type, entrant id, penalty state, reason
constexpr uint8_t kMsgFlag = 'F';     // 4 bytes: type, entrant id, code, target id
constexpr uint8_t kMsgCondition = 2;  // 56 bytes: the car-condition record
constexpr uint8_t kMsgImpact = '9';   // 8 bytes: type, entrant id, 0, 0, impact record
constexpr uint8_t kMsgPitStop = '<';  // 4 bytes: type, entrant id, 1 when the setup is unchanged, 0
constexpr uint8_t kMsgSetup = 'C';    // 124 bytes: type, entrant id, 0, 0, the new setup
constexpr uint8_t kMsgTimePenalty = '2';  // 4 bytes: type, entrant id, seconds, kind (2 route, 3 jump start)

// Flag codes: bit 7 raises, else lowers; the low bits are the car's flag bits.
enum FlagCode : uint8_t { kFlagBlueOff = 1, kFlagYellowOff = 2, kFlagBlueOn = 129, kFlagYellowOn = 130 };
enum CarFlagBit : uint8_t { kCarFlagBlue = 1, kCarFlagYellow = 2 };

// Seconds of each pit-stop phase 0..17 (refuelling runs at the class's rate instead).
extern const int kPitPhaseSeconds[18];

// One physics step of the pit-lane rules of a car driven here, with whether its stopped flag changed.
void UpdatePits(Car& car, RaceEntry& entry, float dt, int stopChange);
// Per-step rules of every local car of the race (called after its physics step).
void StepCarRules(Car& car);
// The control-change budget of an online car against the inputs last sent; keeps the damage sum.
void UpdateInputBudget(const Car& car, CarRuleState& rules, const uint16_t sent[]);
// Flags and the periodic car condition of a car driven here, once per step.
void SendCondition(Car& car, RaceEntry& entry);
void SendCarCondition(Car& car, const RaceEntry& entry);
// Turns this step's new touches of the car's body points into kept impacts, each sent online; true
// when one was kept (the body is then reshaped from all of them).
bool ApplyCollisionDamage(Car& car, const RaceEntry& entry);
// The sum of the wheels' damage bytes as the condition record carries them.
int CarWheelDamageSum(const Car& car);
// The penalty, pit-stop and setup message handlers; the flag, condition and impact handlers.
void RegisterRuleMessages();
// The layout's messages (edits, objects packets, track ready), the race length they set and the time
// penalties of autocross runs (race/layout_services.cpp).
void RegisterLayoutMessages();
void RegisterFlagMessages();
// The car reset: where the request would put the car, and whether it is safe there (0 safe; 1 could hit
// another car, 2 a recently reset one, 4 a node outside the path). Moves the record's point onto the road
// when it lies off it; the message then puts the car back upright.
int TestResetSafety(const Car& car, uint8_t* record, const RaceEntry* own);
void RegisterCarResetMessage();
// The pit messages' handlers: the work of a stop, its time and the pit-lane events, told to ZiZuv.
void RegisterPitMessages();
// Penalty state and reason texts, as the display shows them.
const char* PenaltyText(int state);
const char* PenaltyReasonText(int reason);

}  // namespace kvz
