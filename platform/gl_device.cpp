#include "platform/gl_device.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/gl_dxt.h"
#include "platform/window.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {
namespace {

constexpr int kConstantCount = 96;

uint64_t g_glCalls = 0;
uint64_t g_draws = 0;
uint64_t g_primitives = 0;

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
const char* const kUniformNames[] = {"uFlipY", "uViewport", "uWorldView", "uProj", "uFogRange", "uFogColor", "uSpecular", "uAlphaRef", "uTFactor", "c"};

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

Device g_dev;
std::map<Handle, VertexStage> g_vertexStages;
std::map<PixelKey, GLuint> g_pixelStages;
std::map<std::pair<Handle, PixelKey>, Program> g_programs;
std::map<Handle, Resource> g_res;
Handle g_nextHandle = 1;
// The program of the last draw and what chose it: most draws repeat it.
Program* g_lastProgram = nullptr;
Handle g_lastProgramStage = 0;
PixelKey g_lastPixelKey{};

// The frame bench's yardstick: the triangles the draws into the back buffer put on the screen,
// recorded as clip-space positions with their colour, texture coordinates and the draw's state, and
// drawn again by one plain program from one buffer.
struct CapturedVertex {
  float position[4];
  uint8_t colour[4];
  float uv[2];
};
struct CapturedDraw {
  GLint viewport[4];
  double depthRange[2];
  int depthTest, depthMask, colorMask, blend, cull;
  GLenum depthFunc, blendSrc, blendDst, cullFace;
  GLuint texture;  // stage 0's, 0 for none
  GLint first;
  GLsizei count;
};
struct PlainDraw {
  bool capturing = false;
  std::vector<CapturedVertex> vertices;
  std::vector<CapturedDraw> draws;
  GLuint vao = 0, vbo = 0, sampler = 0;
  GLuint programs[2] = {};  // untextured, textured
  GLint transforms[2] = {};
};
PlainDraw g_plain;

Resource* Find(Handle h) {
  auto it = g_res.find(h);
  return it == g_res.end() ? nullptr : &it->second;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// True (and the sent copy updated) when a program's uniform must be sent.
template <class T, size_t N>
bool Changed(T (&sent)[N], const T* now, bool known) {
  if (known && std::memcmp(sent, now, sizeof sent) == 0) return false;
  std::memcpy(sent, now, sizeof sent);
  return true;
}
template <class T>
bool Changed(T& sent, T now, bool known) {
  if (known && std::memcmp(&sent, &now, sizeof sent) == 0) return false;
  sent = now;
  return true;
}

// ---- GL state through the cache ----

void UseProgram(GLuint id) {
  if (g_dev.gl.program == id) return;
  glUseProgram(id);
  g_dev.gl.program = id;
}

void BindFramebuffer(GLenum target, GLuint fbo) {
  GlState& s = g_dev.gl;
  if (target == GL_FRAMEBUFFER) {
    if (s.drawFbo == fbo && s.readFbo == fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    s.drawFbo = s.readFbo = fbo;
  } else if (target == GL_READ_FRAMEBUFFER) {
    if (s.readFbo == fbo) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    s.readFbo = fbo;
  } else {
    if (s.drawFbo == fbo) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    s.drawFbo = fbo;
  }
}

void ActiveUnit(int unit) {
  if (g_dev.gl.activeUnit == unit) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  g_dev.gl.activeUnit = unit;
}

void BindTextureUnit(int unit, GLuint tex) {
  if (g_dev.gl.textures[unit] == tex) return;
  ActiveUnit(unit);
  glBindTexture(GL_TEXTURE_2D, tex);
  g_dev.gl.textures[unit] = tex;
}

// For uploads and copies: the texture bound on whichever unit is active.
void BindTextureForWork(GLuint tex) {
  if (g_dev.gl.activeUnit < 0) ActiveUnit(0);
  BindTextureUnit(g_dev.gl.activeUnit, tex);
}

void BindArrayBuffer(GLuint bo) {
  if (g_dev.gl.arrayBuffer == bo) return;
  glBindBuffer(GL_ARRAY_BUFFER, bo);
  g_dev.gl.arrayBuffer = bo;
}

void Enable(GLenum cap, int& cached, bool on) {
  if (cached == (on ? 1 : 0)) return;
  if (on) glEnable(cap);
  else glDisable(cap);
  cached = on ? 1 : 0;
}

void Viewport(GLint x, GLint y, GLint w, GLint h) {
  GLint* v = g_dev.gl.viewport;
  if (v[0] == x && v[1] == y && v[2] == w && v[3] == h) return;
  glViewport(x, y, w, h);
  v[0] = x, v[1] = y, v[2] = w, v[3] = h;
}

void DepthRange(double n, double f) {
  double* d = g_dev.gl.depthRange;
  if (d[0] == n && d[1] == f) return;
  glDepthRange(n, f);
  d[0] = n, d[1] = f;
}

void Scissor(GLint x, GLint y, GLint w, GLint h) {
  GLint* v = g_dev.gl.scissor;
  if (v[0] == x && v[1] == y && v[2] == w && v[3] == h) return;
  glScissor(x, y, w, h);
  v[0] = x, v[1] = y, v[2] = w, v[3] = h;
}

void DepthMask(bool on) {
  if (g_dev.gl.depthMask == (on ? 1 : 0)) return;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  g_dev.gl.depthMask = on ? 1 : 0;
}

void ColorMask(int mask) {
  if (g_dev.gl.colorMask == mask) return;
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  g_dev.gl.colorMask = mask;
}

void PackAlignment(int a) {
  if (g_dev.gl.packAlignment == a) return;
  glPixelStorei(GL_PACK_ALIGNMENT, a);
  g_dev.gl.packAlignment = a;
}

// A deleted object's name may come back from the next Gen call: nothing cached may still name it.
void ForgetTexture(GLuint tex) {
  for (GLuint& t : g_dev.gl.textures)
    if (t == tex) t = ~0u;
}
void ForgetBuffer(GLuint bo) {
  GlState& s = g_dev.gl;
  if (s.arrayBuffer == bo) s.arrayBuffer = ~0u;
  if (s.elementBuffer == bo) s.elementBuffer = ~0u;
  if (s.layoutBuffer == bo) s.layoutBuffer = ~0u;
}
void ForgetFramebuffer(GLuint fbo) {
  if (g_dev.gl.drawFbo == fbo) g_dev.gl.drawFbo = ~0u;
  if (g_dev.gl.readFbo == fbo) g_dev.gl.readFbo = ~0u;
}

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aTex;
uniform vec4 uViewport;
uniform float uFlipY;
uniform mat4 uWorldView;
uniform mat4 uProj;
uniform vec2 uFogRange;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;
out float vFog;
)";
// After the constants uRhw and uFog, which pick the variant.
const char* kVertexBody = R"(void main() {
  vDiffuse = aDiffuse;
  vSpecular = aSpecular;
  vTex0 = vec4(aTex, 0.0, 1.0);
  vTex1 = vTex0;
  vFog = 1.0;
  if (uRhw != 0) {
    float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;
    // Pixel centres sit on whole coordinates here and half ones in GL: shift by half a pixel,
    // less 1/64 so that an edge through a pixel centre takes the pixel only on its top or left.
    vec2 ndc = vec2((aPos.x + 0.484375 - uViewport.x) / uViewport.z * 2.0 - 1.0,
                    1.0 - (aPos.y + 0.484375 - uViewport.y) / uViewport.w * 2.0);
    gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);
  } else {
    vec4 v = uWorldView * vec4(aPos.xyz, 1.0);
    if (uFog != 0) vFog = clamp((uFogRange.y - v.z) / (uFogRange.y - uFogRange.x), 0.0, 1.0);
    vec4 c = uProj * v;
    gl_Position = vec4(c.x, c.y, c.z * 2.0 - c.w, c.w);
  }
  gl_Position.y *= uFlipY;
}
)";

// The pixel stage: texture stages 0 and 1, specular, alpha test and fog. The stage operations, the
// alpha function and the fog and specular switches come as constants ahead of this text.
const char* kFragmentHead = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTex0;
in vec4 vTex1;
in float vFog;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform vec4 uTFactor;
uniform float uAlphaRef;
uniform vec3 uFogColor;
out vec4 fragColor;
)";

