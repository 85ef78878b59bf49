/*
 * Assembles GLSL vertex shaders from text fragments, compiles them and remembers the results.
 * UseVertexShader turns a pass kind and two material flags into a cache slot, Build fills the slot
 * on first use, and SelectVertexShader makes it current. Slots are found by kind and variant,
 * while a second map keyed by the text lets several slots hold one handle. The fog setting is
 * baked into the text, so a filled slot keeps the setting it was built with until
 * ReleaseVertexShaders empties it.
 */
#include "render/vertex_shader.h"

#include <cstdio>
#include <map>

#include "core/log.h"
#include "render/device.h"

namespace kvz {
namespace {

constexpr int kCacheKinds = 32;
VertexShaderEntry g_cache[kCacheKinds][kVertexShaderVariants];
// Variants whose texts come out the same share one program.
std::map<std::string, gl::Handle> g_programsByText;
// Counts compile attempts, failed ones included. A slot served by an equal text does not raise it,
// and releasing the shaders does not reset it.
int g_buildCount = 0;

// Opens main, which kEpilogue closes. The temporaries and outputs get start values because many
// fragments write only some components. The uniform array has 96 registers, so a fragment may
// index up to c[95], and m4x4 reads four registers from its base.
const char* const kPrologue = R"(#version 330 core
layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v3;
layout(location = 2) in vec4 v5;
layout(location = 3) in vec4 v6;
layout(location = 4) in vec4 v8;
uniform vec4 c[96];
uniform float uFlipY;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;
out float vFog;
vec4 m4x4(vec4 v, int b) { return vec4(dot(v, c[b]), dot(v, c[b + 1]), dot(v, c[b + 2]), dot(v, c[b + 3])); }
void main() {
  vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0);
  vec4 r5 = vec4(0.0), r8 = vec4(0.0), r9 = vec4(0.0);
  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oD0 = vec4(1.0), oD1 = vec4(0.0);
  vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0), oT1 = vec4(0.0, 0.0, 0.0, 1.0);
  float oFog = 1.0;
)";

// Outputs are clamped as the colour interpolators clamp them; z goes from 0..w to GL's -w..w.
const char* const kEpilogue = R"(  vDiffuse = clamp(oD0, 0.0, 1.0);
  vSpecular = clamp(oD1, 0.0, 1.0);
  vTex0 = oT0;
  vTex1 = oT1;
  vFog = oFog;
  gl_Position = vec4(oPos.x, oPos.y * uFlipY, oPos.z * 2.0 - oPos.w, oPos.w);
}
)";

// Fog is linear in the clip-space z: scaled by c[90].x, then shifted by c[90].y.
const char* const kHeaderFog = "  r0 = m4x4(v0, 0);\n  oPos = r0;\n  oFog = r0.z * c[90].x + c[90].y;\n";
const char* const kHeader = "  oPos = m4x4(v0, 0);\n";

// Sun and ambient light into oD0.
std::string Light(int variant) {
  if (variant & 1) return "  oD0 = v5;\n";
  // c[95].x is the floor of the sun term. The ambient part is c[8] + c[9] * dot(normal, c[7]), the
  // mean and half difference that TextureProjector::Apply sends; the vertex colour v5 then scales
  // the sum.
  return "  r3.x = dot(v3.xyz, c[10].xyz);\n"
         "  r3.x = max(r3.x, c[95].x);\n"
         "  r0.x = dot(v3.xyz, c[7].xyz);\n"
         "  r1 = c[8];\n"
         "  r2.xyz = r0.x * c[9].xyz + r1.xyz;\n"
         "  r4.xyz = r3.x * c[6].xyz + r2.xyz;\n"
         "  oD0.xyz = r4.xyz * v5.xyz;\n"
         "  oD0.w = v5.w;\n";
}

// Sunlight alone into oD0: a pre-lit colour less its ambient part.
std::string Sun(int variant) {
  if (variant & 1) return "  r2 = v5;\n  oD0.xyz = r2.xyz - v6.xyz;\n  oD0.w = v5.w;\n";
  return "  r3.x = dot(v3.xyz, c[10].xyz);\n"
         "  r3.x = max(r3.x, c[95].x);\n"
         "  r4.xyz = c[6].xyz * r3.x;\n"
         "  oD0.xyz = r4.xyz * v5.xyz;\n"
         "  oD0.w = v5.w;\n";
}

