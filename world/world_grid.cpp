// The 16 x 16 division of the driven area: map squares with the static objects the contact query asks
// (filed into the physics' collision grid as well), and the object grid in which the movable model
// instances' bodies rest until something comes near.
#include <algorithm>

#include "core/dmath.h"
#include "core/program.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

// Sorts the current configuration's objects into equal squares, so that a contact query tests only
// what lies near its point. BuildSquareTable cuts up the box in gridBox and files the result
// twice: as runs in squareLists, which FindContactAt walks, and in cells, where an ObjectCollider
// passes the physics' questions on to its object. The object grid is separate: it gives solid
// model instances bodies and sets them down to rest. Both point into objects without owning it, so
// they have to be rebuilt when the objects or the configuration change.
ObjectCollider::ObjectCollider(const WorldObject& o) : object(&o) {
  minX = o.boxMinX, minY = o.boxMinY, maxX = o.boxMaxX, maxY = o.boxMaxY;
}

bool ObjectCollider::IsNear(int32_t x, int32_t y, int32_t radius) const { return object->IsNear({x, y, 0}, radius); }

// The fraction already in the record goes into the object's test and the record is written only on
// a hit, so a miss leaves an earlier result as it was.
void ObjectCollider::FindContact(const FixedVec3& point, const FixedVec3& spoke, ContactPoint& record, BumpState* bump,
                                 void*, void*) const {
  WorldContact c;
  c.fraction = record.hitFraction;
  if (!object->FindContact(point, spoke, c, bump)) return;
  record.hitPoint = c.position;
  record.hitNormal = Vec3{c.normal[0], c.normal[1], c.normal[2]};
  record.hitSurface = c.material ? &c.material->surface : nullptr;
  // The surface belongs to no body, so one left in the record by an earlier hit has to be cleared.
  record.hitBody = nullptr;
  record.hitFraction = c.fraction;
}

// The cells drop their raw pointers before colliders, which owns the targets, is emptied.
void World::FreeSquareTable() {
  squareLists.clear();
  for (MapSquare& s : squares) s = MapSquare{};
  for (WorldGridCell& c : cells) {
    c.objects.clear();
    c.obstacles.clear();
  }
  colliders.clear();
}

// Expects gridBox from BuildConfiguration: minimum x and y at 0 and 1, cell width and height at 4
// and 5. Without a positive cell size the tables stay empty.
void World::BuildSquareTable() {
  FreeSquareTable();
  gridMinX = gridBox[0], gridMinY = gridBox[1];
  cellWidth = gridBox[4], cellHeight = gridBox[5];
  if (cellWidth <= 0 || cellHeight <= 0) return;
  const uint32_t bit = ConfigurationBit();
  std::vector<int> inBoxes[kWorldGridSize * kWorldGridSize];
  std::vector<WorldObject*> inReach[kWorldGridSize * kWorldGridSize];
  for (int cy = 0; cy < kWorldGridSize; ++cy)
    for (int cx = 0; cx < kWorldGridSize; ++cx) {
      const int64_t sx = gridMinX + static_cast<int64_t>(cx) * cellWidth;
      const int64_t sy = gridMinY + static_cast<int64_t>(cy) * cellHeight;
      const int64_t ex = sx + cellWidth, ey = sy + cellHeight;
      const int square = cy * kWorldGridSize + cx;
      for (int i = 0; i < objectCount; ++i) {
        WorldObject* o = objects[i].get();
        if (!o->InConfiguration(bit)) continue;
        // The comparisons include the edges, so an object that only touches a border is listed on
        // both sides of it, and a large one in each square it overlaps.
        if (o->HasBounds() && o->boxMaxX >= sx && o->boxMinX <= ex && o->boxMaxY >= sy && o->boxMinY <= ey)
          inBoxes[square].push_back(i);
        // 655 is 65536 / 100 rounded down, so a radius of 250 becomes 163750, just under 2.5 in
        // 16.16. An object with radius 0 joins no reach list.
        const int64_t reach = static_cast<int64_t>(o->contactRadius) * 655;
        if (reach && o->x + reach >= sx && o->x - reach <= ex && o->y + reach >= sy && o->y - reach <= ey)
          inReach[square].push_back(o);
      }
    }
  // squareLists holds the box runs of all squares first, then the reach runs; each square finds
  // its part by first index and count.
  for (int s = 0; s < kWorldGridSize * kWorldGridSize; ++s) {
    squares[s].boxFirst = static_cast<int32_t>(squareLists.size());
    squares[s].boxCount = static_cast<uint16_t>(inBoxes[s].size());
    for (int i : inBoxes[s]) squareLists.push_back(objects[i].get());
  }
  for (int s = 0; s < kWorldGridSize * kWorldGridSize; ++s) {
    squares[s].radiusFirst = static_cast<int32_t>(squareLists.size());
    squares[s].radiusCount = static_cast<uint16_t>(inReach[s].size());
    squareLists.insert(squareLists.end(), inReach[s].begin(), inReach[s].end());
  }
  // The physics' collision grid holds the same squares: one collider per object, round obstacles by reach.
  std::vector<ObjectCollider*> colliderOf(static_cast<size_t>(objectCount), nullptr);
  for (int s = 0; s < kWorldGridSize * kWorldGridSize; ++s) {
    for (int i : inBoxes[s]) {
      // An object that spans several squares gets its collider at the first one and shares it with
      // the rest.
      if (!colliderOf[i]) {
        colliders.push_back(std::make_unique<ObjectCollider>(*objects[i]));
        colliderOf[i] = colliders.back().get();
      }
      cells[s].objects.push_back(colliderOf[i]);
    }
    for (WorldObject* o : inReach[s]) cells[s].obstacles.push_back(RoundObstacle{o->x, o->y, o->contactRadius});
  }
}

