// Where the cars start: the slots of the start row (straight rows, or rows that turn onto a curve), the
// numbered start places when a world has no start row, and the pit boxes with the heading a car takes
// to drive out of its box.
#include <algorithm>
#include <memory>

#include "core/dmath.h"
#include "core/fixed.h"
#include "vehicle/car.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

namespace {

// Below this the curve has no length to divide by: the rows stay straight.
constexpr int32_t kShortestCurve = 256;

// Slope of the cubic at t (0..1), in 16.16 units per unit of t.
float CubicSlope(const Cubic& c, float t) {
  return 3.0f * static_cast<float>(c.a) * t * t + 2.0f * static_cast<float>(c.b) * t + static_cast<float>(c.c);
}

}  // namespace

// Prepares what GetSlotPose reads: forward, the unit vector (-sin, cos) of the heading in 16.16,
// and the two cubics. With flag 2 the cubics bend from the end of the straight rows to the given
// curve end; without it they run straight back over all rows. It must run again when the position,
// heading or row fields change.
void StartRowObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {x, y, 0};
  const float s = DSin(heading), c = DCos(heading);
  forward = {-RoundEven(65536.0f * s), RoundEven(65536.0f * c), 0};
  int32_t tangentX = forward.x, tangentY = forward.y;
  if (rowFlags & 2) {
    const float d = static_cast<float>(straightRows) * rowSpacing * 65536.0f;
    straightEndX = x + RoundEven(d * s);
    straightEndY = y - RoundEven(d * c);
    tangentX = -RoundEven(65536.0f * DSin(curveEndHeading));
    tangentY = RoundEven(65536.0f * DCos(curveEndHeading));
  } else {
    curveEndHeading = heading;
    const float d = static_cast<float>(rows) * rowSpacing * 65536.0f;
    curveEndX = x + RoundEven(d * s);
    curveEndY = y - RoundEven(d * c);
    straightEndX = x;
    straightEndY = y;
  }
  curveLength = IntLength2D(straightEndX - curveEndX, straightEndY - curveEndY);
  // Parameter 0 is the far end and 1 the end nearer the front, so the cubic runs in the driving
  // direction and its slope gives the heading directly. The tangents are unit vectors scaled by
  // the distance between the ends.
  curveX.SetHermite(curveEndX, straightEndX, FixMul(curveLength, tangentX), FixMul(curveLength, forward.x));
  curveY.SetHermite(curveEndY, straightEndY, FixMul(curveLength, tangentY), FixMul(curveLength, forward.y));
}

void StartRowObject::GetSlotPose(int slot, FixedVec3* position, float* heading) const {
  const int cols = std::max<int>(columns, 1);
  const int col = slot % cols, row = slot / cols;
  float f = 0.0f;
  if (cols > 1) {
    // The outer columns stand columnSpacing apart, with the others spread between: 3 columns at 6
    // m give -3, 0 and 3 m. Positive is to the right of the heading, and flag 1 puts column 0 on
    // that side.
    const float e = static_cast<float>(col) / static_cast<float>(cols - 1);
    f = columnSpacing * ((rowFlags & 1) ? 0.5f - e : e - 0.5f);
  }
  position->z = RoundEven(height * 65536.0f);
  if ((rowFlags & 2) && row >= straightRows && curveLength >= kShortestCurve) {
    const float length = static_cast<float>(curveLength) / 65536.0f;
    // Measured from the far end, so the first curved row sits at parameter 1. With a length of 40
    // m and rows 8 m apart the next row gets 32 / 40 = 0.8, which is v = 52429. Stagger moves
    // later columns further back.
    const float along = length - rowSpacing * static_cast<float>(row - straightRows) - static_cast<float>(col) * stagger;
    const int32_t v = RoundEven(along * 65536.0f / length);
    const float t = static_cast<float>(v) / 65536.0f;
    const float h = DAtan2(-CubicSlope(curveX, t), CubicSlope(curveY, t));
    *heading = h;
    position->x = curveX.Eval(v) + RoundEven(f * DCos(h) * 65536.0f);
    position->y = curveY.Eval(v) + RoundEven(f * DSin(h) * 65536.0f);
    return;
  }
  const float o = -(static_cast<float>(row) * rowSpacing + static_cast<float>(col) * stagger);
  position->x = x + RoundEven(static_cast<float>(forward.x) * o) + RoundEven(f * static_cast<float>(forward.y));
  position->y = y + RoundEven(o * static_cast<float>(forward.y)) - RoundEven(f * static_cast<float>(forward.x));
  *heading = this->heading;
}

