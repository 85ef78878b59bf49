// Shader programs: the built-in vertex stage and the vertex shaders, each linked with pixel stages
// compiled for the stage operations of the draws that use them, and the program that presents.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/window.h"
#include <epoxy/gl.h>

#include "platform/gl_state.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {

// Each entry owns its compiled shader, which stays alive so that it can be linked with further
// pixel stages later.
std::map<Handle, VertexStage> g_vertexStages;

namespace {

// InitProgram looks these up by position, so the order must match the uniform indices used with
// Program::uniforms.
const char* const kUniformNames[] = {"uFlipY", "uViewport", "uWorldView", "uProj", "uFogRange", "uFogColor", "uSpecular", "uAlphaRef", "uTFactor", "c"};
// Compiled pixel stages by key. One stage serves several vertex stages, so deleting a vertex
// shader leaves this map alone.
std::map<PixelKey, GLuint> g_pixelStages;
std::map<std::pair<Handle, PixelKey>, Program> g_programs;
// The program of the last draw and what chose it: most draws repeat it.
Program* g_lastProgram = nullptr;
// Valid only together with g_lastProgram, which is cleared whenever entries are erased. Insertion
// into a std::map does not move existing entries, so the pointer survives new programs.
Handle g_lastProgramStage = 0;
PixelKey g_lastPixelKey{};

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

// Arg reads the low four bits as the source, 16 as "one minus" and 32 as "alpha in all channels",
// in that order: 18 is the inverted texture. The alpha test sees alpha rounded to a whole number
// from 0 to 255, so uAlphaRef must be on that scale. Fog comes after the test and changes only the
// colour; a factor of 1 means no fog.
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

// Writes the key as GLSL constants between head and body: hasTex {1, 0} becomes "const int
// uHasTex[2] = int[2](1, 0);". The version line in the head has to come first and the body needs
// the constants declared before it. As constants, they let the GLSL compiler drop the branches a
// key does not use.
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
  // 0, 9 and values above 11 become 2. Folding them here rather than in the shader lets such
  // states share one key and one program.
  return op >= 1 && op <= 11 && op != 9 ? static_cast<uint8_t>(op) : 2;
}

}  // namespace

// Fields that cannot change the result are left 0, so that fewer programs are made.
PixelKey MakePixelKey(bool fog, bool specular, const bool hasTex[2]) {
  // Starts all zero. Keys are compared as a whole, so any field set without need would split one
  // program into several equal ones.
  PixelKey k{};
  for (int s = 0; s < 2; ++s) {
    const uint32_t* t = g_dev.tss[s];
    k.colorOp[s] = StageOp(t[kTssColorOp]);
    // A disabled stage ends the chain, as the shader's loop does, so the settings of this stage
    // and later ones stay out of the key.
    if (k.colorOp[s] == kTopDisable) break;
    // 63 keeps exactly the bits Arg reads: 15 for the source, 16 and 32 for its modifiers.
    k.colorArg1[s] = static_cast<uint8_t>(t[kTssColorArg1] & 63);
    k.colorArg2[s] = static_cast<uint8_t>(t[kTssColorArg2] & 63);
    k.alphaOp[s] = StageOp(t[kTssAlphaOp]);
    if (k.alphaOp[s] != kTopDisable) {
      k.alphaArg1[s] = static_cast<uint8_t>(t[kTssAlphaArg1] & 63);
      k.alphaArg2[s] = static_cast<uint8_t>(t[kTssAlphaArg2] & 63);
    }
    k.hasTex[s] = hasTex[s] ? 1 : 0;
    if (hasTex[s]) {
      // Only two coordinate sets reach the pixel stage, so every index other than 1 selects set 0.
      k.texIndex[s] = (t[kTssTexCoordIndex] & 7) == 1 ? 1 : 0;
      const uint32_t ttf = t[kTssTextureTransformFlags];
      // 3 makes the shader divide by the third coordinate, 4 by the fourth. Without the projected
      // flag nothing is divided.
      k.projected[s] = (ttf & kTtfProjected) ? ((ttf & 0xFF) == 3 ? 3 : 4) : 0;
    }
  }
  const uint32_t* rs = g_dev.rs;
  // With the test off, the function left in the state must not matter, so it counts as "always".
  // The same value replaces anything outside 1 to 7.
  const uint32_t func = rs[kRsAlphaTestEnable] ? rs[kRsAlphaFunc] : kCmpAlways;
  k.alphaFunc = static_cast<uint8_t>(func >= 1 && func <= 7 ? func : kCmpAlways);
  k.fog = fog ? 1 : 0;
  k.specular = specular ? 1 : 0;
  return k;
}

