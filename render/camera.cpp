/*
 * Keeps the current camera and derives from it the view matrices, projection, frustum planes and
 * light directions used for drawing. BuildViewMatrix must run before SetCameraViewport, which
 * takes the fixed-point rotation from it for the lights and the float matrix. Positions and axes
 * are 16.16 fixed point, and backAxis points from the scene towards the eye, opposite to the view
 * direction. The editor part changes position and angles from keys and mouse, then passes them
 * through seven smoothed channels whose values are written back into the camera. Picking runs the
 * other way, from a mouse pixel to a point on a horizontal plane.
 */
#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/services.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/screen_layout.h"

namespace kvz {

// Points at a camera owned elsewhere; InitCamera sets it, so the object passed there must outlive
// its use here.
Camera* CurrentCamera = nullptr;
// Zero selects the perspective view; otherwise it is half the width of the orthographic view in
// 16.16.
int32_t OrthoScale = 0;
FixedTransform ViewMatrixFixed;
Matrix ViewMatrixFloat = gl::IdentityMatrix();
// Left, right, top and bottom planes in camera space (x right, y up, z forward). They pass through
// the eye and face inwards, so a point inside has a non-negative dot product with each.
FixedVec3 FrustumPlanes[4];
int g_viewTop = 0, g_viewBottom = 0;
// Channels 0 to 2 hold backAxis, 3 to 5 the position and 6 the roll in radians.
SmoothValue CameraSmoothing[7];
int g_editorCameraMode = 2;

namespace {

constexpr float kInv65536 = 1.0f / 65536.0f;
constexpr float kRollToRadians = 6.2831855f / 65536.0f;
// A quarter turn is 16384. Staying below it keeps backAxis off the vertical, where the right
// vector in GetCameraBasis would have no length.
constexpr int32_t kPitchLimit = 15474;  // about 85 degrees

Camera g_startupCamera;
// Kept between calls: mouse dragging and ScreenToGround use the height last given to
// PickGroundPoint.
int32_t g_pickHeight = 0;

// A zero divisor gives 0 instead of a fault, which the viewport code relies on when a scale is
// zero.
int32_t Div64(int64_t a, int64_t b) { return b ? Low32(a / b) : 0; }

LightVec ToLight(const FixedVec3& v) { return LightVec{v.x, v.y, v.z}; }

// The vertex lighting reads the camera's lights through its own copy.
void SyncVertexLighting(const Camera& c) {
  LightingState& l = g_vertexLighting;
  l.viewLight = ToLight(c.lightInCamera);
  l.viewUp = ToLight(c.skyInCamera);
  l.worldLight = ToLight(c.lightDirection);
  l.highlight1 = ToLight(c.highlight1);
  l.highlight2 = ToLight(c.highlight2);
  for (int i = 0; i < 3; ++i) {
    l.sun[i] = c.sunInts[i];
    l.ambientTop[i] = c.ambientTopInts[i];
  }
}

Vec3 Unit(Vec3 v) {
  Vec3Normalize(v);
  return v;
}

// Mouse pixel to the ground plane at the pick height through the main render view.
int GroundAt(int mouseX, int mouseY, FixedVec3* out) {
  const int L = g_layout.mainLeft, R = g_layout.mainRight;
  if (mouseX < L || mouseX >= R || R <= L) return 0;
  const float e = g_editorProjection;
  // Both offsets are divided by the view's width, so pixels count the same in both directions.
  // With a projection of 2 and a width of 800, a pixel 400 right of the centre gives b = 1, a ray
  // 45 degrees to the side.
  const float w = static_cast<float>(R - L);
  const float a = e * (static_cast<float>(g_layout.windowHeight) / 2.0f - static_cast<float>(mouseY)) / w;
  const float b = e * (static_cast<float>(mouseX) - static_cast<float>(L + R) / 2.0f) / w;
  const Vec3 local = Unit(Vec3{b, a, 1.0f});  // right, up, forward
  Mat3 basis;
  GetCameraBasisMatrix(&basis);
  Vec3 ray;
  Mat3::Transform(basis, local, ray);
  // Rejects rays that rise or run almost level, whose ground point would lie extremely far off or
  // behind the eye.
  if (ray.z >= -0.02f) return 0;
  FixedVec3 pos, axis;
  GetSmoothedCameraPosition(&pos, &axis);
  // Follows the ray down to the pick height. From 10 above it, a ray of (0.6, 0, -0.8) gives 0.6 *
  // 10 / -0.8 = -7.5, and subtracting that moves x by +7.5.
  const float drop = static_cast<float>(pos.z - g_pickHeight);
  out->x = pos.x - RoundAway(ray.x * drop / ray.z);
  out->y = pos.y - RoundAway(ray.y * drop / ray.z);
  out->z = g_pickHeight;
  return 1;
}

}  // namespace

void InitCamera(Camera* camera, const FixedVec3& position, const FixedVec3& backAxis, float horizontalScale,
                const FixedVec3& lightDirection) {
  *camera = Camera{};
  camera->position = position;
  camera->backAxis = backAxis;
  camera->horizontalScale = RoundAway(horizontalScale * 65536.0f);
  FixedVec3::UnitOrUp(lightDirection, camera->lightDirection);
  for (int i = 0; i < 3; ++i) {
    camera->sunColour[i] = 255;
    camera->sunInts[i] = 255;
  }
  camera->envZScale = 1.0f;
  // Angles count 65536 to a turn: 0xE800 is -6144, or -33.75 degrees, and 3072 is 16.875 degrees.
  // They are independent of the backAxis given here, which the next SetCameraForwardFromAngles
  // replaces.
  camera->heading = static_cast<int16_t>(0xE800);
  camera->pitch = 3072;
  CurrentCamera = camera;
}

void InitStartupCamera() {
  // This vector has length 15, so normalising it gives (2/3, 2/3, 1/3).
  FixedVec3 axis{10 * kFixedOne, 10 * kFixedOne, 5 * kFixedOne};
  axis.Normalise();
  InitCamera(&g_startupCamera, FixedVec3{10 * kFixedOne, 10 * kFixedOne, 3 * kFixedOne}, axis, 1.0f,
             FixedVec3{0x8000, -kFixedOne, 2 * kFixedOne});
  const uint8_t sky[3] = {g_skyHigh.r, g_skyHigh.g, g_skyHigh.b};
  const uint8_t ground[3] = {g_ground.r, g_ground.g, g_ground.b};
  std::memcpy(g_startupCamera.ambientTop, sky, 3);
  std::memcpy(g_startupCamera.ambientBase, ground, 3);
  // InitCamera fills the integer copies of the sun colour but not those of the sky, so they are
  // set here.
  for (int i = 0; i < 3; ++i) g_startupCamera.ambientTopInts[i] = sky[i];
}

void ApplyCameraLighting() {
  Camera* c = CurrentCamera;
  if (!c) return;
  const uint8_t sun[3] = {g_sunColour.r, g_sunColour.g, g_sunColour.b};
  for (int i = 0; i < 3; ++i) {
    c->sunColour[i] = sun[i];
    c->sunInts[i] = sun[i];
    c->ambientTopInts[i] = c->ambientTop[i];
  }
  SetVertexLightingFromCamera(*c);
}

void SetVertexLightingFromCamera(const Camera& c) {
  for (int i = 0; i < 3; ++i) {
    // Scales by 255/200 and caps the result: 100 becomes 127, while 220 would give 280 and becomes
    // 255.
    const int64_t base = static_cast<int64_t>(c.ambientBase[i]) * 255 / 200;
    g_vertexLighting.ambientBase[i] = static_cast<uint8_t>(std::min<int64_t>(255, base));
    // The step from ground to sky colour is signed, and negative when the sky is darker: 150 over
    // 100 gives 63.
    g_vertexLighting.ambientRange[i] = Low32((static_cast<int64_t>(c.ambientTopInts[i]) - c.ambientBase[i]) * 255 / 200);
  }
  SyncVertexLighting(c);
}

void BuildViewMatrix() {
  const Camera* c = CurrentCamera;
  if (!c) return;
  const FixedVec3& f = c->backAxis;
  // The rows of the rotation are right, up and forward, and the formulas expect a backAxis of unit
  // length. For (1, 0, 0) they give right (0, 1, 0), up (0, 0, 1) and forward (-1, 0, 0). The
  // horizontal length g is a divisor, so a vertical axis needs its own case.
  const int32_t g = IntLength2D(f.x, f.y);
  FixedMat3& r = ViewMatrixFixed.rotation;
  if (g > 0) {
    const int32_t fxg = Div64(static_cast<int64_t>(f.x) * kFixedOne, g);
    const int32_t fyg = Div64(static_cast<int64_t>(f.y) * kFixedOne, g);
    r.Set(Div64(-static_cast<int64_t>(f.y) * kFixedOne, g), Div64(static_cast<int64_t>(f.x) * kFixedOne, g), 0,
          -FixMul(fxg, f.z), -FixMul(fyg, f.z), g, -f.x, -f.y, -f.z);
  } else {
    // Looking straight up or down: the limit of a view tilted from the north.
    r.Set(kFixedOne, 0, 0, 0, f.z >= 0 ? kFixedOne : -kFixedOne, 0, -f.x, -f.y, -f.z);
  }
  const FixedVec3& p = c->position;
  // Rotates the position and negates it, so the camera's own position maps to the origin.
  ViewMatrixFixed.position = FixedVec3{-FixDot3(r.At(0, 0), p.x, r.At(0, 1), p.y, r.At(0, 2), p.z),
                                       -FixDot3(r.At(1, 0), p.x, r.At(1, 1), p.y, r.At(1, 2), p.z),
                                       -FixDot3(r.At(2, 0), p.x, r.At(2, 1), p.y, r.At(2, 2), p.z)};
  // The roll turns the picture only: the translation stays as it is.
  if (c->roll != 0) {
    FixedMat3 z;
    z.SetRotationZ(c->roll);
    FixedMat3::Multiply(z, r, r);
  }
}

void SetOrthoProjection(float halfWidth) {
  const float w = halfWidth * 2.0f;
  const float aspect = g_engine.viewWidth != 0
                           ? static_cast<float>(g_engine.viewHeight) / static_cast<float>(g_engine.viewWidth)
                           : 1.0f;
  // Height follows the view's aspect so that shapes are not stretched: a half width of 16 in an
  // 800 by 600 view gives 32 by 24.
  const float h = w * aspect;
  Matrix p{};
  p.m[0] = 2.0f / w;
  p.m[5] = 2.0f / h;
  // Maps depths 0 to 1024 onto 0 to 1, without any perspective division.
  p.m[10] = 1.0f / 1024.0f;
  p.m[15] = 1.0f;
  g_transform.projection = p;
  gl::SetTransform(gl::kProjection, p);
  ApplyCurrentProjector();
}

void SetCameraViewport(int left, int top, int right, int bottom, float cx, float cy, float s, float z) {
  Camera* cam = CurrentCamera;
  if (!cam) return;
  const int width = right - left, height = bottom - top;
  g_viewTop = top;
  g_viewBottom = bottom;
  SetViewRect(left, top, width, height);
  if (OrthoScale == 0) {
    SetProjection(s, 0.25f / z, 4160.0f, cx, cy);
  } else {
    SetProjection(2.0f, 0.0f, 1024.0f, cx, cy);
    // Replaces the projection matrix that the call above has just set up.
    SetOrthoProjection(static_cast<float>(OrthoScale) * kInv65536);
  }
  // Turns a centre in the range -1 to 1 into a pixel: 0 in a 640-wide view gives left + 320.
  cam->centreX = RoundAway((cx + 1.0f) * 0.5f * static_cast<float>(width)) + left;
  cam->centreY = RoundAway((cy + 1.0f) * 0.5f * static_cast<float>(height)) + top;
  if (width == 0) {
    cam->horizontalScale = cam->verticalScale = 0x20000;
  } else {
    cam->horizontalScale = RoundAway(s * 65536.0f);
    // The vertical scale follows the height: s = 2 in an 800 by 600 view gives 2.0 across and 1.5
    // down.
    cam->verticalScale = Div64(static_cast<int64_t>(cam->horizontalScale) * height, width);
  }
  // Half the scale is the tangent of the angle from the view axis to the side edge, so s = 2 means
  // 45 degrees to each side.
  cam->halfScale = s / 2.0f;
  cam->focalWidth = Div64(static_cast<int64_t>(width) * 65536, cam->horizontalScale);

  const FixedMat3& rot = ViewMatrixFixed.rotation;
  // Directions are only rotated, never translated. They depend on the view, so they are renewed
  // with each viewport and then copied to the vertex lighting.
  FixedMat3::Transform(rot, cam->lightDirection, cam->lightInCamera);
  FixedMat3::Transform(rot, FixedVec3{0, 0, kFixedOne}, cam->skyInCamera);
  SyncVertexLighting(*cam);

  const int64_t H = cam->horizontalScale, V = cam->verticalScale;
  // Each value is the slope of one view edge, measured from the centre, so an off-centre view gets
  // unequal planes. With s = 2 and a centred view, l and r are both 1.0, giving planes at 45
  // degrees.
  const int32_t l = width ? Div64(H * (cam->centreX - left), width) : kFixedOne;
  const int32_t r = width ? Div64(H * (right - cam->centreX), width) : kFixedOne;
  const int32_t t = height ? Div64(V * (cam->centreY - top), height) : kFixedOne;
  const int32_t b = height ? Div64(V * (bottom - cam->centreY), height) : kFixedOne;
  FrustumPlanes[0] = FixedVec3{kFixedOne, 0, l};
  FrustumPlanes[1] = FixedVec3{-kFixedOne, 0, r};
  FrustumPlanes[2] = FixedVec3{0, -kFixedOne, t};
  FrustumPlanes[3] = FixedVec3{0, kFixedOne, b};
  // Unit normals make a dot product with a plane a true distance, which can be compared with a
  // radius.
  for (FixedVec3& p : FrustumPlanes) p.Normalise();

  // Translation by -position (the eye 128 m further back in the orthographic view), then the
  // rotation, transposed for row vectors.
  float tv[3] = {-static_cast<float>(cam->position.x) * kInv65536, -static_cast<float>(cam->position.y) * kInv65536,
                 -static_cast<float>(cam->position.z) * kInv65536};
  if (OrthoScale != 0) {
    // A point at the camera's position therefore gets depth 128, leaving room in front of the near
    // limit for things behind it.
    for (int i = 0; i < 3; ++i) tv[i] += 128.0f * static_cast<float>(rot.At(2, i)) * kInv65536;
  }
  Matrix m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i * 4 + j] = static_cast<float>(rot.At(j, i)) * kInv65536;
  }
  for (int j = 0; j < 3; ++j) m.m[12 + j] = tv[0] * m.m[j] + tv[1] * m.m[4 + j] + tv[2] * m.m[8 + j];
  m.m[15] = 1.0f;
  ViewMatrixFloat = m;
  SetViewMatrix(ViewMatrixFloat);
  ResetWorldMatrix();
}

