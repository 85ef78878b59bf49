#include "platform/gl_device.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gl_dxt.h"
#include "platform/window.h"

namespace kvz::gl {
namespace {

constexpr int kConstantCount = 96;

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
  std::vector<std::vector<uint8_t>> data;  // system copy of each level, made on first lock
};

enum Uniform : int { kuFlipY, kuViewport, kuRhw, kuWorldView, kuProj, kuFog, kuFogRange, kuFogColor, kuSpecular, kuAlphaFunc, kuAlphaRef, kuHasTex, kuColorOp, kuColorArg1, kuColorArg2, kuAlphaOp, kuAlphaArg1, kuAlphaArg2, kuTFactor, kuTexIndex, kuProjected, kuConstants, kUniformCount };
const char* const kUniformNames[] = {"uFlipY", "uViewport", "uRhw", "uWorldView", "uProj", "uFog", "uFogRange", "uFogColor", "uSpecular", "uAlphaFunc", "uAlphaRef", "uHasTex", "uColorOp", "uColorArg1", "uColorArg2", "uAlphaOp", "uAlphaArg1", "uAlphaArg2", "uTFactor", "uTexIndex", "uProjected", "c"};

// A linked program: the built-in fixed vertex stage or a vertex shader, each with the pixel stage.
struct Program {
  GLuint id = 0;
  GLint uniforms[kUniformCount] = {};
  uint32_t fvf = 0;  // vertex layout of a vertex shader
};

struct Device {
  bool exists = false;
  int lost = 0;  // 0 usable, 1 lost, 2 lost and ready for reset
  PresentParams params;
  DeviceCaps caps;
  Program builtin;
  GLuint vao = 0;
  GLuint pixelStage = 0;  // compiled once, linked into every program
  Handle vertexShader = 0;  // 0: the built-in stage with the current FVF
  GLuint samplers[kStageCount] = {};
  GLuint bbFbo = 0, bbColour = 0, bbDepth = 0;      // back buffer (multisampled when asked)
  GLuint resolveFbo = 0, resolveColour = 0;         // single-sample copy when multisampled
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
  float constants[kConstantCount][4] = {};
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
};

Device g_dev;
std::map<Handle, Program> g_programs;
std::map<Handle, Resource> g_res;
Handle g_nextHandle = 1;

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

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aTex;
uniform int uRhw;
uniform vec4 uViewport;
uniform float uFlipY;
uniform mat4 uWorldView;
uniform mat4 uProj;
uniform int uFog;
uniform vec2 uFogRange;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;
out float vFog;
void main() {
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

const char* kFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTex0;
in vec4 vTex1;
in float vFog;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform int uHasTex[2];
uniform int uColorOp[2];
uniform int uColorArg1[2];
uniform int uColorArg2[2];
uniform int uAlphaOp[2];
uniform int uAlphaArg1[2];
uniform int uAlphaArg2[2];
uniform int uTexIndex[2];
uniform int uProjected[2];
uniform vec4 uTFactor;
uniform int uAlphaFunc;
uniform float uAlphaRef;
uniform int uFog;
uniform vec3 uFogColor;
uniform int uSpecular;
out vec4 fragColor;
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

const Program& CurrentProgram() {
  if (g_dev.vertexShader) {
    auto it = g_programs.find(g_dev.vertexShader);
    if (it != g_programs.end()) return it->second;
  }
  return g_dev.builtin;
}
// The program of the draw being prepared (set at the start of each draw's state).
const Program* g_using = nullptr;
GLint U(Uniform u) { return g_using ? g_using->uniforms[u] : -1; }

// Links a vertex stage with the pixel stage; 0 and the log in error on failure.
GLuint LinkProgram(GLuint vs, std::string* error) {
  if (!g_dev.pixelStage) g_dev.pixelStage = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
  if (!g_dev.pixelStage) return 0;
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, g_dev.pixelStage);
  glLinkProgram(id);
  glDetachShader(id, vs);
  glDetachShader(id, g_dev.pixelStage);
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
  glUseProgram(id);
  for (int u = 0; u < kUniformCount; ++u) p.uniforms[u] = glGetUniformLocation(id, kUniformNames[u]);
  glUniform1i(glGetUniformLocation(id, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(id, "uTex1"), 1);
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
}

void DeleteBackBuffer() {
  GLuint fbos[2] = {g_dev.bbFbo, g_dev.resolveFbo};
  glDeleteFramebuffers(2, fbos);
  GLuint rbos[3] = {g_dev.bbColour, g_dev.bbDepth, g_dev.resolveColour};
  glDeleteRenderbuffers(3, rbos);
  g_dev.bbFbo = g_dev.resolveFbo = g_dev.bbColour = g_dev.bbDepth = g_dev.resolveColour = 0;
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
  glGenFramebuffers(1, &g_dev.bbFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  glGenRenderbuffers(1, &g_dev.bbColour);
  glBindRenderbuffer(GL_RENDERBUFFER, g_dev.bbColour);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, g_dev.samples, GL_RGBA8, p.width, p.height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_dev.bbColour);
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
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.resolveFbo);
    glGenRenderbuffers(1, &g_dev.resolveColour);
    glBindRenderbuffer(GL_RENDERBUFFER, g_dev.resolveColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, p.width, p.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_dev.resolveColour);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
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

// The framebuffer to read the finished back buffer from.
GLuint ResolvedBackBuffer() {
  if (g_dev.samples == 0) return g_dev.bbFbo;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.bbFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_dev.resolveFbo);
  glBlitFramebuffer(0, 0, g_dev.params.width, g_dev.params.height, 0, 0, g_dev.params.width,
                    g_dev.params.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return g_dev.resolveFbo;
}

void RebindTarget() {
  if (g_dev.target == 0 && g_dev.targetDepth == kBackBufferDepth) {
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
  }
}

// Every target holds its image with the top row first (row 0 at the top), so GL's window y runs
// down the picture as the renderer's does. Textures drawn into then need no flip when sampled,
// and GL's fill rule for pixel centres on an edge matches the renderer's top-left one. Present and
// read-back turn the image upright.
void GlRect(int x, int y, int w, int h, GLint* out) {
  out[0] = x;
  out[1] = y;
  out[2] = w;
  out[3] = h;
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

void ColourUniform(Uniform name, uint32_t c) {
  glUniform4f(U(name), ((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
              ((c >> 24) & 255) / 255.0f);
}

// Pushes every state a draw depends on into GL.
void ApplyDrawState() {
  const uint32_t* rs = g_dev.rs;
  const Program& program = CurrentProgram();
  g_using = &program;
  const bool shader = program.id != g_dev.builtin.id;
  glUseProgram(program.id);
  RebindTarget();
  GLint r[4];
  GlRect(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH, r);
  glViewport(r[0], r[1], r[2], r[3]);
  glDepthRange(g_dev.vpMinZ, g_dev.vpMaxZ);
  glDisable(GL_SCISSOR_TEST);
  if (rs[kRsZEnable]) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[kRsZFunc]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[kRsZWriteEnable] && rs[kRsZEnable] ? GL_TRUE : GL_FALSE);
  const uint32_t cw = rs[kRsColorWriteEnable];
  glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
  if (rs[kRsAlphaBlendEnable]) {
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(rs[kRsSrcBlend]), BlendFactor(rs[kRsDestBlend]));
  } else {
    glDisable(GL_BLEND);
  }
  // The flipped y mirrors the winding.
  const bool flip = true;
  if (rs[kRsCullMode] == kCullNone || rs[kRsCullMode] == 0) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    const bool cullCcw = rs[kRsCullMode] == kCullCCW;
    glCullFace(cullCcw != flip ? GL_FRONT : GL_BACK);
  }
  glPolygonMode(GL_FRONT_AND_BACK, rs[kRsFillMode] == kFillWireframe ? GL_LINE
                                   : rs[kRsFillMode] == kFillPoint   ? GL_POINT
                                                                     : GL_FILL);
  glUniform1f(U(kuFlipY), flip ? -1.0f : 1.0f);
  glUniform4f(U(kuViewport), static_cast<float>(g_dev.vpX), static_cast<float>(g_dev.vpY),
              static_cast<float>(std::max(1, g_dev.vpW)), static_cast<float>(std::max(1, g_dev.vpH)));
  glUniform1i(U(kuRhw), (g_dev.fvf & kFvfXyzRhw) ? 1 : 0);
  // Row-vector matrices uploaded as they are read as their transposes: M' * v == v * M.
  Matrix wv{};
  const Matrix& w = g_dev.transforms[kWorld];
  const Matrix& v = g_dev.transforms[kView];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += w.m[i * 4 + k] * v.m[k * 4 + j];
      wv.m[i * 4 + j] = s;
    }
  }
  glUniformMatrix4fv(U(kuWorldView), 1, GL_FALSE, wv.m);
  glUniformMatrix4fv(U(kuProj), 1, GL_FALSE, g_dev.transforms[kProjection].m);
  const float fs = BitsFloat(rs[kRsFogStart]), fe = BitsFloat(rs[kRsFogEnd]);
  // A range without length cannot be interpolated: no fog then.
  // A vertex shader gives its own fog factor.
  const bool fog = rs[kRsFogEnable] && !(g_dev.fvf & kFvfXyzRhw) && (shader || fe > fs);
  glUniform1i(U(kuFog), fog ? 1 : 0);
  glUniform2f(U(kuFogRange), fs, fe);
  const uint32_t fc = rs[kRsFogColor];
  glUniform3f(U(kuFogColor), ((fc >> 16) & 255) / 255.0f, ((fc >> 8) & 255) / 255.0f, (fc & 255) / 255.0f);
  glUniform1i(U(kuSpecular), rs[kRsSpecularEnable] && (shader || (g_dev.fvf & kFvfSpecular)) ? 1 : 0);
  if (shader) glUniform4fv(U(kuConstants), kConstantCount, &g_dev.constants[0][0]);
  ColourUniform(kuTFactor, rs[kRsTextureFactor]);
  glUniform1i(U(kuAlphaFunc), rs[kRsAlphaTestEnable] ? static_cast<int>(rs[kRsAlphaFunc]) : 8);
  glUniform1f(U(kuAlphaRef), static_cast<float>(rs[kRsAlphaRef] & 255));
  GLint hasTex[2], cop[2], ca1[2], ca2[2], aop[2], aa1[2], aa2[2], texIndex[2], projected[2];
  for (int s = 0; s < 2; ++s) {
    const uint32_t* t = g_dev.tss[s];
    cop[s] = static_cast<GLint>(t[kTssColorOp]);
    ca1[s] = static_cast<GLint>(t[kTssColorArg1]);
    ca2[s] = static_cast<GLint>(t[kTssColorArg2]);
    aop[s] = static_cast<GLint>(t[kTssAlphaOp]);
    aa1[s] = static_cast<GLint>(t[kTssAlphaArg1]);
    aa2[s] = static_cast<GLint>(t[kTssAlphaArg2]);
    texIndex[s] = static_cast<GLint>(t[kTssTexCoordIndex] & 7);
    const uint32_t ttf = t[kTssTextureTransformFlags];
    projected[s] = (ttf & kTtfProjected) ? ((ttf & 0xFF) == 3 ? 3 : 4) : 0;
    Resource* tex = Find(g_dev.textures[s]);
    hasTex[s] = tex && tex->tex ? 1 : 0;
    glActiveTexture(GL_TEXTURE0 + s);
    glBindTexture(GL_TEXTURE_2D, hasTex[s] ? tex->tex : 0);
    if (hasTex[s]) {
      const GLuint smp = g_dev.samplers[s];
      const bool lin = t[kTssMinFilter] >= kFilterLinear;
      GLenum minf = lin ? GL_LINEAR : GL_NEAREST;
      if (tex->levels > 1 && t[kTssMipFilter] == kFilterPoint) minf = lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      if (tex->levels > 1 && t[kTssMipFilter] >= kFilterLinear) minf = lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minf));
      glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, t[kTssMagFilter] >= kFilterLinear ? GL_LINEAR : GL_NEAREST);
      glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(t[kTssAddressU])));
      glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(t[kTssAddressV])));
      if (t[kTssAddressU] == kAddressBorder || t[kTssAddressV] == kAddressBorder) {
        const uint32_t b = t[kTssBorderColor];
        const float border[4] = {((b >> 16) & 255) / 255.0f, ((b >> 8) & 255) / 255.0f, (b & 255) / 255.0f,
                                 ((b >> 24) & 255) / 255.0f};
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
      }
      glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, BitsFloat(t[kTssMipMapLodBias]));
      if (g_dev.anisotropy) {
        const float an = t[kTssMinFilter] == kFilterAnisotropic ? static_cast<float>(std::max<uint32_t>(1, t[kTssMaxAnisotropy])) : 1.0f;
        glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(an, static_cast<float>(g_dev.caps.maxAnisotropy)));
      }
      glBindSampler(static_cast<GLuint>(s), smp);
    }
  }
  glActiveTexture(GL_TEXTURE0);
  glUniform1iv(U(kuHasTex), 2, hasTex);
  glUniform1iv(U(kuColorOp), 2, cop);
  glUniform1iv(U(kuColorArg1), 2, ca1);
  glUniform1iv(U(kuColorArg2), 2, ca2);
  glUniform1iv(U(kuAlphaOp), 2, aop);
  glUniform1iv(U(kuAlphaArg1), 2, aa1);
  glUniform1iv(U(kuAlphaArg2), 2, aa2);
  glUniform1iv(U(kuTexIndex), 2, texIndex);
  glUniform1iv(U(kuProjected), 2, projected);
}

