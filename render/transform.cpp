/*
 * Keeps the world, view and projection matrices in the shared g_transform and feeds the vertex
 * shaders from it. Each setter stores its matrix, hands it to the gl layer and ends in
 * ApplyCurrentProjector, which runs Apply of the installed projector or of the default one. The
 * base Apply rebuilds the combined matrix and the lighting constants from that state. A direct
 * change to a projector's fields or to lightingRotation therefore reaches the shaders only at the
 * next apply.
 */
#include "render/transform.h"

#include <cmath>

#include "render/device.h"

namespace kvz {

TextureProjector g_defaultProjector;
TransformState g_transform;

Matrix MatrixIdentity() { return gl::IdentityMatrix(); }

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  }
  return r;
}

bool MatrixInverse(const Matrix& m, Matrix* out) {
  // Gauss-Jordan with partial pivoting in double.
  double a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m.m[i * 4 + j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    // No usable pivot is left in this column, so the matrix is singular. Because a is a working
    // copy and out is written only at an exit, out may point at m itself.
    if (std::fabs(a[p][c]) < 1e-30) {
      *out = MatrixIdentity();
      return false;
    }
    if (p != c) {
      for (int j = 0; j < 8; ++j) std::swap(a[p][j], a[c][j]);
    }
    const double d = 1.0 / a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] *= d;
    for (int r = 0; r < 4; ++r) {
      // The pivot row must be skipped, since subtracting it from itself would clear it.
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i * 4 + j] = static_cast<float>(a[i][j + 4]);
  }
  return true;
}

Matrix MatrixTranspose(const Matrix& m) {
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[j * 4 + i] = m.m[i * 4 + j];
  }
  return r;
}

void MatrixScaleColumns(Matrix& m, float sx, float sy, float sz) {
  for (int i = 0; i < 4; ++i) {
    m.m[i * 4 + 0] *= sx;
    m.m[i * 4 + 1] *= sy;
    m.m[i * 4 + 2] *= sz;
  }
}

void MatrixTransformPoint(const Matrix& m, const float p[3], float out[3]) {
  // The local result lets out be the same array as p.
  float r[3];
  for (int j = 0; j < 3; ++j) r[j] = p[0] * m.m[j] + p[1] * m.m[4 + j] + p[2] * m.m[8 + j] + m.m[12 + j];
  for (int j = 0; j < 3; ++j) out[j] = r[j];
}

Matrix MatrixDiagonal(float sx, float sy, float sz) {
  Matrix r{};
  r.m[0] = sx;
  r.m[5] = sy;
  r.m[10] = sz;
  r.m[15] = 1.0f;
  return r;
}

void TextureProjector::Apply() {
  const Matrix& l = g_transform.lightingRotation;
  gl::SetVertexShaderConstant(6, sunColour, 1);
  // The world's vertical axis in object space: the rotation's third row plus its fourth.
  const float c7[4] = {l.m[8] + l.m[12], l.m[9] + l.m[13], l.m[10] + l.m[14], l.m[11] + l.m[15]};
  gl::SetVertexShaderConstant(7, c7, 1);
  // The shader computes mean + half * d, where d is the normal's share along the vertical axis.
  // With sky 1.0 and factor 0.4, ground is 0.4, mean 0.7 and half 0.3, so d = 1 gives 1.0 and d =
  // -1 gives 0.4.
  float ground[4];
  for (int i = 0; i < 3; ++i) ground[i] = groundFactor[i] * skyColour[i];
  ground[3] = groundFactor[3];
  float mean[4], half[4];
  for (int i = 0; i < 4; ++i) {
    mean[i] = (skyColour[i] + ground[i]) * 0.5f;
    half[i] = (skyColour[i] - ground[i]) * 0.5f;
  }
  gl::SetVertexShaderConstant(8, mean, 1);
  gl::SetVertexShaderConstant(9, half, 1);
  float c10[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int j = 0; j < 3; ++j) {
    c10[j] = sunDirection[0] * l.m[j] + sunDirection[1] * l.m[4 + j] + sunDirection[2] * l.m[8 + j];
  }
  gl::SetVertexShaderConstant(10, c10, 1);
  g_transform.worldViewProjection =
      MatrixMultiply(MatrixMultiply(g_transform.world, g_transform.view), g_transform.projection);
  // The shader takes the dot product of the position with each of c0 to c3, so those registers
  // must hold the columns of the row-vector matrix.
  const Matrix t = MatrixTranspose(g_transform.worldViewProjection);
  gl::SetVertexShaderConstant(0, t.m, 4);
}

void ApplyCurrentProjector() {
  TextureProjector* p = g_transform.projector ? g_transform.projector : &g_defaultProjector;
  // Cleared before Apply, so a page chosen by an earlier projector does not linger; a projector
  // that wants one has to set it on each apply.
  g_transform.lightMapPage = nullptr;
  p->Apply();
}

void SetProjection(float fovScale, float nearZ, float farZ, float offsetX, float offsetY) {
  g_transform.fovScale = fovScale;
  g_transform.nearZ = nearZ;
  g_transform.farZ = farZ;
  const float aspect = g_engine.viewHeight != 0
                           ? static_cast<float>(g_engine.viewWidth) / static_cast<float>(g_engine.viewHeight)
                           : 1.0f;
  // Depth after the division by w runs from 0 at nearZ to 1 at farZ, so the two must differ. The
  // offsets are multiplied by z and divided by w = z, which makes them a constant shift of the
  // picture.
  const float depth = farZ / (farZ - nearZ);
  Matrix p{};
  p.m[0] = 2.0f / fovScale;
  p.m[5] = aspect * 2.0f / fovScale;
  p.m[8] = offsetX;
  p.m[9] = offsetY;
  p.m[10] = depth;
  p.m[11] = 1.0f;
  p.m[14] = -nearZ * depth;
  g_transform.projection = p;
  gl::SetTransform(gl::kProjection, p);
  ApplyCurrentProjector();
}

void SetWorldMatrix(const Matrix& m) {
  g_transform.world = m;
  // A world matrix that cannot be inverted leaves the identity in worldInverse; the result is not
  // checked here.
  MatrixInverse(m, &g_transform.worldInverse);
  gl::SetTransform(gl::kWorld, m);
  ApplyCurrentProjector();
}

void ResetWorldMatrix() { SetWorldMatrix(MatrixIdentity()); }

void SetViewMatrix(const Matrix& m) {
  g_transform.view = m;
  gl::SetTransform(gl::kView, m);
  ApplyCurrentProjector();
}

void ResetViewMatrix() { SetViewMatrix(MatrixIdentity()); }

void SetTextureProjector(TextureProjector* projector) {
  // Only the pointer is kept, so the projector must outlive its time as the installed one.
  g_transform.projector = projector;
  ApplyCurrentProjector();
}

void ClearTextureProjector() {
  g_transform.projector = nullptr;
  ApplyCurrentProjector();
}

}  // namespace kvz
