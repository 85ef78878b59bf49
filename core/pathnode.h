#pragma once
// Least form of the track-path records that the path curves read, until the track world and the
// AI knowledge land with their full records: only the fields the curves use, in the order the
// world keeps them. The world replaces this file with its own definitions of these names.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

struct PathNode {
  int32_t x = 0, y = 0, z = 0;  // 16.16
  float dir[3] = {};            // unit horizontal heading (dx, dy) and 0
  // Limits across the road in metres along (dy, -dx), left negative.
  float outerLeft = 0.0f, outerRight = 0.0f, roadLeft = 0.0f, roadRight = 0.0f;
  float distance = 0.0f;  // along the lap, metres
  float rubber[6] = {};

  // The point at offset s across the road, s first kept inside the road limits less margin + 1 m.
  static FixedVec3 GetPointAcross(const PathNode& node, float margin, float s);
};

struct TrackPath {
  int32_t flags = 0;  // bit 0: closed loop
  int32_t nodeCount = 0;
  PathNode* nodes = nullptr;
};

// One record of the AI's track knowledge per path node.
struct AiPathNode {
  float offset = 0.0f;  // racing line across the road, metres
  float speed = 0.0f, curvature = 0.0f, verticalTerm = 0.0f, rearGrip = 0.0f, frontGrip = 0.0f;
  float camber = 0.0f, slope = 0.0f, camberFactor = 0.0f, step = 0.0f, rollingValue = 0.0f;
  uint8_t leftKind = 0, rightKind = 0, kind = 0, rough = 0, brake = 0, throttle = 0;
  FixedVec3 point;
  float direction[3] = {};
  float normal[3] = {};
};

// The world's object probe (the track world's contact query at a point along a motion): returns the
// kind byte of the world object hit, or -1 when nothing is hit. Null while no world is loaded.
using ObjectKindProbe = int (*)(const FixedVec3& point, const FixedVec3& motion);
extern ObjectKindProbe g_objectKindProbe;

}  // namespace kvz
