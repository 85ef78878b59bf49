/*
 * Locates a point on the current driving line, and separately measures that line for lap timing. A
 * search resets the follower, takes the world's current path and walks the node pairs from the
 * start until one pair brackets the point. With replay it also runs each passed node's object
 * lists into the mask tables, so the tables match the state at the node found. A failed search
 * sets lost, and EnsurePosition then gives up at once until a reset. The checkpoint scan uses no
 * follower; it works on the path and the world alone.
 */
#include "world/path_follower.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/dmath.h"
#include "core/log.h"
#include "core/uitext.h"
#include "render/colour.h"
#include "ui/message.h"
#include "world/path.h"
#include "world/world.h"
#include "vehicle/track_progress.h"

namespace kvz {

void PathFollower::Reset() {
  path = nullptr;
  lost = 0;
  std::memset(tables, 0, sizeof tables);
  if (g_trackWorld) {
    // The clamp keeps the fill inside the table whatever the world reports: 100 static objects
    // leave bytes 0 to 99 at 0 and set 100 to 16383 to 0xFF.
    int first = std::clamp(g_trackWorld->StaticObjectCount(), 0, kFollowerTableBytes);
    for (auto& t : tables) std::memset(t + first, 0xFF, kFollowerTableBytes - first);
  }
  currentNode = -1;
}

PathFollower* NewPathFollower() { return new PathFollower(); }
void DeletePathFollower(PathFollower* follower) { delete follower; }
void ResetPathFollower(PathFollower* follower) {
  if (follower) follower->Reset();
}

int PathFollower::NextIndex(int i) const { return path && path->nodeCount > 0 ? (i + 1) % path->nodeCount : 0; }
int PathFollower::NextNode() const { return NextIndex(currentNode); }

// The lists toggle bits with exclusive or, so applying a node twice undoes it. Each node must be
// applied exactly once per pass, in path order.
void PathFollower::ApplyNodeLists(int i) {
  if (!path || i < 0 || i >= path->nodeCount) return;
  const PathNode& n = path->nodes[i];
  for (int l = 0; l < kPathNodeLists; ++l)
    for (int32_t e = 0; e < n.lists[l].count; ++e) {
      const IdEntry& entry = n.lists[l].entries[e];
      uint16_t id = static_cast<uint16_t>(entry.id);
      // Indices come from the file; the tables cover the world's 16384 objects.
      if (id < kFollowerTableBytes) tables[l][id] ^= entry.mask;
    }
}

int PathFollower::FindPosition(const FixedVec3& point, bool replay) {
  Reset();
  World* w = g_trackWorld;
  if (!w) {
    lost = 1;
    return -1;
  }
  path = w->currentPath;
  if (!path) {
    if (w->configuration != 0) AddErrorMessage("BUG : No path to follow");
    lost = 1;
    return -1;
  }
  if (path->lightGridCount != w->lightSchemeCount) {
    AddErrorMessage("BUG : Path has wrong number of light schemes");
    lost = 1;
    return -1;
  }
  if (path->nodeCount <= 0) {
    lost = 1;
    return -1;
  }
  // The initial masks are assigned, not toggled: they set the state at the start of the path,
  // which the node lists then change.
  if (replay)
    for (int l = 0; l < kPathNodeLists; ++l)
      for (int32_t e = 0; e < path->initialMasks[l].count; ++e) {
        const IdEntry& entry = path->initialMasks[l].entries[e];
        uint16_t id = static_cast<uint16_t>(entry.id);
        if (id < kFollowerTableBytes) tables[l][id] = entry.mask;
      }
  // An open path has no segment from its last node back to node 0: ten nodes give segments 0 to 8
  // when open and 0 to 9 when closed.
  int last = path->IsClosed() ? path->nodeCount : path->nodeCount - 1;
  for (int i = 0; i < last; ++i) {
    // Applied before the test, so the tables already hold node i's changes when the point turns
    // out to lie just past it.
    if (replay) ApplyNodeLists(i);
    const PathNode& a = path->nodes[i];
    const PathNode& b = path->nodes[NextIndex(i)];
    float dx = static_cast<float>(static_cast<int64_t>(point.x) - a.position.x) * kFixedToFloat;
    float dy = static_cast<float>(static_cast<int64_t>(point.y) - a.position.y) * kFixedToFloat;
    float ex = static_cast<float>(static_cast<int64_t>(point.x) - b.position.x) * kFixedToFloat;
    float ey = static_cast<float>(static_cast<int64_t>(point.y) - b.position.y) * kFixedToFloat;
    // The point must be at or beyond the plane across a and still before the plane across b. The
    // negated form also skips the segment when a value is not a number.
    if (!(dx * a.dir[0] + dy * a.dir[1] >= 0.0f) || !(ex * b.dir[0] + ey * b.dir[1] < 0.0f)) continue;
    // Offset to the right of a, accepted up to 2 m outside the outer limits: limits of -6 and 6
    // take offsets between -8 and 8. This separates stretches of track that run side by side.
    float s = dx * a.dir[1] - dy * a.dir[0];
    if (!(s > a.outerLeft - 2.0f && s < a.outerRight + 2.0f)) continue;
    currentNode = i;
    return i;
  }
  if (replay) AddMessage(TranslateMessageText("Follower could not find position"), kColError);
  lost = 1;
  return -1;
}

uint32_t PathFollower::EnsurePosition(const FixedVec3& point) {
  if (lost) return 1;
  if (currentNode == -1) FindPosition(point, true);
  return lost;
}

void TrackPath::FindCheckpoints() {
  World* w = g_trackWorld;
  bool aiLine = w && w->timingPath;
  // With a timing path the share is summed in the loop, 1/nodeCount for each node on road, so 3 of
  // 4 nodes give 0.75. Otherwise no ground is examined and it stays 1.
  roadShare = aiLine ? 0.0f : 1.0f;
  std::fill(std::begin(checkpointNode), std::end(checkpointNode), -1);
  if (nodeCount <= 0) {
    centre = {};
    radius = 0;
    return;
  }
  // One bit per configuration, the reversed ones 16 higher: configuration 2 reversed uses bit 18.
  // It must be set before the first FitToGround and is cleared after the loop.
  if (aiLine) g_checkpointSelectMask = 1u << (w->configuration + (w->reversed ? 16 : 0));
  int32_t minX = nodes[0].position.x, maxX = minX, minY = nodes[0].position.y, maxY = minY;
  int last = 0;
  for (int i = 0; i < nodeCount; ++i) {
    PathNode& n = nodes[i];
    if (aiLine) {
      int onRoad = 0;
      int c = n.FitToGround(&onRoad);
      if (onRoad) roadShare += 1.0f / static_cast<float>(nodeCount);
      if (c == 0) {
        last = 0;
      } else if (c != last) {
        // Only the first node of a run over the same checkpoint is recorded. Ground without a
        // checkpoint ends the run, so a later run with the same number overwrites the slot.
        last = c;
        int slot = c;
        // Driven in reverse, the finish stays 1 and the splits swap order: with four checkpoints 2
        // becomes 4, 3 stays 3 and 4 becomes 2.
        if (c != 1 && w->reversed) slot = w->checkpointCount - c + 2;
        // Four slots: the finish line and three splits; other numbers are reported and left out.
        if (slot >= 1 && slot <= kCheckpointSlots) {
          checkpointNode[slot - 1] = i;
        } else {
          char text[64];
          std::snprintf(text, sizeof text, "Checkpoint %d out of range", c);
          AddMessage(text, kColError);
        }
      }
    }
    minX = std::min(minX, n.position.x), maxX = std::max(maxX, n.position.x);
    minY = std::min(minY, n.position.y), maxY = std::max(maxY, n.position.y);
  }
  g_checkpointSelectMask = 0;
  if (aiLine && w->checkpointCount > 0) {
    bool missing = false;
    for (int j = 1; j <= std::min(w->checkpointCount, kCheckpointSlots); ++j)
      if (checkpointNode[j - 1] == -1) {
        char text[64];
        std::snprintf(text, sizeof text, "Checkpoint %d path node not found", j);
        AddMessage(text, kColError);
        missing = true;
      }
    if (missing) AddErrorMessage("Lap timing error");
  }
  if (IsClosed()) {
    // Distances count from the finish node, or from node 0 when none was found. The start node is
    // written last, so it holds the full lap length, not 0.
    int start = std::max(checkpointNode[0], 0);
    float sum = 0.0f;
    int i = start;
    for (int k = 0; k < nodeCount; ++k) {
      int next = NextIndex(i);
      sum += FixedDistance(nodes[i].position, nodes[next].position);
      nodes[next].distance = sum;
      i = next;
    }
  } else {
    float sum = 0.0f;
    nodes[0].distance = 0.0f;
    for (int k = 1; k < nodeCount; ++k) {
      sum += FixedDistance(nodes[k - 1].position, nodes[k].position);
      nodes[k].distance = sum;
    }
  }
  centre = {static_cast<int32_t>((static_cast<int64_t>(maxX) + minX) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(maxY) + minY) >> 1), 0};
  int32_t half = IntLength2D(static_cast<int32_t>((static_cast<int64_t>(maxX) - minX) >> 1),
                             static_cast<int32_t>((static_cast<int64_t>(maxY) - minY) >> 1));
  // Half the diagonal of the box plus 20 m, but at least 384 m: a 300 by 400 m box gives 250 + 20
  // = 270 and is raised to 384.
  radius = std::max<int32_t>(half + 20 * kFixedOne, 384 * kFixedOne);
}

}  // namespace kvz
