#pragma once
// The one race state: where the race runs, how long it lasts, its up to 32 entrants with their drivers
// and car choices, the running order, the results table and the hot-lap bookkeeping. Entrants are
// named everywhere by their entrant id, never by their index, because the table is packed.
#include <cstddef>
#include <cstdint>

#include "core/fixed.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "render/colour.h"
#include "vehicle/setup.h"

namespace kvz {

class Car;
struct AiDriver;

constexpr int kMaxEntrants = 32;
constexpr int kMaxResultRows = 32;
constexpr int kControlInputWords = 18;
constexpr int kSkinListEntries = 64;

enum PlayerType : uint8_t { kLocalHuman = 0, kRemoteHuman = 1, kLocalAi = 2, kRemoteAi = 3 };

// Player-flag bits set by the race code (the rest come from the control options).
enum PlayerFlag : uint16_t {
  kPlayerLeftSeat = 0x0001,
  kPlayerNoCar = 0x0100,  // no car is made for the entrant; cleared when the cars are released
  kPlayerAi = 0x0200,
  kPlayerMouse = 0x0400,
  kPlayerKeyboard = 0x0800,
  kPlayerKeyboardHelp = 0x1000,
  kPlayerCustomView = 0x2000,
};

// Who drives; also the wire and file record of a joining driver.
struct DriverInfo {
  char name[32];         // player name (24) then number plate (8)
  uint8_t connection;    // computer the driver sits at, 0 the host
  uint8_t playerType;    // PlayerType
  uint16_t playerFlags;
  uint8_t bodyModel;
  uint8_t entrantId;     // unique within the race
  uint8_t startSlot;
  uint8_t joinedLate;    // the car joined after the start: it starts in the pits
  uint8_t fuelStart;     // % of the tank
  uint8_t fuelPit;       // % added at a stop
  uint8_t tyreLimit;     // %
  uint8_t pitStrategy;
  uint32_t helmetSkinTime;
  char helmetSkin[16];
};
static_assert(sizeof(DriverInfo) == 64);
static_assert(offsetof(DriverInfo, playerFlags) == 34);
static_assert(offsetof(DriverInfo, helmetSkinTime) == 44);

// Which car, colours and setup; also a wire and file record.
struct CarChoice {
  uint32_t skinTime;
  char carName[32];
  ColourConfig colours;
  CarSetup setup;
};
static_assert(sizeof(CarChoice) == 204);
static_assert(offsetof(CarChoice, setup) == 84);

enum ResultFlag : uint8_t {
  kResultAnnounced = 1,
  kResultFinal = 2,
  kResultDqDriveThrough = 4,
  kResultDqStopGo = 8,
  kResultPenalty30 = 16,
  kResultPenalty45 = 32,
  kResultDqPitStop = 64,
  kResultDisqualified = 0x4C,
};

struct ResultRow {
  char name[32];
  char carCode[4];
  uint16_t laps;
  uint16_t playerFlags;
  uint8_t resultFlags;
  uint8_t pitStops;
  uint16_t penaltySeconds;
  uint32_t totalTime;
  uint32_t bestLap;
  uint8_t entrantId;
  uint8_t startSlot;  // slot + 1, 0 none
  uint8_t carBytes[2];
  uint32_t userId;
  char userName[24];
};

struct RaceEntry {
  Car* car;
  AiDriver* aiDriver;
  int32_t raceCounter;
  uint8_t raceByte;
  uint8_t choiceSent;
  uint8_t entryFlags;  // bit 0: a new setup is pending
  uint8_t orderFlag;
  DriverInfo driver;
  CarChoice choice;
  CarSetup replaySetup;
  uint16_t lastInputs[kControlInputWords];
  EntryProgress progress;
  CarRuleState rules;
  // The latest position packet from the car's own computer, applied at its time.
  uint8_t positionPending;
  int32_t positionTime;
  uint8_t positionPacket[68];

  // Deletes the car and the AI driver when present.
  void FreeCar();
  // The car choice of a 212-byte car-choice message, its setup deciphered with this entrant's key.
  void TakeCarChoice(const uint8_t* message);
  // The finish announcement of the row at the position index (0 the winner); first: not a confirmation
  // of an earlier provisional announcement.
  void AnnounceFinish(int positionIndex, bool first);
};

struct BestHotLap {
  int32_t lap;
  int32_t timeCount;  // splits + 1, 0 none
  int32_t times[4];   // splits in order, the lap time last
};

struct SkinListEntry {
  uint32_t time;
  char name[20];
};

struct RaceState {
  int32_t raceClock;
  char trackName[32];
  int32_t configuration;
  int32_t reversed;
  int32_t weather;
  int32_t worldRandom;  // the world's random state as the race began
  uint8_t qualifyingMinutes;
  uint8_t startDelay;   // seconds
  uint8_t carsCreated;
  uint8_t raceLengthCode;
  uint8_t aiSkill;
  uint8_t wind;
  uint8_t hotLapping;
  uint8_t raceOpen;        // no entrant has finished yet
  uint8_t qualifyingOpen;  // the qualifying session still runs
  int32_t entrantCount;
  int32_t selectionTimer;   // ms
  int32_t selectedEntrant;  // -1 none
  int32_t hotLapActive;
  int32_t currentLapValidity;
  int32_t nextLapValidity;
  BestHotLap bestHotLap;
  uint32_t resultsDueStep;
  uint8_t resultCount;
  uint8_t resultsScroll;
  uint8_t orderLength;
  uint8_t resultsPending;
  uint8_t runningOrder[kMaxEntrants];
  FixedVec3 startPositions[kMaxEntrants];
  RaceEntry entrants[kMaxEntrants];
  ResultRow results[kMaxResultRows];

