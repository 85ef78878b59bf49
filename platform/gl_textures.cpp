// Textures and surfaces: levels uploaded from the renderer's formats, system copies kept only where GL
// cannot give the texels back as written, render targets, copies and read-back.
#include <algorithm>

#include "platform/gl_dxt.h"
#include <epoxy/gl.h>

#include "platform/gl_state.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {
namespace {

// GL upload description of a format.
struct UploadFormat {
  // internal is how GL stores the texels; format and type describe the bytes in system memory.
  // Compressed formats leave those two at 0 because their blocks are uploaded whole.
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
    // Stored without alpha, so the unused fourth byte is lost in GL; that is why ReadsBackExactly
    // leaves this format out.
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
  // The 16-bit formats are stored with 8 bits a channel, so their original bits stay in the system
  // copy. Without DXT support GL holds decoded RGBA8 and has no blocks to return.
  return f == kFmtA8R8G8B8 || f == kFmtL8 || f == kFmtA8 || (IsCompressed(f) && g_dev.caps.dxtSupported);
}

// Each side halves per level but stops at 1: level 7 of a 256x64 texture is 2x1, as 64 >> 7 would
// be 0.
int LevelDim(int size, int level) { return std::max(1, size >> level); }

uint32_t LevelBytes(uint32_t format, int w, int h) {
  if (IsCompressed(format)) return DxtLevelSize(format == kFmtDXT3, w, h);
  // Rows are counted without padding: 5x3 texels of R5G6B5 take 30 bytes.
  return static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * static_cast<uint32_t>(UploadOf(format).bytesPerPixel);
}

// Specifies the whole level anew, so creation and unlocking both use it. For uncompressed formats,
// null pixels allocate storage whose contents are undefined.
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
        // With no pixels, or blocks that do not decode, the level is still allocated at its size,
        // so the texture's chain has no gap.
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
  // Rows must be packed tightly, because callers size the buffer with LevelBytes. With an
  // alignment of 4, a row of three L8 texels would take 4 bytes instead of 3 and the read would
  // run past the end.
  PackAlignment(1);
  if (IsCompressed(r.format)) {
    if (!g_dev.caps.dxtSupported) return false;
    glGetCompressedTexImage(GL_TEXTURE_2D, level, out);
  } else {
    glGetTexImage(GL_TEXTURE_2D, level, uf.format, uf.type, out);
  }
  return glGetError() == GL_NO_ERROR;
}

// Counts the levels down to 1x1, led by the longer side: 256x64 gives 9, and 1x1 gives 1.
int FullChain(int w, int h) {
  int n = 1;
  while ((w >> n) > 0 || (h >> n) > 0) ++n;
  return n;
}

}  // namespace

Handle CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, int pool) {
  if (!g_dev.exists || g_dev.lost || width <= 0 || height <= 0) return 0;
  if (width > g_dev.caps.maxTextureWidth || height > g_dev.caps.maxTextureHeight) return 0;
  Resource r;
  r.kind = Resource::kTexture;
  // Render targets go into the default pool whatever the caller asked for; locking and unlocking
  // use the pool to decide whether to read back and whether to keep a copy.
  r.pool = (usage & kUsageRenderTarget) ? kPoolDefault : pool;
  r.usage = usage;
  r.format = format;
  r.width = width;
  r.height = height;
  const int full = FullChain(width, height);
  // Zero or a negative count asks for the full chain, and larger counts are cut to it: 12 levels
  // for 256x64 become 9. Render targets have a single level.
  r.levels = (usage & kUsageRenderTarget) ? 1 : (levels <= 0 ? full : std::min(levels, full));
  if ((usage & kUsageRenderTarget) && IsCompressed(format)) return 0;
  glGenTextures(1, &r.tex);
  BindTextureForWork(r.tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default maximum level lies far beyond a short chain; without this limit, mipmapped
  // sampling would find the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, r.levels - 1);
  if (const int swizzle = UploadOf(format).swizzle) {
    const GLint luminance[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    const GLint alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    // The swizzle applies when a shader samples, not to glGetTexImage, so ReadLevel still gets the
    // stored red byte for L8 and A8.
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle == 1 ? luminance : alpha);
  }
  for (int l = 0; l < r.levels; ++l) {
    if (IsCompressed(format)) {
      // Compressed levels start as zeroed blocks; the others are allocated without contents.
      std::vector<uint8_t> zero(LevelBytes(format, LevelDim(width, l), LevelDim(height, l)), 0);
      UploadLevel(r, l, zero.data());
    } else {
      UploadLevel(r, l, nullptr);
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    // UploadLevel has left this name in the binding cache, so it is forgotten before GL can hand
    // it out again.
    ForgetTexture(r.tex);
    glDeleteTextures(1, &r.tex);
    return 0;
  }
  // An empty vector marks a level with no system copy, and written at 0 tells the first lock to
  // hand out zeros rather than read undefined texels from GL.
  r.data.resize(static_cast<size_t>(r.levels));
  r.written.assign(static_cast<size_t>(r.levels), 0);
  const Handle h = g_nextHandle++;
  g_res[h] = std::move(r);
  return h;
}

void ReleaseTexture(Handle h) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture) return;
  // A texture may be set on several stages, so every stage is checked.
  for (auto& t : g_dev.textures) {
    if (t == h) t = 0;
  }
  if (g_dev.target == h) {
    g_dev.target = 0;
    g_dev.targetDepth = kBackBufferDepth;
  }
  ForgetTexture(r->tex);
  glDeleteTextures(1, &r->tex);
  // r points into g_res, so the entry is erased last.
  g_res.erase(h);
}

