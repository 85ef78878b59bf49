#pragma once
// The low-level drawing device on OpenGL 3.3 core. It keeps the vocabulary the renderer was
// written for (render-state ids, texture-stage states, formats, pools, lost/reset) and turns it
// into GL calls. No GL type leaks out of this header: objects are plain integer handles.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::gl {

// Pixel formats (numeric values are the renderer's own format codes).
enum Format : uint32_t {
  kFmtUnknown = 0,
  kFmtR8G8B8 = 20,
  kFmtA8R8G8B8 = 21,
  kFmtX8R8G8B8 = 22,
  kFmtR5G6B5 = 23,
  kFmtX1R5G5B5 = 24,
  kFmtA1R5G5B5 = 25,
  kFmtA4R4G4B4 = 26,
  kFmtA8 = 28,  // alpha only: sampled as white with that alpha
  kFmtL8 = 50,
  kFmtD32 = 71,
  kFmtD15S1 = 73,
  kFmtD24S8 = 75,
  kFmtD24X8 = 77,
  kFmtD24X4S4 = 79,
  kFmtD16 = 80,
  kFmtIndex16 = 101,
  kFmtIndex32 = 102,
  kFmtDXT1 = 0x31545844u,  // "DXT1"
  kFmtDXT3 = 0x33545844u,  // "DXT3"
};

// Render-state ids.
enum RenderStateId : int {
  kRsZEnable = 7,
  kRsFillMode = 8,
  kRsShadeMode = 9,
  kRsZWriteEnable = 14,
  kRsAlphaTestEnable = 15,
  kRsLastPixel = 16,
  kRsSrcBlend = 19,
  kRsDestBlend = 20,
  kRsCullMode = 22,
  kRsZFunc = 23,
  kRsAlphaRef = 24,
  kRsAlphaFunc = 25,
  kRsDitherEnable = 26,
  kRsAlphaBlendEnable = 27,
  kRsFogEnable = 28,
  kRsSpecularEnable = 29,
  kRsFogColor = 34,
  kRsFogTableMode = 35,
  kRsFogStart = 36,
  kRsFogEnd = 37,
  kRsFogDensity = 38,
  kRsEdgeAntialias = 40,
  kRsZBias = 47,
  kRsStencilEnable = 52,
  kRsTextureFactor = 60,
  kRsClipping = 136,
  kRsLighting = 137,
  kRsFogVertexMode = 140,
  kRsVertexBlend = 151,
  kRsClipPlaneEnable = 152,
  kRsIndexedVertexBlendEnable = 167,
  kRsColorWriteEnable = 168,
  kRsBlendOp = 171,
  kRenderStateCount = 172,
};

// Texture-stage state types.
enum StageStateId : int {
  kTssColorOp = 1,
  kTssColorArg1 = 2,
  kTssColorArg2 = 3,
  kTssAlphaOp = 4,
  kTssAlphaArg1 = 5,
  kTssAlphaArg2 = 6,
  kTssTexCoordIndex = 11,
  kTssAddressU = 13,
  kTssAddressV = 14,
  kTssBorderColor = 15,
  kTssMagFilter = 16,
  kTssMinFilter = 17,
  kTssMipFilter = 18,
  kTssMipMapLodBias = 19,  // float bits
  kTssMaxMipLevel = 20,
  kTssMaxAnisotropy = 21,
  kTssTextureTransformFlags = 24,
  kTssAddressW = 25,
  kStageStateCount = 29,
  kStageCount = 8,
};

enum : uint32_t {
  // stage operations
  kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopModulate2x = 5,
  kTopModulate4x = 6, kTopAdd = 7,
  // stage arguments
  kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4,
  // texture filters
  kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2, kFilterAnisotropic = 3,
  // blend factors
  kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4, kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8, kBlendDestColor = 9,
  kBlendInvDestColor = 10,
  // comparisons
  kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5, kCmpNotEqual = 6,
  kCmpGreaterEqual = 7, kCmpAlways = 8,
  // culling
  kCullNone = 1, kCullCW = 2, kCullCCW = 3,
  kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3,
  kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3,
  kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3, kAddressBorder = 4,
  // texture transform flags: coordinate count in the low byte, divide by the last one
  kTtfProjected = 256,
};