const char* kFragmentBody = R"(
vec4 Arg(int a, vec4 tex, vec4 cur) {
  vec4 v;
  int sel = a & 15;
  if (sel == 0) v = vDiffuse;
  else if (sel == 1) v = cur;
  else if (sel == 2) v = tex;
  else if (sel == 3) v = uTFactor;
  else if (sel == 4) v = vSpecular;
  else v = vec4(1.0);
  if ((a & 16) != 0) v = vec4(1.0) - v;
  if ((a & 32) != 0) v = vec4(v.a);
  return v;
}
vec4 Op(int op, vec4 a1, vec4 a2) {
  if (op == 2) return a1;
  if (op == 3) return a2;
  if (op == 4) return a1 * a2;
  if (op == 5) return clamp(a1 * a2 * 2.0, 0.0, 1.0);
  if (op == 6) return clamp(a1 * a2 * 4.0, 0.0, 1.0);
  if (op == 7) return clamp(a1 + a2, 0.0, 1.0);
  if (op == 8) return clamp(a1 + a2 - 0.5, 0.0, 1.0);
  if (op == 10) return clamp(a1 - a2, 0.0, 1.0);
  if (op == 11) return clamp(a1 + a2 - a1 * a2, 0.0, 1.0);
  return a1;
}
bool AlphaPass(float a) {
  float r = uAlphaRef;
  if (uAlphaFunc == 1) return false;
  if (uAlphaFunc == 2) return a < r;
  if (uAlphaFunc == 3) return abs(a - r) < 0.5 / 255.0;
  if (uAlphaFunc == 4) return a <= r;
  if (uAlphaFunc == 5) return a > r;
  if (uAlphaFunc == 6) return abs(a - r) >= 0.5 / 255.0;
  if (uAlphaFunc == 7) return a >= r;
  return true;
}
void main() {
  vec4 cur = vDiffuse;
  for (int s = 0; s < 2; ++s) {
    if (uColorOp[s] == 1) break;
    vec4 tex = vec4(1.0);
    if (uHasTex[s] != 0) {
      vec4 t = uTexIndex[s] == 1 ? vTex1 : vTex0;
      vec2 uv = t.xy;
      if (uProjected[s] == 3) uv /= t.z;
      else if (uProjected[s] != 0) uv /= t.w;
      tex = (s == 0) ? texture(uTex0, uv) : texture(uTex1, uv);
    }
    vec4 c = Op(uColorOp[s], Arg(uColorArg1[s], tex, cur), Arg(uColorArg2[s], tex, cur));
    float a = cur.a;
    if (uAlphaOp[s] != 1) a = Op(uAlphaOp[s], Arg(uAlphaArg1[s], tex, cur), Arg(uAlphaArg2[s], tex, cur)).a;
    cur = vec4(c.rgb, a);
  }
  if (uSpecular != 0) cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);
  if (!AlphaPass(floor(cur.a * 255.0 + 0.5))) discard;
  if (uFog != 0) cur.rgb = mix(uFogColor, cur.rgb, clamp(vFog, 0.0, 1.0));
  fragColor = cur;
}
)";

std::string PixelStageText(const PixelKey& k) {
  std::string s = kFragmentHead;
  auto pair = [&s](const char* name, const uint8_t* v) {
    s += "const int " + std::string(name) + "[2] = int[2](" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ");\n";
  };
  pair("uHasTex", k.hasTex);
  pair("uColorOp", k.colorOp);
  pair("uColorArg1", k.colorArg1);
  pair("uColorArg2", k.colorArg2);
  pair("uAlphaOp", k.alphaOp);
  pair("uAlphaArg1", k.alphaArg1);
  pair("uAlphaArg2", k.alphaArg2);
  pair("uTexIndex", k.texIndex);
  pair("uProjected", k.projected);
  s += "const int uAlphaFunc = " + std::to_string(k.alphaFunc) + ";\n";
  s += "const int uFog = " + std::to_string(k.fog) + ";\n";
  s += "const int uSpecular = " + std::to_string(k.specular) + ";\n";
  return s + kFragmentBody;
}

// The operations the pixel stage tells apart; any other value acts as "first argument".
uint8_t StageOp(uint32_t op) {
  return op >= 1 && op <= 11 && op != 9 ? static_cast<uint8_t>(op) : 2;
}

// Fields that cannot change the result are left 0, so that fewer programs are made.
PixelKey MakePixelKey(bool fog, bool specular, const bool hasTex[2]) {
  PixelKey k{};
  for (int s = 0; s < 2; ++s) {
    const uint32_t* t = g_dev.tss[s];
    k.colorOp[s] = StageOp(t[kTssColorOp]);
    if (k.colorOp[s] == kTopDisable) break;
    k.colorArg1[s] = static_cast<uint8_t>(t[kTssColorArg1] & 63);
    k.colorArg2[s] = static_cast<uint8_t>(t[kTssColorArg2] & 63);
    k.alphaOp[s] = StageOp(t[kTssAlphaOp]);
    if (k.alphaOp[s] != kTopDisable) {
      k.alphaArg1[s] = static_cast<uint8_t>(t[kTssAlphaArg1] & 63);
      k.alphaArg2[s] = static_cast<uint8_t>(t[kTssAlphaArg2] & 63);
    }
    k.hasTex[s] = hasTex[s] ? 1 : 0;
    if (hasTex[s]) {
      k.texIndex[s] = (t[kTssTexCoordIndex] & 7) == 1 ? 1 : 0;
      const uint32_t ttf = t[kTssTextureTransformFlags];
      k.projected[s] = (ttf & kTtfProjected) ? ((ttf & 0xFF) == 3 ? 3 : 4) : 0;
    }
  }
  const uint32_t* rs = g_dev.rs;
  const uint32_t func = rs[kRsAlphaTestEnable] ? rs[kRsAlphaFunc] : kCmpAlways;
  k.alphaFunc = static_cast<uint8_t>(func >= 1 && func <= 7 ? func : kCmpAlways);
  k.fog = fog ? 1 : 0;
  k.specular = specular ? 1 : 0;
  return k;
}

// The stage most draws start with: texture times diffuse colour, texture alpha.
PixelKey DefaultPixelKey() {
  PixelKey k{};
  k.colorOp[0] = kTopModulate;
  k.colorArg1[0] = kTaTexture;
  k.colorArg2[0] = kTaDiffuse;
  k.alphaOp[0] = kTopModulate;
  k.alphaArg1[0] = kTaTexture;
  k.alphaArg2[0] = kTaDiffuse;
  k.hasTex[0] = 1;
  k.colorOp[1] = kTopDisable;
  k.alphaFunc = kCmpAlways;
  return k;
}

GLuint Compile(GLenum type, const char* text, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint PixelStage(const PixelKey& key, std::string* error) {
  auto it = g_pixelStages.find(key);
  if (it != g_pixelStages.end()) return it->second;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, PixelStageText(key).c_str(), error);
  if (fs) g_pixelStages[key] = fs;
  return fs;
}

// Links a vertex stage with a pixel stage; 0 and the log in error on failure.
GLuint LinkProgram(GLuint vs, GLuint fs, std::string* error) {
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  glDetachShader(id, vs);
  glDetachShader(id, fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(id, sizeof log, nullptr, log);
    if (error) *error = log[0] ? log : "link failed";
    glDeleteProgram(id);
    return 0;
  }
  return id;
}

