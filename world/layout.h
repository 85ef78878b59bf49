#pragma once
// Autocross layouts: objects that players place on a loaded track. Every one travels as an 8-byte
// LayoutObject (in layout files, layout messages, single-player replays and the editor's requests).
// Plain objects and route markers become model instances at the end of the world's object list; the
// circles (route checkers and restricted areas) live in the layout state. The route of the markers
// (start, finish line, checkpoints) times the runs.
#include <cstdint>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/fixed.h"

namespace kvz {

class ModelInstance;
class World;
struct Screen;

inline constexpr int kMaxLayoutObjects = 512;
inline constexpr int kMaxLayoutCircles = 96;
inline constexpr int kLayoutPacketRecords = 16;
inline constexpr int kLayoutFileVersion = 251;
inline constexpr int kOldestPlayableLayoutVersion = 246;
inline constexpr char kLayoutMagic[] = "KVZLYT";
inline constexpr uint8_t kLayoutCircleKind = 255;
// Flags byte: a route marker (kind 0) or, on a circle, a restricted area.
inline constexpr uint8_t kLayoutMarkerBit = 0x80;

// Game messages of the layout and of the race length it sets.
inline constexpr uint8_t kMsgLayoutEdit = 45;     // type, sub-type (0 add, 1 remove, 2 clear), 0, 0, record
inline constexpr uint8_t kMsgLayoutObjects = 46;  // type, records n (0..16), last flag, 0, 16 record slots
inline constexpr uint8_t kMsgRaceLength = 28;     // type, 0, race-length code (16 bits)
inline constexpr uint8_t kMsgTrackReady = 23;     // type, 0, 0, 0
inline constexpr uint8_t kMsgRaceLaps = 52;       // type, race-length code, 0, 0: laps without qualifying
inline constexpr int kLayoutEditBytes = 12;
inline constexpr int kLayoutObjectsBytes = 4 + 8 * kLayoutPacketRecords;
enum LayoutEditKind : uint8_t { kLayoutAdd = 0, kLayoutRemove = 1, kLayoutClear = 2 };

struct LayoutObject {
  int16_t x = 0, y = 0;  // 1/16 m
  int8_t z = 0;          // 1/4 m
  uint8_t flags = 0;     // marker: 0x80 | width << 2 | route index; circle: 0x80 restricted | radius << 2 | figure
  uint8_t kind = 0;      // model-table index; 0 a route marker; 255 a circle
  uint8_t heading = 0;   // 256ths of a turn from -pi; a route checker's route index