// Flexible vertex format bits.
enum : uint32_t {
  kFvfXyz = 0x002,
  kFvfXyzRhw = 0x004,
  kFvfNormal = 0x010,
  kFvfDiffuse = 0x040,
  kFvfSpecular = 0x080,
  kFvfTex1 = 0x100,
};

// Usage and lock flags, pools.
enum : uint32_t {
  kUsageRenderTarget = 0x1,
  kUsageDepthStencil = 0x2,
  kUsageWriteOnly = 0x8,
  kUsageSoftwareProcessing = 0x10,
  kUsageDynamic = 0x200,
  kLockReadOnly = 0x10,
  kLockNoSysLock = 0x800,
  kLockDiscard = 0x2000,
  kLockNoOverwrite = 0x1000,
};
enum Pool : int { kPoolDefault = 0, kPoolManaged = 1 };

enum Result : int {
  kOk = 0,
  kErrDeviceLost = -2005530520,
  kErrDeviceNotReset = -2005530519,
  kErrInvalidCall = -2005530516,
  kErrOutOfMemory = -2147024882,
};

enum TransformKind : int { kWorld = 0, kView = 1, kProjection = 2 };
enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };
enum PrimitiveType : int { kTriangleList = 4, kTriangleStrip = 5, kLineList = 2 };

struct PresentParams {
  int width = 800;
  int height = 600;
  uint32_t backBufferFormat = kFmtX8R8G8B8;
  int backBufferCount = 1;
  int multisample = 0;
  bool windowed = true;
  bool autoDepthStencil = true;
  uint32_t depthFormat = kFmtD24X8;
  bool lockableBackBuffer = false;
  int refreshRate = 0;
  bool vsync = false;
};

struct DeviceCaps {
  int maxTextureWidth = 4096;
  int maxTextureHeight = 4096;
  int maxAnisotropy = 1;
  uint32_t vertexShaderVersion = 0xFFFE0101;  // 1.1
  uint32_t pixelShaderVersion = 0xFFFF0101;
  bool canRenderWindowed = true;
  bool hwTransformAndLight = true;
  bool dxtSupported = false;  // compressed uploads available (else decoded on upload)
  int maxTextureStages = 8;
  bool borderAddressing = false;
};

struct SurfaceDesc {
  uint32_t format = kFmtUnknown;
  int width = 0;
  int height = 0;
  uint32_t size = 0;  // bytes
  bool renderTarget = false;
  int pool = kPoolManaged;
};

// A 4x4 matrix in row-vector convention (point * matrix), rows first.
struct Matrix {
  float m[16];
};
Matrix IdentityMatrix();

using Handle = uint32_t;  // 0 is "no object"

// ---- device ----
// Needs the main window with its context current. Fails when no usable context exists.
bool CreateDevice(const PresentParams& params, std::string* error);
void DestroyDevice();
bool DeviceExists();
const DeviceCaps& GetCaps();
int TestCooperativeLevel();
// Rebuilds the back buffer with new parameters; refused while default-pool objects are alive.
int ResetDevice(const PresentParams& params);
// Test and soak hook: the next TestCooperativeLevel reports the device lost, then not reset.
void ForceDeviceLoss();
// Live default-pool objects (buffers, render targets, depth surfaces).
int CountDefaultPoolObjects();
int CountLiveObjects();
const PresentParams& GetPresentParams();

void SetRenderState(int id, uint32_t value);
uint32_t GetRenderState(int id);
void SetTextureStageState(int stage, int type, uint32_t value);
uint32_t GetTextureStageState(int stage, int type);
void SetTransform(int kind, const Matrix& m);
Matrix GetTransform(int kind);
void SetVertexShaderConstant(int reg, const float* values, int count);
const float* GetVertexShaderConstant(int reg);
// The fixed vertex stage with that vertex format (also ends the use of a vertex shader).
void SetFVF(uint32_t fvf);

// ---- vertex shaders ----
// GLSL 3.30 vertex stages with the inputs v0 position, v3 normal, v5 diffuse, v6 specular and v8
// texture coordinates, the constants "uniform vec4 c[96]" and the outputs vDiffuse, vSpecular,
// vTex0, vTex1 and vFog; position through "uniform float uFlipY" as the built-in stage does.
// fvf is the vertex layout the shader reads. 0 on failure with the compiler's or linker's log.
Handle CreateVertexShader(const char* glsl, uint32_t fvf, std::string* error, bool* linkFailed);
void DeleteVertexShader(Handle h);
// 0 (or an unknown handle): the fixed vertex stage.
void SetVertexShader(Handle h);
Handle GetVertexShader();
// The layout of the bound vertex buffer, whatever the shader in use was written for.
void SetVertexLayout(uint32_t fvf);
int CountVertexShaders();
// Linked programs: each vertex stage with each pixel stage draws have asked for.
int CountPrograms();

