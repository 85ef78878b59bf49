#pragma once
// Where a moving point (a car, an AI driver, the editor's cursor) lies on the current configuration's
// driving line, with the three object mask tables that the nodes' lists change as the point passes them.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

struct TrackPath;

constexpr int kFollowerTableBytes = 16384;

struct PathFollower {
  TrackPath* path = nullptr;
  int32_t currentNode = -1;
  uint32_t lost = 0;
  uint8_t tables[3][kFollowerTableBytes] = {};

  PathFollower() { Reset(); }
  // Static objects 0, every later index 0xFF; no node.
  void Reset();
  // Full search from the start of the path (only x and y count). With replay the node lists are applied
  // on the way and a failed search is reported. Returns the node or -1 (lost).
  int FindPosition(const FixedVec3& point, bool replay);
  // 1 when lost (at once when lost before); otherwise searches when no node is known yet.
  uint32_t EnsurePosition(const FixedVec3& point);
  int NextNode() const;
  int NextIndex(int i) const;
  void ApplyNodeLists(int i);
};

}  // namespace kvz