void InitProgram(Program& p, GLuint id) {
  p.id = id;
  UseProgram(id);
  for (int u = 0; u < kUniformCount; ++u) p.uniforms[u] = glGetUniformLocation(id, kUniformNames[u]);
  const GLint c = p.uniforms[kuConstants];
  p.constantsInOrder = c >= 0 && glGetUniformLocation(id, "c[95]") == c + kConstantCount - 1;
  glUniform1i(glGetUniformLocation(id, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(id, "uTex1"), 1);
}

// The built-in vertex stage's variants stand where a vertex shader's handle would: pre-transformed
// vertices (2) or transformed ones, with (1) or without the fog factor.
constexpr Handle kBuiltinStages = 0xFFFFFFF0u;
Handle BuiltinStage(bool rhw, bool fog) { return kBuiltinStages + (rhw ? 2 : 0) + (fog ? 1 : 0); }

GLuint BuiltinStageShader(int variant, std::string* error) {
  GLuint& vs = g_dev.builtinStages[variant];
  if (!vs) {
    const std::string text = std::string(kVertexShader) + "const int uRhw = " + std::to_string(variant >> 1) +
                             ";\nconst int uFog = " + std::to_string(variant & 1) + ";\n" + kVertexBody;
    vs = Compile(GL_VERTEX_SHADER, text.c_str(), error);
  }
  return vs;
}

// The program of a vertex stage and a pixel key, linked on first use.
Program* ProgramFor(Handle stage, const PixelKey& key, std::string* error) {
  if (g_lastProgram && g_lastProgramStage == stage && g_lastPixelKey == key) return g_lastProgram;
  const auto name = std::make_pair(stage, key);
  auto it = g_programs.find(name);
  if (it == g_programs.end()) {
    GLuint vs = 0;
    if (stage >= kBuiltinStages) {
      vs = BuiltinStageShader(static_cast<int>(stage - kBuiltinStages), error);
    } else {
      auto v = g_vertexStages.find(stage);
      if (v != g_vertexStages.end()) vs = v->second.shader;
    }
    if (!vs) return nullptr;
    const GLuint fs = PixelStage(key, error);
    const GLuint id = fs ? LinkProgram(vs, fs, error) : 0;
    if (!id) return nullptr;
    Program p;
    InitProgram(p, id);
    it = g_programs.emplace(name, p).first;
  }
  g_lastProgram = &it->second;
  g_lastProgramStage = stage;
  g_lastPixelKey = key;
  return g_lastProgram;
}

void DeleteProgramsOf(Handle stage) {
  g_lastProgram = nullptr;
  for (auto it = g_programs.begin(); it != g_programs.end();) {
    if (it->first.first != stage) {
      ++it;
      continue;
    }
    if (g_dev.gl.program == it->second.id) UseProgram(0);
    glDeleteProgram(it->second.id);
    it = g_programs.erase(it);
  }
}

void DefaultStates() {
  std::memset(g_dev.rs, 0, sizeof g_dev.rs);
  g_dev.rs[kRsZEnable] = g_dev.params.autoDepthStencil ? 1 : 0;
  g_dev.rs[kRsFillMode] = kFillSolid;
  g_dev.rs[kRsShadeMode] = 2;
  g_dev.rs[kRsZWriteEnable] = 1;
  g_dev.rs[kRsLastPixel] = 1;
  g_dev.rs[kRsSrcBlend] = kBlendOne;
  g_dev.rs[kRsDestBlend] = kBlendZero;
  g_dev.rs[kRsCullMode] = kCullCCW;
  g_dev.rs[kRsZFunc] = kCmpLessEqual;
  g_dev.rs[kRsAlphaFunc] = kCmpAlways;
  g_dev.rs[kRsFogEnd] = FloatBits(1.0f);
  g_dev.rs[kRsFogDensity] = FloatBits(1.0f);
  g_dev.rs[kRsTextureFactor] = 0xFFFFFFFFu;
  g_dev.rs[kRsClipping] = 1;
  g_dev.rs[kRsLighting] = 1;
  g_dev.rs[kRsColorWriteEnable] = 0xF;
  g_dev.rs[kRsBlendOp] = 1;
  for (int s = 0; s < kStageCount; ++s) {
    uint32_t* t = g_dev.tss[s];
    std::memset(t, 0, sizeof(uint32_t) * kStageStateCount);
    t[kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
    t[kTssColorArg1] = kTaTexture;
    t[kTssColorArg2] = kTaCurrent;
    t[kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
    t[kTssAlphaArg1] = kTaTexture;
    t[kTssAlphaArg2] = kTaCurrent;
    t[kTssTexCoordIndex] = static_cast<uint32_t>(s);
    t[kTssAddressU] = t[kTssAddressV] = t[kTssAddressW] = kAddressWrap;
    t[kTssMagFilter] = kFilterPoint;
    t[kTssMinFilter] = kFilterPoint;
    t[kTssMipFilter] = kFilterNone;
    t[kTssMaxAnisotropy] = 1;
  }
  for (auto& m : g_dev.transforms) m = IdentityMatrix();
  g_dev.worldViewStale = true;
}

void DeleteBackBuffer() {
  GLuint fbos[2] = {g_dev.bbFbo, g_dev.resolveFbo};
  for (GLuint f : fbos) ForgetFramebuffer(f);
  glDeleteFramebuffers(2, fbos);
  GLuint rbos[2] = {g_dev.samples > 0 ? g_dev.bbColour : 0, g_dev.bbDepth};
  glDeleteRenderbuffers(2, rbos);
  if (g_dev.image) {
    ForgetTexture(g_dev.image);
    glDeleteTextures(1, &g_dev.image);
  }
  g_dev.bbFbo = g_dev.resolveFbo = g_dev.bbColour = g_dev.bbDepth = g_dev.resolveColour = g_dev.image = 0;
}

GLenum DepthInternalFormat(uint32_t format) {
  switch (format) {
    case kFmtD16: return GL_DEPTH_COMPONENT16;
    case kFmtD32: return GL_DEPTH_COMPONENT32;
    case kFmtD24X8: return GL_DEPTH_COMPONENT24;
    default: return GL_DEPTH24_STENCIL8;
  }
}

bool MakeBackBuffer(std::string* error) {
  DeleteBackBuffer();
  const PresentParams& p = g_dev.params;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  g_dev.samples = p.multisample > 1 ? std::min<int>(p.multisample, maxSamples) : 0;
  if (g_dev.samples < 2) g_dev.samples = 0;
  // The finished picture is a texture, which Present draws onto the window.
  glGenTextures(1, &g_dev.image);
  BindTextureForWork(g_dev.image);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &g_dev.bbFbo);
  BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  if (g_dev.samples > 0) {
    glGenRenderbuffers(1, &g_dev.bbColour);
    glBindRenderbuffer(GL_RENDERBUFFER, g_dev.bbColour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, g_dev.samples, GL_RGBA8, p.width, p.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_dev.bbColour);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_dev.image, 0);
  }
  if (p.autoDepthStencil) {
    const GLenum df = DepthInternalFormat(p.depthFormat);
    glGenRenderbuffers(1, &g_dev.bbDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, g_dev.bbDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, g_dev.samples, df, p.width, p.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                              df == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, g_dev.bbDepth);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (error) *error = "back buffer incomplete";
    return false;
  }
  if (g_dev.samples > 0) {
    glGenFramebuffers(1, &g_dev.resolveFbo);
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.resolveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_dev.image, 0);
  }
  BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  SDL_GL_SetSwapInterval(p.vsync ? 1 : 0);
  g_dev.target = 0;
  g_dev.targetDepth = kBackBufferDepth;
  g_dev.targetWidth = p.width;
  g_dev.targetHeight = p.height;
  g_dev.vpX = g_dev.vpY = 0;
  g_dev.vpW = p.width;
  g_dev.vpH = p.height;
  g_dev.vpMinZ = 0.0f;
  g_dev.vpMaxZ = 1.0f;
  return true;
}

// Blits read the scissor box: none while a whole image is copied.
void NoScissor() { Enable(GL_SCISSOR_TEST, g_dev.gl.scissorTest, false); }

// The framebuffer to read the finished back buffer from.
GLuint ResolvedBackBuffer() {
  if (g_dev.samples == 0) return g_dev.bbFbo;
  NoScissor();
  BindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.bbFbo);
  BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_dev.resolveFbo);
  glBlitFramebuffer(0, 0, g_dev.params.width, g_dev.params.height, 0, 0, g_dev.params.width,
                    g_dev.params.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return g_dev.resolveFbo;
}

// Present draws the picture onto the window with a program of its own: upside down, since rows run
// top first in the picture, texel for texel when the sizes agree, else filtered to the window's size.
const char* kPresentVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
const char* kPresentPixel[2] = {R"(#version 330 core
uniform sampler2D uImage;
uniform int uHeight;
out vec4 fragColor;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  fragColor = texelFetch(uImage, ivec2(p.x, uHeight - 1 - p.y), 0);
}
)",
                                R"(#version 330 core
uniform sampler2D uImage;
uniform vec2 uWindow;
out vec4 fragColor;
void main() {
  fragColor = texture(uImage, vec2(gl_FragCoord.x / uWindow.x, 1.0 - gl_FragCoord.y / uWindow.y));
}
)"};

GLuint PresentProgram(int kind) {
  GLuint& id = g_dev.presentPrograms[kind];
  if (id) return id;
  std::string error;
  const GLuint vs = Compile(GL_VERTEX_SHADER, kPresentVertex, &error);
  const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kPresentPixel[kind], &error) : 0;
  id = fs ? LinkProgram(vs, fs, &error) : 0;
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (!id) return 0;
  UseProgram(id);
  glUniform1i(glGetUniformLocation(id, "uImage"), 0);
  if (kind == 0) g_dev.presentHeight = glGetUniformLocation(id, "uHeight");
  if (!g_dev.presentVao) glGenVertexArrays(1, &g_dev.presentVao);
  if (!g_dev.presentSampler) {
    glGenSamplers(1, &g_dev.presentSampler);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return id;
}

void DrawPicture(int windowWidth, int windowHeight) {
  const bool same = windowWidth == g_dev.params.width && windowHeight == g_dev.params.height;
  const GLuint program = PresentProgram(same ? 0 : 1);
  if (!program) return;
  UseProgram(program);
  if (same) {
    glUniform1i(g_dev.presentHeight, g_dev.params.height);
  } else {
    glUniform2f(glGetUniformLocation(program, "uWindow"), static_cast<float>(windowWidth),
                static_cast<float>(windowHeight));
  }
  BindFramebuffer(GL_FRAMEBUFFER, 0);
  GlState& gs = g_dev.gl;
  Viewport(0, 0, windowWidth, windowHeight);
  DepthRange(0.0, 1.0);
  NoScissor();
  Enable(GL_DEPTH_TEST, gs.depthTest, false);
  Enable(GL_BLEND, gs.blend, false);
  Enable(GL_CULL_FACE, gs.cull, false);
  ColorMask(0xF);
  if (gs.polygonMode != GL_FILL) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gs.polygonMode = GL_FILL;
  }
  BindTextureUnit(0, g_dev.image);
  glBindSampler(0, g_dev.presentSampler);
  glBindVertexArray(g_dev.presentVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(g_dev.vao);
  glBindSampler(0, g_dev.samplers[0]);
}

void RebindTarget() {
  if (g_dev.target == 0 && g_dev.targetDepth == kBackBufferDepth) {
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  } else {
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
  }
}

GLenum CompareFunc(uint32_t f) {
  static const GLenum k[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? k[f] : GL_ALWAYS;
}

GLenum BlendFactor(uint32_t f) {
  switch (f) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum AddressMode(uint32_t a) {
  switch (a) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

void ColourFloats(uint32_t c, float* out) {
  out[0] = ((c >> 16) & 255) / 255.0f;
  out[1] = ((c >> 8) & 255) / 255.0f;
  out[2] = (c & 255) / 255.0f;
  out[3] = ((c >> 24) & 255) / 255.0f;
}

// The sampler of a stage set from its texture-stage states, sending only what changed.
void ApplySampler(int s, const uint32_t* t, int levels) {
  const GLuint smp = g_dev.samplers[s];
  SamplerState& c = g_dev.gl.samplers[s];
  const bool lin = t[kTssMinFilter] >= kFilterLinear;
  GLenum minf = lin ? GL_LINEAR : GL_NEAREST;
  if (levels > 1 && t[kTssMipFilter] == kFilterPoint) minf = lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (levels > 1 && t[kTssMipFilter] >= kFilterLinear) minf = lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  auto param = [smp](GLenum name, GLint& cached, GLint value) {
    if (cached == value) return;
    glSamplerParameteri(smp, name, value);
    cached = value;
  };
  param(GL_TEXTURE_MIN_FILTER, c.minFilter, static_cast<GLint>(minf));
  param(GL_TEXTURE_MAG_FILTER, c.magFilter, t[kTssMagFilter] >= kFilterLinear ? GL_LINEAR : GL_NEAREST);
  param(GL_TEXTURE_WRAP_S, c.wrapS, static_cast<GLint>(AddressMode(t[kTssAddressU])));
  param(GL_TEXTURE_WRAP_T, c.wrapT, static_cast<GLint>(AddressMode(t[kTssAddressV])));
  if (t[kTssAddressU] == kAddressBorder || t[kTssAddressV] == kAddressBorder) {
    float border[4];
    ColourFloats(t[kTssBorderColor], border);
    if (std::memcmp(border, c.border, sizeof border) != 0) {
      glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
      std::memcpy(c.border, border, sizeof border);
    }
  }
  const float bias = BitsFloat(t[kTssMipMapLodBias]);
  if (std::memcmp(&bias, &c.lodBias, sizeof bias) != 0) {
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bias);
    c.lodBias = bias;
  }
  if (g_dev.anisotropy) {
    const float an = t[kTssMinFilter] == kFilterAnisotropic ? static_cast<float>(std::max<uint32_t>(1, t[kTssMaxAnisotropy])) : 1.0f;
    const float value = std::min(an, static_cast<float>(g_dev.caps.maxAnisotropy));
    if (value != c.anisotropy) {
      glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
      c.anisotropy = value;
    }
  }
}

const float* WorldView() {
  if (g_dev.worldViewStale) {
    // Row-vector matrices are uploaded as they are, read as their transposes: M' * v == v * M.
    const Matrix& w = g_dev.transforms[kWorld];
    const Matrix& v = g_dev.transforms[kView];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        float s = 0.0f;
        for (int k = 0; k < 4; ++k) s += w.m[i * 4 + k] * v.m[k * 4 + j];
        g_dev.worldView[i * 4 + j] = s;
      }
    }
    g_dev.worldViewStale = false;
  }
  return g_dev.worldView;
}