void SetViewportFromLayout(float scale) {
  const float W = static_cast<float>(g_layout.windowWidth), H = static_cast<float>(g_layout.windowHeight);
  const float w = W * g_layout.widthFraction, h = H * g_layout.heightFraction;
  // Converts the layout's centre and fractions to pixels, clipped to the window: a window width of
  // 800, centre 0 and fraction 0.5 give left 200 and right 600.
  const int left = std::max(0, RoundAway(W * (g_layout.centreX + 1.0f) / 2.0f - w / 2.0f));
  const int right = std::min(g_layout.windowWidth, RoundAway(static_cast<float>(left) + w));
  const int top = std::max(0, RoundAway(H * (g_layout.centreY + 1.0f) / 2.0f - h / 2.0f));
  const int bottom = std::min(g_layout.windowHeight, RoundAway(static_cast<float>(top) + h));
  SetCameraViewport(left, top, right, bottom, 0.0f, 0.0f, scale, scale);
}

// Gives window coordinates from -1 to 1, with y growing downwards. Early exits leave the outputs
// untouched, but a point that fails just the final vertical test has already been written.
int ProjectToScreen(const FixedVec3& point, float* x, float* y) {
  const Camera* cam = CurrentCamera;
  if (!cam || cam->halfScale <= 0.0f || g_layout.windowWidth <= 0 || g_layout.windowHeight <= 0) return 0;
  const FixedVec3 d{point.x - cam->position.x, point.y - cam->position.y, point.z - cam->position.z};
  FixedVec3 r;
  FixedMat3::Transform(ViewMatrixFixed.rotation, d, r);
  // Rejects points behind or too close to the eye before the division by depth.
  if (r.z < kFrustumNear) return 0;
  const float W = static_cast<float>(g_layout.windowWidth), H = static_cast<float>(g_layout.windowHeight);
  const float k = 1.0f / (static_cast<float>(r.z) * kInv65536 * cam->halfScale);
  float px = k * static_cast<float>(r.x) * kInv65536;
  // The half scale is horizontal, so y needs the W / H factor as well.
  float py = -static_cast<float>(r.y) * kInv65536 * k * W / H;
  if (px < -1.0f || px > 1.0f) return 0;
  const float L = static_cast<float>(g_layout.mainLeft), R = static_cast<float>(g_layout.mainRight);
  // Squeezes the result into the main view. For a window 800 wide with the main view from 200 to
  // 800, 0 becomes 0.25 and 1 stays 1.
  px = (R + L) / W - 1.0f + px * (R - L) / W;
  py = py * (R - L) / W;
  *x = px;
  *y = py;
  return py >= -1.0f && py < 1.0f ? 1 : 0;
}