// Vertex attribute layout from the vertex format.
bool ApplyVertexLayout() {
  Resource* vb = Find(g_dev.stream);
  if (!vb || vb->kind != Resource::kBuffer || vb->index || !vb->bo) return false;
  glBindVertexArray(g_dev.vao);
  glBindBuffer(GL_ARRAY_BUFFER, vb->bo);
  const GLsizei stride = static_cast<GLsizei>(g_dev.streamStride);
  uintptr_t off = 0;
  for (GLuint i = 0; i < 5; ++i) glDisableVertexAttribArray(i);
  glVertexAttrib4f(1, 0.0f, 0.0f, 0.0f, 1.0f);
  glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
  glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
  glVertexAttrib4f(4, 0.0f, 0.0f, 0.0f, 0.0f);
  if (g_dev.fvf & kFvfXyzRhw) {
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
    off += 16;
  } else {
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
    off += 12;
  }
  glEnableVertexAttribArray(0);
  if (g_dev.fvf & kFvfNormal) {
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
    glEnableVertexAttribArray(1);
    off += 12;
  }
  if (g_dev.fvf & kFvfDiffuse) {
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(off));
    glEnableVertexAttribArray(2);
    off += 4;
  }
  if (g_dev.fvf & kFvfSpecular) {
    glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(off));
    glEnableVertexAttribArray(3);
    off += 4;
  }
  if (g_dev.fvf & kFvfTex1) {
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(off));
    glEnableVertexAttribArray(4);
  }
  return true;
}

