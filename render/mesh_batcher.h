#pragma once
// The mesh batcher builds the meshes of swept track objects: a cross-section (segments between point
// pairs, each with a surface of the loaded world) is placed at a series of rings along a path or
// around an axis, and consecutive rings are joined by triangles. The result is a vertex-lit level of
// detail with one range per material, or the geometry of a mesh node.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed.h"
#include "render/colour.h"
#include "render/lod.h"
#include "render/scene_node.h"

namespace kvz {

struct Material;
struct Texture;

constexpr int kBatcherVertices = 4096;
constexpr int kBatcherTriangles = 4096;
constexpr int kBatcherVariants = 10532;
constexpr int kBatcherStates = 64;

// What the batcher reads of a surface material of the loaded world.
struct BatchSurface {
  Material* material = nullptr;
  Texture* texture = nullptr;  // its width and level count set the texture insets
  char textureName[16] = {};   // looked up again when the sweep retextures
  // byte 0: bit 1 drawn in the single-material mode, bit 3 range flag bit 1; byte 3 bit 2 reflective.
  uint8_t flags[4] = {};
  uint8_t colour[4] = {};  // red, green, blue, flags (bit 0 fixed colour, bit 2 normal straight up)
  uint8_t colourByte = 0;  // the single-material mode's palette colour is entry 43 + this
  uint8_t mappingType = 0;  // 1 planar
  uint8_t orientation = 0;
  uint8_t scaleU = 64, scaleV = 64, offsetU = 0, offsetV = 0;  // 1/64 units
  float repeatCount = 0.0f;  // rings per texture repeat (times the tiling factor); 0 does not repeat
  std::vector<int32_t> subdivisions;  // 16.16 fractions of the interior points, start to end
  // patternCount patterns of one entry per subdivision quad (four with the four-triangle flag):
  // 255 no triangle, else an index into colours.
  int patternCount = 0;
  std::vector<uint8_t> patterns;
  std::vector<ColourBytes> colours;
  // Planar mapping: origin, angle about z (radians) and the size one texture covers (metres).
  FixedVec3 planarOrigin;
  float planarAngle = 0.0f;
  float planarSizeU = 1.0f, planarSizeV = 1.0f;

  int Subdivisions() const { return static_cast<int>(subdivisions.size()) + 1; }
};

// The loaded world's surfaces, palette and four-triangle flag; the world sets them.
void SetBatchSurfaces(const BatchSurface* surfaces, int count, const ColourBytes* palette, int paletteCount,
                      bool fourTriangles);

struct BatchSegment {
  uint16_t surface = 0;  // index into the world's surfaces
  uint8_t value = 0;
  uint8_t lengthMode = 0;         // 1 or 2: the texture stretches with the segment's length
  float referenceLength = 1.0f;   // metres the texture spans at length modes 1 and 2
  int32_t startPoint = 0, endPoint = 0;  // set by Setup: points 2i and 2i + 1 of each ring
};

class MeshBatcher {
 public:
  MeshBatcher();
  virtual ~MeshBatcher() = default;

  virtual void Prepare();
  virtual void FillVertices(const FixedVec3* points, const FixedVec3* normals);
  // False when the ring would pass the vertex or triangle room (the previous ring stays the one
  // joined next). Null points close the sweep onto the first ring.
  virtual bool AddSegment(const FixedVec3* points, const FixedVec3* normals);
  virtual void FillClosingVertices();
  virtual void AdvanceRing();
  virtual void AddTriangle(int a, int b, int c, const uint8_t* colour, int segment, const BatchSurface* surface);
  // A new level from the batch; edges (triangle index, edge code 1..3) are split at their midpoints.
  // colourTable holds one entry per emitted vertex when given (its count checked).
  virtual std::unique_ptr<LitMeshLevel> Flush(const int32_t* edges, int edgeCount);

  // colourTable: per emitted vertex red, green, blue, flags (bit 0 lit by the sun), or null.
  void Setup(bool modeFlag, const ColourBytes* colourTable, int colourTableCount, int segmentCount,
             const BatchSegment* segments, int pointCount, const FixedVec3* points, const FixedVec3* normals,
             int ringCount, bool perMaterial, int32_t callerValue, float textureStep, float tilingFactor,
             bool retexture);
  void ToMeshNode(MeshNode& node);

  int VertexCount() const { return vertexCount_; }
  int TriangleCount() const { return triangleCount_; }
  int VariantCount() const { return static_cast<int>(variants_.size()); }
  int RingsAdded() const { return ringsAdded_; }
  int StateCount() const { return static_cast<int>(states_.size()); }

  int32_t callerValue = 0;
  float textureStep = 0.0f;

 private:
  struct Vertex {
    FixedVec3 position;
    FixedVec3 normal;  // explicit, zero none
    int32_t firstVariant = -1;
    float u = 0.0f, v = 0.0f;
  };
  struct Variant {
    const BatchSurface* surface = nullptr;
    const uint8_t* colour = nullptr;
    FixedVec3 normal;
    int32_t next = -1;
  };
  struct Triangle {
    FixedVec3 normal;
    int32_t vertex[3] = {};
    int32_t variant[3] = {};
    int32_t state = 0;
  };
  struct State {
    uint8_t bytes[3] = {};  // 1 reflective, 2 range flag bit 1
    Material* material = nullptr;
  };
  struct Ring {
    int32_t counter = 0;
    int32_t prevFirst = 0, prevLast = 0;
    int32_t curFirst = 0, curLast = 0;
    int32_t nextFirst = -1, nextLast = -1;  // the second copy of a seam ring, joined by the next ring
    int32_t state = 0;
  };

  const BatchSurface* SurfaceOf(int segment) const;
  int AddVertex(const FixedVec3& p, const FixedVec3& n, float u, float v, int orientation);
  int FindVariant(int vertex, const BatchSurface* surface, const uint8_t* colour, const FixedVec3& faceNormal);
  void FillRing(const FixedVec3* points, const FixedVec3* normals, bool closing);
  void JoinRing(int segment);
  // The range of a material state's points and triangles.
  MaterialRange StateRange(size_t state, int32_t points, int32_t triangles) const;
  // Both colours of an emitted variant; the colour table's cursor moves on by one when there is a table.
  void LightVariant(LitVertex& out, const Variant& var, const FixedVec3& n, int* tableCursor) const;

  bool modeFlag_ = false;
  bool perMaterial_ = false;
  bool retexture_ = false;
  float tilingFactor_ = 1.0f;
  const ColourBytes* colourTable_ = nullptr;
  int colourTableCount_ = 0;
  std::vector<BatchSegment> segments_;
  std::vector<Ring> rings_;
  std::vector<FixedVec3> firstPoints_, firstNormals_;
  int ringVertices_ = 0, ringTriangles_ = 0;
  int vertexCount_ = 0, triangleCount_ = 0;
  int ringsAdded_ = 0, ringTotal_ = 0, ringIndex_ = 0;
  std::vector<State> states_;
  std::vector<Vertex> vertices_;
  std::vector<Triangle> triangles_;
  std::vector<Variant> variants_;
};

extern MeshBatcher g_meshBatcher;

}  // namespace kvz
