#pragma once
// Race progress: the running order, the finish of each entrant with its penalties, the results table of
// races, qualifying and timed runs with its announcements, and the validity of hot laps. Lap and split
// events of the cars reach it through the game messages every computer executes.
#include <cstdint>

namespace kvz {

class Car;
struct RaceEntry;

// What an entrant's progress keeps beside its car.
struct EntryProgress {
  int32_t lastCrossing;  // race time of the last line crossing, hundredths
  int32_t lastResultChange;  // car clock when a timed result was last offered
  uint8_t beforeLine;    // set from the start until the first split: the car has not crossed the line
  uint8_t raceOver;
  uint8_t lastSplit;     // the split number of the car's last split or lap message (2 at the line)
};

enum HotLapReason : int { kHotLapGround = 0, kHotLapWall, kHotLapObject, kHotLapWrongWay, kHotLapSpeeding };

// Game messages of the car's timing.
constexpr uint8_t kMsgSplit = 38;  // 8 bytes: type, entrant id, checkpoint + 1, 0, split time
constexpr uint8_t kMsgLap = 39;    // 12 bytes: type, entrant id, laps (16), lap time, total time

// On the host of an online race, the penalty of a car on its last lap that has not made the stop the
// race requires in time: 30 seconds, or a stop-go when it has a penalty already.
void PenaliseMissedStop(RaceEntry& entry);

// The current (and, except for driving the wrong way, the next) hot lap becomes invalid.
void InvalidateHotLap(int reason);
// "1st" ... "32nd", translated; "unclassified" for any other position.
void GetPositionText(char* buffer, int size, int position);
// The car has done the race distance: the laps of a lap race, or the hours of a timed race once no
// running car has as many laps.
bool HasCarFinishedRace(int laps, int totalTime, const Car& car);
// A race of more than one lap whose host asks for a pit stop.
bool IsPitStopRequired();
// The handlers of the lap and split messages.
void RegisterProgressMessages();
// Once a step: the race's fastest lap is told when its delay has run out.
void StepFastestLapNotice();

}  // namespace kvz