void SetCameraForwardFromAngles() {
  Camera* c = CurrentCamera;
  if (!c) return;
  FixedMat3 m;
  // With both angles at zero the back axis is +y, so the camera looks towards -y.
  MakeRotationZX(m, c->heading, c->pitch);
  FixedMat3::Transform(m, FixedVec3{0, kFixedOne, 0}, c->backAxis);
}

// Takes no account of roll. Without a camera it yields right +x, forward +y and up +z.
void GetCameraBasis(Vec3* right, Vec3* forward, Vec3* up) {
  const Camera* c = CurrentCamera;
  Vec3 f = c ? Unit(Vec3{-static_cast<float>(c->backAxis.x), -static_cast<float>(c->backAxis.y),
                         -static_cast<float>(c->backAxis.z)})
             : Vec3{0.0f, 1.0f, 0.0f};
  const Vec3 r = Unit(Vec3{f.y, -f.x, 0.0f});
  *forward = f;
  *right = r;
  *up = Cross(r, f);
}

void GetCameraBasisMatrix(Mat3* out) {
  Vec3 r, f, u;
  GetCameraBasis(&r, &f, &u);
  // With the axes as columns, the matrix turns a (right, up, forward) vector into world space, the
  // order GroundAt uses for its ray.
  const Vec3 cols[3] = {r, u, f};
  for (int j = 0; j < 3; ++j) {
    out->At(0, j) = cols[j].x;
    out->At(1, j) = cols[j].y;
    out->At(2, j) = cols[j].z;
  }
}

