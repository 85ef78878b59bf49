/*
 * Files the things a body can hit into a 16 x 16 grid: collision objects and round obstacles in
 * one set of cells, resting movable objects in another. GetGridCellRange turns a circle into a
 * block of cells, and all filing goes through it, so a search that uses it too meets what was
 * filed there. Objects are held as plain pointers the grid does not delete. A movable object owns
 * its physics part and rebuilds it from its own shape data.
 */
#include "vehicle/ground.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/dmath.h"
#include "vehicle/body.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"

namespace kvz {

WorldGround* g_world = nullptr;

WorldGround::WorldGround(float cellSize) {
  cellWidth = cellHeight = RoundEven(cellSize * 65536.0f);
  gridMinX = gridMinY = -8 * cellWidth;
}

bool WorldGround::GetGridCellRange(int32_t x, int32_t y, int32_t radius, int32_t* x0, int32_t* x1, int32_t* y0,
                             int32_t* y1) const {
  // 64-bit sums: a point near the edge of the 16.16 range plus a radius must not wrap.
  int64_t cx0 = (static_cast<int64_t>(x) - radius - gridMinX) / cellWidth;
  int64_t cx1 = (static_cast<int64_t>(x) + radius - gridMinX) / cellWidth;
  int64_t cy0 = (static_cast<int64_t>(y) - radius - gridMinY) / cellHeight;
  int64_t cy1 = (static_cast<int64_t>(y) + radius - gridMinY) / cellHeight;
  // Tested before the clamp, which would pull a far circle onto an edge cell. With 100 m cells the
  // grid starts at -800 m, so x = 250 m and a radius of 60 m give columns 9 to 11 (990 / 100 and
  // 1110 / 100, cut to whole cells).
  if (cx0 > 15 || cx1 < 0 || cy0 > 15 || cy1 < 0) return false;
  *x0 = static_cast<int32_t>(std::clamp<int64_t>(cx0, 0, 15));
  *x1 = static_cast<int32_t>(std::clamp<int64_t>(cx1, 0, 15));
  *y0 = static_cast<int32_t>(std::clamp<int64_t>(cy0, 0, 15));
  *y1 = static_cast<int32_t>(std::clamp<int64_t>(cy1, 0, 15));
  return true;
}

void WorldGround::AddToGrid(MovableObject* object) {
  if (object->linked || !object->physicsPart) return;
  const PhysicsObject* part = object->physicsPart;
  int32_t x0, x1, y0, y1;
  if (!GetGridCellRange(part->position.x, part->position.y, RoundEven(part->radius * 65536.0f), &x0, &x1, &y0, &y1))
    return;
  for (int32_t cy = y0; cy <= y1; ++cy)
    for (int32_t cx = x0; cx <= x1; ++cx) {
      std::vector<MovableObject*>& cell = restingCells[cy * kWorldGridSize + cx];
      cell.insert(cell.begin(), object);
    }
  object->linked = true;
  object->linkX0 = x0;
  object->linkX1 = x1;
  object->linkY0 = y0;
  object->linkY1 = y1;
}

// Works from the block stored at linking, not from the part's position, so the right cells are
// cleared even after the part has moved.
void WorldGround::RemoveFromGrid(MovableObject* object) {
  if (!object->linked) return;
  for (int32_t cy = object->linkY0; cy <= object->linkY1; ++cy)
    for (int32_t cx = object->linkX0; cx <= object->linkX1; ++cx) {
      std::vector<MovableObject*>& cell = restingCells[cy * kWorldGridSize + cx];
      auto it = std::find(cell.begin(), cell.end(), object);
      if (it != cell.end()) cell.erase(it);
    }
  object->linked = false;
}

void WorldGround::AddCollisionObject(GroundObject* object) {
  // The rectangle as a circle of half its larger side around its centre covers at least its cells.
  int64_t cx = (static_cast<int64_t>(object->minX) + object->maxX) / 2;
  int64_t cy = (static_cast<int64_t>(object->minY) + object->maxY) / 2;
  // A long, thin rectangle is filed widely: 0..400 m by 0..20 m gets a half of 200 m, so with 100
  // m cells it enters rows 6 to 10 although it lies in row 8.
  int64_t half = std::max<int64_t>(static_cast<int64_t>(object->maxX) - cx, static_cast<int64_t>(object->maxY) - cy);
  int32_t x0, x1, y0, y1;
  if (!GetGridCellRange(static_cast<int32_t>(cx), static_cast<int32_t>(cy),
                        static_cast<int32_t>(std::min<int64_t>(half, INT32_MAX)), &x0, &x1, &y0, &y1))
    return;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) cells[y * kWorldGridSize + x].objects.push_back(object);
}