// The same contact is handed to each object in turn without stopping at the first hit, so a later
// object can still replace an earlier one's result.
bool World::FindContactAt(const FixedVec3& point, const FixedVec3& motion, WorldContact& contact) const {
  contact = WorldContact{};
  if (cellWidth <= 0 || cellHeight <= 0) return false;
  const int64_t dx = static_cast<int64_t>(point.x) - gridMinX, dy = static_cast<int64_t>(point.y) - gridMinY;
  // Tested before dividing, because division truncates toward zero: an offset of -1 would
  // otherwise land in square 0.
  if (dx < 0 || dy < 0) return false;
  const int64_t cx = dx / cellWidth, cy = dy / cellHeight;
  if (cx >= kWorldGridSize || cy >= kWorldGridSize) return false;
  const MapSquare& s = squares[cy * kWorldGridSize + cx];
  bool found = false;
  for (int i = 0; i < s.boxCount; ++i) {
    const WorldObject& o = *squareLists[static_cast<size_t>(s.boxFirst + i)];
    if (point.x <= o.boxMinX || point.x >= o.boxMaxX || point.y <= o.boxMinY || point.y >= o.boxMaxY) continue;
    if (o.FindContact(point, motion, contact)) found = true;
  }
  return found;
}

bool World::GetObjectGridRange(const PhysicsObject& body, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) const {
  if (cellWidth <= 0 || cellHeight <= 0) return false;
  return GetGridCellRange(body.position.x, body.position.y, RoundEven(body.radius * 65536.0f), x0, x1, y0, y1);
}

void World::BuildObjectGrid() {
  // A dedicated host draws nothing: no body is knocked where nobody sees it.
  if (g_dedicatedMode != kDedicatedNo) return;
  FreeObjectGrid();
  const uint32_t bit = ConfigurationBit();
  for (int i = 0; i < objectCount; ++i) {
    WorldObject* o = objects[i].get();
    if (!o->InConfiguration(bit) || !o->IsSolid() || o->GetType() != kObjModelInstance) continue;
    ModelInstance& m = static_cast<ModelInstance&>(*o);
    m.CreateBody();
    if (!m.Body()) continue;
    int32_t x0, x1, y0, y1;
    // An instance outside the grid gives its body back and is not listed as movable.
    if (!GetObjectGridRange(*m.Body(), &x0, &x1, &y0, &y1)) {
      m.FreeBody();
      continue;
    }
    movableObjects.push_back(&m.movable);
    AddToGrid(&m.movable);
  }
}

void World::FreeObjectGrid() {
  // This has to run before the loop below frees the bodies and before movableObjects, which it
  // walks, is cleared.
  if (g_activeObjectList)
    for (MovableObject* m : movableObjects)
      if (m->physicsPart) g_activeObjectList->Remove(m->physicsPart);
  for (int i = 0; i < objectCount; ++i) {
    WorldObject* o = objects[i].get();
    if (o->GetType() != kObjModelInstance) continue;
    ModelInstance& m = static_cast<ModelInstance&>(*o);
    RemoveFromGrid(&m.movable);
    m.movable.displaced = m.movable.settled = 0;
    m.FreeBody();
  }
  movableObjects.clear();
  for (std::vector<MovableObject*>& cell : restingCells) cell.clear();
}

// Clearing the active list drops the cars as well, so they are collected again at the end. On a
// dedicated host BuildObjectGrid adds nothing and only the cars return.
void World::RebuildObjectGrid() {
  FreeObjectGrid();
  if (g_activeObjectList) ClearObjectList(g_activeObjectList);
  BuildObjectGrid();
  if (g_activeObjectList) CollectRaceCars(g_activeObjectList);
}

}  // namespace kvz
