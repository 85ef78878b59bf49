#pragma once
// Scene nodes: trees of drawable objects placed relative to their parents in 16.16 fixed point.
// A mesh node carries a lit, textured triangle mesh that it transforms and lights itself and draws
// through the immediate 3D batch (or hands to a retained render mesh); a geometry node carries bare
// points and collision triangles for physics shapes and draws nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed.h"

namespace kvz {

struct Material;
struct RenderMesh;

// Capacities of one node: the per-draw scratch holds 16384 points, a render mesh 64 materials.
constexpr int kMaxNodePoints = 16384;
constexpr int kMaxNodeMaterials = 64;
// Triangles of one range drawn per batch before it is flushed and started again.
constexpr int kNodeBatchTriangles = 0x1400;
// Poses a posed draw can take (a point's pose index is a byte).
constexpr int kMaxPoses = 256;
constexpr uint8_t kNoAlphaRange = 255;

// Range flags.
constexpr uint8_t kRangeEnvMapped = 0x01;
constexpr uint8_t kRangeAlpha = 0x20;
constexpr uint8_t kRangeReflective = 0x40;
constexpr uint8_t kRangePerCar = 0x80;

// Colour bytes a mesh point refers to: red, green, blue, flags (bit 0 fixed colour, not lit; bit 2
// normal taken as straight up). The first four bytes of an object-model part are such bytes.
using ColourRef = const uint8_t*;

struct MeshPoint {
  uint8_t poseIndex = 0;
  uint8_t normalFixed = 0;   // building: a weighted triangle has set the normal
  uint8_t mappingIndex = 0;  // building: the texture mapping that gave u and v
  uint8_t flags = 0;         // bit 0 mirror twin; bits 6-7 extra right shift of the lit colour
  FixedVec3 position;
  FixedVec3 normal;  // unit (0x10000) or zero
  float u = 0.0f, v = 0.0f;
  ColourRef colour = nullptr;

  int LightShift() const { return flags >> 6; }
};

struct MeshTriangle {
  uint16_t corners[3] = {};  // point indices counted from the node's first point
  uint16_t zero = 0;
  ColourRef part = nullptr;  // the part the triangle belongs to (its colour bytes)
};

struct MaterialRange {
  uint8_t flags = 0;  // kRange* bits
  uint8_t zero[3] = {};
  Material* material = nullptr;
  int32_t pointCount = 0;
  int32_t triangleCount = 0;

  void Clear() { *this = MaterialRange{}; }
};

struct GeometryPoint {
  uint8_t poseIndex = 0;
  uint8_t zero[3] = {};
  FixedVec3 position;
};

// A collision triangle over the points of a geometry node.
struct CollisionTriangle {
  FixedVec3 normal;  // unit (0x10000), or the raw cross product of a degenerate triangle
  uint8_t group = 0;
  uint8_t zero[3] = {};
  ColourRef part = nullptr;
  int32_t corners[3] = {};  // indices into the node's points
};

// Normal of (b - a) x (c - a) at unit length; corners are indices into points.
void InitCollisionTriangle(CollisionTriangle& t, const std::vector<GeometryPoint>& points, int a, int b, int c,
                           ColourRef part, uint8_t group);

class SceneNode {
 public:
  SceneNode() { InitBase(); }
  virtual ~SceneNode();
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;

  virtual void Init() { InitBase(); }
  virtual int IsMesh() const { return 0; }
  virtual int GetPointCount() const { return 0; }
  virtual int GetTriangleCount() const { return 0; }
  virtual void FreeGeometry();
  // Bounding radius over the node's points and its children; returns it.
  virtual int32_t ComputeBounds();
  virtual void ClearRenderMesh() {}
  virtual void BuildRenderMesh() {}
  virtual void Draw(int drawChildren, const FixedTransform& parent) {}
  virtual void DrawPosed(const FixedTransform& parent, const FixedTransform* poses, int poseCount) {}
  virtual void DrawGeneral(int drawChildren, const FixedTransform& parent, const FixedTransform* poses,
                           int poseCount, int plainCarTextures) {}

  void InitBase();
  // Frees the node's geometry and destroys its children; the node itself stays with its owner.
  void DestroyTree();
  // Removes children without triangles, except those of types 6 to 9.
  void PruneChildren();
  RenderMesh* GetRenderMesh();
  int ChildCount() const { return static_cast<int>(children.size()); }
  SceneNode* Child(int i) const { return children[static_cast<size_t>(i)].get(); }

  FixedTransform local;
  FixedTransform combined;  // parent's combined x local, set by every draw
  int32_t lodNear = 0, lodFar = 0;
  int32_t radius = 0;
  uint16_t type = 0;
  uint8_t firstAlphaRange = kNoAlphaRange;
  uint8_t hasAlphaTest = 0;
  std::vector<std::unique_ptr<SceneNode>> children;
  RenderMesh* renderMesh = nullptr;  // owned
};

class MeshNode : public SceneNode {
 public:
  ~MeshNode() override;
  void Init() override;
  int IsMesh() const override { return 1; }
  int GetPointCount() const override { return static_cast<int>(points.size()); }
  int GetTriangleCount() const override { return static_cast<int>(triangles.size()); }
  void FreeGeometry() override;
  int32_t ComputeBounds() override;
  void ClearRenderMesh() override { renderMesh = nullptr; }
  void BuildRenderMesh() override;
  void Draw(int drawChildren, const FixedTransform& parent) override;
  void DrawPosed(const FixedTransform& parent, const FixedTransform* poses, int poseCount) override;
  void DrawGeneral(int drawChildren, const FixedTransform& parent, const FixedTransform* poses, int poseCount,
                   int plainCarTextures) override;

  // Appends one element: kind 0 the solid ranges, 1 the alpha-blended ones, 2 all.
  void FillRenderMesh(RenderMesh* mesh, int kind) const;
  // Appends the bare shape to the sub-mesh of the shared white shape material.
  void FillShapeMesh(RenderMesh* mesh) const;
  int RangeCount() const { return static_cast<int>(ranges.size()); }

  std::vector<MeshPoint> points;
  std::vector<MeshTriangle> triangles;
  std::vector<MaterialRange> ranges;
};

class GeometryNode : public SceneNode {
 public:
  ~GeometryNode() override;
  void Init() override;
  int GetPointCount() const override { return static_cast<int>(points.size()); }
  int GetTriangleCount() const override { return static_cast<int>(triangles.size()); }
  void FreeGeometry() override;
  int32_t ComputeBounds() override;

  std::vector<GeometryPoint> points;
  std::vector<CollisionTriangle> triangles;
};

// 256 when the camera-space sphere lies wholly outside the view, else the mask of the planes that
// still cut it: bit 0 near, bits 4, 8, 16, 32 left, right, top, bottom.
constexpr int kSphereOutside = 256;
int TestSphereInFrustum(const FixedVec3& centre, int32_t radius);

// Position and normal of a point as a render-mesh vertex (white, no texture coordinates).
struct MeshVertex;
MeshVertex ToMeshVertex(const MeshPoint& p);

// The lit colour of a mesh point with a camera-space unit normal.
uint32_t LightNodePoint(const FixedVec3& normal, ColourRef colour, int lightShift);

}  // namespace kvz