uint32_t CameraFogColour() {
  const Camera* c = CurrentCamera;
  if (!c) return 0;
  return (static_cast<uint32_t>(c->ambientBase[0]) << 16) | (static_cast<uint32_t>(c->ambientBase[1]) << 8) |
         c->ambientBase[2];
}

void SetCameraHighlights(const FixedVec3& first, const FixedVec3& second) {
  Camera* c = CurrentCamera;
  if (!c) return;
  c->highlight1 = first;
  c->highlight2 = second;
  SyncVertexLighting(*c);
}

// ---- the smoothed editor camera ----

void ResetCameraSmoothing() {
  Camera* c = CurrentCamera;
  if (!c) return;
  // The axis must be rebuilt from the angles first, or smoothing would start from an outdated
  // direction.
  SetCameraForwardFromAngles();
  const int32_t v[6] = {c->backAxis.x, c->backAxis.y, c->backAxis.z, c->position.x, c->position.y, c->position.z};
  for (int i = 0; i < 6; ++i) CameraSmoothing[i].Init(static_cast<float>(v[i]) * kInv65536, 0.0f);
  CameraSmoothing[6].Init(static_cast<float>(c->roll) * kRollToRadians, 0.0f);
}

// Advances the channels only; the camera itself moves when ApplyCameraSmoothing copies the values
// back.
void UpdateCameraSmoothing(float dt) {
  for (SmoothValue& s : CameraSmoothing) s.Update(dt);
}