// GL upload description of a format.
struct UploadFormat {
  GLenum internal, format, type;
  int bytesPerPixel;  // 0 for compressed
  bool swizzleLuminance;
};

UploadFormat UploadOf(uint32_t f) {
  switch (f) {
    case kFmtR5G6B5: return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false};
    case kFmtX1R5G5B5: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false};
    case kFmtA1R5G5B5: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false};
    case kFmtA4R4G4B4: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false};
    case kFmtX8R8G8B8: return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false};
    case kFmtL8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true};
    case kFmtDXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, false};
    case kFmtDXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, false};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false};  // A8R8G8B8 and the rest
  }
}

bool IsCompressed(uint32_t f) { return f == kFmtDXT1 || f == kFmtDXT3; }

int LevelDim(int size, int level) { return std::max(1, size >> level); }

uint32_t LevelBytes(uint32_t format, int w, int h) {
  if (IsCompressed(format)) return DxtLevelSize(format == kFmtDXT3, w, h);
  return static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * static_cast<uint32_t>(UploadOf(format).bytesPerPixel);
}

void UploadLevel(Resource& t, int level, const uint8_t* pixels) {
  const int w = LevelDim(t.width, level), h = LevelDim(t.height, level);
  const UploadFormat uf = UploadOf(t.format);
  glBindTexture(GL_TEXTURE_2D, t.tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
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
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error);
  if (!vs) return false;
  const GLuint program = LinkProgram(vs, error);
  glDeleteShader(vs);
  if (!program) {
    if (g_dev.pixelStage) glDeleteShader(g_dev.pixelStage);
    g_dev.pixelStage = 0;
    return false;
  }
  InitProgram(g_dev.builtin, program);
  glGenVertexArrays(1, &g_dev.vao);
  glGenSamplers(kStageCount, g_dev.samplers);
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
  for (auto& [h, r] : g_res) {
    if (r.bo) glDeleteBuffers(1, &r.bo);
    if (r.tex) glDeleteTextures(1, &r.tex);
    if (r.rbo) glDeleteRenderbuffers(1, &r.rbo);
    if (r.fbo) glDeleteFramebuffers(1, &r.fbo);
  }
  g_res.clear();
  if (platform::HasMainWindow()) {
    DeleteBackBuffer();
    if (g_dev.targetFbo) glDeleteFramebuffers(1, &g_dev.targetFbo);
    if (g_dev.copyFbo) glDeleteFramebuffers(1, &g_dev.copyFbo);
    g_dev.copyFbo = 0;
    if (g_dev.samplers[0]) glDeleteSamplers(kStageCount, g_dev.samplers);
    if (g_dev.vao) glDeleteVertexArrays(1, &g_dev.vao);
    if (g_dev.builtin.id) glDeleteProgram(g_dev.builtin.id);
    if (g_dev.pixelStage) glDeleteShader(g_dev.pixelStage);
    for (auto& [h, p] : g_programs) glDeleteProgram(p.id);
  }
  g_programs.clear();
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
  if (kind >= 0 && kind < 3) g_dev.transforms[kind] = m;
}
Matrix GetTransform(int kind) { return kind >= 0 && kind < 3 ? g_dev.transforms[kind] : IdentityMatrix(); }
void SetVertexShaderConstant(int reg, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (reg + i < 0 || reg + i >= kConstantCount) continue;
    std::memcpy(g_dev.constants[reg + i], values + 4 * i, 16);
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
  const GLuint id = LinkProgram(vs, error);
  glDeleteShader(vs);
  if (!id) {
    if (linkFailed) *linkFailed = true;
    return 0;
  }
  Program p;
  InitProgram(p, id);
  p.fvf = fvf;
  const Handle h = g_nextHandle++;
  g_programs[h] = p;
  return h;
}

