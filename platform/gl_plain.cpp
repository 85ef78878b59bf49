// The frame bench's yardstick: what the draws into the back buffer put on the screen, recorded and
// drawn again by one plain program from one buffer.
#include <algorithm>
#include <cstddef>

#include <epoxy/gl.h>

#include "platform/gl_state.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {
namespace {

// The frame bench's yardstick: the triangles the draws into the back buffer put on the screen,
// recorded as clip-space positions with their colour, texture coordinates and the draw's state, and
// drawn again by one plain program from one buffer.
struct CapturedVertex {
  float position[4];
  // Stored as r, g, b, a; the vertex array reads the bytes as fractions of 255.
  uint8_t colour[4];
  float uv[2];
};
// A copy of the state at the moment of the draw, with first and count marking its range in the
// shared vertex list. Later state changes therefore do not affect the record.
struct CapturedDraw {
  GLint viewport[4];
  double depthRange[2];
  // Taken over from GlState as ints. The replay counts a switch as on only when it equals 1.
  int depthTest, depthMask, colorMask, blend, cull;
  GLenum depthFunc, blendSrc, blendDst, cullFace;
  GLuint texture;  // stage 0's, 0 for none
  GLint first;
  GLsizei count;
};
// The recording together with the GL objects that replay it. A non-zero vao means the objects were
// built from these vertices, so a new recording has to release them first.
struct PlainDraw {
  bool capturing = false;
  std::vector<CapturedVertex> vertices;
  std::vector<CapturedDraw> draws;
  GLuint vao = 0, vbo = 0, sampler = 0;
  GLuint programs[2] = {};  // untextured, textured
  GLint transforms[2] = {};
};
PlainDraw g_plain;

// Where a vertex of the bound stream lands in clip space, as the vertex stage in use puts it.
void ClipPosition(const float* p, bool rhw, float* out) {
  if (rhw) {
    // The stream holds 1/w. Values of zero or less fall back to w = 1, as in the built-in vertex
    // shader.
    const float w = p[3] > 0.0f ? 1.0f / p[3] : 1.0f;
    // Screen to clip space with the same half-pixel shift, less 1/64, as the built-in vertex
    // shader. With a viewport at 0 and 640 wide, x = 320 gives 320.484375 / 640 * 2 - 1, about
    // 0.0015. An empty viewport divides by 1 instead of 0.
    const float x = (p[0] + 0.484375f - g_dev.vpX) / std::max(1, g_dev.vpW) * 2.0f - 1.0f;
    const float y = 1.0f - (p[1] + 0.484375f - g_dev.vpY) / std::max(1, g_dev.vpH) * 2.0f;
    // Multiplied by w because GL divides by it again; the w itself keeps texture coordinates
    // perspective correct.
    out[0] = x * w, out[1] = y * w, out[2] = (p[2] * 2.0f - 1.0f) * w, out[3] = w;
  } else {
    float c[4];
    if (g_dev.vertexShader) {
      const int b = g_vertexStages[g_dev.vertexShader].positionBase;
      for (int r = 0; r < 4; ++r) {
        // Each output component is the dot product of the position, with w taken as 1, and one
        // constant. The clamp keeps the four registers within the array whatever the base.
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
    // Depth goes from 0..w to GL's -w..w: z = 0 becomes -w and z = w stays w.
    out[0] = c[0], out[1] = c[1], out[2] = c[2] * 2.0f - c[3], out[3] = c[3];
  }
  // Rows run top first in the picture, so the record holds y already turned over and the replay
  // needs only the identity transform.
  out[1] = -out[1];
}

}  // namespace

bool CapturingDraws() { return g_plain.capturing; }

// Expands an indexed list or strip into plain triangles read from the CPU copies of the buffers.
// The draw is listed only after its last vertex. An index outside the stream returns early,
// leaving vertices that no listed draw refers to.
void CaptureDraw(const Resource& ib, GLenum mode, int startIndex, int count) {
  const Resource* vb = Find(g_dev.stream);
  if (!vb) return;
  const uint32_t fvf = g_dev.fvf;
  const bool rhw = (fvf & kFvfXyzRhw) != 0;
  // Fields follow each other in a fixed order: position, normal, diffuse, specular, texture
  // coordinates. Position, normal and diffuse put the diffuse colour at 24 and the texture
  // coordinates at 28.
  uint32_t offDiffuse = rhw ? 16 : 12;
  if (fvf & kFvfNormal) offDiffuse += 12;
  uint32_t offTex = offDiffuse + ((fvf & kFvfDiffuse) ? 4 : 0) + ((fvf & kFvfSpecular) ? 4 : 0);
  const uint32_t stride = g_dev.streamStride;
  // Builds the index from little-endian bytes, so no alignment is needed. The sum is 64-bit and
  // signed, so a negative base vertex shows up as a negative index and is caught below.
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
  // A strip gives a triangle for each index after the second. Too few indices give zero or less,
  // and the loop does not run.
  const int triangles = mode == GL_TRIANGLE_STRIP ? count - 2 : count / 3;
  for (int t = 0; t < triangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      // Odd strip triangles swap their last two corners to keep the winding that culling relies
      // on: triangle 1 uses indices 1, 3, 2.
      const int i = mode == GL_TRIANGLE_STRIP ? startIndex + t + ((t & 1) && k > 0 ? 3 - k : k) : startIndex + 3 * t + k;
      const int64_t v = index(i);
      CapturedVertex out{};
      if (v < 0 || static_cast<size_t>(v + 1) * stride > vb->shadow.size()) return;
      const uint8_t* src = vb->shadow.data() + static_cast<size_t>(v) * stride;
      float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::memcpy(p, src, rhw ? 16 : 12);
      ClipPosition(p, rhw, out.position);
      if (fvf & kFvfDiffuse) {
        // The stream stores colours as b, g, r, a, so red and blue change places.
        out.colour[0] = src[offDiffuse + 2], out.colour[1] = src[offDiffuse + 1], out.colour[2] = src[offDiffuse];
        out.colour[3] = src[offDiffuse + 3];
      } else {
        // White leaves the texture's colour unchanged in the product.
        std::memset(out.colour, 255, 4);
      }
      if (fvf & kFvfTex1) std::memcpy(out.uv, src + offTex, 8);
      g_plain.vertices.push_back(out);
    }
  }
  d.count = static_cast<GLsizei>(g_plain.vertices.size()) - d.first;
  if (d.count > 0) g_plain.draws.push_back(d);
}

namespace {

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
// uTex0 is never assigned: a sampler uniform starts at 0 after linking, and unit 0 is where the
// replay binds the texture.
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

// Builds the replay's objects. The vertex array is created only after both programs have linked,
// so a non-zero vao tells DrawCapturedPlainly that the programs are ready.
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
  // Uploads the whole recording once. Vertices captured later would not be in this buffer, so
  // capture must have ended by now.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_plain.vertices.size() * sizeof(CapturedVertex)),
               g_plain.vertices.data(), GL_STATIC_DRAW);
  const GLsizei stride = sizeof(CapturedVertex);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, position)));
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, colour)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(CapturedVertex, uv)));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  glBindVertexArray(g_dev.vao);
  glGenSamplers(1, &g_plain.sampler);
  // A bound sampler object overrides the filters set on the texture itself, so all recorded
  // textures are read alike.
  glSamplerParameteri(g_plain.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameteri(g_plain.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return true;
}

}  // namespace