int GetLevelCount(Handle h) {
  Resource* r = Find(h);
  return r && r->kind == Resource::kTexture ? r->levels : 0;
}

// Surfaces are accepted too; their level count stays at 1, so only level 0 passes. On failure desc
// is left untouched.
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

// The pointer goes into the level's system copy and must not be used after UnlockTextureLevel,
// which may free that copy. Locking again before unlocking returns the same bytes, with the edits
// made so far.
void* LockTextureLevel(Handle h, int level, int* pitch, uint32_t flags) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture || level < 0 || level >= r->levels) return nullptr;
  const int w = LevelDim(r->width, level), h2 = LevelDim(r->height, level);
  auto& d = r->data[static_cast<size_t>(level)];
  if (d.empty()) {
    // The zeros are what the caller sees for a level not yet written, and for default-pool
    // textures, which are not read back here.
    d.assign(LevelBytes(r->format, w, h2), 0);
    // A level given back to GL without its copy is read back, so the lock holds what was written.
    if (r->written[static_cast<size_t>(level)] && r->pool != kPoolDefault) ReadLevel(*r, level, d.data());
  }
  // For compressed formats the pitch is the bytes of one row of 4x4 blocks, found as the size of a
  // level 4 texels high, not the bytes of one texel row.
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
  // No copy means there is nothing to upload, as when a level whose copy was dropped is unlocked
  // twice.
  if (d.empty()) return;
  UploadLevel(*r, level, d.data());
  // Once the copy is dropped, this flag is what makes the next lock of a managed texture read the
  // level back from GL.
  r->written[static_cast<size_t>(level)] = 1;
  // Render targets are drawn into by GL: their system copy would go stale. Levels GL gives back
  // exactly need none between locks.
  if (r->pool == kPoolDefault || ReadsBackExactly(r->format)) std::vector<uint8_t>().swap(d);
}

bool ReadTextureLevel(Handle h, int level, std::vector<uint8_t>* out) {
  Resource* r = Find(h);
  if (!r || r->kind != Resource::kTexture || level < 0 || level >= r->levels) return false;
  const auto& d = r->data[static_cast<size_t>(level)];
  // A system copy takes precedence: it may hold edits of an open lock that GL has not received, or
  // original bits that GL's storage cannot return.
  if (!d.empty()) {
    *out = d;
    return true;
  }
  const int w = LevelDim(r->width, level), hh = LevelDim(r->height, level);
  out->assign(LevelBytes(r->format, w, hh), 0);
  return ReadLevel(*r, level, out->data());
}

void SetTexture(int stage, Handle h) {
  // Records the handle without a GL call; a stage out of range is ignored.
  if (stage >= 0 && stage < kStageCount) g_dev.textures[stage] = h;
}
Handle GetTexture(int stage) { return stage >= 0 && stage < kStageCount ? g_dev.textures[stage] : 0; }

namespace {
// A surface's record with its renderbuffer made in the given storage.
Resource SurfaceResource(int width, int height, uint32_t format, uint32_t usage, GLenum storage) {
  Resource r;
  r.kind = Resource::kSurface;
  r.pool = kPoolDefault;
  r.usage = usage;
  r.format = format;
  r.width = width;
  r.height = height;
  // SetRenderTarget relies on this flag to refuse the surface as colour and to accept it as depth.
  r.depth = usage == kUsageDepthStencil;
  glGenRenderbuffers(1, &r.rbo);
  glBindRenderbuffer(GL_RENDERBUFFER, r.rbo);
  // The result is not checked here: CreateRenderTarget tests the framebuffer's completeness and
  // CreateDepthStencilSurface reads the GL error.
  glRenderbufferStorage(GL_RENDERBUFFER, storage, width, height);
  return r;
}
}  // namespace

