#pragma once
// The world, view and projection transforms of mesh drawing, 4x4 matrix operations, and the texture
// projector that turns the current transform and lighting into vertex-shader constants.
// Matrices are row-major with row vectors (a point is multiplied on the left); shader constants get
// the transpose.
#include "platform/gl_device.h"

namespace kvz {

struct Texture;
using Matrix = gl::Matrix;

Matrix MatrixIdentity();
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);  // a x b
// False (and the identity) when the matrix cannot be inverted.
bool MatrixInverse(const Matrix& m, Matrix* out);
Matrix MatrixTranspose(const Matrix& m);
// Scales the first three columns of every row by (sx, sy, sz).
void MatrixScaleColumns(Matrix& m, float sx, float sy, float sz);
// p x m without the division by w.
void MatrixTransformPoint(const Matrix& m, const float p[3], float out[3]);
Matrix MatrixDiagonal(float sx, float sy, float sz);

// Lighting and transform constants of the vertex shaders. Derived projectors add their own.
class TextureProjector {
 public:
  virtual ~TextureProjector() = default;
  virtual void Apply();

  float sunColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  float groundFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float skyColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float sunDirection[3] = {0.0f, 0.0f, 1.0f};
};
extern TextureProjector g_defaultProjector;

struct TransformState {
  Matrix world = gl::IdentityMatrix();
  Matrix worldInverse = gl::IdentityMatrix();
  TextureProjector* projector = nullptr;  // null: the default projector
  Matrix view = gl::IdentityMatrix();
  Matrix projection = gl::IdentityMatrix();
  float fovScale = 2.0f, nearZ = 0.25f, farZ = 4160.0f;
  Matrix worldViewProjection = gl::IdentityMatrix();  // last sent as c0..c3
  // Identity, or the inverse world rotation while a car's projector lights in object space.
  Matrix lightingRotation = gl::IdentityMatrix();
  // Light-map page that the installed projector chose for the reflection-pass materials.
  Texture* lightMapPage = nullptr;
};
extern TransformState g_transform;

// The shader constants follow every change of a transform: the current projector applies again.
void SetProjection(float fovScale, float nearZ, float farZ, float offsetX, float offsetY);
void ResetWorldMatrix();
void SetWorldMatrix(const Matrix& m);
void ResetViewMatrix();
void SetViewMatrix(const Matrix& m);
void SetTextureProjector(TextureProjector* projector);
void ClearTextureProjector();
// The projector in use (the default one when none is set) applied again.
void ApplyCurrentProjector();

}  // namespace kvz
