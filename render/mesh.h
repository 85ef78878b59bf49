#pragma once
// Render meshes: named, buffer-resident geometry with one sub-mesh per material, built element by
// element and then drawn every frame by marking the elements that are visible (with the lights that
// fall on them). The library holds meshes by name, compared without regard to case.
#include <cstdint>
#include <vector>

#include "render/transform.h"

namespace kvz {

struct Material;
struct VertexBuffer;
struct IndexBuffer;

struct MeshVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float nx = 0.0f, ny = 0.0f, nz = 0.0f;
  float u = 0.0f, v = 0.0f;
  uint32_t diffuse = 0xFFFFFFFFu;
  uint32_t specular = 0;  // the ambient part of a pre-lit colour
};
static_assert(sizeof(MeshVertex) == 40);

// Vertex kind of a sub-mesh that has no material yet; such a sub-mesh is never uploaded.
constexpr int kNoVertexKind = 14;
// Extra-pass kinds of an element (after its main pass).
enum ExtraPass : int { kExtraNone = 0, kExtraAmbient = 1, kExtraReflectAmbient = 2, kExtraReflect = 3 };

struct ElementRange {
  int32_t firstIndex = 0, firstVertex = 0, endIndex = 0, endVertex = 0;
};

struct SubMesh {
  int passLightCount = 0;  // lights the last main pass took (0, 1 or 2)
  Material* material = nullptr;
  int vertexCount = 0, indexCount = 0;  // after upload
  VertexBuffer* vertexBuffer = nullptr;
  IndexBuffer* indexBuffer = nullptr;
  // Per element: the lights still to draw, then (after elementCount entries) the extra-pass kind.
  std::vector<uint32_t> lightMasks;
  int vertexKind = kNoVertexKind;
  int elementCount = 0, wordCount = 0;
  std::vector<uint32_t> emptyElements;  // bit set: the element has no triangles here
  std::vector<ElementRange> ranges;     // after upload
  // Building lists. Indices are rebased as elements close; a sub-mesh of more than 65536
  // vertices is uploaded with 32-bit indices.
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<MeshVertex> elementVertices;
  std::vector<int32_t> elementIndices;
  std::vector<ElementRange> elementRanges;

  void Reserve(int triangles, int vertices);
  // Index of the vertex within the current element.
  int AddVertex(const MeshVertex& v);
  void AddTriangle(int a, int b, int c);
  void GetCounts(int* triangles, int* vertices) const;
  bool IsEmpty(int element) const;
  // Releases the buffers and lists.
  void Destroy();
};

struct RenderMesh {
  char name[64] = {};
  int plainLow = 0, plainHigh = 0;  // marked range of the plain set (empty when low > high)
  int litLow = 0, litHigh = 0;
  Matrix lastWorld = gl::IdentityMatrix();  // the world matrix of the last draw
  int outsideLibrary = 0;
  int finished = 0;
  std::vector<SubMesh> subMeshes;
  int elementCount = 0, wordCount = 0;
  // 8 box corners, then the positions of the first sub-mesh's vertices (3 floats each).
  int boundsPositionCount = 0;
  std::vector<float> bounds;
  uint32_t maskUnion = 0;  // lights of the elements marked this frame
  std::vector<uint32_t> plainSet, litSet;
  std::vector<uint32_t> elementMasks;

  RenderMesh() = default;
  RenderMesh(const RenderMesh&) = delete;
  RenderMesh& operator=(const RenderMesh&) = delete;
  ~RenderMesh();

  int SubMeshCount() const { return static_cast<int>(subMeshes.size()); }
  void CreateSubMeshes(int count, int elementHint);
  void SetSubMeshMaterial(int index, Material* material);
  SubMesh* FindSubMesh(const Material* material);
  int BeginElement();
  void EndElement();
  void Finish(bool withBounds);
  // Out-of-range elements are ignored; a later mark of the same element replaces the earlier one.
  void MarkElement(int element, uint32_t lightMask);

  // Drawing of the marked elements (mesh_draw.cpp).
  void DrawElements();
  void DrawElementsReflected();
  void DrawLitElements(int lightLimit);
};

// A new mesh in the library. A name already listed (in any case) gives a mesh that stays outside
// the library, so that destroying either never removes the other.
RenderMesh* CreateRenderMesh(const char* name);
void DeleteRenderMesh(RenderMesh** slot);
// Destroys every mesh (the device's buffers go with them).
void FreeAllRenderMeshes();
// Rises each time every render mesh goes with the device: pointers kept from before are stale.
uint32_t RenderMeshGeneration();
RenderMesh* FindRenderMesh(const char* name);
int CountRenderMeshes();  // listed in the library

// Drawing of sub-mesh elements (mesh_draw.cpp).
void DrawElementRuns(SubMesh& sub, const std::vector<uint32_t>& set, int first, int last, bool withMaterial);
void DrawElement(SubMesh& sub, int element, bool withMaterial, int lightA, int lightB, int lightCount);
void BindLight(int stage, int light);
void ResetStagePasses();
void DrawExtraPass(SubMesh& sub, int element, int kind);
void SetSubMeshPassState(SubMesh& sub, int lightA, int lightB, int lightCount);
// Draw calls of mesh elements since start (tests count them).
uint32_t MeshDrawCallCount();

}  // namespace kvz