  // Cleared, 5 laps, the skill setting, low wind, selection timer 4000.
  RaceState();
  RaceState(const RaceState&) = delete;
  RaceState& operator=(const RaceState&) = delete;
  // Frees the entrants' cars and AI drivers.
  ~RaceState();

  // Before a race starts: the race length the track allows, a field that fits the start places, AI
  // drivers that can drive their cars there, and a warning for tyres that do not suit the surface.
  // 0 without a world.
  int CheckStart();
  // Frees every car and AI driver and clears player-flag bit 0x0100; the entrants stay.
  void ReleaseCars();
  // Points each car's setup and colours at its entrant's records (after entrants moved).
  void RelinkCars();
  void SendDistanceReports();
  void StepAiDrivers(Car* viewedCar);
  uint32_t PositionChecksum() const;
  // Car and helmet skins of the entrants, each name once; returns the count.
  int BuildSkinList(SkinListEntry list[kSkinListEntries]) const;

  RaceEntry* FindLocalDriver(int* index = nullptr);
  int FirstLocalDriverIndex() const;
  int HasLocalDriver() const;
  int HasOwnEntrant() const;
  RaceEntry* FindById(int id, int* index = nullptr);
  int IndexById(int id) const;
  RaceEntry* FindByCar(const Car* car);
  RaceEntry* FindByName(const char* name);
  // Names compared without colour and code-page escapes; null also when two entrants match.
  RaceEntry* FindLocalByName(const char* pattern, bool all);
  RaceEntry* FindByConnection(int connection);
  int IsNameUsedElsewhere(const char* name, int connection) const;
  int IsNameTaken(const char* name, int connection) const;
  void SelectLastLocalDriver();
  int GetLapCount() const;

  // Race progress: the entrants' race data back to the start (the results stay when joining), the
  // running order, and the lap records of a new race.
  void ResetForRace(int joining);
  void UpdateOrder();
  void ResetLapRecords();
  void ShiftLapValidity();
  void SetNextLapValidity(int valid);
  bool IsQualifyingOver() const;

  // Results (results.cpp).
  void ClearResults();
  void FinishEntrant(int index, int32_t totalTime, int laps);
  void AddTimedResult(int index, uint32_t bestLap, uint32_t totalTime, int penaltySeconds);
  void RetirePittedCars();
  void ConfirmResults();
  void PostponeResults();
  // A new entrant in the next slot, keeping the id it brings unless that is 0 or taken; null when the
  // race is full or the connection already has three drivers in a multiplayer game.
  RaceEntry* AddEntrant(const DriverInfo& info);
  // Frees the entrant's car and driver and closes the gap; the running order follows.
  void RemoveEntrant(int index);
};

// The local driver's record: name and plate, flags of the control options, strategy settings.
void FillLocalDriverInfo(DriverInfo& info, const Car* car);
// The car by its long name with the player's pending setup and colours (a pending index picks from
// the car's own lists); false when the car is not in the car table or cannot be read.
bool SetCarChoice(CarChoice& choice, const char* carName);

// The race state of the session, or null.
extern RaceState* g_raceState;

// Laps of a race-length code: 1..100 as they are, 101..190 in tens above 100; timed and practice 0.
int LapsFromLengthCode(int code);
// Hours of a timed race (codes 191..238), else 0.
int HoursFromLengthCode(int code);
// A race state exists, the phase is not qualifying and the race-length code is not practice.
bool IsRaceSession();
// A lap race: the race's laps are done; a timed race: no unfinished car has as many laps and the hours
// have run.
bool HasCarFinishedRace(int lapsDone, int32_t totalTime, const Car* car);
// The hot lap (and the next one, unless for the wrong way) fails, with the reason shown: 0 ground,
// 1 wall, 2 object, 3 wrong way, 4 speeding. Nothing when no lap was still valid.
void InvalidateHotLap(RaceState& rs, int reason);

// A name compared without its colour and code-page escapes, ASCII case ignored.
bool EqualsStrippedName(const char* a, const char* b);

}  // namespace kvz
