/*
 * Collects geometry element by element, uploads it into one vertex and one index buffer per
 * sub-mesh, and then tracks which elements are marked for drawing. The sub-meshes and their
 * materials come first, then BeginElement, the added vertices and triangles and EndElement for
 * each element, and Finish once at the end; marks are ignored before that. Two global sets follow
 * the meshes: one finds them by name, the other lets all of them be freed together. The destructor
 * takes a mesh out of both.
 */
#include "render/mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/log.h"
#include "render/device.h"
#include "render/material.h"

namespace kvz {
namespace {

// With 65536 vertices the highest index is 65535, the largest a 16-bit index can hold.
constexpr int kMaxShortIndexVertices = 65536;

// ASCII case folding only: names compare the same under every locale.
int CompareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    // The zero test ends equal names; a shorter name meets its terminator first and sorts lower.
    // "Door" against "DOORS" compares 0 with 's' and gives -1.
    if (x != y || x == 0) return x < y ? -1 : (x > y ? 1 : 0);
  }
}

struct NameLess {
  bool operator()(const RenderMesh* a, const RenderMesh* b) const { return CompareNames(a->name, b->name) < 0; }
};

std::set<RenderMesh*, NameLess> g_library;
// Every live mesh, listed or not: all of them hold device buffers.
std::set<RenderMesh*> g_live;

// Element 37 lands in word 1, bit 5. There is no range check here, so callers must pass an element
// the set has room for.
void SetBit(std::vector<uint32_t>& set, int i) { set[static_cast<size_t>(i) >> 5] |= 1u << (i & 31); }
void ClearBit(std::vector<uint32_t>& set, int i) { set[static_cast<size_t>(i) >> 5] &= ~(1u << (i & 31)); }

// Writes the fields the vertex kind's format names, in format order.
void WriteVertex(uint8_t* out, const MeshVertex& v, uint32_t fvf) {
  auto put = [&out](const void* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  };
  // Each copy takes neighbouring floats in one go, here x, y and z. The sum of the pieces must
  // match the kind's stride, by which Upload steps: position, normal and one texture pair make 12
  // + 12 + 8 = 32 bytes.
  put(&v.x, 12);
  if (fvf & gl::kFvfNormal) put(&v.nx, 12);
  if (fvf & gl::kFvfDiffuse) put(&v.diffuse, 4);
  if (fvf & gl::kFvfSpecular) put(&v.specular, 4);
  if (fvf & gl::kFvfTex1) put(&v.u, 8);
}

void Upload(SubMesh& s, const char* meshName) {
  const int n = static_cast<int>(s.vertices.size());
  const int ni = static_cast<int>(s.indices.size());
  if (n > 0) {
    const uint32_t fvf = VertexKindFvf(s.vertexKind);
    const int stride = VertexKindStride(s.vertexKind);
    s.vertexBuffer = VertexBuffer::Create(s.vertexKind, gl::kUsageWriteOnly, 0, n);
    auto* p = s.vertexBuffer ? static_cast<uint8_t*>(s.vertexBuffer->Lock(gl::kLockNoSysLock, 0, n)) : nullptr;
    if (p) {
      for (int i = 0; i < n; ++i) WriteVertex(p + static_cast<size_t>(i) * stride, s.vertices[i], fvf);
      s.vertexBuffer->Unlock();
      s.vertexCount = n;
    } else {
      WriteLogFormat("RenderMesh::Finish : no vertex buffer for %s", meshName);
    }
  }
  // vertexCount is set only after a successful fill, so a failed vertex buffer also rules out the
  // index buffer and both counts stay zero.
  if (ni > 0 && s.vertexCount > 0) {
    const bool wide = n > kMaxShortIndexVertices;
    s.indexBuffer = IndexBuffer::Create(wide, gl::kUsageWriteOnly, ni);
    void* p = s.indexBuffer ? s.indexBuffer->Lock(gl::kLockNoSysLock, 0, ni) : nullptr;
    if (p) {
      if (wide) {
        std::memcpy(p, s.indices.data(), static_cast<size_t>(ni) * 4);
      } else {
        auto* q = static_cast<uint16_t*>(p);
        // Narrowing loses nothing: EndElement admits only indices of existing vertices, and there
        // are at most 65536 of them here.
        for (int i = 0; i < ni; ++i) q[i] = static_cast<uint16_t>(s.indices[i]);
      }
      s.indexBuffer->Unlock();
      s.indexCount = ni;
    } else {
      WriteLogFormat("RenderMesh::Finish : no index buffer for %s", meshName);
    }
  }
}

}  // namespace