// Where a vertex of the bound stream lands in clip space, as the vertex stage in use puts it.
void ClipPosition(const float* p, bool rhw, float* out) {
  if (rhw) {
    const float w = p[3] > 0.0f ? 1.0f / p[3] : 1.0f;
    const float x = (p[0] + 0.484375f - g_dev.vpX) / std::max(1, g_dev.vpW) * 2.0f - 1.0f;
    const float y = 1.0f - (p[1] + 0.484375f - g_dev.vpY) / std::max(1, g_dev.vpH) * 2.0f;
    out[0] = x * w, out[1] = y * w, out[2] = (p[2] * 2.0f - 1.0f) * w, out[3] = w;
  } else {
    float c[4];
    if (g_dev.vertexShader) {
      const int b = g_vertexStages[g_dev.vertexShader].positionBase;
      for (int r = 0; r < 4; ++r) {
        const float* k = g_dev.constants[std::clamp(b + r, 0, kConstantCount - 1)];
        c[r] = p[0] * k[0] + p[1] * k[1] + p[2] * k[2] + k[3];
      }
    } else {
      const float* wv = WorldView();
      const float* pr = g_dev.transforms[kProjection].m;
      float v[4];
      for (int j = 0; j < 4; ++j) v[j] = p[0] * wv[j] + p[1] * wv[4 + j] + p[2] * wv[8 + j] + wv[12 + j];
      for (int j = 0; j < 4; ++j) c[j] = v[0] * pr[j] + v[1] * pr[4 + j] + v[2] * pr[8 + j] + v[3] * pr[12 + j];
    }
    out[0] = c[0], out[1] = c[1], out[2] = c[2] * 2.0f - c[3], out[3] = c[3];
  }
  out[1] = -out[1];
}

void CaptureDraw(const Resource& ib, GLenum mode, int startIndex, int count) {
  const Resource* vb = Find(g_dev.stream);
  if (!vb) return;
  const uint32_t fvf = g_dev.fvf;
  const bool rhw = (fvf & kFvfXyzRhw) != 0;
  uint32_t offDiffuse = rhw ? 16 : 12;
  if (fvf & kFvfNormal) offDiffuse += 12;
  uint32_t offTex = offDiffuse + ((fvf & kFvfDiffuse) ? 4 : 0) + ((fvf & kFvfSpecular) ? 4 : 0);
  const uint32_t stride = g_dev.streamStride;
  auto index = [&](int i) -> int64_t {
    const uint8_t* p = ib.shadow.data() + static_cast<size_t>(i) * (g_dev.indices32 ? 4 : 2);
    const uint32_t v = g_dev.indices32 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                       : uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return int64_t(v) + g_dev.baseVertex;
  };
  CapturedDraw d{};
  const GlState& gs = g_dev.gl;
  std::memcpy(d.viewport, gs.viewport, sizeof d.viewport);
  d.depthRange[0] = gs.depthRange[0], d.depthRange[1] = gs.depthRange[1];
  d.depthTest = gs.depthTest, d.depthMask = gs.depthMask, d.colorMask = gs.colorMask, d.blend = gs.blend;
  d.cull = gs.cull, d.depthFunc = gs.depthFunc, d.blendSrc = gs.blendSrc, d.blendDst = gs.blendDst;
  d.cullFace = gs.cullFace;
  const Resource* tex = Find(g_dev.textures[0]);
  d.texture = tex && tex->tex ? tex->tex : 0;
  d.first = static_cast<GLint>(g_plain.vertices.size());
  const int triangles = mode == GL_TRIANGLE_STRIP ? count - 2 : count / 3;
  for (int t = 0; t < triangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      const int i = mode == GL_TRIANGLE_STRIP ? startIndex + t + ((t & 1) && k > 0 ? 3 - k : k) : startIndex + 3 * t + k;
      const int64_t v = index(i);
      CapturedVertex out{};
      if (v < 0 || static_cast<size_t>(v + 1) * stride > vb->shadow.size()) return;
      const uint8_t* src = vb->shadow.data() + static_cast<size_t>(v) * stride;
      float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::memcpy(p, src, rhw ? 16 : 12);
      ClipPosition(p, rhw, out.position);
      if (fvf & kFvfDiffuse) {
        out.colour[0] = src[offDiffuse + 2], out.colour[1] = src[offDiffuse + 1], out.colour[2] = src[offDiffuse];
        out.colour[3] = src[offDiffuse + 3];
      } else {
        std::memset(out.colour, 255, 4);
      }
      if (fvf & kFvfTex1) std::memcpy(out.uv, src + offTex, 8);
      g_plain.vertices.push_back(out);
    }
  }
  d.count = static_cast<GLsizei>(g_plain.vertices.size()) - d.first;
  if (d.count > 0) g_plain.draws.push_back(d);
}

// As a plain program would, each draw gives its own transform (here the identity: the record holds
// clip-space positions).
const char* kPlainVertex = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aTex;
uniform mat4 uTransform;
out vec4 vColour;
out vec2 vTex;
void main() {
  gl_Position = uTransform * aPos;
  vColour = aColour;
  vTex = aTex;
}
)";
const char* kPlainPixel[2] = {R"(#version 330 core
in vec4 vColour;
in vec2 vTex;
out vec4 fragColor;
void main() { fragColor = vColour; }
)",
                              R"(#version 330 core
in vec4 vColour;
in vec2 vTex;
uniform sampler2D uTex0;
out vec4 fragColor;
void main() { fragColor = texture(uTex0, vTex) * vColour; }
)"};

