#pragma once
// The drawing device as the renderer sees it: start and end, mode changes and device loss,
// scenes and frames, render targets, vertex and index buffers by vertex kind.
#include <cstdint>
#include <map>

#include "platform/gl_device.h"

namespace kvz {

struct Texture;

// Vertex formats in use, with their strides.
struct VertexKind {
  int kind;
  uint32_t fvf;
  int stride;
};
const VertexKind* FindVertexKind(int kind);
uint32_t VertexKindFvf(int kind);
int VertexKindStride(int kind);

struct EngineState {
  int state = 0;  // 0 nothing, 1 adapters enumerated, 2 device ready
  int width = 800;
  int height = 600;
  int windowed = 1;
  int multisample = 0;
  int verticalSync = 0;
  int fog = 0;                  // "Haze Effect"
  int hwVertexProcessing = 0;
  int depthChoice = -1;
  int lockableBackBuffer = 0;
  gl::PresentParams present;
  gl::SurfaceDesc backBufferDesc;
  gl::DeviceCaps caps;
  int vsMajor = 0, vsMinor = 0, psMajor = 0, psMinor = 0;
  int sceneOpen = 0;
  gl::Handle target = 0;  // surface drawn into when it is not the back buffer
  int savedWidth = 0, savedHeight = 0;
  int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
  int savedViewX = 0, savedViewY = 0, savedViewWidth = 0, savedViewHeight = 0;
  std::map<int, gl::Handle> depthSurfaces;
  int resets = 0;  // completed resets, for tests and the log
  int created = 0;  // devices made so far: meshes, materials and textures of an earlier one are gone
  int formatChanged = 0;  // the back buffer has a new format; the frame loop asks for its name
};
extern EngineState g_engine;

struct VertexBuffer {
  void* locked = nullptr;
  gl::Handle buffer = 0;
  uint32_t usage = 0;
  uint32_t fvf = 0;
  int count = 0;
  int firstVertex = 0;
  int kind = 0;
  int stride = 0;

  // nullptr when the buffer cannot be made.
  static VertexBuffer* Create(int kind, uint32_t usage, uint32_t fvf, int count);
  // nullptr on failure; the same pointer while locked.
  void* Lock(uint32_t flags, int first, int count);
  // written: vertices (indices) of a discarding lock that were filled, from its first; -1 all of it.
  void Unlock(int written = -1);
  void Bind();
  // Unlocks, releases and deletes the wrapper.
  void Free();
};

struct IndexBuffer {
  void* locked = nullptr;
  gl::Handle buffer = 0;
  uint32_t usage = 0;
  int count = 0;
  int is32 = 0;
  int indexSize = 2;

  static IndexBuffer* Create(bool is32, uint32_t usage, int count);
  void* Lock(uint32_t flags, int first, int count);
  // written: vertices (indices) of a discarding lock that were filled, from its first; -1 all of it.
  void Unlock(int written = -1);
  void Bind(int baseVertex);
  void Free();
};
void UnbindVertexBuffer();
void UnbindIndexBuffer();
void FreeAllVertexBuffers();
void FreeAllIndexBuffers();
int ReleaseDynamicBuffers();
int RestoreDynamicBuffers();
int CountVertexBuffers();
int CountIndexBuffers();

// Start and end.
int InitDirect3D(int hwVertexProcessing, int depthChoice, int adapter);
int CreateGraphicsDevice(int lockableBackBuffer, int modeIndex);
void ReleaseGraphicsDevice();

// Mode changes and loss.
void ChangeDeviceMode(int width, int height, int modeIndex, int windowed, int multisample);
void ResetGraphicsDevice();
bool CheckGraphicsDevice();

// Frame.
void BeginDeviceScene();
void EndDeviceScene();
void PresentFrame();
void ClearScreen(uint32_t colour, int flags);
void SetViewRect(int x, int y, int width, int height);
bool BeginRenderToTexture(Texture* texture, bool withDepth);
void EndRenderToTexture();
gl::Handle GetDepthSurface(int size);
// The size drawing goes to now (back buffer, or the texture drawn into).
void GetTargetSize(int* width, int* height);

// Resource groups.
void InitDeviceObjects();
void ReleaseDeviceObjects();
void RestoreDeviceObjects();
void FreeDeviceObjects();
void FreeEngineResources(bool recreateBatchBuffers);

// The device's abilities in the form the settings' capability report takes (valid once created).
struct GraphicsCaps;
void GetDeviceGraphicsCaps(GraphicsCaps* caps);

}  // namespace kvz
