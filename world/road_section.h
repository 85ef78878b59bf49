#pragma once
// The driveable surface: cross-section profiles (type 8) and the road sections stretched between two of
// them (type 9) with their curves and surface parts, and the contact query that the wheels, the body
// points and the world's probes make against them.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/cubic.h"
#include "world/world_object.h"

namespace kvz {

struct TrackMaterial;

constexpr int kMaxSectionCurves = 64;

struct ProfilePoint {
  int32_t height = 0;         // 16.16
  int32_t lateralOffset = 0;  // 16.16 along the lateral axis (cos heading, sin heading)
  float yaw = 0.0f;
  float slope = 0.0f;
  uint8_t edgeKind = 0;  // 1 smallest offset, 2 largest; the group byte of joined profiles
  uint8_t reserved[3] = {};
  uint16_t texU = 0, texV = 0;
};

struct CapTriangle {
  uint8_t point[3] = {};
  uint8_t side = 0;
};

class ProfileObject : public WorldObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  void GetPosition(FixedVec3& position, uint32_t& heading) const override;
  void SetPosition(const FixedVec3& position, uint32_t heading) override;
  int GetType() const override { return kObjProfile; }
  void Init() override;
  // The end cap, from the side it faces.
  void Draw() override;
  bool IsJoined() const { return profileFlags & 1; }
  // Point access of the road sections: side 1 as stored, any other side reversed (its point order,
  // lateral offsets and slopes flip).
  int PointIndex(int side, int i) const { return side == 1 ? i : pointCount - 1 - i; }
  int32_t GetPointHeight(int side, int i) const;
  int32_t GetPointLateral(int side, int i) const;
  float GetPointSlope(int side, int i) const;
  float GetPointYaw(int side, int i) const;
  int GetPointEdgeKind(int side, int i) const;
  FixedVec3 GetPointWorld(int side, int i) const;

  uint8_t profileFlags = 0;
  uint8_t spareByte = 0;
  uint16_t capMaterial = 0;
  float extraFloat = 0.0f;  // kept when flag bit 1 is set
  float heading = 0.0f;
  uint8_t pointCount = 0;
  uint8_t capCount = 0;
  uint8_t group[2] = {};
  uint16_t source[2] = {};
  std::unique_ptr<ProfilePoint[]> points;
  std::unique_ptr<CapTriangle[]> caps;
  // Joined profiles: the two source profiles, linked by the loader after every object is read.
  const ProfileObject* sourceProfile[2] = {};

 private:
  // Texture coordinates of a textured cap over its box (lateral and height ranges); the alpha mark.
  void MapCapTexture(int32_t latMin, int32_t latMax, int32_t hMin, int32_t hMax);
  // The source point a joined profile's point i stands for (after the side rule), or null.
  const ProfilePoint* JoinedSource(int i, const ProfileObject** source) const;
};

struct SectionCurve {
  uint8_t kind = 0;        // 0 Hermite lateral and height, 2 both linear, other: linear lateral
  uint8_t curveFlags = 0;  // bit 0 smooth normals across its parts, bit 1 a pole (both ends one point)
  uint8_t endPoint[2] = {};
  Cubic lateral, height;
  float slopeAdd[2] = {};
  float yawAdd[2] = {};
};

// 8 bytes in files; also the edge record of the outline models.
struct SurfacePart {
  uint16_t material = 0;
  uint8_t collide = 0;
  uint8_t stripByte = 0;
  int16_t textureOffset = 0;
  uint8_t curveA = 0, curveB = 0;
};
bool ReadSurfacePart(DataFile& f, SurfacePart& part);
void WriteSurfacePart(DataFile& f, const SurfacePart& part);

class CurveObject : public LodMeshObject {
 public:
  bool Load(DataFile& f, int version) override;
  void Save(DataFile& f) const override;
  void GetPosition(FixedVec3& position, uint32_t& heading) const override;
  void SetPosition(const FixedVec3& position, uint32_t heading) override;
  int GetType() const override { return kObjCurve; }
  void Init() override;
  bool HasBounds() const override { return sectionFlags & 1; }
  // True when the point lies no further than the distance outside either end line.
  bool IsNear(const FixedVec3& point, int32_t distance) const override;
  bool FindContact(const FixedVec3& point, const FixedVec3& movement, WorldContact& contact,
                   BumpState* bump = nullptr) const override;
  // The bump height (16.16 metres) of a material at parameter t (16.16) of the section, at (x, y).
  int32_t BumpHeight(const TrackMaterial& material, int32_t t, int32_t x, int32_t y) const;

  // The points of every curve at rows k = 0..along (t = k / along): row 0 and row along are the end
  // profiles' exact points, so that neighbouring sections meet without cracks. rows gets
  // (along + 1) x curveCount points, row by row.
  void BuildRows(int along, std::vector<FixedVec3>& rows) const;
  // Two normals per part at t (16.16): normals[2p] at the part's first curve, normals[2p + 1] at its
  // second; a pole's normal is straight up, and smooth curves share the mean of their parts' normals.
  void GetNormals(int32_t t, std::vector<FixedVec3>& normals) const;
  // Level `level` swept through the mesh builder part by part, lit with the current light.
  bool BuildLod(int level, int mode) override;

  uint16_t sectionFlags = 0;
  int16_t endSide[2] = {1, 1};
  uint16_t endIndex[2] = {};
  uint8_t checkpoint = 0;
  uint8_t curveCount = 0;
  uint8_t partCount = 0;
  int32_t configMaskCheckpoint = -1;  // the section's own mask of checkpoint configurations
  std::unique_ptr<SectionCurve[]> curves;
  std::unique_ptr<SurfacePart[]> parts;
  float segmentLength = 4.0f;
  float batchScale = 1.0f;
  ProfileObject* endProfile[2] = {};
  FixedVec3 spineStart, spineEnd;
  FixedVec3 endAxis[2];
  FixedVec3 spanVector[2];
  int32_t spineLength = 0;

 private:
  // Box, centre and bounding radius from the rows of level 0.
  void BuildBounds();
};

// (point.y - line.y) x dir.x - (point.x - line.x) x dir.y, fixed-point products: positive beyond the line
// when dir is the lateral axis of the end, turned to point out of the section.
int32_t EndLineDistance(const FixedVec3& point, const FixedVec3& linePoint, const FixedVec3& dir);

}  // namespace kvz