bool MakePlainDraw() {
  std::string error;
  const GLuint vs = Compile(GL_VERTEX_SHADER, kPlainVertex, &error);
  if (!vs) return false;
  for (int i = 0; i < 2; ++i) {
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kPlainPixel[i], &error);
    g_plain.programs[i] = fs ? LinkProgram(vs, fs, &error) : 0;
    if (fs) glDeleteShader(fs);
    if (!g_plain.programs[i]) return false;
    g_plain.transforms[i] = glGetUniformLocation(g_plain.programs[i], "uTransform");
  }
  glDeleteShader(vs);
  glGenVertexArrays(1, &g_plain.vao);
  glBindVertexArray(g_plain.vao);
  glGenBuffers(1, &g_plain.vbo);
  BindArrayBuffer(g_plain.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_plain.vertices.size() * sizeof(CapturedVertex)),
               g_plain.vertices.data(), GL_STATIC_DRAW);
  const GLsizei stride = sizeof(CapturedVertex);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, position)));
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, colour)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, uv)));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glBindVertexArray(g_dev.vao);
  glGenSamplers(1, &g_plain.sampler);
  glSamplerParameteri(g_plain.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameteri(g_plain.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return true;
}

// Brings GL to every state a draw depends on, sending only what differs from what GL holds.
bool ApplyDrawState() {
  const uint32_t* rs = g_dev.rs;
  const bool shader = g_dev.vertexShader != 0;
  Resource* textures[2];
  bool hasTex[2];
  for (int s = 0; s < 2; ++s) {
    textures[s] = Find(g_dev.textures[s]);
    hasTex[s] = textures[s] && textures[s]->tex;
  }
  const float fs = BitsFloat(rs[kRsFogStart]), fe = BitsFloat(rs[kRsFogEnd]);
  // A range without length cannot be interpolated: no fog then.
  // A vertex shader gives its own fog factor.
  const bool fog = rs[kRsFogEnable] && !(g_dev.fvf & kFvfXyzRhw) && (shader || fe > fs);
  const bool specular = rs[kRsSpecularEnable] && (shader || (g_dev.fvf & kFvfSpecular));
  const bool rhw = (g_dev.fvf & kFvfXyzRhw) != 0;
  const Handle stage = shader ? g_dev.vertexShader : BuiltinStage(rhw, fog);
  Program* program = ProgramFor(stage, MakePixelKey(fog, specular, hasTex), nullptr);
  if (!program) return false;
  Program& p = *program;
  UseProgram(p.id);
  RebindTarget();
  Viewport(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH);
  DepthRange(g_dev.vpMinZ, g_dev.vpMaxZ);
  NoScissor();
  GlState& gs = g_dev.gl;
  Enable(GL_DEPTH_TEST, gs.depthTest, rs[kRsZEnable] != 0);
  if (rs[kRsZEnable] && gs.depthFunc != CompareFunc(rs[kRsZFunc])) {
    gs.depthFunc = CompareFunc(rs[kRsZFunc]);
    glDepthFunc(gs.depthFunc);
  }
  DepthMask(rs[kRsZWriteEnable] && rs[kRsZEnable]);
  ColorMask(static_cast<int>(rs[kRsColorWriteEnable] & 0xF));
  Enable(GL_BLEND, gs.blend, rs[kRsAlphaBlendEnable] != 0);
  if (rs[kRsAlphaBlendEnable]) {
    const GLenum src = BlendFactor(rs[kRsSrcBlend]), dst = BlendFactor(rs[kRsDestBlend]);
    if (gs.blendSrc != src || gs.blendDst != dst) {
      glBlendFunc(src, dst);
      gs.blendSrc = src, gs.blendDst = dst;
    }
  }
  // The flipped y mirrors the winding (front faces stay counter-clockwise, set once).
  const bool flip = true;
  const bool cull = !(rs[kRsCullMode] == kCullNone || rs[kRsCullMode] == 0);
  Enable(GL_CULL_FACE, gs.cull, cull);
  if (cull) {
    const bool cullCcw = rs[kRsCullMode] == kCullCCW;
    const GLenum face = cullCcw != flip ? GL_FRONT : GL_BACK;
    if (gs.cullFace != face) {
      glCullFace(face);
      gs.cullFace = face;
    }
  }
  const GLenum mode = rs[kRsFillMode] == kFillWireframe ? GL_LINE : rs[kRsFillMode] == kFillPoint ? GL_POINT : GL_FILL;
  if (gs.polygonMode != mode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    gs.polygonMode = mode;
  }

  SentUniforms& sent = p.sent;
  const bool known = sent.known;
  const GLint* u = p.uniforms;
  if (u[kuFlipY] >= 0 && Changed(sent.flipY, flip ? -1.0f : 1.0f, known)) glUniform1f(u[kuFlipY], sent.flipY);
  const float vp[4] = {static_cast<float>(g_dev.vpX), static_cast<float>(g_dev.vpY),
                       static_cast<float>(std::max(1, g_dev.vpW)), static_cast<float>(std::max(1, g_dev.vpH))};
  if (u[kuViewport] >= 0 && Changed(sent.viewport, vp, known)) glUniform4fv(u[kuViewport], 1, vp);
  if (u[kuWorldView] >= 0 && Changed(sent.worldView, WorldView(), known))
    glUniformMatrix4fv(u[kuWorldView], 1, GL_FALSE, sent.worldView);
  if (u[kuProj] >= 0 && Changed(sent.proj, g_dev.transforms[kProjection].m, known))
    glUniformMatrix4fv(u[kuProj], 1, GL_FALSE, sent.proj);
  const float range[2] = {fs, fe};
  if (u[kuFogRange] >= 0 && Changed(sent.fogRange, range, known)) glUniform2fv(u[kuFogRange], 1, range);
  float fc[4];
  ColourFloats(rs[kRsFogColor], fc);
  if (u[kuFogColor] >= 0 && Changed(sent.fogColor, fc, known)) glUniform3fv(u[kuFogColor], 1, fc);
  if (u[kuSpecular] >= 0 && Changed(sent.specular, GLint(specular ? 1 : 0), known))
    glUniform1i(u[kuSpecular], sent.specular);
  if (shader && u[kuConstants] >= 0 && sent.constants != g_dev.constantStamp) {
    int lo = kConstantCount, hi = -1;
    for (int r = 0; r < kConstantCount; ++r) {
      if (g_dev.constantStamps[r] <= sent.constants) continue;
      lo = std::min(lo, r);
      hi = r;
    }
    if (hi >= lo) {
      if (p.constantsInOrder) {
        glUniform4fv(u[kuConstants] + lo, hi - lo + 1, &g_dev.constants[lo][0]);
      } else {
        glUniform4fv(u[kuConstants], kConstantCount, &g_dev.constants[0][0]);
      }
    }
    sent.constants = g_dev.constantStamp;
  }
  float tf[4];
  ColourFloats(rs[kRsTextureFactor], tf);
  if (u[kuTFactor] >= 0 && Changed(sent.tfactor, tf, known)) glUniform4fv(u[kuTFactor], 1, tf);
  const float ref = static_cast<float>(rs[kRsAlphaRef] & 255);
  if (u[kuAlphaRef] >= 0 && Changed(sent.alphaRef, ref, known)) glUniform1f(u[kuAlphaRef], ref);
  sent.known = true;

  for (int s = 0; s < 2; ++s) {
    BindTextureUnit(s, hasTex[s] ? textures[s]->tex : 0);
    if (hasTex[s]) ApplySampler(s, g_dev.tss[s], textures[s]->levels);
  }
  return true;
}

// The vertex array's attributes for the bound stream and format, when they changed.
bool ApplyVertexLayout() {
  Resource* vb = Find(g_dev.stream);
  if (!vb || vb->kind != Resource::kBuffer || vb->index || !vb->bo) return false;
  GlState& gs = g_dev.gl;
  const uint32_t fvf = g_dev.fvf & (kFvfXyzRhw | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex1);
  if (gs.layoutBuffer == vb->bo && gs.layoutStride == g_dev.streamStride && gs.layoutFvf == fvf) return true;
  BindArrayBuffer(vb->bo);
  const GLsizei stride = static_cast<GLsizei>(g_dev.streamStride);
  const bool had[5] = {gs.layoutFvf != ~0u, gs.layoutFvf != ~0u && (gs.layoutFvf & kFvfNormal),
                       gs.layoutFvf != ~0u && (gs.layoutFvf & kFvfDiffuse),
                       gs.layoutFvf != ~0u && (gs.layoutFvf & kFvfSpecular),
                       gs.layoutFvf != ~0u && (gs.layoutFvf & kFvfTex1)};
  const bool want[5] = {true, (fvf & kFvfNormal) != 0, (fvf & kFvfDiffuse) != 0, (fvf & kFvfSpecular) != 0,
                        (fvf & kFvfTex1) != 0};
  // An attribute without an array reads its constant value; a draw with the array on may have
  // changed that value, so it is set again whenever the array goes off.
  static const float kConstant[5][4] = {
      {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  const bool unknown = gs.layoutFvf == ~0u;
  uintptr_t off = 0;
  for (GLuint i = 0; i < 5; ++i) {
    if (!want[i]) {
      if (had[i] || unknown) {
        glDisableVertexAttribArray(i);
        glVertexAttrib4fv(i, kConstant[i]);
      }
      continue;
    }
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLboolean norm = GL_FALSE;
    uintptr_t bytes = 16;
    if (i == 0 && !(fvf & kFvfXyzRhw)) size = 3, bytes = 12;
    if (i == 1) size = 3, bytes = 12;
    if (i == 2 || i == 3) size = GL_BGRA, type = GL_UNSIGNED_BYTE, norm = GL_TRUE, bytes = 4;
    if (i == 4) size = 2, bytes = 8;
    glVertexAttribPointer(i, size, type, norm, stride, reinterpret_cast<void*>(off));
    if (!had[i] || unknown) glEnableVertexAttribArray(i);
    off += bytes;
  }
  gs.layoutBuffer = vb->bo;
  gs.layoutStride = g_dev.streamStride;
  gs.layoutFvf = fvf;
  return true;
}

// GL upload description of a format.
struct UploadFormat {
  GLenum internal, format, type;
  int bytesPerPixel;  // 0 for compressed
  int swizzle;        // 0 none, 1 luminance (r, r, r, 1), 2 alpha (1, 1, 1, r)
};

UploadFormat UploadOf(uint32_t f) {
  switch (f) {
    case kFmtR5G6B5: return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0};
    case kFmtX1R5G5B5: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0};
    case kFmtA1R5G5B5: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0};
    case kFmtA4R4G4B4: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0};
    case kFmtX8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0};
    case kFmtL8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1};
    case kFmtA8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 2};
    case kFmtDXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 0};
    case kFmtDXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 0};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0};  // A8R8G8B8 and the rest
  }
}

bool IsCompressed(uint32_t f) { return f == kFmtDXT1 || f == kFmtDXT3; }

// Formats whose texels GL gives back byte for byte as they were written: their levels need no system
// copy between locks. Compressed blocks come back as stored where GL takes them as they are.
bool ReadsBackExactly(uint32_t f) {
  return f == kFmtA8R8G8B8 || f == kFmtL8 || f == kFmtA8 || (IsCompressed(f) && g_dev.caps.dxtSupported);
}

int LevelDim(int size, int level) { return std::max(1, size >> level); }

uint32_t LevelBytes(uint32_t format, int w, int h) {
  if (IsCompressed(format)) return DxtLevelSize(format == kFmtDXT3, w, h);
  return static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * static_cast<uint32_t>(UploadOf(format).bytesPerPixel);
}

void UploadLevel(Resource& t, int level, const uint8_t* pixels) {
  const int w = LevelDim(t.width, level), h = LevelDim(t.height, level);
  const UploadFormat uf = UploadOf(t.format);
  BindTextureForWork(t.tex);
  if (IsCompressed(t.format)) {
    const uint32_t bytes = LevelBytes(t.format, w, h);
    if (g_dev.caps.dxtSupported) {
      glCompressedTexImage2D(GL_TEXTURE_2D, level, uf.internal, w, h, 0, static_cast<GLsizei>(bytes), pixels);
    } else {
      std::vector<uint8_t> rgba;
      if (pixels && DecodeDxt(t.format == kFmtDXT3, pixels, bytes, w, h, &rgba)) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      } else {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      }
    }
  } else {
    glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(uf.internal), w, h, 0, uf.format, uf.type, pixels);
  }
}

