#pragma once
// The small placed objects of a track world: standing figures (6), zones (7), lamps (10), trees (11),
// crowd rows (13), cloth flags (14) and start rows (15). Their records are read and kept here; trees grow
// and draw in tree.cpp, flags move and draw in cloth.cpp, figures and crowds are chosen and drawn in
// crowd.cpp.
#include <cstdint>
#include <vector>

#include "core/cubic.h"
#include "world/world_object.h"

namespace kvz {

// Objects that place themselves by a float heading share the position and heading-word operations.
class HeadedObject : public WorldObject {
 public:
  void GetPosition(FixedVec3& position, uint32_t& headingWord) const override;
  void SetPosition(const FixedVec3& position, uint32_t headingWord) override;
  float heading = 0.0f;
};

// Objects placed without a heading (trees, cloth): the heading word is 0 and ignored.
class PlacedObject : public WorldObject {
 public:
  void GetPosition(FixedVec3& position, uint32_t& headingWord) const override;
  void SetPosition(const FixedVec3& position, uint32_t headingWord) override;
};

class FigureObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjFigure; }
  void Init() override;
  void Draw() override;
  int32_t reserved = 0;
  float height = 0.0f;
  // Chosen when the world builds its figures: the body model and its pose (-1: the rest pose).
  int32_t bodyModel = -1;
  int32_t pose = -1;
};

// One spectator of a crowd row.
struct CrowdFigure {
  int32_t bodyModel = 0;
  int32_t pose = -1;       // -1: the rest pose
  float scale = 1.0f;
  float poseBlend = 0.0f;  // between the pose's two key states, for poses that blend by size
  FixedVec3 position;      // base position, 16.16
};

constexpr int kZoneTableBytes = 16384;

class ZoneObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjZone; }
  void Init() override;
  // Strictly inside the rectangle.
  bool Contains(int32_t px, int32_t py) const;

  int32_t zoneFlags = 0;  // bit 0 visibility zone, bit 1 listed as one
  uint8_t speedLimit = 80;
  uint8_t bytes[3] = {};
  float unused = 0.0f;
  float halfAlong = 5.0f;
  float halfAcross = 30.0f;
  float sinHeading = 0.0f, cosHeading = 1.0f;
  float radiusSquared = 0.0f;
  FixedVec3 referencePoint;
  float referenceValue = 0.0f;
  int32_t lateralBand = 0;
  uint8_t visibilityTable[kZoneTableBytes] = {};
};

class LampObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjLamp; }
  void Init() override;
  int32_t lampFlags = 0;
  float height = 0.0f, pitch = 0.0f;
  float brightness = 1.0f, range = 100.0f, nearBrightness = 1.0f, nearDistance = 10.0f;
};

class TreeObject : public PlacedObject {
 public:
  TreeObject();
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjTree; }
  void Init() override;
  void Draw() override;
  int32_t leafTexture = 0, fixedRing = 0;
  float trunkHeight = 2.5f, trunkRadius = 0.5f, branchFactor = 0.8f;
  int32_t spread = 3, seed = 0, depth = 0, leafCount = 32;
  float leafLength = 2.5f, leafWidth = 2.5f, baseHeight = 0.0f;
  int32_t ignored = 0, treeFlags = 0;
  uint8_t trunkColour[4] = {150, 80, 40, 0};
  uint8_t leafColour[4] = {20, 110, 20, 0};
};

class CrowdObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjCrowd; }
  void Init() override;
  void Draw() override;
  int32_t reserved = 0, poseGroup = 0;
  float rowLength = 5.0f, heightStart = 0.0f, heightEnd = 0.0f, sizeStart = 0.5f, sizeEnd = 0.5f;
  std::vector<CrowdFigure> figures;  // built with the world's figures, freed with the row
};

// One mass point of a cloth sheet.
struct ClothPoint {
  uint8_t free = 0;  // 0 fixed to the pole
  FixedVec3 position;
  float normal[3] = {0.0f, -1.0f, 0.0f};
  float velocity[3] = {};
  float force[3] = {};  // N, gathered for the next step
};