// ---- sub-meshes ----

void SubMesh::Reserve(int triangles, int vertexCount) {
  elementIndices.reserve(elementIndices.size() + static_cast<size_t>(std::max(0, triangles)) * 3);
  elementVertices.reserve(elementVertices.size() + static_cast<size_t>(std::max(0, vertexCount)));
}

int SubMesh::AddVertex(const MeshVertex& v) {
  elementVertices.push_back(v);
  return static_cast<int>(elementVertices.size()) - 1;
}

void SubMesh::AddTriangle(int a, int b, int c) {
  elementIndices.push_back(a);
  elementIndices.push_back(b);
  elementIndices.push_back(c);
}

void SubMesh::GetCounts(int* triangles, int* vertexCount) const {
  *triangles = static_cast<int>(elementIndices.size() / 3);
  *vertexCount = static_cast<int>(elementVertices.size());
}

bool SubMesh::IsEmpty(int element) const {
  // Before Finish the bit set has no words, so every element reads as empty.
  if (element < 0 || static_cast<size_t>(element >> 5) >= emptyElements.size()) return true;
  return (emptyElements[static_cast<size_t>(element) >> 5] >> (element & 31)) & 1u;
}

void SubMesh::Destroy() {
  if (vertexBuffer) vertexBuffer->Free();
  if (indexBuffer) indexBuffer->Free();
  vertexBuffer = nullptr;
  indexBuffer = nullptr;
  *this = SubMesh{};
}

// ---- meshes ----

RenderMesh::~RenderMesh() {
  // SubMesh has no destructor of its own, so its device buffers must be released by hand.
  for (SubMesh& s : subMeshes) s.Destroy();
  if (!outsideLibrary) {
    auto it = g_library.find(this);
    if (it != g_library.end() && *it == this) g_library.erase(it);
  }
  g_live.erase(this);
}

void RenderMesh::CreateSubMeshes(int count, int elementHint) {
  subMeshes.assign(static_cast<size_t>(std::max(0, count)), SubMesh{});
  // Reserved after the assign, because copies of a vector need not keep its capacity.
  for (SubMesh& s : subMeshes) s.elementRanges.reserve(static_cast<size_t>(std::max(0, elementHint)));
}

void RenderMesh::SetSubMeshMaterial(int index, Material* material) {
  if (index < 0 || index >= SubMeshCount()) return;
  subMeshes[index].material = material;
  // The kind decides whether Finish uploads the sub-mesh. A null material gives kind 10, so it
  // counts as set.
  subMeshes[index].vertexKind = MaterialVertexKind(material);
}

SubMesh* RenderMesh::FindSubMesh(const Material* material) {
  for (SubMesh& s : subMeshes) {
    if (s.material == material) return &s;
  }
  return nullptr;
}

int RenderMesh::BeginElement() {
  for (SubMesh& s : subMeshes) {
    s.elementVertices.clear();
    s.elementIndices.clear();
  }
  return elementCount;
}

void RenderMesh::EndElement() {
  for (SubMesh& s : subMeshes) {
    const int base = static_cast<int>(s.vertices.size());
    const int first = static_cast<int>(s.indices.size());
    // The range starts out empty at the current ends of both lists and keeps that form if the
    // element adds nothing here.
    ElementRange r{first, base, first, base};
    const int nv = static_cast<int>(s.elementVertices.size());
    bool usable = !s.elementIndices.empty() && nv > 0;
    // A triangle naming a vertex the element does not have would read outside the buffer.
    for (int32_t i : s.elementIndices) {
      if (i < 0 || i >= nv) usable = false;
    }
    if (!s.elementIndices.empty() && !usable) {
      WriteLogFormat("RenderMesh::EndElement : bad index in element %d of %s", elementCount, name);
    }
    if (usable) {
      // Indices count from the element's first vertex and are shifted to the whole list: with 100
      // vertices present, 0, 1, 2 become 100, 101, 102.
      for (int32_t i : s.elementIndices) s.indices.push_back(static_cast<uint32_t>(base + i));
      s.vertices.insert(s.vertices.end(), s.elementVertices.begin(), s.elementVertices.end());
      r.endIndex = static_cast<int32_t>(s.indices.size());
      r.endVertex = static_cast<int32_t>(s.vertices.size());
    }
    // Added even when empty, so that the element number indexes the ranges of every sub-mesh.
    s.elementRanges.push_back(r);
    s.elementVertices.clear();
    s.elementIndices.clear();
  }
  ++elementCount;
}