Handle CreateRenderTarget(int width, int height, uint32_t format, bool lockable) {
  if (!g_dev.exists || g_dev.lost || width <= 0 || height <= 0) return 0;
  // The storage is RGBA8 whatever format is asked for; the record keeps the requested format.
  Resource r = SurfaceResource(width, height, format, kUsageRenderTarget, GL_RGBA8);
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
  Resource r = SurfaceResource(width, height, format, kUsageDepthStencil, DepthInternalFormat(format));
  // No framebuffer is built here to test, so the GL error tells whether the storage was made.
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
  // Losing either half of the current pair resets both to the back buffer's, so no record names a
  // released handle.
  if (g_dev.target == h || (r->depth && g_dev.targetDepth == h)) {
    g_dev.target = 0;
    g_dev.targetDepth = kBackBufferDepth;
  }
  // Depth surfaces have no framebuffer of their own, so fbo is 0 for them.
  if (r->fbo) {
    ForgetFramebuffer(r->fbo);
    glDeleteFramebuffers(1, &r->fbo);
  }
  if (r->rbo) glDeleteRenderbuffers(1, &r->rbo);
  g_res.erase(h);
}

int SetRenderTarget(Handle colour, Handle depth) {
  if (!g_dev.exists) return kErrInvalidCall;
  // This pair stands for the back buffer. Its path returns before any attachment or completeness
  // check.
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
  // Zero, an unknown handle and the back buffer's depth all give null here, so an off-screen
  // target is then drawn without depth.
  Resource* d = depth && depth != kBackBufferDepth ? Find(depth) : nullptr;
  BindFramebuffer(GL_FRAMEBUFFER, g_dev.targetFbo);
  if (c->kind == Resource::kTexture) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->tex, 0);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->rbo);
  }
  // targetFbo is shared by the off-screen targets and keeps its attachments between calls, so
  // depth and stencil left from the last target are removed first.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  if (d && d->depth) {
    // A depth-only renderbuffer on the combined attachment point would make the framebuffer
    // incomplete.
    const bool stencil = DepthInternalFormat(d->format) == GL_DEPTH24_STENCIL8;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, d->rbo);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Falls back to the back buffer, not to the previous target. The inner call takes the early
    // path above, so it cannot recurse further.
    SetRenderTarget(0, kBackBufferDepth);
    return kErrInvalidCall;
  }
  // Recorded only once the framebuffer is complete. Without a depth surface targetDepth becomes 0,
  // even if the back buffer's depth was asked for.
  g_dev.target = colour;
  g_dev.targetDepth = d ? depth : 0;
  g_dev.targetWidth = c->width;
  g_dev.targetHeight = c->height;
  return kOk;
}

// Copies between level 0 of two textures without scaling. A rectangle that leaves either one is
// refused, not clipped: in a 256-wide destination, dx 200 allows a width of 56 but not 57.
int CopyTextureRect(Handle source, int sx, int sy, int width, int height, Handle dest, int dx, int dy) {
  Resource* s = Find(source);
  Resource* d = Find(dest);
  if (!g_dev.exists || !s || !d || s->kind != Resource::kTexture || d->kind != Resource::kTexture || !s->tex ||
      !d->tex || width <= 0 || height <= 0 || sx < 0 || sy < 0 || sx + width > s->width || sy + height > s->height ||
      dx < 0 || dy < 0 || dx + width > d->width || dy + height > d->height)
    return kErrInvalidCall;
  // Made on the first copy and kept in g_dev for later ones.
  if (!g_dev.copyFbo) glGenFramebuffers(1, &g_dev.copyFbo);
  BindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.copyFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->tex, 0);
  int result = kOk;
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // Rows run top first in every texture, so the rectangle needs no flip.
    BindTextureForWork(d->tex);
    // Reads from the read framebuffer and writes to the texture bound on the active unit, which is
    // why both were bound first.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, sx, sy, width, height);
  } else {
    result = kErrInvalidCall;
  }
  // Detaches the source while copyFbo is still bound for reading; GL does not detach a deleted
  // texture from a framebuffer that is not bound.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  RebindTarget();
  return result;
}

bool ReadSurface(Handle h, std::vector<uint8_t>* out) {
  Resource* r = Find(h);
  // Only CreateRenderTarget gives a surface an fbo, so depth surfaces are refused here.
  if (!r || r->kind != Resource::kSurface || !r->fbo) return false;
  // Four bytes a pixel whatever format the record names, matching the BGRA read below; the cast
  // makes the whole product size_t.
  out->assign(static_cast<size_t>(r->width) * r->height * 4, 0);
  BindFramebuffer(GL_READ_FRAMEBUFFER, r->fbo);
  PackAlignment(1);
  glReadPixels(0, 0, r->width, r->height, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
  RebindTarget();
  return true;
}

}  // namespace kvz::gl