  bool IsCircle() const { return kind == kLayoutCircleKind; }
  bool IsMarker() const { return kind == 0 && flags != 0; }
  bool IsRestrictedArea() const { return IsCircle() && (flags & kLayoutMarkerBit); }
  bool IsRouteChecker() const { return IsCircle() && !(flags & kLayoutMarkerBit); }
  // Width of a marker, radius of a circle: whole metres.
  int Size() const { return (flags >> 2) & 15; }
  // Little-endian bytes, as files and messages carry them.
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
  // X, Y, flags, kind and byte 7: what a remove request must match (the height is not compared).
  bool SameExceptHeight(const LayoutObject& o) const {
    return x == o.x && y == o.y && flags == o.flags && kind == o.kind && heading == o.heading;
  }
  friend bool operator==(const LayoutObject&, const LayoutObject&) = default;
};
static_assert(sizeof(LayoutObject) == 8);

enum LayoutStatus : int32_t { kLayoutNoName = 0, kLayoutSaved = 1, kLayoutChanged = 2 };

struct LayoutState {
  LayoutObject circles[kMaxLayoutCircles];
  FixedTransform circlePlacements[kMaxLayoutCircles];
  int32_t circleCount = 0;
  char layoutName[32] = {};  // base name of the file the layout equals; empty: unnamed
  int32_t status = kLayoutNoName;
  // The file being sent in packets of 16 records, and what is left of it.
  DataFile sendFile;
  int32_t sendVersion = 0;
  int32_t objectsLeft = 0;
  int32_t sendRaceLength = 1;
  int32_t oldScale = 0;  // the body being read is at the old scale
};
extern LayoutState g_layoutState;

// ---- Objects and circles.

void PackLayoutObject(LayoutObject& out, const ModelInstance& m);
// Position (16.16), height (m) and angles of a record; false when no ground was found below it (the
// outputs then keep the stored height). A dedicated host of mode 2 or above never looks for ground.
bool UnpackLayoutObject(const LayoutObject& o, FixedVec3* position, float* height, float* heading, float* pitch,
                        float* roll);
// The position 1/8 m above the ground, for markers and the editor; false without ground.
bool UnpackLayoutObjectPosition(const LayoutObject& o, FixedVec3* position, float* heading);
// Places a record in the world; true when placed. rebuildNeeded and startPlaced are only ever set.
bool AddLayoutObject(const LayoutObject& o, bool fromHere, bool byEdit, bool* rebuildNeeded, bool* startPlaced,
                     int sender);
// The new object meets a placed layout object of the configuration (their footprints overlap).
bool LayoutObjectIntersects(ModelInstance& m);
// The layout objects of the loaded world (the last of its object list); 0 without a world.
int LayoutObjectCount();
ModelInstance* LayoutObjectAt(int i);
// Route checkers in the circle list.
int CountLayoutExtraObjects();
// Removes circle i; later circles move down, and later route indices with them.
void RemoveLayoutCircle(int i);
// Removes layout object i (0 first) from the world, the object grid rebuilt around it.
void RemoveLayoutObject(int i);
void ClearLayoutCircles();

// ---- Files.

// "data/<layout folder>/<base>.lyt", the pattern of the track's layouts, the training path.
std::string LayoutFilePath(const std::string& baseName);
std::string MakeLayoutSearchPattern();
std::string TrainingLayoutPath(const std::string& name);
// "<track code>_": the base name of the track's unnamed layout.
std::string DefaultLayoutName();
// Writes the layout under the base name (a plain file name); errors shown over the screen when given.
bool SaveLayout(const char* baseName, Screen* screen);
bool WriteEmptyLayout(const std::string& path);
void WriteLayoutBody(DataFile& f, bool grouped);
// Reads a body whole: a count beyond the bytes left or a short body refuses it (false, nothing placed).
bool ReadLayoutBody(DataFile& f, int version, bool setRaceLength, bool place);
// The body's records and race-length code (either may be null), read whole as above.
bool ReadLayoutRecords(DataFile& f, std::vector<LayoutObject>* records, int* raceLength);
// Places records read from a file, a replay or another computer; the object grid follows them.
void PlaceLayoutRecords(const std::vector<LayoutObject>& records);
void ReadLayoutObject(DataFile& f, LayoutObject& out);
bool LoadTrainingLayout(const char* name);
void ClearLayoutName();

// ---- Messages and transfer.

void SendLayoutClear();
// Opens a layout for sending; null on success, else the file's error text ("Could not open file :").
const char* OpenLayoutForSending(const char* baseName);
void SendLayoutPacket();
const char* SendLayoutToGuests(const char* baseName);
bool LayoutTransferRunning();
void HandleLayoutEditPacket(const uint8_t* m, int length, int sender);
void HandleLayoutObjectsPacket(const uint8_t* m, int length, int sender);
// The dispatcher's step after an objects packet: the next packet, or the track-ready message.
void PaceLayoutTransfer();

// ---- The route.

enum RouteRole : int {
  kRolePlain = 0,
  kRoleStart = 1,
  kRoleFinish = 2,
  kRoleCheckpoint1 = 3,
  kRoleCheckpoint2 = 4,
  kRoleCheckpoint3 = 5,
  kRoleCircle = 6,
};

struct RouteCheckpoint {
  FixedVec3 position;
  int32_t forward[2] = {};  // (-sin h, cos h) x 65536: the way the line is crossed
  int32_t across[2] = {};   // (cos h, sin h) x 65536
  int32_t halfWidth = 0;    // 16.16; 0: the line is missing
};

// The lines of the route; its start is the world's route start (World::routeStart).
struct LayoutRoute {
  RouteCheckpoint lines[4];  // 0 the finish line, 1..3 the checkpoints
  int32_t routeCount = 0;    // lines in use with the finish line (2..4), 0: no timed route
};
extern LayoutRoute g_layoutRoute;
// Set by a lesson whose route has no finish line: the checkpoints alone form the route.
extern int g_lessonNoFinishLine;

int GetRouteRole(const ModelInstance& m);
// The shown name of a role ("start position", "1st checkpoint", ...).
const char* RouteRoleName(int role);
bool LayoutRoleExists(int role);
bool LayoutHasStartPosition();
void ClearLayoutRoute();
void BuildLayoutRoute(bool report);

// ---- Markers lying on the ground, drawn through the 3D batch (lengths 16.16, colour 0xFFRRGGBB).

void DrawArrowMarker(const FixedVec3& position, float heading, int32_t length, int32_t halfWidth, uint32_t colour);
void DrawBracketMarker(const FixedVec3& position, float heading, int32_t depth, int32_t halfWidth, uint32_t colour);
void DrawCircleMarker(const FixedVec3& position, int32_t radius, uint32_t colour);

}  // namespace kvz
