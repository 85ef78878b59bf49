/*
 * Runs a device with render states, texture stages, transforms and numbered buffers on top of
 * OpenGL 3.3. The state setters only record values in g_dev; a draw compares them with what GL is
 * known to hold, sends the differences and picks a program for the current combination. Drawing
 * goes into an off-screen back buffer, which Present resolves if multisampled, passes to
 * DrawPicture and swaps. Buffers keep a system copy that locks hand out and unlocks upload. A lost
 * device refuses draws, clears and presents until ResetDevice succeeds, which needs the
 * default-pool objects released first.
 */
#include "platform/gl_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include <epoxy/gl.h>

#include "platform/gl_state.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {

uint64_t g_glCalls = 0;
uint64_t g_draws = 0;
uint64_t g_primitives = 0;
Device g_dev;
std::map<Handle, Resource> g_res;
// Handles count up from 1, which leaves 0 free to mean no object. DestroyDevice does not set the
// count back, so a handle kept from an old device does not match an object of the next one.
Handle g_nextHandle = 1;

namespace {

// Needs g_dev.params to be set, since depth testing starts on only when the device has its own
// depth buffer. ResetDevice runs this as well, so a caller's states and transforms do not outlive
// a reset. States that hold a float are stored as its bit pattern.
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
    // Each stage starts with the texture coordinate set of its own number.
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

// GL ignores the name 0 when deleting, so this also works before the first back buffer exists or
// after a half-built one. The cached bindings are forgotten first: GL may give a deleted name to a
// new object, and a stale cache entry would then skip a bind that is needed.
void DeleteBackBuffer() {
  GLuint fbos[2] = {g_dev.bbFbo, g_dev.resolveFbo};
  for (GLuint f : fbos) ForgetFramebuffer(f);
  glDeleteFramebuffers(2, fbos);
  // bbColour is a renderbuffer only with multisampling. g_dev.samples still describes the old
  // buffer here, because MakeBackBuffer changes it after this call.
  GLuint rbos[2] = {g_dev.samples > 0 ? g_dev.bbColour : 0, g_dev.bbDepth};
  glDeleteRenderbuffers(2, rbos);
  if (g_dev.image) {
    ForgetTexture(g_dev.image);
    glDeleteTextures(1, &g_dev.image);
  }
  g_dev.bbFbo = g_dev.resolveFbo = g_dev.bbColour = g_dev.bbDepth = g_dev.resolveColour = g_dev.image = 0;
}

}  // namespace

GLenum DepthInternalFormat(uint32_t format) {
  switch (format) {
    case kFmtD16: return GL_DEPTH_COMPONENT16;
    case kFmtD32: return GL_DEPTH_COMPONENT32;
    case kFmtD24X8: return GL_DEPTH_COMPONENT24;
    // Formats without a case get a stencil buffer too; this is the one result that MakeBackBuffer
    // attaches as depth and stencil together.
    default: return GL_DEPTH24_STENCIL8;
  }
}

namespace {

// Builds the off-screen target from g_dev.params and leaves it bound, with the viewport covering
// it. Without multisampling, drawing goes straight into g_dev.image. With it, drawing goes into a
// multisampled renderbuffer, and ResolvedBackBuffer copies that into the image through resolveFbo.
// After a failure the half-built objects stay until the next DeleteBackBuffer.
bool MakeBackBuffer(std::string* error) {
  DeleteBackBuffer();
  const PresentParams& p = g_dev.params;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // The request is capped at what the driver offers, and a result below 2 turns multisampling off:
  // 8 on a driver with a limit of 4 gives 4, and 1 gives 0.
  g_dev.samples = p.multisample > 1 ? std::min<int>(p.multisample, maxSamples) : 0;
  if (g_dev.samples < 2) g_dev.samples = 0;
  // The finished picture is a texture, which Present draws onto the window.
  glGenTextures(1, &g_dev.image);
  BindTextureForWork(g_dev.image);
  // Only level 0 gets storage. With GL's default level limit the texture would be incomplete under
  // a mipmapping filter.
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
    // Zero samples give ordinary storage, so the depth buffer has the same sample count as the
    // colour attachment in both cases; a mismatch would make the framebuffer incomplete.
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
  // Target 0 together with kBackBufferDepth is the pair by which RebindTarget knows the back
  // buffer.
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
  // The scissor test clips blits as well, so it goes off to let the whole picture through.
  NoScissor();
  BindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.bbFbo);
  BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_dev.resolveFbo);
  glBlitFramebuffer(0, 0, g_dev.params.width, g_dev.params.height, 0, 0, g_dev.params.width,
                    g_dev.params.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The blit leaves resolveFbo bound for drawing, so callers have to run RebindTarget before
  // anything else is drawn.
  return g_dev.resolveFbo;
}

}  // namespace

