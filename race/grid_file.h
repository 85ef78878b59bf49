#pragma once
// Grid files ("data/grids/<name>.rac"): the race options and the entrants with their cars, saved from
// the race setup and loaded onto the current track; and the race length a track allows.
#include <cstdint>

namespace kvz {

struct CarSetup;
struct RaceState;
class DataFile;
struct Screen;

constexpr int kGridVersion = 251;
constexpr int kGridHeaderBytes = 56;
constexpr int kGridRecordVersion = 14;
constexpr uint8_t kMsgGridChange = 11;      // 4 bytes: type, kind (0 remove, 1 swap, 2 clear), a, b
constexpr uint8_t kMsgClearCarChoice = 'V';  // 4 bytes: type, entrant id, 0, 0

// False (with the message shown) when the name cannot be a file name or the file cannot be written.
bool SaveGrid(RaceState& rs, const char* name);
// 1 when the grid was loaded into the race state; 0 with the reason shown. A damaged file changes
// nothing.
int LoadGrid(RaceState& rs, const char* name, Screen* screen, bool withOptions);
// The body of an opened grid file of the given version.
int ReadGrid(RaceState& rs, DataFile& f, int version, Screen* screen, bool withOptions);
// One lap on a point-to-point configuration; at most 238 (the longest timed race) otherwise. Stored in
// the race state; returns the code.
int ApplyRaceLength(RaceState& rs, int code);
// Every entrant goes, its car released.
void ClearGrid();
// The warning for tyres that do not suit the track (road tyres on rallycross, or the reverse), or null.
const char* TyreWarning(const CarSetup& setup, bool rallycross);
// The grid's game messages: grid changes, a car choice cleared, the start order and the handicaps.
void RegisterGridMessages();

}  // namespace kvz
