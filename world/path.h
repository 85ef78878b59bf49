#pragma once
// Track paths: the driving line of one configuration as a chain of nodes with the road limits at each
// node, the pit-lane chain, the object lists that a follower replays as it passes the nodes, and one
// light grid per light scheme. Positions are 16.16; offsets across the road are metres along the node's
// right-hand vector (dir y, -dir x), positive to the right of the driving direction.
#include <cstdint>
#include <memory>
#include <string>

#include "core/containers.h"
#include "core/fixed.h"

namespace kvz {

class DataFile;

constexpr int kPathNodeLists = 3;
constexpr int kSideSampleBytes = 128;
constexpr int kCheckpointSlots = 4;
// A node count is 16-bit in the file.
constexpr int kMaxPathNodes = 32767;
// Light grids larger than this many cells are refused (a grid covers a lap at a few metres a cell).
constexpr int64_t kMaxLightGridCells = 1 << 22;

// Node flag of the pit-lane chain: the first node of the pit lane proper.
constexpr uint8_t kPitLaneStartFlag = 0x08;

// Path flags.
constexpr uint32_t kPathClosed = 0x01;
constexpr uint32_t kPathIgnoreCars = 0x02;
constexpr uint32_t kPathTimingLine = 0x04;
constexpr uint32_t kPathReversible = 0x08;
constexpr uint32_t kPathSideSamples = 0x10;

struct RubberPoint {
  float across = 0.0f;  // -1, 0, +1 across the road
  float weight = 0.0f;  // laid by the cars
  FixedVec3 position;
  uint32_t colour = 0;  // only the alpha byte is used
};

struct PathNode {
  uint8_t flags = 0;
  FixedVec3 position;
  float dir[3] = {};  // along the path, not renormalised after interpolation
  float outerLeft = 0.0f, outerRight = 0.0f;  // which segment a point lies on
  float driveLeft = 0.0f, driveRight = 0.0f;  // where a point or a curve may be placed
  float distance = 0.0f;                      // metres from the lap reference node
  RubberPoint rubber[3];
  uint8_t sideSamples[kSideSampleBytes] = {};
  int32_t extra = 0;
  IdList lists[kPathNodeLists];

  // One node record; false (node unchanged in part) when the stream failed or a list was refused.
  bool Read(DataFile& f, int version, bool withSamples);
  void Write(DataFile& f, bool withSamples) const;
  // Fills this node at fraction t from a to b; returns 5 x (b - a) . dir / 65536 for the car code.
  float Interpolate(const PathNode& a, const PathNode& b, float t, bool withSamples);
  // The point on the line across the node at the offset, kept margin + 1 m inside the drive limits.
  FixedVec3 GetPointAcross(float margin, float offset) const;
  // Drops the node onto the ground: the checkpoint number under it (0 for none); onRoad (when given)
  // tells whether the ground there is road. With a display the rubber points are placed too.
  int FitToGround(int* onRoad);
  // Offset of a point across the node, metres (positive to the right).
  float Across(int32_t x, int32_t y) const;
};

struct LightGrid {
  int32_t columns = 0, rows = 0;
  std::unique_ptr<uint8_t[]> samples4;  // columns x rows x 4 bytes
  std::unique_ptr<uint8_t[]> samples8;  // columns x rows x 8 bytes
  int64_t Cells() const { return static_cast<int64_t>(columns) * rows; }
};

struct TrackPath {
  uint32_t flags = 0;
  int32_t nodeCount = 0;
  std::unique_ptr<PathNode[]> nodes;
  int32_t pitNodeCount = 0;
  std::unique_ptr<PathNode[]> pitNodes;
  int32_t lightGridCount = 0;
  std::unique_ptr<LightGrid[]> lightGrids;
  IdList initialMasks[kPathNodeLists];
  // Worked out by the checkpoint scan.
  float roadShare = 1.0f;
  int32_t checkpointNode[kCheckpointSlots] = {-1, -1, -1, -1};
  FixedVec3 centre;
  int32_t radius = 0;

  TrackPath() = default;
  TrackPath(TrackPath&&) = default;
  TrackPath& operator=(TrackPath&&) = default;

  // Reads the path record. A negative count, a count beyond the bytes left or a failed stream refuses
  // the whole record (false; the path is left empty).
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
  // The old separate path file of a configuration supplies the pit-lane chain (versions 250 and 251).
  // Returns false when the file is missing, too old or damaged; the pit chain then stays empty.
  bool ReadOldPathFile(const std::string& fileName);
  void Free();
  void FreeNodes();
  void FreePitNodes();
  bool IsClosed() const { return flags & kPathClosed; }
  int NextIndex(int i) const { return nodeCount > 0 ? (i + 1) % nodeCount : 0; }
  // Total of the straight steps between nodes, round the loop when closed (metres).
  float LineLength() const;
  // Fills roadShare, the checkpoint nodes, node distances, centre and radius (world/path_follower.cpp).
  void FindCheckpoints();
  // The laid rubber from node start to node end (the whole loop when they are equal), blended.
  void DrawRubber(int start, int end) const;
};

// The rubber file of a lapped path: the three rubber points (across factor, weight) of every main node.
// Reading leaves the path as it was unless the whole file is good and made for its node count.
enum RubberFileResult : int { kRubberRead = 0, kRubberMissing, kRubberOtherPath, kRubberDamaged };
int ReadRubberFile(const std::string& name, TrackPath& path);
bool WriteRubberFile(const std::string& name, const TrackPath& path);

// Exchanges the node order and mirrors every node for the reversed direction.
void ReversePathNodes(PathNode* nodes, int count);
// Smooths the drive limits of a closed chain: they never widen by more than step from node to node.
void RelaxDriveLimits(PathNode* nodes, int count, float step);

// The configuration bit the road sections test when they report a checkpoint to a contact query
// (0: none reported). Set by the checkpoint scan while it runs.
extern uint32_t g_checkpointSelectMask;

}  // namespace kvz