// targetFbo serves any other pairing, including colour target 0 with a depth surface that is not
// the back buffer's own.
void RebindTarget() {
  if (g_dev.target == 0 && g_dev.targetDepth == kBackBufferDepth) {
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.bbFbo);
  } else {
    BindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
  }
}

namespace {

GLenum CompareFunc(uint32_t f) {
  // Indexed by the state's value, 1 to 8; 0 and values beyond the table compare as always.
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
    // Factors without a case here act as one.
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

// Unpacks a 0xAARRGGBB colour into red, green, blue and alpha between 0 and 1: 0xFF800000 gives
// 128 / 255 = 0.502, 0, 0 and 1.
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
  // A one-level texture does not get a mipmapping filter, which could leave it incomplete. With
  // four levels, a linear minifying filter and a point mip filter give GL_LINEAR_MIPMAP_NEAREST.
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
  // Other address modes do not read the border colour, so it is sent only while one of the two
  // directions uses it.
  if (t[kTssAddressU] == kAddressBorder || t[kTssAddressV] == kAddressBorder) {
    float border[4];
    ColourFloats(t[kTssBorderColor], border);
    if (std::memcmp(border, c.border, sizeof border) != 0) {
      glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
      std::memcpy(c.border, border, sizeof border);
    }
  }
  const float bias = BitsFloat(t[kTssMipMapLodBias]);
  // The comparison is by bits: a state holding a NaN would differ from itself by value and be sent
  // at each draw.
  if (std::memcmp(&bias, &c.lodBias, sizeof bias) != 0) {
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bias);
    c.lodBias = bias;
  }
  if (g_dev.anisotropy) {
    // More than 1 is asked for only under the anisotropic minifying filter, and the driver's limit
    // caps it: 16 on a driver that offers 8 gives 8.
    const float an = t[kTssMinFilter] == kFilterAnisotropic ? static_cast<float>(std::max<uint32_t>(1, t[kTssMaxAnisotropy])) : 1.0f;
    const float value = std::min(an, static_cast<float>(g_dev.caps.maxAnisotropy));
    if (value != c.anisotropy) {
      glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
      c.anisotropy = value;
    }
  }
}

}  // namespace

// Returns the product of world and view, computed again only after SetTransform or DefaultStates
// has marked it stale. The pointer leads into g_dev, so a later recomputation changes the values
// behind it.
const float* WorldView() {
  if (g_dev.worldViewStale) {
    // Row-vector matrices are uploaded as they are, read as their transposes: M' * v == v * M.
    const Matrix& w = g_dev.transforms[kWorld];
    const Matrix& v = g_dev.transforms[kView];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        float s = 0.0f;
        // Row i of world times column j of view, so a vertex passes through world first and view
        // second.
        for (int k = 0; k < 4; ++k) s += w.m[i * 4 + k] * v.m[k * 4 + j];
        g_dev.worldView[i * 4 + j] = s;
      }
    }
    g_dev.worldViewStale = false;
  }
  return g_dev.worldView;
}

