#pragma once
// Levels of detail of track objects: each level is valid over a distance range. The empty level
// draws nothing; the vertex-lit mesh level holds world-space vertices lit once when built and draws
// them through the immediate 3D batch, with reflection coordinates for environment-mapped ranges.
#include <cstdint>
#include <vector>

#include "core/fixed.h"
#include "render/scene_node.h"

namespace kvz {

// A level holds at most this many vertices (the draw's batch-index table).
constexpr int kMaxLevelVertices = 16384;

class LodLevel {
 public:
  LodLevel() = default;
  virtual ~LodLevel() = default;
  LodLevel(const LodLevel&) = delete;
  LodLevel& operator=(const LodLevel&) = delete;

  virtual int GetKind() const { return 0; }
  virtual void Reset() {
    near = 0;
    far = -1;
  }
  virtual void Draw() {}

  int32_t near = 0;  // 16.16
  int32_t far = -1;  // 16.16; -1 no limit
};

struct LitVertex {
  FixedVec3 position;  // world space
  float normal[3] = {};
  uint32_t colour = 0;       // lit, sun included
  uint32_t colourNoSun = 0;  // lit without the sun term
  float u = 0.0f, v = 0.0f;
};

// Three vertex indices over the whole level, stored with the second and third exchanged relative to
// the model's winding; drawing exchanges them back.
struct LitTriangle {
  int32_t index[3] = {};
  void Set(int32_t a, int32_t b, int32_t c) {
    index[0] = a;
    index[1] = b;
    index[2] = c;
  }
};

class LitMeshLevel : public LodLevel {
 public:
  int GetKind() const override { return 2; }
  void Reset() override;
  void Draw() override;

  int VertexCount() const { return static_cast<int>(vertices.size()); }
  int TriangleCount() const { return static_cast<int>(triangles.size()); }
  int RangeCount() const { return static_cast<int>(ranges.size()); }

  std::vector<LitVertex> vertices;
  std::vector<LitTriangle> triangles;
  std::vector<MaterialRange> ranges;  // flags bit 0 environment-mapped
  uint8_t firstAlphaRange = kNoAlphaRange;
  uint8_t hasAlphaTest = 0;
};

// Both colours of a level vertex from its colour bytes and world-space unit normal (16.16).
void LightLevelVertex(LitVertex& vertex, const uint8_t colour[4], const FixedVec3& normal, int lightShift);

}  // namespace kvz
