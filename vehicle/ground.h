#pragma once
// The track world as the physics sees it: gravity and wind, the 16 x 16 collision grid (the loaded world
// files its road sections and round obstacles there; tests and the bench put planes in it), the 16 x 16
// grid of resting movable objects and the list of movable objects. The world derives from it.
#include <cstdint>
#include <vector>

#include "core/fixed.h"
#include "core/vecmath.h"

namespace kvz {

class PhysicsObject;
struct ContactPoint;

constexpr int kWorldGridSize = 16;

// The track surface record a hit reports: bit 0 of flags gives contact kind 2; types 6, 10 and 11 are walls.
struct SurfaceMaterial {
  uint8_t flags = 0;
  uint8_t type = 0;
  uint8_t dustColour[3] = {};  // puffs of a dusty surface (flag bit 0)
};

// Grip of each tyre type (0..7) on each surface kind (0..16): entry t x 17 + s. Surface kind 13 is what a
// wheel reports when it touches no surface.
constexpr int kGripTyreTypes = 8;
constexpr int kGripSurfaceKinds = 17;
constexpr int kNoSurfaceKind = 13;
extern const float GripTable[kGripTyreTypes * kGripSurfaceKinds];
// The grip factor of a tyre type on a surface kind; kinds outside the table count as no surface.
inline float GripFactor(int tyreType, int surfaceKind) {
  if (surfaceKind < 0 || surfaceKind >= kGripSurfaceKinds) surfaceKind = kNoSurfaceKind;
  return GripTable[(tyreType & 7) * kGripSurfaceKinds + surfaceKind];
}

// What a wheel's ground search keeps of the bumps of the surfaces it meets: the bump height it stands on
// (16.16 metres), the blend toward a new height (16.16) and the bump signature of the surface it was
// taken from.
struct BumpState {
  int32_t value = 0;
  int32_t blend = 0;
  uint32_t signature = 0;
};

// A collision object of the world: a bounding rectangle in 16.16 and the two queries the physics uses.
class GroundObject {
 public:
  virtual ~GroundObject() = default;
  // True when the object's collision shape may come within the circle (16.16).
  virtual bool IsNear(int32_t x, int32_t y, int32_t radius) const = 0;
  // When the spoke ending at the predicted point crosses the surface with a greater fraction than the
  // record holds, the record takes the crossing point, normal, surface, no body and the fraction. With a
  // bump state (a wheel's ground search) the surface stands as high as its bumps there.
  virtual void FindContact(const FixedVec3& point, const FixedVec3& spoke, ContactPoint& record, BumpState* bump,
                           void* unused2, void* unused3) const = 0;

  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // 16.16 bounding rectangle
};

// A flat surface through a point with an upward unit normal, bounded by the rectangle: the stand-in for
// track geometry (a slope, a raised floor).
class PlaneObject : public GroundObject {
 public:
  PlaneObject(const FixedVec3& origin, const Vec3& normal, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY,
              const SurfaceMaterial* surface);
  bool IsNear(int32_t x, int32_t y, int32_t radius) const override;
  void FindContact(const FixedVec3& point, const FixedVec3& spoke, ContactPoint& record, BumpState* bump,
                   void* unused2, void* unused3) const override;

  FixedVec3 origin;
  Vec3 normal;
  FixedVec3 fixedNormal;  // the normal in 16.16
  const SurfaceMaterial* surface;
};

// A vertical cylinder of unbounded height.
struct RoundObstacle {
  int32_t x = 0, y = 0;     // 16.16
  uint8_t radius = 0;       // centimetres
};

// A movable world object (a cone, a barrier part) with its physics part. It keeps the shape its part was
// built from, so that the part can be rebuilt at its home place.
struct MovableObject {
  uint8_t displaced = 0;  // knocked from its place
  uint8_t settled = 0;    // lay still for a while after that
  uint8_t dynamic = 1;    // the part gets a collision pass of its own
  PhysicsObject* physicsPart = nullptr;
  int32_t x = 0, y = 0;  // 16.16 home place

  // Shape of the physics part: contact points in the body frame, faces as corner indices.
  std::vector<Vec3> shapePoints;
  std::vector<int32_t> shapeFaces;  // three corner indices per face, counter-clockwise from outside
  float shapeDensity = 0.0f;        // kg per square metre of the shell
  float stiffness = 0.0f, friction = 0.0f, damping = 0.0f;
  FixedVec3 homePosition;
  Mat3 homeRotation;

  // Cells of the resting grid it is linked into (none while not linked).
  bool linked = false;
  int32_t linkX0 = 0, linkX1 = -1, linkY0 = 0, linkY1 = -1;

  ~MovableObject();
  void FreePhysicsPart();
  void BuildPhysicsPart();
};

struct WorldGridCell {
  std::vector<GroundObject*> objects;
  std::vector<RoundObstacle> obstacles;
};

struct WorldGround {
  float gravity = -9.81f;
  Vec3 wind{};
  // Grid geometry, 16.16: cell (cx, cy) covers minX + cx * cellWidth .. and minY + cy * cellHeight ..
  int32_t gridMinX = 0, gridMinY = 0, cellWidth = 0, cellHeight = 0;
  WorldGridCell cells[kWorldGridSize * kWorldGridSize];
  // Resting movable objects per cell, the latest linked first.
  std::vector<MovableObject*> restingCells[kWorldGridSize * kWorldGridSize];
  std::vector<MovableObject*> movableObjects;

  // A grid of 16 x 16 cells of the given size in metres, centred on the origin.
  explicit WorldGround(float cellSize = 100.0f);

  bool GetGridCellRange(int32_t x, int32_t y, int32_t radius, int32_t* x0, int32_t* x1, int32_t* y0,
                        int32_t* y1) const;
  void AddToGrid(MovableObject* object);
  void RemoveFromGrid(MovableObject* object);
  // Enters a collision object into every cell its rectangle covers.
  void AddCollisionObject(GroundObject* object);
  void AddRoundObstacle(const RoundObstacle& obstacle);
};

// The loaded world, or null (no track: gravity -9.81, no wind, the ground plane at height 0).
extern WorldGround* g_world;

}  // namespace kvz