constexpr int kClothRows = 4, kClothColumns = 5;

class ClothObject : public PlacedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjCloth; }
  void Init() override;
  // Catches up with the race clock (at most four 10 ms steps) while in view, then draws both faces.
  void Draw() override;
  // The sheet hangs flat from the pole along +x, at rest.
  void Reset();
  // One 10 ms step of the sheet under gravity and the wind (m/s).
  void Step(const float wind[3], float gravity);
  ClothPoint& At(int row, int column) { return grid[row * kClothColumns + column]; }
  const ClothPoint& At(int row, int column) const { return grid[row * kClothColumns + column]; }

  int32_t clothFlags = 0;  // bit 0: the back face is not mirrored
  float poleHeight = 2.0f, width = 2.0f, height = 1.5f;
  uint16_t material = 0;
  uint8_t lastStep = 0;  // low byte of the step clock at the last draw
  ClothPoint grid[kClothRows * kClothColumns];
  ClothPoint centres[(kClothRows - 1) * (kClothColumns - 1)];  // cell (r, c) at (r - 1) * 4 + c - 1
};

// The spring between two cloth points (stiffness k, rest length L): a stretched spring pulls with
// k x min(L/2, stretch), a compressed one pushes with an eighth of that, never below -L/2.
void ClothSpring(ClothPoint& a, ClothPoint& b, float restLength, float stiffness);

class StartRowObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjStartRow; }
  void Init() override;
  int SlotCount() const { return columns * rows; }
  // Position (16.16) and heading of start slot i: rows of columns behind the front position, turning
  // onto the curve after the straight rows when the row is curved.
  void GetSlotPose(int slot, FixedVec3* position, float* heading) const;

  int32_t rowFlags = 0;  // bit 0 columns run the other way, bit 1 curved rows
  uint8_t columns = 2, rows = 16, straightRows = 0, spareByte = 0;
  float height = 0.0f, columnSpacing = 10.0f, rowSpacing = 16.0f, stagger = 8.0f;
  int32_t curveEndX = 0, curveEndY = 0;
  float curveEndHeading = 0.0f;
  FixedVec3 forward;
  // From the curve's end (parameter 0) to the end of the straight part (parameter 1); set by Init.
  Cubic curveX, curveY;
  int32_t straightEndX = 0, straightEndY = 0;
  int32_t curveLength = 0;  // 16.16 metres between the two ends
};

// The table of directions every tree's branches take: 16 rings (ring 0 up, ring 15 down) of 24
// segments. Each entry is a damped spring that the wind pushes, so that branches pointing the same way
// sway together.
constexpr int kSphereRings = 16, kSphereSegments = 24;
struct SpherePoint {
  FixedVec3 rest, current, unit;  // 16.16
  float velocity[3] = {};
  // This frame's view: the unit direction, its side normal (-D.y, D.x, 0), the leaf-tip normal and
  // the two leaf axes, all in view space.
  float view[3] = {}, side[3] = {}, tip[3] = {}, leafA[3] = {}, leafB[3] = {};
};
const SpherePoint& GetSpherePoint(int ring, int segment);
// frameMs of the frame loop: one to four 10 ms steps toward the wind-pushed rest (m/s).
void SwaySphereTable(int frameMs, const float wind[3]);
// The view frames of every entry for the current camera; done once a frame by the first tree drawn.
void UpdateSphereTableView();

// Per drawn view, set by the world's draw from the detail settings: trees draw nothing while the
// tree flag is set, cloth neither moves nor draws while the cloth flag is set (also without wind).
struct SceneryDrawFlags {
  int hideTrees = 0;
  int hideCloth = 0;
  bool sphereViewDone = false;
};
extern SceneryDrawFlags g_sceneryDraw;

// The most leaves a tree grows and the widest step a branch turns (rings and segments).
constexpr int kMaxTreeLeaves = 1024;
constexpr int kMaxTreeSpread = 15;

}  // namespace kvz