int World::GetStartPositionCount() const {
  if (startRow) return std::min(startRow->SlotCount(), kMaxStartObjects);
  // At least one place is reported even when the world has none; GetStartPosition then gives slot
  // 0 the origin and heading 0.
  return std::clamp(startObjectCount, 1, kMaxStartObjects);
}

void World::GetStartPosition(FixedVec3* position, float* heading, int slot, int ignoreLayout,
                             FixedVec3* worldPosition) const {
  if (routeStart.set && !ignoreLayout) {
    // An autocross run starts one car at a time from the route's start; the others wait in the boxes.
    if (slot > 0 && !(g_worldHooks.allAtStart && g_worldHooks.allAtStart())) {
      // Without a car the heading stays the box's own. If the slot has no box, GetPitBoxPose calls
      // back with ignoreLayout 1, which keeps the two methods from calling each other without end.
      GetPitBoxPose(position, heading, slot, nullptr, 0);
      if (worldPosition) *worldPosition = *position;
      return;
    }
    *position = routeStart.position;
    *heading = routeStart.heading;
    if (worldPosition) {
      // The caller gets both places: position is the route's start, worldPosition the slot's place
      // on the track itself.
      float h = 0.0f;
      GetStartPosition(worldPosition, &h, slot, 1, nullptr);
    }
    return;
  }
  *position = FixedVec3{};
  *heading = 0.0f;
  if (startRow) {
    if (slot >= 0 && slot < startRow->SlotCount()) startRow->GetSlotPose(slot, position, heading);
  } else if (slot >= 0 && slot < kMaxStartObjects && startObjects[slot]) {
    const ModelInstance& m = *static_cast<const ModelInstance*>(startObjects[slot]);
    *position = {m.x, m.y, 0};
    *heading = m.heading;
  }
  if (worldPosition) *worldPosition = *position;
}

void World::GetPitBoxPose(FixedVec3* position, float* heading, int slot, Car* car, int located) const {
  PathFollower* follower = car && timingPath ? car->pathFollower : nullptr;
  if (slot < 0 || slot >= kMaxStartObjects || !pitBoxes[slot]) {
    GetStartPosition(position, heading, slot, 1, nullptr);
    if (follower && !located) follower->EnsurePosition(*position);
    return;
  }
  const ModelInstance& box = *static_cast<const ModelInstance*>(pitBoxes[slot]);
  *position = {box.x, box.y, 0};
  *heading = box.heading;
  if (!follower) return;
  if (!located) follower->FindPosition(*position, false);
  // The follower has already been placed by now; the flag only keeps the box's own heading.
  if (box.instanceFlags & kInstanceFixedPitHeading) return;
  // The car leaves its box turned 30 degrees towards the lane, on the side the lane lies.
  const int node = follower->currentNode;
  if (node < 0 || !follower->path || node >= follower->path->nodeCount) return;
  const PathNode& n = follower->path->nodes[node];
  const float dx = n.dir[0], dy = n.dir[1];
  const float ox = static_cast<float>(static_cast<int64_t>(box.x) - n.position.x) / 65536.0f;
  const float oy = static_cast<float>(static_cast<int64_t>(box.y) - n.position.y) / 65536.0f;
  // The lane's heading, by the start row's convention. With lane direction (0, 1) and a box 5 m to
  // its right the test below gives 5 > 0, so the car turns to +30 degrees, whose forward vector
  // (-0.5, 0.87) points left to the lane.
  const float h = DAtan2(-dx, dy);
  *heading = ox * dy - oy * dx > 0.0f ? h + kPi / 6.0f : h - kPi / 6.0f;
}

const char* World::MissingStartPlaces(bool inPits) const {
  if (!startRow && startObjectCount == 0) return "No start positions on this track";
  if (inPits && pitBoxCount == 0) return "No pit boxes on this track : cars start on the grid";
  return nullptr;
}

}  // namespace kvz