namespace {

// Brings GL to every state a draw depends on, sending only what differs from what GL holds.
bool ApplyDrawState() {
  const uint32_t* rs = g_dev.rs;
  const bool shader = g_dev.vertexShader != 0;
  Resource* textures[2];
  bool hasTex[2];
  for (int s = 0; s < 2; ++s) {
    textures[s] = Find(g_dev.textures[s]);
    // A handle without a live GL texture counts as no texture, both in the program key and in the
    // binding at the end.
    hasTex[s] = textures[s] && textures[s]->tex;
  }
  const float fs = BitsFloat(rs[kRsFogStart]), fe = BitsFloat(rs[kRsFogEnd]);
  // A range without length cannot be interpolated: no fog then.
  // A vertex shader gives its own fog factor.
  const bool fog = rs[kRsFogEnable] && !(g_dev.fvf & kFvfXyzRhw) && (shader || fe > fs);
  // Without a shader, the specular term needs a specular colour in the vertex. With one, the
  // vertex format is not asked.
  const bool specular = rs[kRsSpecularEnable] && (shader || (g_dev.fvf & kFvfSpecular));
  const bool rhw = (g_dev.fvf & kFvfXyzRhw) != 0;
  // Fog, specular and the presence of textures are part of the choice of program, so changing one
  // of them between draws may switch programs and, with that, the set of uniforms to bring up to
  // date.
  const Handle stage = shader ? g_dev.vertexShader : BuiltinStage(rhw, fog);
  Program* program = ProgramFor(stage, MakePixelKey(fog, specular, hasTex), nullptr);
  // The draw is refused here, before this function has touched the GL state.
  if (!program) return false;
  Program& p = *program;
  UseProgram(p.id);
  RebindTarget();
  Viewport(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH);
  DepthRange(g_dev.vpMinZ, g_dev.vpMaxZ);
  NoScissor();
  GlState& gs = g_dev.gl;
  Enable(GL_DEPTH_TEST, gs.depthTest, rs[kRsZEnable] != 0);
  // The function has no effect while the test is off, so it is not sent then. gs.depthFunc keeps
  // what GL really holds, and the change goes out once testing is on again.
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
  // A cull mode of 0 is accepted as no culling, besides kCullNone.
  const bool cull = !(rs[kRsCullMode] == kCullNone || rs[kRsCullMode] == 0);
  Enable(GL_CULL_FACE, gs.cull, cull);
  if (cull) {
    const bool cullCcw = rs[kRsCullMode] == kCullCCW;
    // Counter-clockwise faces are front faces to GL, and the flipped y turns counter-clockwise
    // triangles into clockwise ones, which are back faces. So kCullCCW culls GL_BACK and the
    // opposite mode GL_FRONT.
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
  // GL keeps uniform values per program, so the copies in sent belong to this program alone. Until
  // its first pass through here, known is false and the copies do not yet stand for anything GL
  // holds.
  const bool known = sent.known;
  const GLint* u = p.uniforms;
  // A location below 0 means the program has no such uniform, and its update is skipped.
  if (u[kuFlipY] >= 0 && Changed(sent.flipY, flip ? -1.0f : 1.0f, known)) glUniform1f(u[kuFlipY], sent.flipY);
  // Width and height are raised to at least 1, which keeps an empty viewport from handing the
  // shader a size of zero.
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
  // Each constant carries the stamp of its last change, and sent.constants is the stamp this
  // program was last brought up to, so only newer registers need sending. If registers 4 and 9
  // changed since then, lo is 4 and hi is 9, and 4 to 9 go out in one call, the unchanged ones
  // between them included.
  if (shader && u[kuConstants] >= 0 && sent.constants != g_dev.constantStamp) {
    int lo = kConstantCount, hi = -1;
    for (int r = 0; r < kConstantCount; ++r) {
      if (g_dev.constantStamps[r] <= sent.constants) continue;
      lo = std::min(lo, r);
      hi = r;
    }
    if (hi >= lo) {
      // Adding lo to the base location works only when the array's elements have consecutive
      // locations; otherwise the whole array is sent from its first element.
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
  // The alpha reference goes out on the 0 to 255 scale, cut to its low eight bits.
  const float ref = static_cast<float>(rs[kRsAlphaRef] & 255);
  if (u[kuAlphaRef] >= 0 && Changed(sent.alphaRef, ref, known)) glUniform1f(u[kuAlphaRef], ref);
  // Set only after the uniforms above have been handled, since known was read from it at the
  // start.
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
  // The stream must be a vertex buffer that still has its GL object; an index buffer is refused,
  // and so is the draw.
  if (!vb || vb->kind != Resource::kBuffer || vb->index || !vb->bo) return false;
  GlState& gs = g_dev.gl;
  // Format bits outside these five do not move an attribute, so they are masked out and cannot
  // force a needless new layout.
  const uint32_t fvf = g_dev.fvf & (kFvfXyzRhw | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex1);
  if (gs.layoutBuffer == vb->bo && gs.layoutStride == g_dev.streamStride && gs.layoutFvf == fvf) return true;
  // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
  // the bind has to come first. That is also why a new buffer with the same format needs its
  // pointers set again.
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
  // ~0u marks a layout nobody has set yet. Then each attribute is switched on or off explicitly
  // instead of relying on what was there.
  const bool unknown = gs.layoutFvf == ~0u;
  uintptr_t off = 0;
  // Attributes lie in the vertex in this fixed order, and each one present moves the offset on by
  // its size. A format of xyz, diffuse and one texture coordinate puts the position at 0, the
  // colour at 12 and the coordinate at 16, 24 bytes together.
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
    // A 0xAARRGGBB word lies in little-endian memory as blue, green, red, alpha. GL_BGRA puts the
    // channels back in order, and GL accepts it only for normalised data.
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

}  // namespace

Matrix IdentityMatrix() {
  Matrix m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
  return m;
}

DeviceCounters GetDeviceCounters() { return DeviceCounters{g_draws, g_primitives, g_glCalls}; }

SystemCopyBytes GetSystemCopyBytes() {
  SystemCopyBytes b;
  for (const auto& [handle, r] : g_res) {
    // The capacity is counted and not the size, because it is the memory the vector really holds.
    b.buffers += r.shadow.capacity();
    for (const auto& level : r.data) b.textures += level.capacity();
  }
  return b;
}

// The window must exist first, as the GL calls need its context. A failure after the first checks
// goes through DestroyDevice, which leaves a blank g_dev, and exists turns true only at the very
// end. A call on a live device returns true at once and ignores its parameters; changing them
// takes ResetDevice.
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
  // Sizes are raised to at least 8, so a request of zero or less still gives storage that GL can
  // allocate.
  g_dev.params.width = std::max(8, params.width);
  g_dev.params.height = std::max(8, params.height);
  // The stages the interface draws with, linked now: a driver that cannot link them stops here.
  if (!ProgramFor(BuiltinStage(true, false), DefaultPixelKey(), error)) {
    DestroyDevice();
    return false;
  }
  glGenVertexArrays(1, &g_dev.vao);
  // A core profile draws only with a vertex array bound. The attribute pointers that
  // ApplyVertexLayout sets live in this one.
  glBindVertexArray(g_dev.vao);
  glFrontFace(GL_CCW);
  // Uploaded rows are taken as tightly packed; GL's default of 4 would expect padding after rows
  // whose length is not a multiple of four bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenSamplers(kStageCount, g_dev.samplers);
  // A bound sampler overrides the filter and wrap settings of the texture itself, so the same
  // texture can be drawn with different stage states.
  for (int s = 0; s < kStageCount; ++s) glBindSampler(static_cast<GLuint>(s), g_dev.samplers[s]);
  glGenFramebuffers(1, &g_dev.targetFbo);
  GLint maxTex = 4096;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  g_dev.caps.maxTextureWidth = g_dev.caps.maxTextureHeight = maxTex;
  g_dev.caps.dxtSupported = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  g_dev.caps.borderAddressing = true;
  g_dev.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                     epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  // The limit is asked for only when the extension exists, since GL rejects the query without it.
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
  }
  DeleteAllPrograms();
  // A fresh Device also empties the cached GL state, which would otherwise still name the objects
  // just deleted.
  g_dev = Device{};
}

bool DeviceExists() { return g_dev.exists; }
const DeviceCaps& GetCaps() { return g_dev.caps; }
const PresentParams& GetPresentParams() { return g_dev.params; }

// Asking changes the state. The first call after a loss returns kErrDeviceLost and moves lost from
// 1 to 2; later calls return kErrDeviceNotReset until ResetDevice succeeds. A reset that fails
// sets 2 directly, so the first step is not repeated.
int TestCooperativeLevel() {
  if (!g_dev.exists) return kErrInvalidCall;
  if (g_dev.lost == 1) {
    g_dev.lost = 2;
    return kErrDeviceLost;
  }
  if (g_dev.lost == 2) return kErrDeviceNotReset;
  return kOk;
}

// Only the flag changes: the GL objects stay as they are, and the functions that test lost start
// to refuse.
void ForceDeviceLoss() {
  if (g_dev.exists) g_dev.lost = 1;
}

int CountDefaultPoolObjects() {
  int n = 0;
  for (auto& [h, r] : g_res) n += r.pool == kPoolDefault ? 1 : 0;
  return n;
}

int CountLiveObjects() { return static_cast<int>(g_res.size()); }

// Rebuilds the back buffer for the new parameters and returns states, transforms and bindings to
// their defaults. Objects outside the default pool keep their handles and contents, but the caller
// has to set them as textures, stream or indices again.
int ResetDevice(const PresentParams& params) {
  if (!g_dev.exists) return kErrInvalidCall;
  // Objects of the default pool must be gone before the back buffer can be rebuilt.
  if (CountDefaultPoolObjects() != 0) {
    // A refused reset leaves the device lost even if it was working before, so nothing can be
    // drawn until a later reset succeeds.
    g_dev.lost = 2;
    return kErrInvalidCall;
  }
  // The old mode and size are read before the new parameters overwrite them.
  const bool wasWindowed = g_dev.params.windowed;
  const int oldW = g_dev.params.width, oldH = g_dev.params.height;
  g_dev.params = params;
  g_dev.params.width = std::max(8, params.width);
  g_dev.params.height = std::max(8, params.height);
  // The window is changed for any full-screen reset and when leaving full screen. A windowed
  // device that stays windowed keeps its window as it is, whatever the new back buffer size.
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

// An id out of range is ignored, and GetRenderState answers 0 for it. The value itself is not
// checked; the next draw gives it its meaning.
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
  // The projection is not part of the world-view product, so changing it leaves that product
  // valid.
  if (kind != kProjection) g_dev.worldViewStale = true;
}
Matrix GetTransform(int kind) { return kind >= 0 && kind < 3 ? g_dev.transforms[kind] : IdentityMatrix(); }
// values holds four floats per register. A register that already has the same bits keeps its
// stamp, so setting equal constants again causes no upload; a changed one takes the next stamp,
// which is how ApplyDrawState finds it. Registers out of range are passed over one at a time, and
// the rest of the block is still stored.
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
// Choosing a vertex format drops the current vertex shader, so a shader has to be set after this
// call and not before it.
void SetFVF(uint32_t fvf) {
  g_dev.fvf = fvf;
  g_dev.vertexShader = 0;
}

// Scenes do not nest: a second call before EndScene fails and leaves the first scene open.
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
  // Called for the copy into g_dev.image, not for its result. Without multisampling the image
  // already holds the picture and nothing is copied.
  ResolvedBackBuffer();
  int ww = 0, wh = 0;
  platform::GetWindowSize(&ww, &wh);
  // A window without area gets no picture, yet the swap below still takes place.
  if (ww > 0 && wh > 0) DrawPicture(ww, wh);
  platform::SwapMainWindow();
  // The resolve moved the framebuffer bindings, so the current target is bound again for whatever
  // comes next.
  RebindTarget();
  return kOk;
}

int Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  if (!g_dev.exists || g_dev.lost) return kErrInvalidCall;
  RebindTarget();
  // glClear ignores the viewport but obeys the scissor box, so the box is what limits the clear to
  // the viewport.
  Enable(GL_SCISSOR_TEST, g_dev.gl.scissorTest, true);
  Scissor(g_dev.vpX, g_dev.vpY, g_dev.vpW, g_dev.vpH);
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    // glClear also obeys the write masks, so those of the buffers being cleared are opened first.
    // ApplyDrawState sets the masks from the render states again at the next draw.
    ColorMask(0xF);
    float c[4];
    ColourFloats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  // Without a depth surface the depth and stencil flags are ignored and the call still succeeds.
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

// The values are stored as given, without clamping to the target. GL gets them at the next draw,
// and Clear uses them for its scissor box.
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

// The GL buffer gets a zero-filled system copy of the same size beside it. Returns 0 for a size of
// zero, for a missing or lost device and when GL reports an error.
Handle CreateBuffer(uint32_t bytes, bool index, uint32_t usage, int pool) {
  if (!g_dev.exists || bytes == 0 || g_dev.lost) return 0;
  Resource r;
  r.kind = Resource::kBuffer;
  r.pool = pool;
  r.usage = usage;
  r.index = index;
  r.shadow.assign(bytes, 0);
  glGenBuffers(1, &r.bo);
  // Index buffers are filled through GL_ARRAY_BUFFER as well: the element binding is part of the
  // vertex array, and this way it stays untouched.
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

// Hands out a pointer into the system copy; GL sees what is written there only after UnlockBuffer.
// A buffer takes one lock at a time, and a second one gets null.
void* LockBuffer(Handle h, uint32_t offset, uint32_t bytes, uint32_t flags) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kBuffer || r->locked) return nullptr;
  // 0 bytes means up to the end: offset 100 in a buffer of 256 gives 156. The min keeps an offset
  // beyond the end from wrapping the subtraction; the next test then refuses it.
  if (bytes == 0) bytes = static_cast<uint32_t>(r->shadow.size()) - std::min<uint32_t>(offset, static_cast<uint32_t>(r->shadow.size()));
  // Subtracting after the offset test avoids the sum offset + bytes, which could wrap at 2^32 and
  // pass.
  if (offset > r->shadow.size() || bytes > r->shadow.size() - offset) return nullptr;
  r->locked = true;
  r->lockDiscard = (flags & kLockDiscard) != 0;
  r->lockOffset = offset;
  r->lockBytes = bytes;
  return r->shadow.data() + offset;
}

