/*
 * Runs the drawing device from creation to teardown around the shared g_engine, whose state must
 * reach 2 before mode changes and device checks act. A reset is framed by ReleaseDeviceObjects and
 * RestoreDeviceObjects, which drop and remake what cannot live through it. Vertex and index
 * buffers register themselves in two lists, so that they can be released, remade or freed as
 * groups. Drawing happens inside a scene; a change of render target closes the scene first, and
 * after a successful change the caller opens the next one.
 */
#include "render/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/number_plates.h"
#include "render/sky.h"
#include "render/mesh.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "render/transform.h"
#include "render/vertex_shader.h"

namespace kvz {
namespace {

const VertexKind kKinds[] = {
    {1, gl::kFvfXyz | gl::kFvfNormal | gl::kFvfDiffuse, 28},
    {4, gl::kFvfXyz | gl::kFvfNormal | gl::kFvfDiffuse | gl::kFvfTex1, 36},
    {9, gl::kFvfXyz | gl::kFvfDiffuse | gl::kFvfTex1, 24},
    {10, gl::kFvfXyz | gl::kFvfDiffuse | gl::kFvfSpecular | gl::kFvfTex1, 28},
    {12, gl::kFvfXyzRhw | gl::kFvfDiffuse | gl::kFvfTex1, 28},
};

// Create adds a wrapper to its list and Free takes it out, so the group functions below reach
// every live buffer, including those whose handle is 0 during a reset.
std::vector<VertexBuffer*> g_vertexBuffers;
std::vector<IndexBuffer*> g_indexBuffers;

// Stage states travel as uint32_t, so a float value is passed by its bit pattern, not converted:
// 1.0f becomes 0x3F800000, where a cast would give 1.
uint32_t BitsOfFloat(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Dynamic buffers are the ones released and remade around a reset; managed ones keep their handle
// through it.
int PoolOf(uint32_t usage) { return (usage & gl::kUsageDynamic) ? gl::kPoolDefault : gl::kPoolManaged; }

void SetStandardConstants() {
  const float c93[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float c95[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const float c92[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl::SetVertexShaderConstant(93, c93, 1);
  gl::SetVertexShaderConstant(95, c95, 1);
  gl::SetVertexShaderConstant(92, c92, 1);
}

gl::PresentParams BuildPresentParameters(bool lockable) {
  gl::PresentParams p;
  // Neither side goes below 8, so a size of 0 still asks for an 8 by 8 back buffer.
  p.width = std::max(8, g_engine.width);
  p.height = std::max(8, g_engine.height);
  p.backBufferCount = 1;
  p.windowed = g_engine.windowed != 0;
  p.autoDepthStencil = true;
  const AdapterInfo* a = GetCurrentAdapter();
  // Null when the adapter lists no modes; the depth format, back buffer format and refresh rate
  // below then use their fallbacks.
  const DisplayMode* mode = a->modes.empty() ? nullptr : &a->modes[static_cast<size_t>(a->chosenMode)];
  p.depthFormat = mode && mode->depthFormat ? mode->depthFormat : gl::kFmtD24X8;
  p.lockableBackBuffer = lockable;
  p.backBufferFormat = p.windowed ? (a->desktop.format ? a->desktop.format : gl::kFmtX8R8G8B8)
                                  : (mode ? mode->format : gl::kFmtX8R8G8B8);
  // 0 and 1 mean no multisampling; the device falls back to none for levels it cannot give.
  p.multisample = g_engine.multisample > 1 ? g_engine.multisample : 0;
  // The vertical sync setting reaches the device only in full screen, where it also asks for a
  // second back buffer. In a window, vsync and refreshRate keep the defaults of PresentParams.
  if (!p.windowed) {
    p.backBufferCount = g_engine.verticalSync ? 2 : 1;
    p.vsync = g_engine.verticalSync != 0;
    p.refreshRate = mode ? mode->refresh : 0;
  }
  return p;
}

// Resets the device with the current values; when the window's drawable differs from the wanted
// size, the device takes the window's size and resets once more.
void DoReset() {
  // The release comes before the reset because it still flushes batches and closes the scene on
  // the old device setup.
  ReleaseDeviceObjects();
  g_engine.present = BuildPresentParameters(g_engine.lockableBackBuffer != 0);
  int result = gl::ResetDevice(g_engine.present);
  int cw = 0, ch = 0;
  platform::GetWindowSize(&cw, &ch);
  // The window has the last word on size: if 1024 by 768 was asked for and the window gives 1000
  // by 700, the parameters are built again from 1000 by 700 and the device is reset a second time.
  if (result == gl::kOk && cw > 0 && ch > 0 && (cw != g_engine.width || ch != g_engine.height)) {
    g_engine.width = cw;
    g_engine.height = ch;
    g_engine.present = BuildPresentParameters(g_engine.lockableBackBuffer != 0);
    result = gl::ResetDevice(g_engine.present);
  }
  if (result != gl::kOk) WriteLogFormat("Device reset failed : %d", result);
  g_engine.width = gl::GetPresentParams().width;
  g_engine.height = gl::GetPresentParams().height;
  // Compared before backBufferDesc is overwritten below, since afterwards the old format is gone.
  // GetPixelFormatName clears the flag.
  if (g_engine.backBufferDesc.format != g_engine.present.backBufferFormat) g_engine.formatChanged = 1;
  g_engine.backBufferDesc = {g_engine.present.backBufferFormat, g_engine.width, g_engine.height,
                             static_cast<uint32_t>(g_engine.width * g_engine.height * 4), true, gl::kPoolDefault};
  RestoreDeviceObjects();
  SetViewRect(0, 0, 0, 0);
  ++g_engine.resets;
}

void ReleaseDepthSurfaces() {
  for (auto& [size, h] : g_engine.depthSurfaces) gl::ReleaseSurface(h);
  g_engine.depthSurfaces.clear();
}

}  // namespace

EngineState g_engine;

// Kind numbers have gaps, so they are searched for and not used as an index. An unknown kind gives
// null here, and 0 from the two lookups below.
const VertexKind* FindVertexKind(int kind) {
  for (const VertexKind& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}
uint32_t VertexKindFvf(int kind) {
  const VertexKind* k = FindVertexKind(kind);
  return k ? k->fvf : 0;
}
int VertexKindStride(int kind) {
  const VertexKind* k = FindVertexKind(kind);
  return k ? k->stride : 0;
}

// ---- buffers ----

VertexBuffer* VertexBuffer::Create(int kind, uint32_t usage, uint32_t fvf, int count) {
  const int stride = VertexKindStride(kind);
  // An unknown kind has stride 0 and is refused here, so a registered buffer has a positive stride
  // and count. For example, 100 vertices of kind 4 take 100 * 36 = 3600 bytes.
  if (stride == 0 || count <= 0) return nullptr;
  auto* vb = new VertexBuffer;
  vb->usage = usage;
  vb->fvf = fvf;
  vb->count = count;
  vb->kind = kind;
  vb->stride = stride;
  vb->buffer = gl::CreateBuffer(static_cast<uint32_t>(count * stride), false, usage, PoolOf(usage));
  if (!vb->buffer) {
    delete vb;
    return nullptr;
  }
  g_vertexBuffers.push_back(vb);
  return vb;
}

void* VertexBuffer::Lock(uint32_t flags, int first, int n) {
  // One lock at a time: a second call ignores its own range and flags and returns the first lock's
  // pointer, which starts at the first lock's vertex.
  if (locked) return locked;
  if (!buffer || first < 0 || n < 0 || first + n > count) return nullptr;
  // The range is given in vertices and passed on in bytes: first 10 with stride 24 starts at byte
  // 240.
  locked = gl::LockBuffer(buffer, static_cast<uint32_t>(first * stride), static_cast<uint32_t>(n * stride), flags);
  return locked;
}

void VertexBuffer::Unlock(int written) {
  // Without a lock this does nothing, which lets Free and ReleaseDynamicBuffers call it on any
  // buffer.
  if (!locked) return;
  gl::UnlockBuffer(buffer, written < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(written * stride));
  locked = nullptr;
}

// While a dynamic buffer is released its handle is 0, and the stream is then unbound with stride
// 0.
void VertexBuffer::Bind() { gl::SetStreamSource(buffer, buffer ? static_cast<uint32_t>(stride) : 0); }

void VertexBuffer::Free() {
  Unlock();
  // Clears the stream whichever buffer is bound, so that the device does not keep a handle about
  // to be released. After a Free, another buffer has to be bound again before drawing.
  UnbindVertexBuffer();
  if (buffer) gl::ReleaseBuffer(buffer);
  g_vertexBuffers.erase(std::remove(g_vertexBuffers.begin(), g_vertexBuffers.end(), this), g_vertexBuffers.end());
  delete this;
}

IndexBuffer* IndexBuffer::Create(bool is32, uint32_t usage, int count) {
  if (count <= 0) return nullptr;
  auto* ib = new IndexBuffer;
  ib->usage = usage;
  ib->count = count;
  ib->is32 = is32 ? 1 : 0;
  ib->indexSize = is32 ? 4 : 2;
  ib->buffer = gl::CreateBuffer(static_cast<uint32_t>(count * ib->indexSize), true, usage, PoolOf(usage));
  if (!ib->buffer) {
    delete ib;
    return nullptr;
  }
  g_indexBuffers.push_back(ib);
  return ib;
}

void* IndexBuffer::Lock(uint32_t flags, int first, int n) {
  if (locked) return locked;
  if (!buffer || first < 0 || n < 0 || first + n > count) return nullptr;
  locked = gl::LockBuffer(buffer, static_cast<uint32_t>(first * indexSize), static_cast<uint32_t>(n * indexSize), flags);
  return locked;
}

void IndexBuffer::Unlock(int written) {
  if (!locked) return;
  gl::UnlockBuffer(buffer, written < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(written * indexSize));
  locked = nullptr;
}

// The base vertex is added to the indices by the device, so one index buffer can serve several
// places in a vertex buffer; with no handle it is passed as 0.
void IndexBuffer::Bind(int baseVertex) { gl::SetIndices(buffer, is32 != 0, buffer ? baseVertex : 0); }

void IndexBuffer::Free() {
  Unlock();
  UnbindIndexBuffer();
  if (buffer) gl::ReleaseBuffer(buffer);
  g_indexBuffers.erase(std::remove(g_indexBuffers.begin(), g_indexBuffers.end(), this), g_indexBuffers.end());
  delete this;
}

void UnbindVertexBuffer() { gl::SetStreamSource(0, 0); }
void UnbindIndexBuffer() { gl::SetIndices(0, false, 0); }

void FreeAllVertexBuffers() {
  // Free removes the wrapper from the list, so the loop takes the last entry until none is left;
  // an iterator over the list would be invalidated by the erase.
  UnbindVertexBuffer();
  while (!g_vertexBuffers.empty()) g_vertexBuffers.back()->Free();
}

void FreeAllIndexBuffers() {
  UnbindIndexBuffer();
  while (!g_indexBuffers.empty()) g_indexBuffers.back()->Free();
}

// Only the device handles go. The wrappers stay in the lists with their counts and strides, so
// pointers to them remain valid and RestoreDynamicBuffers can make buffers of the same size.
int ReleaseDynamicBuffers() {
  for (IndexBuffer* ib : g_indexBuffers) {
    if (!(ib->usage & gl::kUsageDynamic) || !ib->buffer) continue;
    ib->Unlock();
    gl::ReleaseBuffer(ib->buffer);
    ib->buffer = 0;
  }
  for (VertexBuffer* vb : g_vertexBuffers) {
    if (!(vb->usage & gl::kUsageDynamic) || !vb->buffer) continue;
    vb->Unlock();
    gl::ReleaseBuffer(vb->buffer);
    vb->buffer = 0;
  }
  return 0;
}

int RestoreDynamicBuffers() {
  int result = 0;
  for (IndexBuffer* ib : g_indexBuffers) {
    // A buffer that still has its handle is skipped, so a second call makes nothing twice. A
    // failure sets the result to -1 but the rest are still tried. The old contents are not copied
    // back, so owners have to fill their buffers again.
    if (!(ib->usage & gl::kUsageDynamic) || ib->buffer) continue;
    ib->buffer = gl::CreateBuffer(static_cast<uint32_t>(ib->count * ib->indexSize), true, ib->usage, gl::kPoolDefault);
    if (!ib->buffer) result = -1;
  }
  for (VertexBuffer* vb : g_vertexBuffers) {
    if (!(vb->usage & gl::kUsageDynamic) || vb->buffer) continue;
    vb->buffer = gl::CreateBuffer(static_cast<uint32_t>(vb->count * vb->stride), false, vb->usage, gl::kPoolDefault);
    if (!vb->buffer) result = -1;
  }
  return result;
}

int CountVertexBuffers() { return static_cast<int>(g_vertexBuffers.size()); }
int CountIndexBuffers() { return static_cast<int>(g_indexBuffers.size()); }

// ---- start and end ----

int InitDirect3D(int hwVertexProcessing, int depthChoice, int adapter) {
  // Acts only from state 0. Both failures leave the state at 0, so the call can be repeated.
  if (g_engine.state != 0) return 0;
  if (!platform::VideoAvailable()) return -1;
  for (int& f : g_depthKindAvailable) f = 0;
  g_engine.width = 800;
  g_engine.height = 600;
  g_engine.windowed = 1;
  g_engine.hwVertexProcessing = hwVertexProcessing;
  g_engine.depthChoice = depthChoice;
  g_hwVertexProcessing = hwVertexProcessing;
  g_depthChoice = depthChoice;
  if (!EnumerateAdapters(adapter)) return -2;
  // The two choices are handed to EnumerateAdapters in globals and read back here, so that
  // g_engine takes on any change made while enumerating.
  g_engine.hwVertexProcessing = g_hwVertexProcessing;
  g_engine.depthChoice = g_depthChoice;
  g_engine.state = 1;
  return 0;
}

int CreateGraphicsDevice(int lockableBackBuffer, int modeIndex) {
  // State 0 is accepted as well as 1, so a device can be made again after ReleaseGraphicsDevice
  // without InitDirect3D. At state 2 the call reports success and changes nothing.
  if (g_engine.state == 0) {
    if (!platform::VideoAvailable()) return -1;
    g_engine.state = 1;
  }
  if (g_engine.state == 2) return 0;
  g_engine.lockableBackBuffer = lockableBackBuffer;
  AdapterInfo* a = GetCurrentAdapter();
  if (modeIndex != -1 && a->modeCount > 0) a->chosenMode = std::clamp(modeIndex, 0, a->modeCount - 1);
  g_engine.present = BuildPresentParameters(lockableBackBuffer != 0);
  std::string error;
  // An existing window is kept. When making one fails, the HasMainWindow test below catches it,
  // and the text left in error is logged there.
  if (!platform::HasMainWindow()) {
    platform::WindowDesc desc;
    desc.width = g_engine.width;
    desc.height = g_engine.height;
    desc.fullscreen = !g_engine.windowed;
    desc.multisample = 0;
    platform::CreateMainWindow(desc, &error);
  }
  if (!platform::HasMainWindow() || !gl::CreateDevice(g_engine.present, &error)) {
    WriteLog("Can't Create Device");
    if (!error.empty()) WriteLogFormat("  %s", error.c_str());
    g_engine.state = 0;
    return -1;
  }
  int cw = 0, ch = 0;
  platform::GetWindowSize(&cw, &ch);
  if (cw > 0 && ch > 0 && (cw != g_engine.width || ch != g_engine.height)) {
    g_engine.width = cw;
    g_engine.height = ch;
    g_engine.present = BuildPresentParameters(lockableBackBuffer != 0);
    gl::ResetDevice(g_engine.present);
  }
  g_engine.width = gl::GetPresentParams().width;
  g_engine.height = gl::GetPresentParams().height;
  g_engine.backBufferDesc = {g_engine.present.backBufferFormat, g_engine.width, g_engine.height,
                             static_cast<uint32_t>(g_engine.width * g_engine.height * 4), true, gl::kPoolDefault};
  g_engine.formatChanged = 1;
  g_engine.target = 0;
  g_engine.caps = gl::GetCaps();
  a->caps = g_engine.caps;
  // A version word holds the major number in its second byte and the minor in its lowest:
  // 0xFFFE0101 gives 1 and 1.
  g_engine.vsMajor = static_cast<int>((g_engine.caps.vertexShaderVersion >> 8) & 0xFF);
  g_engine.vsMinor = static_cast<int>(g_engine.caps.vertexShaderVersion & 0xFF);
  g_engine.psMajor = static_cast<int>((g_engine.caps.pixelShaderVersion >> 8) & 0xFF);
  g_engine.psMinor = static_cast<int>(g_engine.caps.pixelShaderVersion & 0xFF);
  // The limit can only go down here: 4096 on a device that takes 2048 becomes 2048, while 1024
  // stays.
  g_textureSizeLimit = std::min(g_textureSizeLimit, g_engine.caps.maxTextureWidth);

  EndRenderStates();
  ReadRenderStates();
  for (int s = 0; s < 2; ++s) QueueTextureStageState(s, gl::kTssMipMapLodBias, BitsOfFloat(g_mipBias[0]));
  QueueRenderState(gl::kRsSpecularEnable, 0);
  QueueRenderState(gl::kRsCullMode, gl::kCullCCW);
  QueueRenderState(gl::kRsZFunc, gl::kCmpLessEqual);
  QueueRenderState(gl::kRsLighting, 0);
  QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  QueueRenderState(gl::kRsSrcBlend, gl::kBlendSrcAlpha);
  QueueRenderState(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
  QueueRenderState(gl::kRsAlphaTestEnable, 0);
  // With this reference and comparison, once the alpha test is turned on a pixel of alpha 127 is
  // dropped and one of 128 is drawn.
  QueueRenderState(gl::kRsAlphaRef, 128);
  QueueRenderState(gl::kRsAlphaFunc, gl::kCmpGreaterEqual);
  QueueRenderState(gl::kRsFillMode, gl::kFillSolid);
  QueueRenderState(gl::kRsZEnable, 1);
  QueueRenderState(gl::kRsStencilEnable, 0);
  QueueRenderState(gl::kRsClipping, 1);
  QueueRenderState(gl::kRsEdgeAntialias, 0);
  QueueRenderState(gl::kRsClipPlaneEnable, 0);
  QueueRenderState(gl::kRsVertexBlend, 0);
  QueueRenderState(gl::kRsIndexedVertexBlendEnable, 0);
  QueueRenderState(gl::kRsFogEnable, 0);
  QueueRenderState(gl::kRsDitherEnable, 1);
  QueueRenderState(gl::kRsTextureFactor, 0xFFFFFFFFu);
  if (g_engine.fog) SetFogMode(1);
  QueueTextureStageState(0, gl::kTssColorOp, gl::kTopModulate);
  QueueTextureStageState(0, gl::kTssColorArg1, gl::kTaTexture);
  QueueTextureStageState(0, gl::kTssColorArg2, gl::kTaDiffuse);
  QueueTextureStageState(0, gl::kTssAlphaOp, gl::kTopModulate);
  QueueTextureStageState(0, gl::kTssAlphaArg1, gl::kTaTexture);
  QueueTextureStageState(0, gl::kTssAlphaArg2, gl::kTaDiffuse);
  // Each stage reads the texture coordinates of its own number. Stages 1 to 3 start disabled, so
  // at first the picture is stage 0 alone: texture times vertex colour.
  for (int s = 0; s < 4; ++s) {
    QueueTextureStageState(s, gl::kTssMinFilter, gl::kFilterLinear);
    QueueTextureStageState(s, gl::kTssMagFilter, gl::kFilterLinear);
    QueueTextureStageState(s, gl::kTssMipFilter, gl::kFilterPoint);
    QueueTextureStageState(s, gl::kTssTexCoordIndex, static_cast<uint32_t>(s));
    if (s > 0) {
      QueueTextureStageState(s, gl::kTssColorOp, gl::kTopDisable);
      QueueTextureStageState(s, gl::kTssAlphaOp, gl::kTopDisable);
    }
  }
  FlushRenderStates();
  SetStandardConstants();
  InitDeviceObjects();
  // Clears the whole transform state, so it has to come before the projection, view and world
  // matrices are set.
  g_transform = TransformState{};
  SetProjection(1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  ResetViewMatrix();
  ResetWorldMatrix();
  SetViewRect(0, 0, 0, 0);
  CreateBatchBuffers();
  // Set last: until then, ChangeDeviceMode, ResetGraphicsDevice and CheckGraphicsDevice leave the
  // half-prepared device alone.
  g_engine.state = 2;
  ++g_engine.created;
  return 0;
}

void ReleaseGraphicsDevice() {
  if (g_engine.state == 0) return;
  FreeAdapterModes();
  // State 1 has no device resources to free. At state 2 they go before DestroyDevice, while the
  // device they belong to still exists.
  if (g_engine.state == 2) {
    FreeEngineResources(false);
    FreeDeviceObjects();
    EndRenderStates();
  }
  ReleaseDepthSurfaces();
  ReleaseVertexShaders();
  gl::DestroyDevice();
  g_engine.sceneOpen = 0;
  g_engine.target = 0;
  g_engine.state = 0;
}

// ---- mode changes and loss ----

void ChangeDeviceMode(int width, int height, int modeIndex, int windowed, int multisample) {
  AdapterInfo* a = GetCurrentAdapter();
  // Kept before chosenMode is changed, so that the test below can tell whether another mode was
  // asked for.
  const int before = a->chosenMode;
  if (modeIndex != -1 && a->modeCount > 0) a->chosenMode = std::clamp(modeIndex, 0, a->modeCount - 1);
  if ((modeIndex == -1 || modeIndex == before) && width == g_engine.width && height == g_engine.height &&
      windowed == g_engine.windowed && multisample == g_engine.multisample) {
    return;
  }
  // The chosen mode stays changed even without a ready device, but the size, window flag and
  // multisampling are then not taken over.
  if (g_engine.state != 2) return;
  g_engine.width = width;
  g_engine.height = height;
  g_engine.windowed = windowed;
  g_engine.multisample = multisample;
  DoReset();
}

void ResetGraphicsDevice() {
  if (g_engine.state == 2) DoReset();
}

bool CheckGraphicsDevice() {
  if (g_engine.state != 2) return false;
  const int r = gl::TestCooperativeLevel();
  if (r == gl::kOk) return true;
  if (r == gl::kErrDeviceLost) {
    // The pause keeps a frame loop from spinning while the device is lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  }
  // The device can be reset now. It gets the same parameters as before, and the call still returns
  // false, so this frame is skipped and the next check decides whether drawing goes on.
  if (r == gl::kErrDeviceNotReset) {
    ReleaseDeviceObjects();
    if (gl::ResetDevice(g_engine.present) != gl::kOk) WriteLog("Device reset failed");
    RestoreDeviceObjects();
    SetViewRect(0, 0, 0, 0);
    ++g_engine.resets;
  }
  return false;
}

// ---- frame ----

void BeginDeviceScene() {
  if (g_engine.sceneOpen) return;
  gl::BeginScene();
  g_engine.sceneOpen = 1;
  // Every scene starts from the same point: stages 0 and 1 without a texture, the default
  // material, and fresh world and projector settings. What an earlier scene left bound does not
  // carry over.
  BindTexture(0, nullptr);
  BindTexture(1, nullptr);
  ResetStagePasses();
  ForgetCurrentMaterial();
  MakeMaterialCurrent(GetDefaultMaterial(), MaterialVertexKind(GetDefaultMaterial()));
  ResetWorldMatrix();
  g_defaultProjector.Apply();
}

void EndDeviceScene() {
  if (!g_engine.sceneOpen) return;
  // Batches hold drawing that has not yet reached the device, so they are flushed while the scene
  // is still open.
  FlushAllBatches();
  FlushRenderStates();
  gl::EndScene();
  g_engine.sceneOpen = 0;
}

void PresentFrame() {
  EndDeviceScene();
  gl::Present();
}

void ClearScreen(uint32_t colour, int flags) {
  // Bit 1 clears the colour and bit 2 the depth, so 3 clears both. Depth is set to 1.0, the far
  // end, so that with the less-or-equal test the first thing drawn passes.
  uint32_t f = 0;
  if (flags & 1) f |= gl::kClearTarget;
  if (flags & 2) f |= gl::kClearZBuffer;
  gl::Clear(f, colour, 1.0f, 0);
}

void GetTargetSize(int* width, int* height) {
  *width = g_engine.width;
  *height = g_engine.height;
}

void SetViewRect(int x, int y, int width, int height) {
  // A width or height of 0 means the whole current target, each on its own. Since g_engine.width
  // and height hold the texture's size while one is drawn into, this works there too.
  if (width == 0) width = g_engine.width;
  if (height == 0) height = g_engine.height;
  g_engine.viewX = x;
  g_engine.viewY = y;
  g_engine.viewWidth = width;
  g_engine.viewHeight = height;
  gl::SetViewport(x, y, width, height, 0.0f, 1.0f);
}

// Depth surfaces are square and kept by size, so textures of one width share one. A failed
// creation is not stored, and the next call tries again.
gl::Handle GetDepthSurface(int size) {
  if (size == 0) return gl::kBackBufferDepth;
  auto it = g_engine.depthSurfaces.find(size);
  if (it != g_engine.depthSurfaces.end()) return it->second;
  const gl::Handle h = gl::CreateDepthStencilSurface(size, size, gl::kFmtD16);
  if (h) g_engine.depthSurfaces[size] = h;
  return h;
}

bool BeginRenderToTexture(Texture* texture, bool withDepth) {
  if (!texture || !texture->image) return false;
  // Ends the scene first so that batches collected so far are drawn into the old target.
  EndDeviceScene();
  gl::SurfaceDesc desc;
  if (!gl::GetLevelDesc(texture->image, 0, &desc) || !desc.renderTarget) {
    BeginDeviceScene();
    return false;
  }
  // Saved only when leaving the back buffer. Going from an 800 by 600 back buffer to a 256 texture
  // and straight on to a 128 one keeps 800 by 600, so EndRenderToTexture returns to the back
  // buffer's size.
  if (!g_engine.target) {
    g_engine.savedWidth = g_engine.width;
    g_engine.savedHeight = g_engine.height;
    g_engine.savedViewX = g_engine.viewX;
    g_engine.savedViewY = g_engine.viewY;
    g_engine.savedViewWidth = g_engine.viewWidth;
    g_engine.savedViewHeight = g_engine.viewHeight;
  }
  const gl::Handle depth = withDepth ? GetDepthSurface(desc.width) : 0;
  if (gl::SetRenderTarget(texture->image, depth) != gl::kOk) {
    // When a texture was already the target, a failure goes all the way to the back buffer and not
    // to that texture. Here the scene is opened again, unlike after success.
    if (g_engine.target) gl::SetRenderTarget(0, gl::kBackBufferDepth);
    g_engine.target = 0;
    g_engine.width = g_engine.savedWidth;
    g_engine.height = g_engine.savedHeight;
    BeginDeviceScene();
    return false;
  }
  g_engine.target = texture->image;
  g_engine.width = desc.width;
  g_engine.height = desc.height;
  SetViewRect(0, 0, 0, 0);
  QueueRenderState(gl::kRsZEnable, withDepth ? 1 : 0);
  FlushRenderStates();
  ForgetCurrentMaterial();
  return true;
}

void EndRenderToTexture() {
  if (g_engine.target) {
    EndDeviceScene();
    g_engine.width = g_engine.savedWidth;
    g_engine.height = g_engine.savedHeight;
    gl::SetRenderTarget(0, gl::kBackBufferDepth);
    g_engine.target = 0;
    SetViewRect(g_engine.savedViewX, g_engine.savedViewY, g_engine.savedViewWidth, g_engine.savedViewHeight);
  }
  // Runs even when no texture was the target, so the depth test is on after every call, including
  // the one in ReleaseDeviceObjects.
  QueueRenderState(gl::kRsZEnable, 1);
  FlushRenderStates();
  ForgetCurrentMaterial();
}

void GetDeviceGraphicsCaps(GraphicsCaps* caps) {
  *caps = GraphicsCaps{};
  caps->maxTextureWidth = g_engine.caps.maxTextureWidth;
  caps->maxTextureHeight = g_engine.caps.maxTextureHeight;
  caps->maxSimultaneousTextures = g_engine.caps.maxTextureStages;
  // Block-compressed pictures are decoded on upload where GL cannot take them as they are.
  caps->dxt1 = caps->dxt3 = true;
  caps->maxAnisotropy = g_engine.caps.maxAnisotropy;
}

// ---- resource groups ----

void InitDeviceObjects() {
  g_engine.sceneOpen = 0;
  InitTextureSet();
  GetDefaultMaterial();
  g_defaultProjector.Apply();
}

void ReleaseDeviceObjects() {
  // The scene and the texture target are closed first: closing flushes batches, which has to
  // happen before the dynamic buffers and depth surfaces are released.
  EndDeviceScene();
  EndRenderToTexture();
  ReleaseDepthSurfaces();
  ReleaseDynamicBuffers();
  ReleaseRenderTextures();
  ReleaseVertexShaders();
  ForgetCurrentMaterial();
}

void RestoreDeviceObjects() {
  ReapplyRenderStates();
  RestoreDynamicBuffers();
  RestoreRenderTextures();
  gl::SetFVF(0);
  ForgetCurrentMaterial();
  SetStandardConstants();
  ResetWorldMatrix();
  SetViewRect(0, 0, 0, 0);
  // Clears colour and depth and presents once, so that a black picture is shown after a reset
  // until the next frame is drawn.
  ClearScreen(0, 3);
  PresentFrame();
  g_engine.target = 0;
}

void FreeDeviceObjects() {
  EndDeviceScene();
  EndRenderToTexture();
  FreeAllRenderMeshes();
  ForgetCommonTextures();
  ClearSkyMeshes();
  ForgetPlatePages();
  FreeAllMaterials(false);
  FreeAllTextures(false);
  FreeAllVertexBuffers();
  ReleaseDepthSurfaces();
}

void FreeEngineResources(bool recreateBatchBuffers) {
  EndDeviceScene();
  // Comes after EndDeviceScene, which may still flush batches, and before the lists of buffers are
  // emptied below.
  FreeBatchBuffers();
  FreeAllRenderMeshes();
  ForgetCommonTextures();
  ClearSkyMeshes();
  ForgetPlatePages();
  FreeAllMaterials(recreateBatchBuffers);
  FreeAllTextures(recreateBatchBuffers);
  FreeAllVertexBuffers();
  FreeAllIndexBuffers();
  ReleaseDepthSurfaces();
  // With true the device stays in use, and drawing needs batch buffers again after all buffers
  // were freed. ReleaseGraphicsDevice passes false.
  if (recreateBatchBuffers) CreateBatchBuffers();
}

}  // namespace kvz