void WorldGround::AddRoundObstacle(const RoundObstacle& obstacle) {
  int32_t x0, x1, y0, y1;
  // 655 is about 65536 / 100, centimetres to 16.16: 50 cm becomes 32750, just under half a metre
  // (32768).
  if (!GetGridCellRange(obstacle.x, obstacle.y, obstacle.radius * 655, &x0, &x1, &y0, &y1)) return;
  for (int32_t cy = y0; cy <= y1; ++cy)
    for (int32_t cx = x0; cx <= x1; ++cx) cells[cy * kWorldGridSize + cx].obstacles.push_back(obstacle);
}

PlaneObject::PlaneObject(const FixedVec3& planeOrigin, const Vec3& planeNormal, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, const SurfaceMaterial* planeSurface)
    : origin(planeOrigin), normal(planeNormal), surface(planeSurface) {
  minX = x0;
  minY = y0;
  maxX = x1;
  maxY = y1;
  fixedNormal = Vec3ToFixed(normal);
}

bool PlaneObject::IsNear(int32_t x, int32_t y, int32_t radius) const {
  return static_cast<int64_t>(x) + radius > minX && static_cast<int64_t>(x) - radius < maxX &&
         static_cast<int64_t>(y) + radius > minY && static_cast<int64_t>(y) - radius < maxY;
}

void PlaneObject::FindContact(const FixedVec3& point, const FixedVec3& spoke, ContactPoint& record, BumpState*,
                              void*, void*) const {
  if (point.x < minX || point.x > maxX || point.y < minY || point.y > maxY) return;
  const FixedVec3& n = fixedNormal;
  // b is the spoke's part along the normal, v the point's signed height over the plane. For a
  // point 0.25 m below a level plane on a spoke of (0, 0, -1) m, the crossing lies 0.25 of the
  // spoke back: -0.25 + 0.25 = 0.
  int32_t b = FixDot3(n.x, spoke.x, n.y, spoke.y, n.z, spoke.z);
  int32_t v = FixDot3(n.x, point.x - origin.x, n.y, point.y - origin.y, n.z, point.z - origin.z);
  int32_t w = RayFractionBeyond(v, b);
  // The greatest fraction wins among surfaces tried on one record; on a tie the first stays.
  if (w == 0 || w <= record.hitFraction) return;
  record.hitPoint = FixedVec3{point.x - FixMul(w, spoke.x), point.y - FixMul(w, spoke.y), point.z - FixMul(w, spoke.z)};
  record.hitNormal = normal;
  record.hitSurface = surface;
  record.hitBody = nullptr;
  record.hitFraction = w;
}

MovableObject::~MovableObject() { FreePhysicsPart(); }

// Take the part off any physics object list first, or the list keeps a dangling pointer.
void MovableObject::FreePhysicsPart() {
  if (!physicsPart) return;
  physicsPart->FreeShape();
  delete physicsPart;
  physicsPart = nullptr;
}

void MovableObject::BuildPhysicsPart() {
  FreePhysicsPart();
  PhysicsObject* part = new PhysicsObject(dynamic, 0, this);
  int32_t points = static_cast<int32_t>(shapePoints.size());
  int32_t faceTotal = static_cast<int32_t>(shapeFaces.size() / 3);
  part->AllocateShape(points, faceTotal);
  for (int32_t i = 0; i < points; ++i) part->contacts[i].bodyPosition = shapePoints[i];
  for (int32_t f = 0; f < faceTotal; ++f) {
    ContactFace& face = part->faces[f];
    // Corners point into part->contacts, so that array must stay in place while the faces are
    // used, and each index must lie below the point count.
    for (int k = 0; k < 3; ++k) face.corners[k] = &part->contacts[shapeFaces[f * 3 + k]];
    const Vec3& a = face.corners[0]->bodyPosition;
    Vec3 n = Cross(face.corners[1]->bodyPosition - a, face.corners[2]->bodyPosition - a);
    Vec3Normalize(n);
    face.localNormal = n;
  }
  part->stiffness = stiffness;
  part->friction = friction;
  part->damping = damping;
  part->rotation = homeRotation;
  ComputeShellMass(*part, shapeDensity);
  ComputeExtents(*part);
  ResetMotion(*part);
  physicsPart = part;
  PlaceBody(*part, homePosition, homeRotation);
}

}  // namespace kvz