// writtenBytes counts from the start of the locked range and matters only for a discarding lock on
// a dynamic buffer. In the other cases the whole locked range or the whole buffer is sent.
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
    // Written bytes ending at 5000 round up to 8192 and those ending at 100 to 4096; a buffer of
    // 6000 bytes would cap the first at 6000.
    const uint32_t used =
        (r->usage & kUsageDynamic) ? std::min(full, std::max<uint32_t>((end + 4095u) & ~4095u, 4096u)) : full;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(used), r->shadow.data(), hint);
    r->storedBytes = used;
    return;
  }
  // After a shortened discard the GL storage may end before the locked range does, and
  // glBufferSubData fails when it reaches past the storage.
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
  // A buffer still set as stream or indices is unset, so a later draw is refused instead of using
  // a deleted object.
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
  // Ten primitives take 30 indices as a triangle list, 12 as a strip and 20 as lines. Types other
  // than strip and line list are drawn as a triangle list.
  int count = primCount * 3;
  if (type == kTriangleStrip) {
    mode = GL_TRIANGLE_STRIP;
    count = primCount + 2;
  } else if (type == kLineList) {
    mode = GL_LINES;
    count = primCount * 2;
  }
  const int isz = g_dev.indices32 ? 4 : 2;
  // The range must end inside the index buffer: start 90 with 30 indices of 16 bits needs 240
  // bytes. The vertex numbers in the indices are not checked.
  if (static_cast<size_t>(startIndex + count) * isz > ib->shadow.size()) return kErrInvalidCall;
  if (!ApplyDrawState()) return kErrInvalidCall;
  if (!ApplyVertexLayout()) return kErrInvalidCall;
  if (g_dev.gl.elementBuffer != ib->bo) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->bo);
    g_dev.gl.elementBuffer = ib->bo;
  }
  // The pointer argument is a byte offset into the bound index buffer, and GL adds baseVertex to
  // each index it reads.
  glDrawElementsBaseVertex(mode, count, g_dev.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(startIndex) * isz), g_dev.baseVertex);
  if (CapturingDraws() && g_dev.target == 0 && mode != GL_LINES) CaptureDraw(*ib, mode, startIndex, count);
  ++g_draws;
  g_primitives += static_cast<uint64_t>(primCount);
  (void)minIndex;
  (void)vertexCount;
  return kOk;
}

void Finish() {
  if (g_dev.exists) glFinish();
}

bool ReadBackBuffer(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (!g_dev.exists) return false;
  const int w = g_dev.params.width, h = g_dev.params.height;
  pixels->resize(static_cast<size_t>(w) * h);
  // glReadPixels cannot read a multisampled framebuffer, so the resolved one is bound for reading.
  BindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  PackAlignment(4);
  // This format and type pack a pixel as a 0xAARRGGBB word on any byte order. The flipped y keeps
  // the top line of the picture in GL's row 0, so the rows arrive top first.
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
  RebindTarget();
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// With multisampling each call resolves the whole picture, so ReadBackBuffer suits reading many
// pixels better. A point outside gives 0, the same as a black pixel with zero alpha.
uint32_t ReadBackBufferPixel(int x, int y) {
  if (!g_dev.exists || x < 0 || y < 0 || x >= g_dev.params.width || y >= g_dev.params.height) return 0;
  uint32_t p = 0;
  BindFramebuffer(GL_READ_FRAMEBUFFER, ResolvedBackBuffer());
  glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
  RebindTarget();
  return p;
}

}  // namespace kvz::gl
