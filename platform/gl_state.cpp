// What GL was last told, and the calls that tell it only what differs.
#include <epoxy/gl.h>

#include "platform/gl_state.h"
// After epoxy: every GL call below is counted.
#include "platform/gl_calls.h"

namespace kvz::gl {

// The setters here share one pattern: return when g_dev.gl already holds the value, otherwise call
// GL and record it. A direct GL call elsewhere that skips the record would make a later, needed
// call look redundant.
void UseProgram(GLuint id) {
  if (g_dev.gl.program == id) return;
  glUseProgram(id);
  g_dev.gl.program = id;
}

void BindFramebuffer(GLenum target, GLuint fbo) {
  GlState& s = g_dev.gl;
  if (target == GL_FRAMEBUFFER) {
    // GL_FRAMEBUFFER sets both bindings, so both must match to skip. With draw at 3 and read at 5,
    // binding 3 here is still sent.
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
  // glBindTexture acts on the active unit, so the unit is chosen first. On the early return above,
  // the active unit stays as it was.
  ActiveUnit(unit);
  glBindTexture(GL_TEXTURE_2D, tex);
  g_dev.gl.textures[unit] = tex;
}

void BindTextureForWork(GLuint tex) {
  // activeUnit is -1 until a unit is first chosen, and would index before the start of textures.
  if (g_dev.gl.activeUnit < 0) ActiveUnit(0);
  BindTextureUnit(g_dev.gl.activeUnit, tex);
}

void BindArrayBuffer(GLuint bo) {
  if (g_dev.gl.arrayBuffer == bo) return;
  glBindBuffer(GL_ARRAY_BUFFER, bo);
  g_dev.gl.arrayBuffer = bo;
}

// cached must be the GlState field that belongs to cap. Its initial -1 equals neither 0 nor 1, so
// the first call is sent.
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
  // Bits 0 to 3 are red, green, blue and alpha: mask 7 writes colour and leaves alpha alone.
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  g_dev.gl.colorMask = mask;
}

void PackAlignment(int a) {
  if (g_dev.gl.packAlignment == a) return;
  glPixelStorei(GL_PACK_ALIGNMENT, a);
  g_dev.gl.packAlignment = a;
}

void ForgetTexture(GLuint tex) {
  // One texture may be bound on several units, so the loop does not stop at the first match.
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

void NoScissor() { Enable(GL_SCISSOR_TEST, g_dev.gl.scissorTest, false); }

}  // namespace kvz::gl
