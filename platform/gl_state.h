#pragma once
// What the device layer keeps: its objects, the states the renderer set and what GL was last told, so
// that a draw sends only what changed. Shared by the gl_*.cpp files of the device layer; everything
// above it sees platform/gl_device.h only.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gl_device.h"

namespace kvz::gl {

constexpr int kConstantCount = 96;

// What was sent to GL (each GL call of the gl_*.cpp files goes through gl_calls.h).
extern uint64_t g_glCalls;
extern uint64_t g_draws;
extern uint64_t g_primitives;

struct Resource {
  enum Kind { kBuffer, kTexture, kSurface } kind = kBuffer;
  int pool = kPoolManaged;
  uint32_t usage = 0;
  // buffers
  GLuint bo = 0;
  bool index = false;
  std::vector<uint8_t> shadow;
  bool locked = false;
  bool lockDiscard = false;
  uint32_t lockOffset = 0, lockBytes = 0;
  uint32_t storedBytes = 0;  // size of the GL storage, which a discarding lock may make smaller
  // textures and surfaces
  GLuint tex = 0;
  GLuint rbo = 0;
  GLuint fbo = 0;  // for reading standalone colour surfaces
  uint32_t format = kFmtUnknown;
  int width = 0, height = 0, levels = 1;
  bool depth = false;
  // System copy of each level while it is locked (kept for the formats GL cannot give back as they
  // were written), and whether GL holds written texels of the level.
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t> written;
};

enum Uniform : int { kuFlipY, kuViewport, kuWorldView, kuProj, kuFogRange, kuFogColor, kuSpecular, kuAlphaRef, kuTFactor, kuConstants, kUniformCount };

// What the pixel stage of a draw depends on beyond its uniforms: each pixel program is compiled with
// these as constants, so a draw runs only the operations its stages name.
struct PixelKey {
  uint8_t colorOp[2], colorArg1[2], colorArg2[2], alphaOp[2], alphaArg1[2], alphaArg2[2];
  uint8_t hasTex[2], texIndex[2], projected[2];
  uint8_t alphaFunc, fog, specular, pad;
  bool operator<(const PixelKey& o) const { return std::memcmp(this, &o, sizeof *this) < 0; }
  bool operator==(const PixelKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// The values a linked program was last given, so that a draw sends only what changed.
struct SentUniforms {
  bool known = false;
  float flipY = 0.0f;
  float viewport[4] = {};
  float worldView[16] = {};
  float proj[16] = {};
  float fogRange[2] = {};
  float fogColor[3] = {};
  GLint specular = 0;
  float alphaRef = 0.0f;
  float tfactor[4] = {};
  uint64_t constants = 0;  // the constant stamp of the last upload
};

// A linked program: a vertex stage (the built-in one or a vertex shader) with a pixel stage.
struct Program {
  GLuint id = 0;
  GLint uniforms[kUniformCount] = {};
  bool constantsInOrder = false;  // c[i] has the location of c[0] plus i
  SentUniforms sent;
};

// A vertex shader: its compiled stage, linked with pixel stages as draws need them.
struct VertexStage {
  GLuint shader = 0;
  uint32_t fvf = 0;       // vertex layout the shader reads
  int positionBase = 0;   // first of the four constants its position is transformed by
};

struct SamplerState {
  GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1;
  float border[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  float lodBias = -1000.0f;
  float anisotropy = -1.0f;
};

// What GL holds, as far as this file told it; ~0 and -1 are "not known", so the next use sends.
struct GlState {
  GLuint program = ~0u;
  GLuint drawFbo = ~0u, readFbo = ~0u;
  GLint viewport[4] = {-1, -1, -1, -1};
  double depthRange[2] = {-1.0, -1.0};
  int scissorTest = -1;
  GLint scissor[4] = {-1, -1, -1, -1};
  int depthTest = -1;
  GLenum depthFunc = 0;
  int depthMask = -1;
  int colorMask = -1;
  int blend = -1;
  GLenum blendSrc = 0, blendDst = 0;
  int cull = -1;
  GLenum cullFace = 0;
  GLenum polygonMode = 0;
  int activeUnit = -1;
  GLuint textures[kStageCount] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  GLuint arrayBuffer = ~0u;
  GLuint elementBuffer = ~0u;  // of the device's vertex array
  // the vertex array's layout: buffer, stride and format
  GLuint layoutBuffer = ~0u;
  uint32_t layoutStride = ~0u, layoutFvf = ~0u;
  int packAlignment = -1;
  SamplerState samplers[kStageCount];
};

struct Device {
  bool exists = false;
  int lost = 0;  // 0 usable, 1 lost, 2 lost and ready for reset
  PresentParams params;
  DeviceCaps caps;
  GLuint builtinStages[4] = {};  // the built-in vertex stage: pre-transformed (2) and fogged (1) or not
  GLuint vao = 0;
  Handle vertexShader = 0;  // 0: the built-in stage with the current FVF
  GLuint samplers[kStageCount] = {};
  GLuint bbFbo = 0, bbColour = 0, bbDepth = 0;      // back buffer (multisampled when asked)
  GLuint resolveFbo = 0, resolveColour = 0;         // single-sample copy when multisampled
  GLuint image = 0;  // the texture holding the finished picture: the back buffer's colour or its copy
  GLuint presentVao = 0, presentSampler = 0;
  GLuint presentPrograms[2] = {};  // the same size as the window, scaled to it
  GLint presentHeight = -1;        // the exact program's uniform location
  GLuint targetFbo = 0;
  GLuint copyFbo = 0;  // reads the source of a texture-to-texture copy
  int samples = 0;
  bool anisotropy = false;
  // what drawing goes into
  Handle target = 0;
  Handle targetDepth = kBackBufferDepth;
  int targetWidth = 0, targetHeight = 0;
  // state
  uint32_t rs[kRenderStateCount] = {};
  uint32_t tss[kStageCount][kStageStateCount] = {};
  Matrix transforms[3];
  float worldView[16] = {};
  bool worldViewStale = true;
  float constants[kConstantCount][4] = {};
  uint64_t constantStamps[kConstantCount] = {};  // when each register last changed
  uint64_t constantStamp = 0;
  uint32_t fvf = 0;
  Handle stream = 0;
  uint32_t streamStride = 0;
  Handle indices = 0;
  bool indices32 = false;
  int baseVertex = 0;
  Handle textures[kStageCount] = {};
  int vpX = 0, vpY = 0, vpW = 800, vpH = 600;
  float vpMinZ = 0.0f, vpMaxZ = 1.0f;
  bool sceneOpen = false;
  GlState gl;
};

extern Device g_dev;
extern std::map<Handle, VertexStage> g_vertexStages;
extern std::map<Handle, Resource> g_res;
extern Handle g_nextHandle;

inline Resource* Find(Handle h) {
  auto it = g_res.find(h);
  return it == g_res.end() ? nullptr : &it->second;
}

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// True (and the sent copy updated) when a program's uniform must be sent.
template <class T, size_t N>
inline bool Changed(T (&sent)[N], const T* now, bool known) {
  if (known && std::memcmp(sent, now, sizeof sent) == 0) return false;
  std::memcpy(sent, now, sizeof sent);
  return true;
}
template <class T>
inline bool Changed(T& sent, T now, bool known) {
  if (known && std::memcmp(&sent, &now, sizeof sent) == 0) return false;
  sent = now;
  return true;
}


// ---- GL state through the cache (gl_state.cpp) ----
void UseProgram(GLuint id);
void BindFramebuffer(GLenum target, GLuint fbo);
void ActiveUnit(int unit);
void BindTextureUnit(int unit, GLuint tex);
// For uploads and copies: the texture bound on whichever unit is active.
void BindTextureForWork(GLuint tex);
void BindArrayBuffer(GLuint bo);
void Enable(GLenum cap, int& cached, bool on);
void Viewport(GLint x, GLint y, GLint w, GLint h);
void DepthRange(double n, double f);
void Scissor(GLint x, GLint y, GLint w, GLint h);
void DepthMask(bool on);
void ColorMask(int mask);
void PackAlignment(int a);
// Blits and whole-image draws read the scissor box: none while they run.
void NoScissor();
// A deleted object's name may come back from the next Gen call: nothing cached may still name it.
void ForgetTexture(GLuint tex);
void ForgetBuffer(GLuint bo);
void ForgetFramebuffer(GLuint fbo);

// ---- programs (gl_programs.cpp) ----
GLuint Compile(GLenum type, const char* text, std::string* error);
GLuint LinkProgram(GLuint vs, GLuint fs, std::string* error);
PixelKey MakePixelKey(bool fog, bool specular, const bool hasTex[2]);
// The stage most draws start with: texture times diffuse colour, texture alpha.
PixelKey DefaultPixelKey();
// The built-in vertex stage's variants stand where a vertex shader's handle would.
Handle BuiltinStage(bool rhw, bool fog);
// The program of a vertex stage and a pixel key, linked on first use; null when it cannot be.
Program* ProgramFor(Handle stage, const PixelKey& key, std::string* error);
void DeleteProgramsOf(Handle stage);
// Every program, pixel stage and vertex stage (the device goes).
void DeleteAllPrograms();
// Draws the finished picture onto the window.
void DrawPicture(int windowWidth, int windowHeight);

// ---- the device (gl_device.cpp) ----
void RebindTarget();
GLenum DepthInternalFormat(uint32_t format);
// The world and view transforms multiplied, as the built-in stage takes them.
const float* WorldView();

// ---- the frame bench's plain draw (gl_plain.cpp) ----
bool CapturingDraws();
void CaptureDraw(const Resource& ib, GLenum mode, int startIndex, int count);

}  // namespace kvz::gl
