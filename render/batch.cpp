/*
 * Gathers vertices and triangle indices for four batches and sends each to the device as at most
 * one indexed draw. A begin call picks where writes go, either straight into a locked device
 * buffer or into a staging vector that the flush uploads later. Adding a vertex returns its index,
 * which the triangle and quad calls then take. A flush unlocks or uploads, sets material and
 * render states, draws, and clears the batch, so adds are refused until the next begin. The device
 * buffers must exist by flush time, otherwise the batch's contents are dropped.
 */
#include "render/batch.h"

#include <cstring>
#include <vector>

#include "platform/gl_device.h"
#include "render/device.h"
#include "render/material.h"
#include "render/render_state.h"

namespace kvz {
namespace {

constexpr uint32_t kBatchUsage = gl::kUsageWriteOnly | gl::kUsageSoftwareProcessing | gl::kUsageDynamic;

// The lock fields tell where the write pointers lead: 1 means a locked device buffer, 0 means the
// staging vectors, or nothing at all when the pointer is null. Vertices and indices are tracked
// separately, so one can be locked while the other is staged.
struct Batch {
  int kind = 9;
  uint32_t fvf = 0;
  int vertexSize = 24;
  uint8_t* vertexWrite = nullptr;
  uint16_t* indexWrite = nullptr;
  std::vector<uint8_t> stagedVertices;
  std::vector<uint16_t> stagedIndices;
  int indexed = 0;
  int vertexLocks = 0;
  int indexLocks = 0;
  int vertexCount = 0;
  int triangleCount = 0;
  int vertexRoom = 0;  // vertices the current write target holds
  int indexRoom = 0;
  bool begun = false;
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  Material* material = nullptr;
};

Batch g_batches[4];
Batch& g_2d = g_batches[0];
Batch& g_3d = g_batches[1];
Batch& g_opaque = g_batches[2];
Batch& g_blended = g_batches[3];
float g_scale[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // offset x, offset y, factor x, factor y
uint32_t g_draws = 0;

// Rounds a non-negative n up to a multiple of m: with m = 2048, 2048 stays 2048 and 2049 becomes
// 4096.
int RoundUp(int n, int m) { return (n + m - 1) / m * m; }

void InitBatch(Batch& b, int kind) {
  b.kind = kind;
  b.fvf = VertexKindFvf(kind);
  b.vertexSize = VertexKindStride(kind);
  // Staging memory is sized once and kept, so initialising again does not reallocate it or discard
  // its contents.
  if (b.stagedVertices.empty()) {
    b.stagedVertices.resize(static_cast<size_t>(kBatchVertices) * b.vertexSize);
    b.stagedIndices.resize(kBatchIndices);
  }
}

// The counts are not cleared here: they stand at zero because the previous flush ended in Reset.
void Begin(Batch& b, Material* material, int vertexCount, int triangleCount) {
  // Sizes the staging memory on first use, so a batch can be filled before CreateBatchBuffers has
  // run.
  if (b.stagedVertices.empty()) InitBatch(b, &b == &g_2d ? 12 : 9);
  b.indexed = 1;
  b.begun = true;
  b.material = material ? material : GetDefaultMaterial();
  b.vertexWrite = b.stagedVertices.data();
  b.vertexRoom = kBatchVertices;
  b.indexWrite = b.stagedIndices.data();
  b.indexRoom = kBatchIndices;
  // A positive count asks for direct writing, with the room rounded up: 3000 vertices lock 4096.
  // Zero keeps the staging target chosen above.
  if (vertexCount > 0) {
    const int n = RoundUp(vertexCount, 2048);
    void* p = b.vb ? b.vb->Lock(gl::kLockDiscard, 0, n) : nullptr;
    // A failed lock leaves nothing to write into: every add is then refused.
    b.vertexWrite = static_cast<uint8_t*>(p);
    b.vertexRoom = p ? n : 0;
    b.vertexLocks = p ? 1 : 0;
  }
  // Three indices per triangle, rounded up to 16: 100 triangles need 300 indices and lock 304.
  if (triangleCount > 0) {
    const int n = RoundUp(3 * triangleCount, 16);
    void* p = b.ib ? b.ib->Lock(gl::kLockDiscard, 0, n) : nullptr;
    b.indexWrite = static_cast<uint16_t*>(p);
    b.indexRoom = p ? n : 0;
    b.indexLocks = p ? 1 : 0;
  }
}

int AddVertex(Batch& b, const void* vertex) {
  // Full, or begun on a failed lock: refused, so nothing is written past the batch.
  if (!b.vertexWrite || b.vertexCount >= b.vertexRoom) return -1;
  std::memcpy(b.vertexWrite + static_cast<size_t>(b.vertexCount) * b.vertexSize, vertex, static_cast<size_t>(b.vertexSize));
  return b.vertexCount++;
}

// Checks against the capacity, not the vertices added so far, so triangles may be given before
// their vertices. It also rejects the -1 that AddVertex returns when full, and keeps the index
// within 16 bits.
bool IndexOk(int i) { return i >= 0 && i < kBatchVertices; }

// A triangle that does not fit, or that has a bad index, is dropped silently. Staging holds 16384
// indices, so 5461 triangles (16383 indices) fit and the next is refused.
void AddTriangle(Batch& b, int a, int c1, int c2) {
  if (!b.indexWrite || (b.triangleCount + 1) * 3 > b.indexRoom || !IndexOk(a) || !IndexOk(c1) || !IndexOk(c2)) return;
  uint16_t* p = b.indexWrite + b.triangleCount * 3;
  p[0] = static_cast<uint16_t>(a);
  p[1] = static_cast<uint16_t>(c1);
  p[2] = static_cast<uint16_t>(c2);
  ++b.triangleCount;
}

// Splits the quad along the diagonal from a to c2: corners 0, 1, 2, 3 give 0 1 2 and 2 3 0, with
// the same winding. Room and indices are checked for both halves first, so half a quad is never
// added.
void AddQuad(Batch& b, int a, int c1, int c2, int d) {
  if (!b.indexWrite || (b.triangleCount + 2) * 3 > b.indexRoom) return;
  if (!IndexOk(a) || !IndexOk(c1) || !IndexOk(c2) || !IndexOk(d)) return;
  AddTriangle(b, a, c1, c2);
  AddTriangle(b, c2, d, a);
}

// Nulling the write pointers is what makes later adds fail until the next begin. Device buffers,
// staging memory and material are kept.
void Reset(Batch& b) {
  b.vertexWrite = nullptr;
  b.indexWrite = nullptr;
  b.vertexLocks = b.indexLocks = 0;
  b.vertexCount = b.triangleCount = 0;
  b.vertexRoom = b.indexRoom = 0;
  b.begun = false;
}

void Flush(Batch& b) {
  if (!b.vb || !b.ib) {
    Reset(b);
    return;
  }
  if (!b.vertexLocks) {
    // With no staged vertices there is nothing to draw, but an index lock taken by Begin still has
    // to be released.
    if (b.vertexCount == 0) {
      if (b.indexLocks) b.ib->Unlock(0);
      Reset(b);
      return;
    }
    void* p = b.vb->Lock(gl::kLockDiscard, 0, RoundUp(b.vertexCount, 2048));
    if (p) std::memcpy(p, b.stagedVertices.data(), static_cast<size_t>(b.vertexCount) * b.vertexSize);
  }
  b.vb->Unlock(b.vertexCount);
  bool drawable = true;
  if (b.indexed) {
    if (!b.indexLocks) {
      void* p = b.ib->Lock(gl::kLockDiscard, 0, RoundUp(3 * b.triangleCount, 16));
      if (p) {
        std::memcpy(p, b.stagedIndices.data(), static_cast<size_t>(b.triangleCount) * 3 * sizeof(uint16_t));
      } else {
        drawable = false;
      }
    }
    b.ib->Unlock(3 * b.triangleCount);
    // Indices naming vertices that were never added would read past the batch.
    const uint16_t* idx = b.indexLocks ? nullptr : b.stagedIndices.data();
    // Scans staged indices, and one bad index cancels the whole draw: with 4 vertices, an index of
    // 4 does it. Directly written indices are not read back, since the buffer is created
    // write-only.
    if (idx) {
      for (int i = 0; i < b.triangleCount * 3 && drawable; ++i) drawable = idx[i] < b.vertexCount;
    }
    if (b.triangleCount > 0 && b.vertexCount > 0 && drawable) {
      b.vb->Bind();
      b.ib->Bind(0);
      MakeMaterialCurrent(b.material, b.kind);
      // Comes last before the draw so that queued states, such as the blend switch in
      // FlushPairedBatches, are in force for it.
      FlushRenderStates();
      gl::DrawIndexedPrimitive(gl::kTriangleList, 0, b.vertexCount, 0, b.triangleCount);
      ++g_draws;
    }
  }
  Reset(b);
}

}  // namespace

// Can be called again: existing buffers are kept and only the absent ones are created, but pending
// contents are cleared.
void CreateBatchBuffers() {
  for (int i = 0; i < 4; ++i) {
    Batch& b = g_batches[i];
    InitBatch(b, i == 0 ? 12 : 9);
    if (!b.vb) b.vb = VertexBuffer::Create(b.kind, kBatchUsage, b.fvf, kBatchVertices);
    if (!b.ib) b.ib = IndexBuffer::Create(false, kBatchUsage, kBatchIndices);
    Reset(b);
  }
}

void FreeBatchBuffers() {
  for (Batch& b : g_batches) {
    if (b.vb) b.vb->Free();
    if (b.ib) b.ib->Free();
    b.vb = nullptr;
    b.ib = nullptr;
    Reset(b);
  }
}

void Begin2DBatch(Material* material) { Begin(g_2d, material, 0, 0); }

int Add2DVertexPixels(float x, float y, float u, float v, uint32_t colour) {
  const Vertex2D vx{x, y, 0.0f, 1.0f, colour, u, v};
  return AddVertex(g_2d, &vx);
}

int Add2DVertex(float x, float y, float u, float v, uint32_t colour) {
  return Add2DVertexPixels((x + g_scale[0]) * g_scale[2], (y + g_scale[1]) * g_scale[3], u, v, colour);
}

void Add2DTriangle(int a, int b, int c) { AddTriangle(g_2d, a, b, c); }
void Add2DQuad(int a, int b, int c, int d) { AddQuad(g_2d, a, b, c, d); }
int Get2DTriangleCount() { return g_2d.triangleCount; }
void Flush2DBatch() { Flush(g_2d); }

// Maps x to (x * scaleX + offsetX + 1) * (w / 2), and y likewise. With offset 0, scale 1 and a
// 640-wide target, -1 lands on pixel 0, 0 on 320 and 1 on 640. The scales must not be zero, and
// the target size is read here, so a resized target needs another call.
void Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY) {
  int w = 0, h = 0;
  GetTargetSize(&w, &h);
  g_scale[0] = (offsetX + 1.0f) / scaleX;
  g_scale[1] = (offsetY + 1.0f) / scaleY;
  g_scale[2] = static_cast<float>(w / 2) * scaleX;
  g_scale[3] = static_cast<float>(h / 2) * scaleY;
}

void Begin3DBatch(Material* material, int vertexCount, int triangleCount) {
  Begin(g_3d, material, vertexCount, triangleCount);
}

namespace {
int Add3D(Batch& b, float x, float y, float z, float u, float v, uint32_t colour) {
  const Vertex3D vx{x, y, z, colour, u, v};
  return AddVertex(b, &vx);
}
}  // namespace

int Add3DVertex(float x, float y, float z, float u, float v, uint32_t colour) { return Add3D(g_3d, x, y, z, u, v, colour); }
void Add3DTriangle(int a, int b, int c) { AddTriangle(g_3d, a, b, c); }
void Add3DQuad(int a, int b, int c, int d) { AddQuad(g_3d, a, b, c, d); }
void Flush3DBatch() { Flush(g_3d); }

void BeginOpaqueBatch(Material* material, int vertexCount, int triangleCount) {
  Begin(g_opaque, material, vertexCount, triangleCount);
}
void BeginBlendedBatch(Material* material, int vertexCount, int triangleCount) {
  Begin(g_blended, material, vertexCount, triangleCount);
}
int AddOpaqueVertex(float x, float y, float z, float u, float v, uint32_t colour) {
  return Add3D(g_opaque, x, y, z, u, v, colour);
}
void AddOpaqueTriangle(int a, int b, int c) { AddTriangle(g_opaque, a, b, c); }
void AddOpaqueQuad(int a, int b, int c, int d) { AddQuad(g_opaque, a, b, c, d); }
int AddBlendedVertex(float x, float y, float z, float u, float v, uint32_t colour) {
  return Add3D(g_blended, x, y, z, u, v, colour);
}
void AddBlendedQuad(int a, int b, int c, int d) { AddQuad(g_blended, a, b, c, d); }

// Opaque geometry goes first so that the blended batch mixes with it. Blending is switched on just
// for the second flush, and the 0 queued afterwards keeps it from leaking into later draws.
void FlushPairedBatches() {
  Flush(g_opaque);
  if (g_blended.begun) {
    QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    Flush(g_blended);
    QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  }
}

void FlushAllBatches() {
  // Batches without triangles are skipped, not reset, so vertices already added to them stay.
  for (Batch& b : g_batches) {
    if (b.triangleCount > 0) Flush(b);
  }
  ForgetCurrentMaterial();
}

int GetBatchVertexCount(int batch) { return batch >= 0 && batch < 4 ? g_batches[batch].vertexCount : 0; }
int GetBatchTriangleCount(int batch) { return batch >= 0 && batch < 4 ? g_batches[batch].triangleCount : 0; }
uint32_t BatchDrawCount() { return g_draws; }

}  // namespace kvz