void BeginDrawCapture() {
  FreeDrawCapture();
  g_plain.capturing = true;
}

int EndDrawCapture() {
  // The record stays in place for replay until FreeDrawCapture or the next BeginDrawCapture.
  g_plain.capturing = false;
  return static_cast<int>(g_plain.draws.size());
}

bool DrawCapturedPlainly() {
  if (!g_dev.exists || g_plain.draws.empty()) return false;
  // Built on the first replay and reused by later ones of the same recording.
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
    // The function matters only while the test is on. Assigning inside the call keeps the cached
    // state in step with GL, so the device's next draw can still trust it.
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
  // Puts back the sampler and vertex array that the device's own draws use.
  glBindSampler(0, g_dev.samplers[0]);
  glBindVertexArray(g_dev.vao);
  return true;
}

void FreeDrawCapture() {
  g_plain.capturing = false;
  g_plain.vertices.clear();
  g_plain.draws.clear();
  if (g_plain.vao) {
    // The cached binding is dropped before the name is deleted, since GL may hand the same name to
    // a new buffer.
    ForgetBuffer(g_plain.vbo);
    glDeleteBuffers(1, &g_plain.vbo);
    glDeleteVertexArrays(1, &g_plain.vao);
    glDeleteSamplers(1, &g_plain.sampler);
    for (GLuint& p : g_plain.programs) {
      if (g_dev.gl.program == p) UseProgram(0);
      glDeleteProgram(p);
    }
  }
  // Zeroes the object names too, so the next replay builds everything anew.
  g_plain = PlainDraw{};
}

}  // namespace kvz::gl