int BeginScene();
int EndScene();
int Present();
int Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil);
void SetViewport(int x, int y, int width, int height, float minZ, float maxZ);
void GetViewport(int* x, int* y, int* width, int* height);

// ---- buffers ----
Handle CreateBuffer(uint32_t bytes, bool index, uint32_t usage, int pool);
void* LockBuffer(Handle h, uint32_t offset, uint32_t bytes, uint32_t flags);
// writtenBytes: how much of a discarding lock, from its start, the caller wrote (the rest is undefined
// and is not sent); other locks send their whole range.
void UnlockBuffer(Handle h, uint32_t writtenBytes = 0xFFFFFFFFu);
void ReleaseBuffer(Handle h);
void SetStreamSource(Handle h, uint32_t stride);
void SetIndices(Handle h, bool index32, int baseVertex);
int DrawIndexedPrimitive(int type, int minIndex, int vertexCount, int startIndex, int primCount);

// ---- textures and surfaces ----
// levels 0 = full chain. A render target has one level and lives in the default pool.
Handle CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, int pool);
void ReleaseTexture(Handle h);
int GetLevelCount(Handle h);
bool GetLevelDesc(Handle h, int level, SurfaceDesc* desc);
// Lock of one level: pixels in the format's own layout, rows top first; pitch in bytes
// (for compressed formats, one row of 4x4 blocks).
void* LockTextureLevel(Handle h, int level, int* pitch, uint32_t flags);
void UnlockTextureLevel(Handle h, int level);
void SetTexture(int stage, Handle h);
Handle GetTexture(int stage);
// Compressed level data as stored (for writing texture files).
bool ReadTextureLevel(Handle h, int level, std::vector<uint8_t>* out);

// Lockable standalone render target (2D surface).
Handle CreateRenderTarget(int width, int height, uint32_t format, bool lockable);
Handle CreateDepthStencilSurface(int width, int height, uint32_t format);
void ReleaseSurface(Handle h);
// The render target: a standalone surface, level 0 of a texture, or 0 for the back buffer.
// depth 0 = none; kBackBufferDepth = the automatic depth surface.
constexpr Handle kBackBufferDepth = 0xFFFFFFFFu;
int SetRenderTarget(Handle colourSurfaceOrTexture, Handle depth);
// Read of a lockable standalone surface (waits for drawing into it to finish).
bool ReadSurface(Handle h, std::vector<uint8_t>* out);
// Copies a rectangle of level 0 of one texture into level 0 of another (no drawing, no filtering).
int CopyTextureRect(Handle source, int sx, int sy, int width, int height, Handle dest, int dx, int dy);

// ---- counters ----
// Work sent to GL since the device layer was loaded: draws, their primitives, and GL calls of every
// kind (state, uploads, draws). Benches take differences around the frames they time.
struct DeviceCounters {
  uint64_t draws = 0;
  uint64_t primitives = 0;
  uint64_t glCalls = 0;
};
DeviceCounters GetDeviceCounters();
// Bytes the device layer holds in system memory beside GL: buffers' copies and textures' locked levels.
struct SystemCopyBytes {
  uint64_t buffers = 0;
  uint64_t textures = 0;
};
SystemCopyBytes GetSystemCopyBytes();

// ---- the frame bench's yardstick ----
// While capturing, every triangle drawn into the back buffer is recorded as it lands in clip space,
// with its vertex colour and texture coordinates, stage 0's texture and the draw's depth, blend, cull
// and viewport state. DrawCapturedPlainly then draws the record again with a plain program (texture
// times colour) from one static buffer, one GL draw per recorded draw.
void BeginDrawCapture();
int EndDrawCapture();  // the draws recorded
bool DrawCapturedPlainly();
void FreeDrawCapture();
// Waits until GL has drawn everything asked of it (benches end their timed frames with it).
void Finish();

// ---- read-back for tests and screenshots ----
// The current back buffer as 0xAARRGGBB, rows top first.
bool ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height);
uint32_t ReadBackBufferPixel(int x, int y);

}  // namespace kvz::gl