// The stage most draws start with: texture times diffuse colour, texture alpha.
PixelKey DefaultPixelKey() {
  // Has to match field for field what MakePixelKey builds for such a draw without fog or specular,
  // so that the program linked ahead of time is the one found later. That is why stage 1 is set to
  // disabled and not left at 0.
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

// On success the caller owns the shader. On failure it is deleted here, 0 is returned and the log
// goes to error, which may be null.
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

namespace {

GLuint PixelStage(const PixelKey& key, std::string* error) {
  auto it = g_pixelStages.find(key);
  if (it != g_pixelStages.end()) return it->second;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, PixelStageText(key).c_str(), error);
  // Only successes are stored, so a key that failed is compiled again on the next request and
  // reports its error again.
  if (fs) g_pixelStages[key] = fs;
  return fs;
}

}  // namespace

// Links a vertex stage with a pixel stage; 0 and the log in error on failure.
GLuint LinkProgram(GLuint vs, GLuint fs, std::string* error) {
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  // A linked program no longer needs its shaders. Detaching lets the caller delete them or link
  // them again elsewhere, and they remain the caller's.
  glDetachShader(id, vs);
  glDetachShader(id, fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(id, sizeof log, nullptr, log);
    // Some failures leave an empty log; the fixed text keeps the error from being blank.
    if (error) *error = log[0] ? log : "link failed";
    glDeleteProgram(id);
    return 0;
  }
  return id;
}

namespace {

void InitProgram(Program& p, GLuint id) {
  p.id = id;
  // glUniform1i below acts on the program in use, so this one must be made current first, and it
  // stays current afterwards.
  UseProgram(id);
  // A uniform the linker dropped gets -1, a location that glUniform calls silently ignore.
  for (int u = 0; u < kUniformCount; ++u) p.uniforms[u] = glGetUniformLocation(id, kUniformNames[u]);
  const GLint c = p.uniforms[kuConstants];
  // GL does not promise that array elements have consecutive locations, so the last element is
  // checked against the first. A shader without the constants, or one whose last constant was
  // dropped, gives false.
  p.constantsInOrder = c >= 0 && glGetUniformLocation(id, "c[95]") == c + kConstantCount - 1;
  glUniform1i(glGetUniformLocation(id, "uTex0"), 0);
  glUniform1i(glGetUniformLocation(id, "uTex1"), 1);
}

// The built-in vertex stage's variants stand where a vertex shader's handle would: pre-transformed
// vertices (2) or transformed ones, with (1) or without the fog factor.
constexpr Handle kBuiltinStages = 0xFFFFFFF0u;
}  // namespace

// Fog without pre-transformed vertices gives 0xFFFFFFF1. ProgramFor tells built-in stages from
// created ones by comparing with the base, so handles of vertex shaders must stay below it.
Handle BuiltinStage(bool rhw, bool fog) { return kBuiltinStages + (rhw ? 2 : 0) + (fog ? 1 : 0); }

namespace {

GLuint BuiltinStageShader(int variant, std::string* error) {
  GLuint& vs = g_dev.builtinStages[variant];
  if (!vs) {
    // Bit 1 of the variant is uRhw and bit 0 is uFog: variant 2 has uRhw = 1 and uFog = 0. The
    // constants stand before the body, which uses them.
    const std::string text = std::string(kVertexShader) + "const int uRhw = " + std::to_string(variant >> 1) +
                             ";\nconst int uFog = " + std::to_string(variant & 1) + ";\n" + kVertexBody;
    vs = Compile(GL_VERTEX_SHADER, text.c_str(), error);
  }
  return vs;
}

}  // namespace

// The program of a vertex stage and a pixel key, linked on first use.
Program* ProgramFor(Handle stage, const PixelKey& key, std::string* error) {
  // Saves both map lookups when a draw repeats the previous stage and key.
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
    // An unknown handle also ends here, and then error is left as it was.
    if (!vs) return nullptr;
    const GLuint fs = PixelStage(key, error);
    const GLuint id = fs ? LinkProgram(vs, fs, error) : 0;
    if (!id) return nullptr;
    // The entry is added only after linking has succeeded, so the map holds no program with id 0.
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
  // The remembered program may be among those erased, so the pointer is dropped first.
  g_lastProgram = nullptr;
  for (auto it = g_programs.begin(); it != g_programs.end();) {
    if (it->first.first != stage) {
      ++it;
      continue;
    }
    // A program in use would live on in GL after deletion, and the cached name could later match a
    // new program with the same number.
    if (g_dev.gl.program == it->second.id) UseProgram(0);
    glDeleteProgram(it->second.id);
    it = g_programs.erase(it);
  }
}