// A level's texels as GL holds them, in the format's own layout.
bool ReadLevel(Resource& r, int level, uint8_t* out) {
  const UploadFormat uf = UploadOf(r.format);
  BindTextureForWork(r.tex);
  PackAlignment(1);
  if (IsCompressed(r.format)) {
    if (!g_dev.caps.dxtSupported) return false;
    glGetCompressedTexImage(GL_TEXTURE_2D, level, out);
  } else {
    glGetTexImage(GL_TEXTURE_2D, level, uf.format, uf.type, out);
  }
  return glGetError() == GL_NO_ERROR;
}

int FullChain(int w, int h) {
  int n = 1;
  while ((w >> n) > 0 || (h >> n) > 0) ++n;
  return n;
}

}  // namespace

Matrix IdentityMatrix() {
  Matrix m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

DeviceCounters GetDeviceCounters() { return DeviceCounters{g_draws, g_primitives, g_glCalls}; }

bool CreateDevice(const PresentParams& params, std::string* error) {
  if (g_dev.exists) return true;
  if (!platform::HasMainWindow()) {
    if (error) *error = "no window";
    return false;
  }
  if (epoxy_gl_version() < 33) {
    if (error) *error = "OpenGL 3.3 is not available";
    return false;
  }
  g_dev = Device{};
  g_dev.params = params;
  g_dev.params.width = std::max(8, params.width);
  g_dev.params.height = std::max(8, params.height);
  // The stages the interface draws with, linked now: a driver that cannot link them stops here.
  if (!ProgramFor(BuiltinStage(true, false), DefaultPixelKey(), error)) {
    DestroyDevice();
    return false;
  }
  glGenVertexArrays(1, &g_dev.vao);
  glBindVertexArray(g_dev.vao);
  glFrontFace(GL_CCW);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenSamplers(kStageCount, g_dev.samplers);
  for (int s = 0; s < kStageCount; ++s) glBindSampler(static_cast<GLuint>(s), g_dev.samplers[s]);
  glGenFramebuffers(1, &g_dev.targetFbo);
  GLint maxTex = 4096;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  g_dev.caps.maxTextureWidth = g_dev.caps.maxTextureHeight = maxTex;
  g_dev.caps.dxtSupported = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  g_dev.caps.borderAddressing = true;
  g_dev.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                     epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (g_dev.anisotropy) {
    GLfloat maxAniso = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    g_dev.caps.maxAnisotropy = static_cast<int>(maxAniso);
  }
  if (!MakeBackBuffer(error)) {
    DestroyDevice();
    return false;
  }
  DefaultStates();
  g_dev.exists = true;
  return true;
}

void DestroyDevice() {
  FreeDrawCapture();
  const bool context = platform::HasMainWindow();
  for (auto& [h, r] : g_res) {
    if (r.bo) glDeleteBuffers(1, &r.bo);
    if (r.tex) glDeleteTextures(1, &r.tex);
    if (r.rbo) glDeleteRenderbuffers(1, &r.rbo);
    if (r.fbo) glDeleteFramebuffers(1, &r.fbo);
  }
  g_res.clear();
  if (context) {
    DeleteBackBuffer();
    if (g_dev.targetFbo) glDeleteFramebuffers(1, &g_dev.targetFbo);
    if (g_dev.copyFbo) glDeleteFramebuffers(1, &g_dev.copyFbo);
    if (g_dev.samplers[0]) glDeleteSamplers(kStageCount, g_dev.samplers);
    if (g_dev.vao) glDeleteVertexArrays(1, &g_dev.vao);
    if (g_dev.presentVao) glDeleteVertexArrays(1, &g_dev.presentVao);
    if (g_dev.presentSampler) glDeleteSamplers(1, &g_dev.presentSampler);
    UseProgram(0);
    for (GLuint p : g_dev.presentPrograms)
      if (p) glDeleteProgram(p);
    for (auto& [name, p] : g_programs) glDeleteProgram(p.id);
    for (auto& [key, fs] : g_pixelStages) glDeleteShader(fs);
    for (auto& [h, v] : g_vertexStages) glDeleteShader(v.shader);
    for (GLuint vs : g_dev.builtinStages)
      if (vs) glDeleteShader(vs);
  }
  g_programs.clear();
  g_pixelStages.clear();
  g_vertexStages.clear();
  g_lastProgram = nullptr;
  g_dev = Device{};
}

bool DeviceExists() { return g_dev.exists; }
const DeviceCaps& GetCaps() { return g_dev.caps; }
const PresentParams& GetPresentParams() { return g_dev.params; }

int TestCooperativeLevel() {
  if (!g_dev.exists) return kErrInvalidCall;
  if (g_dev.lost == 1) {
    g_dev.lost = 2;
    return kErrDeviceLost;
  }
  if (g_dev.lost == 2) return kErrDeviceNotReset;
  return kOk;
}

void ForceDeviceLoss() {
  if (g_dev.exists) g_dev.lost = 1;
}

int CountDefaultPoolObjects() {
  int n = 0;
  for (auto& [h, r] : g_res) n += r.pool == kPoolDefault ? 1 : 0;
  return n;
}

int CountLiveObjects() { return static_cast<int>(g_res.size()); }

int ResetDevice(const PresentParams& params) {
  if (!g_dev.exists) return kErrInvalidCall;
  // Objects of the default pool must be gone before the back buffer can be rebuilt.
  if (CountDefaultPoolObjects() != 0) {
    g_dev.lost = 2;
    return kErrInvalidCall;
  }
  const bool wasWindowed = g_dev.params.windowed;
  const int oldW = g_dev.params.width, oldH = g_dev.params.height;
  g_dev.params = params;
  g_dev.params.width = std::max(8, params.width);
  g_dev.params.height = std::max(8, params.height);
  if (!params.windowed || !wasWindowed) {
    if (!params.windowed || oldW != g_dev.params.width || oldH != g_dev.params.height || !wasWindowed) {
      platform::SetWindowMode(g_dev.params.width, g_dev.params.height, !params.windowed);
    }
  }
  std::string error;
  if (!MakeBackBuffer(&error)) {
    g_dev.lost = 2;
    return kErrInvalidCall;
  }
  DefaultStates();
  for (auto& t : g_dev.textures) t = 0;
  g_dev.stream = g_dev.indices = 0;
  g_dev.vertexShader = 0;
  g_dev.sceneOpen = false;
  g_dev.lost = 0;
  return kOk;
}

void SetRenderState(int id, uint32_t value) {
  if (id >= 0 && id < kRenderStateCount) g_dev.rs[id] = value;
}
uint32_t GetRenderState(int id) { return id >= 0 && id < kRenderStateCount ? g_dev.rs[id] : 0; }
void SetTextureStageState(int stage, int type, uint32_t value) {
  if (stage >= 0 && stage < kStageCount && type >= 0 && type < kStageStateCount) g_dev.tss[stage][type] = value;
}
uint32_t GetTextureStageState(int stage, int type) {
  if (stage >= 0 && stage < kStageCount && type >= 0 && type < kStageStateCount) return g_dev.tss[stage][type];
  return 0;
}
void SetTransform(int kind, const Matrix& m) {
  if (kind < 0 || kind >= 3) return;
  g_dev.transforms[kind] = m;
  if (kind != kProjection) g_dev.worldViewStale = true;
}
Matrix GetTransform(int kind) { return kind >= 0 && kind < 3 ? g_dev.transforms[kind] : IdentityMatrix(); }
void SetVertexShaderConstant(int reg, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (reg + i < 0 || reg + i >= kConstantCount) continue;
    if (std::memcmp(g_dev.constants[reg + i], values + 4 * i, 16) == 0) continue;
    std::memcpy(g_dev.constants[reg + i], values + 4 * i, 16);
    g_dev.constantStamps[reg + i] = ++g_dev.constantStamp;
  }
}
const float* GetVertexShaderConstant(int reg) {
  return reg >= 0 && reg < kConstantCount ? g_dev.constants[reg] : nullptr;
}
void SetFVF(uint32_t fvf) {
  g_dev.fvf = fvf;
  g_dev.vertexShader = 0;
}

Handle CreateVertexShader(const char* glsl, uint32_t fvf, std::string* error, bool* linkFailed) {
  if (linkFailed) *linkFailed = false;
  if (!g_dev.exists) {
    if (error) *error = "no device";
    return 0;
  }
  const GLuint vs = Compile(GL_VERTEX_SHADER, glsl, error);
  if (!vs) return 0;
  const Handle h = g_nextHandle++;
  // The position register the text names, for the plain draw's record.
  int base = 0;
  if (const char* at = std::strstr(glsl, "oPos = m4x4(v0, ")) base = std::atoi(at + 16);
  g_vertexStages[h] = VertexStage{vs, fvf, base};
  // Linked now with the common pixel stage, so that a shader that cannot link fails here.
  if (!ProgramFor(h, DefaultPixelKey(), error)) {
    if (linkFailed) *linkFailed = true;
    DeleteVertexShader(h);
    return 0;
  }
  return h;
}

void DeleteVertexShader(Handle h) {
  auto it = g_vertexStages.find(h);
  if (it == g_vertexStages.end()) return;
  if (g_dev.vertexShader == h) g_dev.vertexShader = 0;
  DeleteProgramsOf(h);
  glDeleteShader(it->second.shader);
  g_vertexStages.erase(it);
}

void SetVertexShader(Handle h) {
  auto it = g_vertexStages.find(h);
  if (it == g_vertexStages.end()) {
    g_dev.vertexShader = 0;
    return;
  }
  g_dev.vertexShader = h;
  g_dev.fvf = it->second.fvf;
}

Handle GetVertexShader() { return g_dev.vertexShader; }
void SetVertexLayout(uint32_t fvf) { g_dev.fvf = fvf; }
int CountVertexShaders() { return static_cast<int>(g_vertexStages.size()); }
int CountPrograms() { return static_cast<int>(g_programs.size()); }