void StepCameraSmoothing() {
  Camera* c = CurrentCamera;
  if (!c) return;
  SetCameraForwardFromAngles();
  const int32_t v[6] = {c->backAxis.x, c->backAxis.y, c->backAxis.z, c->position.x, c->position.y, c->position.z};
  // The clamp keeps the transition time above zero: a setting of 0 still gives 0.1.
  const float duration = std::clamp(g_editorSoft, 0.1f, 2.5f);
  for (int i = 0; i < 6; ++i) CameraSmoothing[i].SetTarget(static_cast<float>(v[i]) * kInv65536, 0.0f, duration);
  // Overwrites the position just used as the target with the smoothed one, so afterwards the goal
  // survives only in the channels.
  ApplyCameraSmoothing();
}

void ApplyCameraSmoothing() {
  Camera* c = CurrentCamera;
  if (!c) return;
  FixedVec3 axis{RoundAway(CameraSmoothing[0].value * 65536.0f), RoundAway(CameraSmoothing[1].value * 65536.0f),
                 RoundAway(CameraSmoothing[2].value * 65536.0f)};
  // Blending two unit vectors gives a shorter one, so the length is restored; if that fails, the
  // previous axis stays.
  if (axis.Normalise()) c->backAxis = axis;
  c->position = FixedVec3{RoundAway(CameraSmoothing[3].value * 65536.0f),
                          RoundAway(CameraSmoothing[4].value * 65536.0f),
                          RoundAway(CameraSmoothing[5].value * 65536.0f)};
  // 10430 is about 65536 / (2 * pi), the inverse of kRollToRadians.
  c->roll = static_cast<int16_t>(RoundAway(CameraSmoothing[6].value * 10430.0f));
}

