#pragma once
// The small placed objects of a track world: standing figures (6), zones (7), lamps (10), trees (11),
// crowd rows (13), cloth flags (14) and start rows (15). Their records are read and kept here; what they
// do in a race comes with their own code.
#include <cstdint>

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
  int32_t reserved = 0;
  float height = 0.0f;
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
  int32_t reserved = 0, poseGroup = 0;
  float rowLength = 5.0f, heightStart = 0.0f, heightEnd = 0.0f, sizeStart = 0.5f, sizeEnd = 0.5f;
};

class ClothObject : public PlacedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjCloth; }
  void Init() override;
  int32_t clothFlags = 0;
  float poleHeight = 2.0f, width = 2.0f, height = 1.5f;
  uint16_t material = 0;
};

class StartRowObject : public HeadedObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  int GetType() const override { return kObjStartRow; }
  void Init() override;
  int SlotCount() const { return columns * rows; }

  int32_t rowFlags = 0;
  uint8_t columns = 2, rows = 16, straightRows = 0, spareByte = 0;
  float height = 0.0f, columnSpacing = 10.0f, rowSpacing = 16.0f, stagger = 8.0f;
  int32_t curveEndX = 0, curveEndY = 0;
  float curveEndHeading = 0.0f;
  FixedVec3 forward;
};

}  // namespace kvz