int BeginScene() {
  if (!g_dev.exists || g_dev.sceneOpen) return kErrInvalidCall;
  g_dev.sceneOpen = true;
  return kOk;
}
int EndScene() {
  if (!g_dev.exists || !g_dev.sceneOpen) return kErrInvalidCall;
  g_dev.sceneOpen = false;
  return kOk;
}

int Present() {
  if (!g_dev.exists) return kErrInvalidCall;
  if (g_dev.lost) return kErrDeviceLost;
  ResolvedBackBuffer();
  int ww = 0, wh = 0;
  platform::GetWindowSize(&ww, &wh);
  if (ww > 0 && wh > 0) DrawPicture(ww, wh);
  platform::SwapMainWindow();
  RebindTarget();
  return kOk;
}

int Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  if (!g_dev.exists || g_dev.lost) return kErrInvalidCall;
  RebindTarget();
  Enable(GL_SCISSOR_TEST, g_dev.gl.scissorTest, true);
  Scissor(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH);
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    ColorMask(0xF);
    float c[4];
    ColourFloats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  const bool hasDepth = g_dev.targetDepth != 0;
  if ((flags & kClearZBuffer) && hasDepth) {
    DepthMask(true);
    glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & kClearStencil) && hasDepth) {
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil));
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits) glClear(bits);
  NoScissor();
  return kOk;
}

void SetViewport(int x, int y, int width, int height, float minZ, float maxZ) {
  g_dev.vpX = x;
  g_dev.vpY = y;
  g_dev.vpW = width;
  g_dev.vpH = height;
  g_dev.vpMinZ = minZ;
  g_dev.vpMaxZ = maxZ;
}

void GetViewport(int* x, int* y, int* width, int* height) {
  *x = g_dev.vpX;
  *y = g_dev.vpY;
  *width = g_dev.vpW;
  *height = g_dev.vpH;
}

Handle CreateBuffer(uint32_t bytes, bool index, uint32_t usage, int pool) {
  if (!g_dev.exists || bytes == 0 || g_dev.lost) return 0;
  Resource r;
  r.kind = Resource::kBuffer;
  r.pool = pool;
  r.usage = usage;
  r.index = index;
  r.shadow.assign(bytes, 0);
  glGenBuffers(1, &r.bo);
  BindArrayBuffer(r.bo);
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  r.storedBytes = bytes;
  if (glGetError() != GL_NO_ERROR) {
    ForgetBuffer(r.bo);
    glDeleteBuffers(1, &r.bo);
    return 0;
  }
  const Handle h = g_nextHandle++;
  g_res[h] = std::move(r);
  return h;
}

void* LockBuffer(Handle h, uint32_t offset, uint32_t bytes, uint32_t flags) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kBuffer || r->locked) return nullptr;
  if (bytes == 0) bytes = static_cast<uint32_t>(r->shadow.size()) - std::min<uint32_t>(offset, static_cast<uint32_t>(r->shadow.size()));
  if (offset > r->shadow.size() || bytes > r->shadow.size() - offset) return nullptr;
  r->locked = true;
  r->lockDiscard = (flags & kLockDiscard) != 0;
  r->lockOffset = offset;
  r->lockBytes = bytes;
  return r->shadow.data() + offset;
}

void UnlockBuffer(Handle h, uint32_t writtenBytes) {
  Resource* r = Find(h);
  if (!r || !r->locked) return;
  r->locked = false;
  BindArrayBuffer(r->bo);
  const GLenum hint = (r->usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  const uint32_t full = static_cast<uint32_t>(r->shadow.size());
  if (r->lockDiscard) {
    // A discarding lock gives the buffer new storage, so a draw still reading the old contents does
    // not hold up the copy. What the lock left unwritten is undefined: a dynamic buffer's new storage
    // ends with the written bytes (to the next 4 KB), since sending a whole batch buffer on every
    // flush costs more than the drawing.
    const uint32_t end = r->lockOffset + std::min(writtenBytes, r->lockBytes);
    const uint32_t used =
        (r->usage & kUsageDynamic) ? std::min(full, std::max<uint32_t>((end + 4095u) & ~4095u, 4096u)) : full;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(used), r->shadow.data(), hint);
    r->storedBytes = used;
    return;
  }
  if (r->storedBytes < full) {
    // Back to the whole buffer before a partial update: the shadow copy holds every byte.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(full), r->shadow.data(), hint);
    r->storedBytes = full;
    return;
  }
  glBufferSubData(GL_ARRAY_BUFFER, r->lockOffset, r->lockBytes, r->shadow.data() + r->lockOffset);
}

void ReleaseBuffer(Handle h) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kBuffer) return;
  if (r->bo) {
    ForgetBuffer(r->bo);
    glDeleteBuffers(1, &r->bo);
  }
  if (g_dev.stream == h) g_dev.stream = 0;
  if (g_dev.indices == h) g_dev.indices = 0;
  g_res.erase(h);
}

void SetStreamSource(Handle h, uint32_t stride) {
  g_dev.stream = h;
  g_dev.streamStride = stride;
}

void SetIndices(Handle h, bool index32, int baseVertex) {
  g_dev.indices = h;
  g_dev.indices32 = index32;
  g_dev.baseVertex = baseVertex;
}

int DrawIndexedPrimitive(int type, int minIndex, int vertexCount, int startIndex, int primCount) {
  if (!g_dev.exists || g_dev.lost) return kErrInvalidCall;
  if (primCount <= 0) return kOk;
  Resource* ib = Find(g_dev.indices);
  if (!ib || !ib->index) return kErrInvalidCall;
  GLenum mode = GL_TRIANGLES;
  int count = primCount * 3;
  if (type == kTriangleStrip) {
    mode = GL_TRIANGLE_STRIP;
    count = primCount + 2;
  } else if (type == kLineList) {
    mode = GL_LINES;
    count = primCount * 2;
  }
  const int isz = g_dev.indices32 ? 4 : 2;
  if (static_cast<size_t>(startIndex + count) * isz > ib->shadow.size()) return kErrInvalidCall;
  if (!ApplyDrawState()) return kErrInvalidCall;
  if (!ApplyVertexLayout()) return kErrInvalidCall;
  if (g_dev.gl.elementBuffer != ib->bo) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->bo);
    g_dev.gl.elementBuffer = ib->bo;
  }
  glDrawElementsBaseVertex(mode, count, g_dev.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(startIndex) * isz), g_dev.baseVertex);
  if (g_plain.capturing && g_dev.target == 0 && mode != GL_LINES) CaptureDraw(*ib, mode, startIndex, count);
  ++g_draws;
  g_primitives += static_cast<uint64_t>(primCount);
  (void)minIndex;
  (void)vertexCount;
  return kOk;
}

Handle CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, int pool) {
  if (!g_dev.exists || g_dev.lost || width <= 0 || height <= 0) return 0;
  if (width > g_dev.caps.maxTextureWidth || height > g_dev.caps.maxTextureHeight) return 0;
  Resource r;
  r.kind = Resource::kTexture;
  r.pool = (usage & kUsageRenderTarget) ? kPoolDefault : pool;
  r.usage = usage;
  r.format = format;
  r.width = width;
  r.height = height;
  const int full = FullChain(width, height);
  r.levels = (usage & kUsageRenderTarget) ? 1 : (levels <= 0 ? full : std::min(levels, full));
  if ((usage & kUsageRenderTarget) && IsCompressed(format)) return 0;
  glGenTextures(1, &r.tex);
  BindTextureForWork(r.tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, r.levels - 1);
  if (const int swizzle = UploadOf(format).swizzle) {
    const GLint luminance[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    const GLint alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle == 1 ? luminance : alpha);
  }
  for (int l = 0; l < r.levels; ++l) {
    if (IsCompressed(format)) {
      std::vector<uint8_t> zero(LevelBytes(format, LevelDim(width, l), LevelDim(height, l)), 0);
      UploadLevel(r, l, zero.data());
    } else {
      UploadLevel(r, l, nullptr);
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    ForgetTexture(r.tex);
    glDeleteTextures(1, &r.tex);
    return 0;
  }
  r.data.resize(static_cast<size_t>(r.levels));
  r.written.assign(static_cast<size_t>(r.levels), 0);
  const Handle h = g_nextHandle++;
  g_res[h] = std::move(r);
  return h;
}

void ReleaseTexture(Handle h) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture) return;
  for (auto& t : g_dev.textures) {
    if (t == h) t = 0;
  }
  if (g_dev.target == h) {
    g_dev.target = 0;
    g_dev.targetDepth = kBackBufferDepth;
  }
  ForgetTexture(r->tex);
  glDeleteTextures(1, &r->tex);
  g_res.erase(h);
}

int GetLevelCount(Handle h) {
  Resource* r = Find(h);
  return r && r->kind == Resource::kTexture ? r->levels : 0;
}

bool GetLevelDesc(Handle h, int level, SurfaceDesc* desc) {
  Resource* r = Find(h);
  if (!r || r->kind == Resource::kBuffer || level < 0 || level >= r->levels) return false;
  desc->format = r->format;
  desc->width = LevelDim(r->width, level);
  desc->height = LevelDim(r->height, level);
  desc->size = LevelBytes(r->format, desc->width, desc->height);
  desc->renderTarget = (r->usage & kUsageRenderTarget) != 0;
  desc->pool = r->pool;
  return true;
}

void* LockTextureLevel(Handle h, int level, int* pitch, uint32_t flags) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture || level < 0 || level >= r->levels) return nullptr;
  const int w = LevelDim(r->width, level), h2 = LevelDim(r->height, level);
  auto& d = r->data[static_cast<size_t>(level)];
  if (d.empty()) {
    d.assign(LevelBytes(r->format, w, h2), 0);
    // A level given back to GL without its copy is read back, so the lock holds what was written.
    if (r->written[static_cast<size_t>(level)] && r->pool != kPoolDefault) ReadLevel(*r, level, d.data());
  }
  if (pitch) {
    *pitch = IsCompressed(r->format) ? static_cast<int>(DxtLevelSize(r->format == kFmtDXT3, w, 4))
                                     : w * UploadOf(r->format).bytesPerPixel;
  }
  (void)flags;
  return d.data();
}