void GetSmoothedCameraPosition(FixedVec3* position, FixedVec3* backAxis) {
  const Camera* c = CurrentCamera;
  if (!c) return;
  // Here the camera itself is the reference; otherwise the channel targets are returned, where the
  // camera is heading and not where it is drawn.
  if (g_editorCameraMode == 2 || IsEditing()) {
    *position = c->position;
    *backAxis = c->backAxis;
    return;
  }
  *backAxis = FixedVec3{RoundAway(CameraSmoothing[0].target * 65536.0f),
                        RoundAway(CameraSmoothing[1].target * 65536.0f),
                        RoundAway(CameraSmoothing[2].target * 65536.0f)};
  *position = FixedVec3{RoundAway(CameraSmoothing[3].target * 65536.0f),
                        RoundAway(CameraSmoothing[4].target * 65536.0f),
                        RoundAway(CameraSmoothing[5].target * 65536.0f)};
}

void GetSmoothedCameraVelocity(Vec3* velocity) {
  *velocity = Vec3{CameraSmoothing[3].rate, CameraSmoothing[4].rate, CameraSmoothing[5].rate};
}

void PanCameraByKeys(int32_t speed) {
  Camera* c = CurrentCamera;
  if (!c) return;
  const float seconds = static_cast<float>(g_frameTime) * 0.001f;
  if (g_control) {
    if (g_editorCameraMode != 2) return;
    // Height grows fourfold per second whatever the frame rate: half a second doubles it.
    if (g_keyState[kKeyUp]) c->position.z = RoundAway(static_cast<float>(c->position.z) * std::pow(4.0f, seconds));
    if (g_keyState[kKeyDown]) {
      c->position.z = RoundAway(static_cast<float>(c->position.z) * std::pow(0.25f, seconds));
    }
    return;
  }
  const int d = (g_keyState[kKeyRight] ? 1 : 0) - (g_keyState[kKeyLeft] ? 1 : 0);
  const int e = (g_keyState[kKeyUp] ? 1 : 0) - (g_keyState[kKeyDown] ? 1 : 0);
  if (d == 0 && e == 0) return;
  float v = static_cast<float>(speed);
  if (g_editorCameraMode == 2) {
    // Panning speeds up with height: at z = 10 it is 20 times as fast, and below 0.5 it stays at
    // the base speed.
    v *= std::max(1.0f, std::fabs(2.0f * static_cast<float>(c->position.z) * kInv65536));
  }
  FixedVec3 pos, axis;
  // Steps start from the smoothing target where one is in use, so they add up instead of being
  // lost to the lagging camera.
  GetSmoothedCameraPosition(&pos, &axis);
  // Dropping z keeps the movement level, however steeply the camera looks down.
  const Vec3 f = Unit(Vec3{-static_cast<float>(axis.x), -static_cast<float>(axis.y), 0.0f});
  const Vec3 r = Unit(Vec3{f.y, -f.x, 0.0f});
  const float along = static_cast<float>(RoundAway(v * static_cast<float>(e) * seconds));
  const float across = static_cast<float>(RoundAway(v * static_cast<float>(d) * seconds));
  c->position.x = pos.x + RoundAway(f.x * along + r.x * across);
  c->position.y = pos.y + RoundAway(f.y * along + r.y * across);
  c->position.z = pos.z;
}