void RenderMesh::Finish(bool withBounds) {
  // Gives one word more than the elements need: 32 elements get 2 words, 33 get 3, and none still
  // get 1.
  wordCount = (elementCount + 63) / 32;
  if (withBounds) {
    // The box grows from the origin and therefore contains it: vertices between x 5 and 9 give a
    // box from 0 to 9.
    float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> positions;
    if (!subMeshes.empty()) {
      for (const MeshVertex& v : subMeshes[0].vertices) {
        const float p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], p[k]);
          hi[k] = std::max(hi[k], p[k]);
          positions.push_back(p[k]);
        }
      }
    }
    bounds.clear();
    // The bits of c pick the high or low side of x, y and z: corner 5 is high x, low y, high z.
    for (int c = 0; c < 8; ++c) {
      bounds.push_back((c & 4) ? hi[0] : lo[0]);
      bounds.push_back((c & 2) ? hi[1] : lo[1]);
      bounds.push_back((c & 1) ? hi[2] : lo[2]);
    }
    bounds.insert(bounds.end(), positions.begin(), positions.end());
    boundsPositionCount = static_cast<int>(positions.size() / 3);
  }
  for (SubMesh& s : subMeshes) {
    s.elementCount = elementCount;
    s.wordCount = wordCount;
    if (s.vertexKind != kNoVertexKind) Upload(s, name);
    s.ranges = s.elementRanges;
    s.emptyElements.assign(static_cast<size_t>(wordCount), 0);
    for (int e = 0; e < elementCount; ++e) {
      const ElementRange& r = s.ranges[static_cast<size_t>(e)];
      if (r.endIndex == r.firstIndex || !s.indexBuffer) SetBit(s.emptyElements, e);
    }
    s.vertices.clear();
    s.indices.clear();
    s.elementRanges.clear();
    s.lightMasks.assign(static_cast<size_t>(2 * elementCount), 0);
  }
  plainSet.assign(static_cast<size_t>(wordCount), 0);
  litSet.assign(static_cast<size_t>(wordCount), 0);
  elementMasks.assign(static_cast<size_t>(elementCount), 0);
  // Low starts at the count and high at zero, so the first mark sets both ends: with 10 elements,
  // marking 7 gives 7 to 7.
  plainLow = litLow = elementCount;
  plainHigh = litHigh = 0;
  maskUnion = 0;
  finished = 1;
}

void RenderMesh::MarkElement(int element, uint32_t lightMask) {
  if (!finished || element < 0 || element >= elementCount) return;
  elementMasks[static_cast<size_t>(element)] = lightMask;
  // An element sits in one set only, so that it is drawn once.
  if (lightMask) {
    // Marking again moves the bit but shrinks neither the old range nor maskUnion. Both may
    // therefore cover too much, and the bits alone tell what is marked.
    ClearBit(plainSet, element);
    SetBit(litSet, element);
    maskUnion |= lightMask;
    litLow = std::min(litLow, element);
    litHigh = std::max(litHigh, element);
  } else {
    ClearBit(litSet, element);
    SetBit(plainSet, element);
    plainLow = std::min(plainLow, element);
    plainHigh = std::max(plainHigh, element);
  }
}

// ---- the library ----

RenderMesh* CreateRenderMesh(const char* name) {
  auto* m = new RenderMesh;
  // Names are cut to 63 characters, and FindRenderMesh cuts its key the same way. Two names that
  // agree up to there count as the same.
  std::snprintf(m->name, sizeof m->name, "%s", name ? name : "");
  g_live.insert(m);
  if (!g_library.insert(m).second) {
    m->outsideLibrary = 1;
    WriteLogFormat("CreateRenderMesh : %s already exists", m->name);
  }
  return m;
}

void DeleteRenderMesh(RenderMesh** slot) {
  if (!slot || !*slot) return;
  delete *slot;
  *slot = nullptr;
}

namespace {
uint32_t g_meshGeneration = 0;
}  // namespace

void FreeAllRenderMeshes() {
  while (!g_live.empty()) delete *g_live.begin();
  ++g_meshGeneration;
}

uint32_t RenderMeshGeneration() { return g_meshGeneration; }

RenderMesh* FindRenderMesh(const char* name) {
  RenderMesh key;
  // The key is a full mesh whose destructor runs on return; this flag keeps that destructor away
  // from the library.
  key.outsideLibrary = 1;
  std::snprintf(key.name, sizeof key.name, "%s", name ? name : "");
  auto it = g_library.find(&key);
  return it == g_library.end() ? nullptr : *it;
}

int CountRenderMeshes() { return static_cast<int>(g_library.size()); }

}  // namespace kvz