void UnlockTextureLevel(Handle h, int level) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture || level < 0 || level >= r->levels) return;
  auto& d = r->data[static_cast<size_t>(level)];
  if (d.empty()) return;
  UploadLevel(*r, level, d.data());
  r->written[static_cast<size_t>(level)] = 1;
  // Render targets are drawn into by GL: their system copy would go stale. Levels GL gives back
  // exactly need none between locks.
  if (r->pool == kPoolDefault || ReadsBackExactly(r->format)) std::vector<uint8_t>().swap(d);
}

bool ReadTextureLevel(Handle h, int level, std::vector<uint8_t>* out) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture || level < 0 || level >= r->levels) return false;
  const auto& d = r->data[static_cast<size_t>(level)];
  if (!d.empty()) {
    *out = d;
    return true;
  }
  const int w = LevelDim(r->width, level), hh = LevelDim(r->height, level);
  out->assign(LevelBytes(r->format, w, hh), 0);
  return ReadLevel(*r, level, out->data());
}

void SetTexture(int stage, Handle h) {
  if (stage >= 0 && stage < kStageCount) g_dev.textures[stage] = h;
}
Handle GetTexture(int stage) { return stage >= 0 && stage < kStageCount ? g_dev.textures[stage] : 0; }

Handle CreateRenderTarget(int width, int height, uint32_t format, bool lockable) {
  if (!g_dev.exists || g_dev.lost || width <= 0 || height <= 0) return 0;
  Resource r;
  r.kind = Resource::kSurface;
  r.pool = kPoolDefault;
  r.usage = kUsageRenderTarget;
  r.format = format;
  r.width = width;
  r.height = height;
  glGenRenderbuffers(1, &r.rbo);
  glBindRenderbuffer(GL_RENDERBUFFER, r.rbo);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenFramebuffers(1, &r.fbo);
  BindFramebuffer(GL_FRAMEBUFFER, r.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r.rbo);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  RebindTarget();
  if (!complete) {
    ForgetFramebuffer(r.fbo);
    glDeleteFramebuffers(1, &r.fbo);
    glDeleteRenderbuffers(1, &r.rbo);
    return 0;
  }
  (void)lockable;
  const Handle h = g_nextHandle++;
  g_res[h] = std::move(r);
  return h;
}

Handle CreateDepthStencilSurface(int width, int height, uint32_t format) {
  if (!g_dev.exists || g_dev.lost || width <= 0 || height <= 0) return 0;
  Resource r;
  r.kind = Resource::kSurface;
  r.pool = kPoolDefault;
  r.usage = kUsageDepthStencil;
  r.format = format;
  r.width = width;
  r.height = height;
  r.depth = true;
  glGenRenderbuffers(1, &r.rbo);
  glBindRenderbuffer(GL_RENDERBUFFER, r.rbo);
  glRenderbufferStorage(GL_RENDERBUFFER, DepthInternalFormat(format), width, height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteRenderbuffers(1, &r.rbo);
    return 0;
  }
  const Handle h = g_nextHandle++;
  g_res[h] = std::move(r);
  return h;
}

void ReleaseSurface(Handle h) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kSurface) return;
  if (g_dev.target == h || (r->depth && g_dev.targetDepth == h)) {
    g_dev.target = 0;
    g_dev.targetDepth = kBackBufferDepth;
  }
  if (r->fbo) {
    ForgetFramebuffer(r->fbo);
    glDeleteFramebuffers(1, &r->fbo);
  }
  if (r->rbo) glDeleteRenderbuffers(1, &r->rbo);
  g_res.erase(h);
}

int SetRenderTarget(Handle colour, Handle depth) {
  if (!g_dev.exists) return kErrInvalidCall;
  if (colour == 0 && depth == kBackBufferDepth) {
    g_dev.target = 0;
    g_dev.targetDepth = kBackBufferDepth;
    g_dev.targetWidth = g_dev.params.width;
    g_dev.targetHeight = g_dev.params.height;
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
    return kOk;
  }
  Resource* c = Find(colour);
  if (!c || c->depth) return kErrInvalidCall;
  Resource* d = depth && depth != kBackBufferDepth ? Find(depth) : nullptr;
  BindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
  if (c->kind == Resource::kTexture) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->tex, 0);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->rbo);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (d && d->depth) {
    const bool stencil = DepthInternalFormat(d->format) == GL_DEPTH24_STENCIL8;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, d->rbo);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    SetRenderTarget(0, kBackBufferDepth);
    return kErrInvalidCall;
  }
  g_dev.target = colour;
  g_dev.targetDepth = d ? depth : 0;
  g_dev.targetWidth = c->width;
  g_dev.targetHeight = c->height;
  return kOk;
}

int CopyTextureRect(Handle source, int sx, int sy, int width, int height, Handle dest, int dx, int dy) {
  Resource* s = Find(source);
  Resource* d = Find(dest);
  if (!g_dev.exists || !s || !d || s->kind != Resource::kTexture || d->kind != Resource::kTexture || !s->tex ||
      !d->tex || width <= 0 || height <= 0 || sx < 0 || sy < 0 || sx + width > s->width || sy + height > s->height ||
      dx < 0 || dy < 0 || dx + width > d->width || dy + height > d->height)
    return kErrInvalidCall;
  if (!g_dev.copyFbo) glGenFramebuffers(1, &g_dev.copyFbo);
  BindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.copyFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->tex, 0);
  int result = kOk;
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // Rows run top first in every texture, so the rectangle needs no flip.
    BindTextureForWork(d->tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, sx, sy, width, height);
  } else {
    result = kErrInvalidCall;
  }
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  RebindTarget();
  return result;
}

bool ReadSurface(Handle h, std::vector<uint8_t>* out) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kSurface || !r->fbo) return false;
  out->assign(static_cast<size_t>(r->width) * r->height * 4, 0);
  BindFramebuffer(GL_READ_FRAMEBUFFER, r->fbo);
  PackAlignment(1);
  glReadPixels(0, 0, r->width, r->height, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
  RebindTarget();
  return true;
}

void BeginDrawCapture() {
  FreeDrawCapture();
  g_plain.capturing = true;
}

int EndDrawCapture() {
  g_plain.capturing = false;
  return static_cast<int>(g_plain.draws.size());
}

bool DrawCapturedPlainly() {
  if (!g_dev.exists || g_plain.draws.empty()) return false;
  if (!g_plain.vao && !MakePlainDraw()) return false;
  glBindVertexArray(g_plain.vao);
  glBindSampler(0, g_plain.sampler);
  BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  NoScissor();
  GlState& gs = g_dev.gl;
  for (const CapturedDraw& d : g_plain.draws) {
    UseProgram(g_plain.programs[d.texture ? 1 : 0]);
    glUniformMatrix4fv(g_plain.transforms[d.texture ? 1 : 0], 1, GL_FALSE, IdentityMatrix().m);
    Viewport(d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]);
    DepthRange(d.depthRange[0], d.depthRange[1]);
    Enable(GL_DEPTH_TEST, gs.depthTest, d.depthTest == 1);
    if (d.depthTest == 1 && gs.depthFunc != d.depthFunc) glDepthFunc(gs.depthFunc = d.depthFunc);
    DepthMask(d.depthMask == 1);
    ColorMask(d.colorMask);
    Enable(GL_BLEND, gs.blend, d.blend == 1);
    if (d.blend == 1 && (gs.blendSrc != d.blendSrc || gs.blendDst != d.blendDst)) {
      glBlendFunc(d.blendSrc, d.blendDst);
      gs.blendSrc = d.blendSrc, gs.blendDst = d.blendDst;
    }
    Enable(GL_CULL_FACE, gs.cull, d.cull == 1);
    if (d.cull == 1 && gs.cullFace != d.cullFace) glCullFace(gs.cullFace = d.cullFace);
    if (d.texture) BindTextureUnit(0, d.texture);
    glDrawArrays(GL_TRIANGLES, d.first, d.count);
    ++g_draws;
    g_primitives += static_cast<uint64_t>(d.count / 3);
  }
  glBindSampler(0, g_dev.samplers[0]);
  glBindVertexArray(g_dev.vao);
  return true;
}

void FreeDrawCapture() {
  g_plain.capturing = false;
  g_plain.vertices.clear();
  g_plain.draws.clear();
  if (g_plain.vao) {
    ForgetBuffer(g_plain.vbo);
    glDeleteBuffers(1, &g_plain.vbo);
    glDeleteVertexArrays(1, &g_plain.vao);
    glDeleteSamplers(1, &g_plain.sampler);
    for (GLuint& p : g_plain.programs) {
      if (g_dev.gl.program == p) UseProgram(0);
      glDeleteProgram(p);
    }
  }
  g_plain = PlainDraw{};
}

void Finish() {
  if (g_dev.exists) glFinish();
}

bool ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (!g_dev.exists) return false;
  const int w = g_dev.params.width, h = g_dev.params.height;
  pixels->resize(static_cast<size_t>(w) * h);
  BindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  PackAlignment(4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
  RebindTarget();
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

uint32_t ReadBackBufferPixel(int x, int y) {
  if (!g_dev.exists || x < 0 || y < 0 || x >= g_dev.params.width || y >= g_dev.params.height) return 0;
  uint32_t p = 0;
  BindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
  RebindTarget();
  return p;
}

}  // namespace kvz::gl