// Ambient light alone into oD0 (r 0) or oD1 (r 1, after Sun).
std::string Ambient(int variant, bool fog, int r) {
  const std::string o = r ? "oD1" : "oD0";
  const std::string sky = "  r0.x = dot(v3.xyz, c[7].xyz);\n  r1 = c[8];\n  r2 = r0.x * c[9] + r1;\n";
  std::string s;
  // Variants 1 and 3 take the ambient colour ready-made from v6, and 2 and 3 double it. A fogged
  // oD1 gets only xyz, so its w stays at the prologue's 0.
  switch (variant) {
    case 1: s = (fog && r) ? "  oD1.xyz = v6.xyz;\n" : "  " + o + " = v6;\n"; break;
    case 3: s = (fog && r) ? "  oD1.xyz = v6.xyz + v6.xyz;\n" : "  " + o + " = v6 + v6;\n"; break;
    case 2: s = sky + "  r2 = v5 * r2;\n  " + o + ".xyz = r2.xyz + r2.xyz;\n"; break;
    default: s = sky + "  " + o + ".xyz = v5.xyz * r2.xyz;\n"; break;
  }
  // The computed variants wrote only xyz, so w still has to be filled, except in a fogged oD1.
  if ((variant == 0 || variant == 2) && (!fog || r == 0)) s += "  " + o + ".w = c[92].w;\n";
  return s;
}

const char* const kTex0 = "  oT0 = v8;\n";
const char* const kTex1 = "  oT1 = v8;\n";
// The light-map coordinates are clamped between c[16] and c[17].
const char* const kLightMap = "  r5 = m4x4(v0, 12);\n  r5 = max(r5, c[16]);\n  oT0 = min(r5, c[17]);\n";
const char* const kProj0 = "  oT0 = m4x4(v0, 80);\n";
const char* const kProj1 = "  oT1 = m4x4(v0, 84);\n";
const char* const kWhiteShader = "  oD0 = c[92];\n";
// The view vector r8, made unit and mirrored in the normal, into r3.
#define KVZ_MIRROR_VIEW_VECTOR          \
  "  r8.w = c[92].x;\n"                 \
  "  r3.w = dot(r8.xyz, r8.xyz);\n"     \
  "  r3.w = inversesqrt(r3.w);\n"       \
  "  r3 = r8 * r3.w;\n"                 \
  "  r9 = v3;\n"                        \
  "  r4 = vec4(dot(r3.xyz, r9.xyz));\n" \
  "  r4 = r4 + r4;\n"                   \
  "  r9 = r9 * r4;\n"                   \
  "  r3 = r3 - r9;\n"                   \
  "  r3.w = c[92].x;\n"
// The view direction mirrored in the normal, looked up through the reflection matrix; its
// upward part sets the strength.
const char* const kReflect =
    "  oD0 = c[36];\n"
    "  r8 = c[30] - v0;\n"
    KVZ_MIRROR_VIEW_VECTOR
    "  r4 = m4x4(r3, 31);\n"
    "  oT0 = r4;\n"
    "  r3.z = min(r4.z, c[92].z);\n"
    "  r3.z = max(r3.z, c[95].z);\n"
    "  oD0.xyz = vec3(c[36].w * r3.z);\n"
    "  oT0.w = c[92].x;\n";
// Unlike kReflect, the vector runs from c[30] to the vertex and is scaled by c[35] before it is
// made unit length, and the colour is the plain vertex colour.
const char* const kEnvMap =
    "  oD0 = v5;\n"
    "  r8 = v0 - c[30];\n"
    "  r8 = r8 * c[35];\n"
    KVZ_MIRROR_VIEW_VECTOR
    "  oT0 = m4x4(r3, 31);\n"
    "  oT0.w = c[92].x;\n";
#undef KVZ_MIRROR_VIEW_VECTOR

// Where a kind has both lights, Sun goes to oD0 and Ambient to oD1, so the two stay separate
// outputs. Kind 14 does not come through here, as VertexShaderText writes it whole.
std::string Body(int kind, int v, bool fog) {
  switch (kind) {
    case 0: return Light(v) + kTex0;
    case 1: return Sun(v) + Ambient(v, fog, 1) + kProj0;
    case 2: return Sun(v) + Ambient(v, fog, 1) + kProj0 + kProj1;
    case 3: return Sun(v) + kProj0 + kProj1;
    case 4: return std::string(kProj0) + kProj1 + kWhiteShader;
    case 5: return Ambient(v, fog, 0);
    case 6: return Sun(v) + kTex0 + kProj1;
    case 7: return Ambient(v, fog, 0) + kTex0;
    case 8: return kEnvMap;
    case 9: return kLightMap + Sun(v);
    case 10: return kLightMap + Sun(v) + kProj1;
    case 11: return kReflect + Ambient(v, fog, 1);
    case 12: return kLightMap + Sun(v) + kTex1;
    case 13: return kReflect;
    case 15: return std::string(kProj0) + kWhiteShader;
    case 16: return Sun(v) + kTex0;
    default: return "";
  }
}

bool ValidKind(int kind) { return kind >= 0 && kind < kVertexShaderKinds; }

}  // namespace

int ShaderVertexKind(int kind, int preLit) {
  if (kind == 8) return 1;
  return preLit ? 10 : 4;
}