void HandleCameraMouse(int dx, int dy, int leftButton, int rightButton, int wheel) {
  Camera* c = CurrentCamera;
  if (!c) return;
  if (rightButton && !leftButton && !g_control) {
    int mx = dx, my = dy;
    if (g_screenFlags & 0x10) {
      mx = -mx;
      my = -my;
    }
    // The cast lets the heading wrap around the full turn: 32760 + 36 becomes -32740.
    c->heading = static_cast<int16_t>(c->heading + mx * 36);
    const int low = g_editorCameraMode == 1 ? 0 : -kPitchLimit;
    c->pitch = static_cast<int16_t>(std::clamp(static_cast<int>(c->pitch) - my * 18, low, static_cast<int>(kPitchLimit)));
  }
  // Zooming divides by backAxis.z, so it is left out when the view is nearly level.
  if ((rightButton || wheel) && g_editorCameraMode == 2 && std::abs(c->backAxis.z) > 512) {
    const float H = static_cast<float>(std::max(1, g_layout.windowHeight));
    float f = 1.0f;
    if (wheel == 1) {
      // About 1 / 1.0625, so a step in and a step out nearly cancel.
      f = 61680.0f / 65536.0f;
    } else if (wheel) {
      f = 1.0625f;
    } else {
      // Dragging changes the height in proportion to the window: 20 pixels in a height of 600 give
      // 660 / 600 = 1.1.
      f = (H + 3.0f * static_cast<float>(dy)) / H;
    }
    // Moves the camera along its view line until its height is multiplied by f, from 10 to 11 for
    // 1.1. The point it looks at on height 0 stays centred.
    const float k = static_cast<float>(c->position.z) / static_cast<float>(c->backAxis.z) * (f - 1.0f);
    c->position.x += RoundAway(static_cast<float>(c->backAxis.x) * k);
    c->position.y += RoundAway(static_cast<float>(c->backAxis.y) * k);
    c->position.z += RoundAway(static_cast<float>(c->backAxis.z) * k);
  }
  if (leftButton) {
    FixedVec3 before, now;
    if (GroundAt(g_mousePixelX - dx, g_mousePixelY - dy, &before) && GroundAt(g_mousePixelX, g_mousePixelY, &now)) {
      // Shifts the camera by the difference between the two picks, so the ground point grabbed
      // stays under the cursor. Both picks must hit the ground, or nothing moves.
      c->position.x += before.x - now.x;
      c->position.y += before.y - now.y;
    }
  }
}

int ScreenToGround(FixedVec3* point) { return GroundAt(g_mousePixelX, g_mousePixelY, point); }

int PickGroundPoint(FixedVec3* point, int32_t height) {
  // The height is stored even if the pick then fails, and it also governs later drags.
  g_pickHeight = height;
  return ScreenToGround(point);
}

}  // namespace kvz