void DeleteVertexShader(Handle h) {
  auto it = g_programs.find(h);
  if (it == g_programs.end()) return;
  if (g_dev.vertexShader == h) g_dev.vertexShader = 0;
  glDeleteProgram(it->second.id);
  g_programs.erase(it);
}

void SetVertexShader(Handle h) {
  auto it = g_programs.find(h);
  if (it == g_programs.end()) {
    g_dev.vertexShader = 0;
    return;
  }
  g_dev.vertexShader = h;
  g_dev.fvf = it->second.fvf;
}

Handle GetVertexShader() { return g_dev.vertexShader; }
void SetVertexLayout(uint32_t fvf) { g_dev.fvf = fvf; }
int CountVertexShaders() { return static_cast<int>(g_programs.size()); }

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
  const GLuint src = ResolvedBackBuffer();
  int ww = 0, wh = 0;
  platform::GetWindowSize(&ww, &wh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, g_dev.params.width, g_dev.params.height, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  platform::SwapMainWindow();
  RebindTarget();
  return kOk;
}

int Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  if (!g_dev.exists || g_dev.lost) return kErrInvalidCall;
  RebindTarget();
  GLint r[4];
  GlRect(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH, r);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r[0], r[1], r[2], r[3]);
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                 ((colour >> 24) & 255) / 255.0f);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  const bool hasDepth = g_dev.targetDepth != 0;
  if ((flags & kClearZBuffer) && hasDepth) {
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & kClearStencil) && hasDepth) {
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil));
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits) glClear(bits);
  glDisable(GL_SCISSOR_TEST);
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
  glBindBuffer(GL_ARRAY_BUFFER, r.bo);
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  r.storedBytes = bytes;
  if (glGetError() != GL_NO_ERROR) {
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

void UnlockBuffer(Handle h) {
  Resource* r = Find(h);
  if (!r || !r->locked) return;
  r->locked = false;
  glBindBuffer(GL_ARRAY_BUFFER, r->bo);
  const GLenum hint = (r->usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  const uint32_t full = static_cast<uint32_t>(r->shadow.size());
  if (r->lockDiscard) {
    // A discarding lock gives the buffer new storage, so a draw still reading the old contents does
    // not hold up the copy; only as much as the lock covers, since the rest is undefined anyway and
    // asking for the whole buffer on every batch flush costs more than the drawing.
    const uint32_t used = (r->usage & kUsageDynamic) ? std::min(full, (r->lockOffset + r->lockBytes + 4095u) & ~4095u) : full;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(used), nullptr, hint);
    r->storedBytes = used;
  } else if (r->storedBytes < full) {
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
  if (r->bo) glDeleteBuffers(1, &r->bo);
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
  ApplyDrawState();
  if (!ApplyVertexLayout()) return kErrInvalidCall;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->bo);
  glDrawElementsBaseVertex(mode, count, g_dev.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(startIndex) * isz), g_dev.baseVertex);
  glBindVertexArray(0);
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
  glBindTexture(GL_TEXTURE_2D, r.tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, r.levels - 1);
  if (UploadOf(format).swizzleLuminance) {
    const GLint sw[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, sw);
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
    glDeleteTextures(1, &r.tex);
    return 0;
  }
  r.data.resize(static_cast<size_t>(r.levels));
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
  if (d.empty()) d.assign(LevelBytes(r->format, w, h2), 0);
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
  // Render targets are drawn into by GL: their system copy would go stale.
  if (r->pool == kPoolDefault) d.clear();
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
  glBindTexture(GL_TEXTURE_2D, r->tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const UploadFormat uf = UploadOf(r->format);
  if (IsCompressed(r->format)) {
    if (!g_dev.caps.dxtSupported) return false;
    glGetCompressedTexImage(GL_TEXTURE_2D, level, out->data());
  } else {
    glGetTexImage(GL_TEXTURE_2D, level, uf.format, uf.type, out->data());
  }
  return glGetError() == GL_NO_ERROR;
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
  glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r.rbo);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  RebindTarget();
  if (!complete) {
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
  if (r->fbo) glDeleteFramebuffers(1, &r->fbo);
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
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
    return kOk;
  }
  Resource* c = Find(colour);
  if (!c || c->depth) return kErrInvalidCall;
  Resource* d = depth && depth != kBackBufferDepth ? Find(depth) : nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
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
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.copyFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->tex, 0);
  int result = kOk;
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // Rows run top first in every texture, so the rectangle needs no flip.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d->tex);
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
  glBindFramebuffer(GL_READ_FRAMEBUFFER, r->fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, r->width, r->height, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
  RebindTarget();
  return true;
}

bool ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (!g_dev.exists) return false;
  const int w = g_dev.params.width, h = g_dev.params.height;
  pixels->resize(static_cast<size_t>(w) * h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
  RebindTarget();
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

uint32_t ReadBackBufferPixel(int x, int y) {
  if (!g_dev.exists || x < 0 || y < 0 || x >= g_dev.params.width || y >= g_dev.params.height) return 0;
  uint32_t p = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
  RebindTarget();
  return p;
}

}  // namespace kvz::gl