std::string VertexShaderText(int kind, int variant, bool fog) {
  std::string s = kPrologue;
  // The variant plays no part here, so all four variants of this kind yield the same text.
  if (kind == 14) {
    // Shadow caster silhouettes: the caster's transform and colour, nothing else.
    s += "  oPos = m4x4(v0, 80);\n";
    if (fog) s += "  oFog = c[95].x;\n";
    s += "  oT0 = c[95];\n  oD0 = c[84];\n";
  } else {
    s += fog ? kHeaderFog : kHeader;
    s += Body(kind, variant & 3, fog);
  }
  return s + kEpilogue;
}

VertexShaderEntry BuildVertexShader(const std::string& text, int vertexKind, const char* name, bool quiet,
                                    std::string* error) {
  VertexShaderEntry e;
  e.fvf = VertexKindFvf(vertexKind);
  // Set before compiling, so a failure is remembered too and the slot is not compiled again at
  // each use.
  e.built = 1;
  std::string log;
  bool linkFailed = false;
  e.handle = gl::CreateVertexShader(text.c_str(), e.fvf, &log, &linkFailed);
  ++g_buildCount;
  if (e.handle) return e;
  const char* caption = linkFailed ? "Could not create vertex shader" : "Could not compile vertex shader";
  const std::string message = std::string(name) + " : " + log;
  if (error) *error = std::string(caption) + " : " + message;
  if (!quiet) ShowWarning(caption, message.c_str());
  return e;
}

void SelectVertexShader(const VertexShaderEntry& entry) {
  // An entry without a handle falls back to the fixed stage with the same vertex format.
  if (entry.handle) {
    gl::SetVertexShader(entry.handle);
    gl::SetVertexLayout(entry.fvf);
  } else {
    gl::SetFVF(entry.fvf);
  }
}

void ForgetVertexShader() { gl::SetFVF(0); }

namespace {
VertexShaderEntry& Build(int kind, int variant, bool quiet, std::string* error) {
  VertexShaderEntry& e = g_cache[kind][variant];
  if (e.built) return e;
  const std::string text = VertexShaderText(kind, variant, g_engine.fog != 0);
  const int vertexKind = ShaderVertexKind(kind, variant & 1);
  auto same = g_programsByText.find(text);
  // Sun and Light look only at the pre-lit bit, so kind 0 gives equal texts for variants 0 and 2,
  // and the second one reuses the first handle. The format is still worked out per slot: kind 13
  // has one text for all variants, but reads vertex kind 4 or 10 depending on the pre-lit bit.
  if (same != g_programsByText.end()) {
    e.handle = same->second;
    e.fvf = VertexKindFvf(vertexKind);
    e.built = 1;
    return e;
  }
  char name[48];
  std::snprintf(name, sizeof name, "vertex shader %d variant %d", kind, variant);
  e = BuildVertexShader(text, vertexKind, name, quiet, error);
  // Only successes are shared; another slot with the same failing text compiles it again.
  if (e.handle) g_programsByText[text] = e.handle;
  return e;
}
}  // namespace

void UseVertexShader(int kind, int preLit, int modulate2x) {
  if (!ValidKind(kind)) return;
  // Bit 0 is pre-lit and bit 1 is modulate 2x, so both together give variant 3.
  const int variant = (preLit ? 1 : 0) + (modulate2x ? 2 : 0);
  SelectVertexShader(Build(kind, variant, false, nullptr));
}

void ReleaseVertexShaders() {
  // Goes through the text map, where a handle appears once, because several slots may hold the
  // same handle and walking g_cache would delete it repeatedly. Shaders made by calling
  // BuildVertexShader directly are not in the map and remain their caller's to delete.
  for (auto& [text, handle] : g_programsByText) gl::DeleteVertexShader(handle);
  g_programsByText.clear();
  // Emptied slots are built again on their next use, with the fog setting of that moment.
  for (auto& row : g_cache) {
    for (VertexShaderEntry& e : row) e = VertexShaderEntry{};
  }
  ForgetVertexShader();
}

bool BuildAllVertexShaders(std::string* failed) {
  for (int k = 0; k < kVertexShaderKinds; ++k) {
    for (int v = 0; v < kVertexShaderVariants; ++v) {
      std::string error;
      // Quiet, so no warning box appears; the first failure ends the loop and leaves the later
      // slots unbuilt.
      if (!Build(k, v, true, &error).handle) {
        if (failed) *failed = error;
        return false;
      }
    }
  }
  return true;
}

const VertexShaderEntry& GetVertexShaderEntry(int kind, int variant) {
  static const VertexShaderEntry kNone;
  // A lookup does not build anything: a slot not used yet comes back with built 0, as does an
  // index out of range.
  if (kind < 0 || kind >= kCacheKinds || variant < 0 || variant >= kVertexShaderVariants) return kNone;
  return g_cache[kind][variant];
}

int VertexShaderBuildCount() { return g_buildCount; }

}  // namespace kvz