namespace {

// Present draws the picture onto the window with a program of its own: upside down, since rows run
// top first in the picture, texel for texel when the sizes agree, else filtered to the window's size.
const char* kPresentVertex = R"(#version 330 core
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Both variants turn the rows over. In the first, with a height of 480, window row 0 fetches
// picture row 479. The second works in fractions of the window size, so the sampler does the
// scaling.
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

// Kind 0 copies texel for texel and kind 1 scales. Each is built on first use and kept in g_dev; a
// failure leaves 0 there, so the next call tries again.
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
  // The picture is drawn without vertex data, yet the core profile still needs a vertex array
  // bound for a draw.
  if (!g_dev.presentVao) glGenVertexArrays(1, &g_dev.presentVao);
  if (!g_dev.presentSampler) {
    glGenSamplers(1, &g_dev.presentSampler);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at the border from mixing in texels of the opposite edge.
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(g_dev.presentSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return id;
}

}  // namespace

void DrawPicture(int windowWidth, int windowHeight) {
  const bool same = windowWidth == g_dev.params.width && windowHeight == g_dev.params.height;
  const GLuint program = PresentProgram(same ? 0 : 1);
  // Returns before any state is changed, so a failed build leaves the window as it was.
  if (!program) return;
  UseProgram(program);
  if (same) {
    glUniform1i(g_dev.presentHeight, g_dev.params.height);
  } else {
    glUniform2f(glGetUniformLocation(program, "uWindow"), static_cast<float>(windowWidth),
                static_cast<float>(windowHeight));
  }
  // Framebuffer 0 is the window itself.
  BindFramebuffer(GL_FRAMEBUFFER, 0);
  GlState& gs = g_dev.gl;
  Viewport(0, 0, windowWidth, windowHeight);
  DepthRange(0.0, 1.0);
  NoScissor();
  Enable(GL_DEPTH_TEST, gs.depthTest, false);
  Enable(GL_BLEND, gs.blend, false);
  Enable(GL_CULL_FACE, gs.cull, false);
  ColorMask(0xF);
  // A wireframe setting left by earlier draws would show the picture as the outline of one
  // triangle.
  if (gs.polygonMode != GL_FILL) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gs.polygonMode = GL_FILL;
  }
  BindTextureUnit(0, g_dev.image);
  glBindSampler(0, g_dev.presentSampler);
  glBindVertexArray(g_dev.presentVao);
  // One triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole window once clipped,
  // with no diagonal seam.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // These two bindings are put back by hand; the other changes went through the cached state, so
  // later draws see them.
  glBindVertexArray(g_dev.vao);
  glBindSampler(0, g_dev.samplers[0]);
}

void DeleteAllPrograms() {
  // GL calls need the window's context. Without a window only the records are cleared.
  if (platform::HasMainWindow()) {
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
}

Handle CreateVertexShader(const char* glsl, uint32_t fvf, std::string* error, bool* linkFailed) {
  // Set at the start so that a compile error or a missing device reads as "not a link failure".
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
  // 16 is the length of the searched text, so atoi reads the digits right behind it: "oPos =
  // m4x4(v0, 8" gives 8. Without a match the base stays 0.
  if (const char* at = std::strstr(glsl, "oPos = m4x4(v0, ")) base = std::atoi(at + 16);
  // The entry must exist before ProgramFor runs, since that looks the shader up by its handle.
  g_vertexStages[h] = VertexStage{vs, fvf, base};
  // Linked now with the common pixel stage, so that a shader that cannot link fails here.
  if (!ProgramFor(h, DefaultPixelKey(), error)) {
    if (linkFailed) *linkFailed = true;
    // Removes the entry and its shader again, so a failed creation leaves no handle behind.
    DeleteVertexShader(h);
    return 0;
  }
  return h;
}

void DeleteVertexShader(Handle h) {
  auto it = g_vertexStages.find(h);
  if (it == g_vertexStages.end()) return;
  // A deleted shader must not stay selected, since ClipPosition looks up the selected handle's
  // entry.
  if (g_dev.vertexShader == h) g_dev.vertexShader = 0;
  // Programs linked with the shader go first; they are found by the handle, which is never looked
  // up again.
  DeleteProgramsOf(h);
  glDeleteShader(it->second.shader);
  g_vertexStages.erase(it);
}

void SetVertexShader(Handle h) {
  auto it = g_vertexStages.find(h);
  // An unknown handle selects no shader, which means the built-in stage, and keeps the current
  // vertex layout.
  if (it == g_vertexStages.end()) {
    g_dev.vertexShader = 0;
    return;
  }
  g_dev.vertexShader = h;
  // A vertex shader brings its own layout, so a SetVertexLayout call has to come after this one to
  // take effect.
  g_dev.fvf = it->second.fvf;
}

Handle GetVertexShader() { return g_dev.vertexShader; }
void SetVertexLayout(uint32_t fvf) { g_dev.fvf = fvf; }
int CountVertexShaders() { return static_cast<int>(g_vertexStages.size()); }
// Counts the linked pairs of vertex and pixel stages; the present programs and the plain replay's
// are held elsewhere.
int CountPrograms() { return static_cast<int>(g_programs.size()); }

}  // namespace kvz::gl
