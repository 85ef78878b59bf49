#pragma once
// Immediate batches: the 2D batch (screen-space quads), the 3D batch, and the opaque and blended
// pair that wheels and suspension fill together. Each flush is one indexed triangle-list draw.
#include <cstdint>

namespace kvz {

struct Material;

struct Vertex2D {
  float x, y, z, rhw;
  uint32_t colour;  // 0xAARRGGBB
  float u, v;
};
static_assert(sizeof(Vertex2D) == 28, "2D vertex layout");

struct Vertex3D {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex3D) == 24, "3D vertex layout");

constexpr int kBatchVertices = 16384;
constexpr int kBatchIndices = 16384;

void CreateBatchBuffers();
void FreeBatchBuffers();

void Begin2DBatch(Material* material);
// Returns the vertex's index in the batch, or -1 when the batch is full (nothing is added).
int Add2DVertex(float x, float y, float u, float v, uint32_t colour);
int Add2DVertexPixels(float x, float y, float u, float v, uint32_t colour);
void Add2DTriangle(int a, int b, int c);
void Add2DQuad(int a, int b, int c, int d);
int Get2DTriangleCount();
void Flush2DBatch();
void Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY);

void Begin3DBatch(Material* material, int vertexCount, int triangleCount);
int Add3DVertex(float x, float y, float z, float u, float v, uint32_t colour);
void Add3DTriangle(int a, int b, int c);
void Add3DQuad(int a, int b, int c, int d);
void Flush3DBatch();

void BeginOpaqueBatch(Material* material, int vertexCount, int triangleCount);
void BeginBlendedBatch(Material* material, int vertexCount, int triangleCount);
int AddOpaqueVertex(float x, float y, float z, float u, float v, uint32_t colour);
void AddOpaqueTriangle(int a, int b, int c);
void AddOpaqueQuad(int a, int b, int c, int d);
int AddBlendedVertex(float x, float y, float z, float u, float v, uint32_t colour);
void AddBlendedQuad(int a, int b, int c, int d);
void FlushPairedBatches();

void FlushAllBatches();

// Counts of a batch (0 2D, 1 3D, 2 opaque, 3 blended) for tests and callers that flush early.
int GetBatchVertexCount(int batch);
int GetBatchTriangleCount(int batch);
// Draw calls made by flushes since start.
uint32_t BatchDrawCount();

}  // namespace kvz
