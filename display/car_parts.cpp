/*
 * Draws the car's view-dependent parts and, separately, the force arrows of the suspension view.
 * DrawAnimatedParts walks the children of the car's model part 0 and hands each one that is large
 * enough to the function for its node type, which decides by draw type whether it shows and
 * adjusts its local placement. DrawPart then either adds the node to the part list or draws it at
 * once, and the second way relies on the car's view placement being set already.
 * DrawSuspensionView gathers wheel and aero forces, turns them into car axes and passes them to
 * DrawForceArrows.
 */
#include "display/car_parts.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/fixed.h"
#include "display/car_draw.h"
#include "race/custom_view.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/scene_node.h"
#include "render/transform.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/setup.h"

namespace kvz {

namespace {

// A part at its node placement: into the part list, or drawn at the car's view placement.
bool DrawPart(Car& car, SceneNode& node, bool listMode) {
  if (listMode) return AddNodeToPartList(car, &node);
  node.Draw(0, CarViewPlacement(car));
  return true;
}

// The inverse of a float rotation (adjugate over determinant), row-major; identity when singular.
void Inverse(const Mat3& m, float out[9]) {
  const float* a = m.m;
  const float c[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                      a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                      a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
  const float det = a[0] * c[0] + a[1] * c[3] + a[2] * c[6];
  // Written as a negated test so that a NaN determinant also ends in the identity.
  if (!(std::fabs(det) > 1e-12f)) {
    for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1.0f : 0.0f;
    return;
  }
  for (int i = 0; i < 9; ++i) out[i] = c[i] / det;
}

void Apply(const float m[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}

// The result must fit 32 bits, which limits the input to just under 32768 m either way.
int32_t ToFixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

}  // namespace

// The steer angle as a share of the setup's maximum lock, times steeringDefinition[1]: at half
// lock the wheel turns by half that value. Without a setup or with a zero lock the result is 0,
// which also avoids the division.
int32_t SteeringWheelAngle(const Car& car) {
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * kPi / 180.0f : 0.0f;
  if (!(lock > 0.0f)) return 0;
  return AngleWord(car.drive.steerAngle * car.steeringDefinition[1] / lock);
}

bool DrawSteeringWheelPart(Car& car, SceneNode& node, int type, bool listMode, bool nearFlag, int32_t driverX) {
  bool drawn;
  switch (type) {
    case kDrawNoBody: drawn = g_suspensionView != 0; break;
    case kDrawCockpit: drawn = g_internalShow <= 1; break;
    case kDrawOutside: drawn = nearFlag; break;
    case kDrawCustom: drawn = g_customView.driverAndWheel <= 1; break;
    default: drawn = false; break;
  }
  if (!drawn) return false;
  g_dashOverlay = 0;
  // The column's yaw and tilt, then the wheel's turn about its own axis.
  FixedMat3 yaw, tilt, turn, r;
  // The rotation is rebuilt from the definition at each draw, so the turn never accumulates in the
  // node. The turn has to be the last factor: placed earlier, the wheel would swing around an
  // untilted axis.
  yaw.SetRotationZ(AngleWord(car.steeringDefinition[2]));
  tilt.SetRotationX(AngleWord(car.steeringDefinition[3]));
  turn.SetRotationZ(SteeringWheelAngle(car));
  FixedMat3::Multiply(yaw, tilt, r);
  FixedMat3::Multiply(r, turn, node.local.rotation);
  node.local.position.x = driverX;
  return DrawPart(car, node, listMode);
}

bool DrawViewPart(Car& car, SceneNode& node, int type, bool listMode) {
  if (type != kDrawCockpit && type != kDrawOutside && type != kDrawCustom) return false;
  return DrawPart(car, node, listMode);
}

bool DrawMirrorPart(Car& car, SceneNode& node, int type, bool listMode, int32_t driverX) {
  if (type == kDrawOutside) return DrawPart(car, node, listMode);
  if (type != kDrawCockpit && type != kDrawCustom) return false;
  const float* offset = type == kDrawCockpit ? g_customView.cockpitMirrorOffset : g_customView.customMirrorOffset;
  float lateral = offset[0];
  const float vertical = offset[1];
  // The offset is mirrored with the seat, so one setting serves a driver on either side.
  if (driverX < 0) lateral = -lateral;
  // The offsets are applied to the node itself and undone after the draw; without that they would
  // add up from frame to frame.
  const FixedVec3 kept = node.local.position;
  node.local.position.z -= ToFixed(vertical);
  if (lateral != 0.0f) {
    const float q = lateral / 0.4f;
    node.local.position.x += ToFixed(lateral);
    // A sideways shift also moves the mirror back along y, growing with the square, so the sign of
    // the shift does not matter: 0.2 m gives 0.01 m and 0.4 m gives 0.04 m.
    node.local.position.y -= ToFixed(0.04f * q * q);
  }
  const bool drawn = DrawPart(car, node, listMode);
  node.local.position = kept;
  return drawn;
}

int DrawAnimatedParts(Car& car, int type, bool listMode, bool nearFlag, int32_t L, int32_t driverX) {
  SceneNode* body = CarModelPart(car, 0);
  // The distance is the divisor of the size test below, so zero must not get past here. In that
  // test a radius of 0.25 m (16384) gives 819 at 20 m and is kept, but 655 at 25 m and is skipped.
  // The shift is done in 64 bits because a radius of half a metre would already overflow 32.
  if (!body || L <= 0) return 0;
  int drawn = 0;
  for (int i = 0; i < body->ChildCount(); ++i) {
    SceneNode& c = *body->Child(i);
    // Parts smaller than about a hundredth of their distance are left out.
    if ((int64_t(c.radius) << 16) / L <= 768) continue;
    switch (c.type) {
      case kPartSteeringWheel: drawn += DrawSteeringWheelPart(car, c, type, listMode, nearFlag, driverX); break;
      case kPartViewPart: drawn += DrawViewPart(car, c, type, listMode); break;
      case kPartMirror: drawn += DrawMirrorPart(car, c, type, listMode, driverX); break;
      default: break;
    }
  }
  return drawn;
}

void DrawForceArrows(const FixedTransform& view, const FixedVec3& a, const float f[3], float k, uint32_t colour1,
                     uint32_t colour2) {
  const Camera* cam = CurrentCamera;
  if (!cam || !(k > 0.0f)) return;
  int32_t w[3];
  // A force that is not finite draws as zero length, and the 1000 m limit keeps the conversion
  // within 16.16 range.
  for (int i = 0; i < 3; ++i) w[i] = std::isfinite(f[i]) ? ToFixed(std::clamp(f[i] / k, -1000.0f, 1000.0f)) : 0;
  // Keeps the car's rotation in the view and replaces the position with the arrow's point, so the
  // force components must be in car axes. Subtracting the camera position before rotating keeps
  // the numbers small.
  FixedTransform P = view;
  const FixedVec3 rel{a.x - cam->position.x, a.y - cam->position.y, a.z - cam->position.z};
  FixedMat3::Transform(ViewMatrixFixed.rotation, rel, P.position);
  constexpr int32_t kHalf = 65536 / 16;
  const auto vertex = [&](int32_t x, int32_t y, int32_t z, uint32_t colour) {
    FixedVec3 p;
    FixedTransform::ToWorld(P, FixedVec3{x, y, z}, p);
    return Add3DVertex(float(p.x) * kFixedToFloat, float(p.y) * kFixedToFloat, float(p.z) * kFixedToFloat, 0, 0, colour);
  };
  // The vertices are already in view space, so the view matrix is reset for the batch. It must be
  // restored after the flush, not before, or the view would be applied twice.
  ResetViewMatrix();
  Begin3DBatch(nullptr, 12, 4);
  // Each arrow is a thin wedge from the point; the z one is seen from both sides.
  const auto wedge = [&](const FixedVec3& tip1, const FixedVec3& tip2, uint32_t colour, bool flip, bool both) {
    const int o = vertex(0, 0, 0, colour), p = vertex(tip1.x, tip1.y, tip1.z, colour), q = vertex(tip2.x, tip2.y, tip2.z, colour);
    if (both || !flip) Add3DTriangle(o, p, q);
    if (both || flip) Add3DTriangle(o, q, p);
  };
  // The flip conditions for x and y reverse the winding with the sign of the force, so both wedges
  // face the same side whichever way they point.
  wedge(FixedVec3{w[0], kHalf, 0}, FixedVec3{w[0], -kHalf, 0}, colour1, w[0] < 0, false);
  wedge(FixedVec3{kHalf, w[1], 0}, FixedVec3{-kHalf, w[1], 0}, colour1, w[1] >= 0, false);
  wedge(FixedVec3{kHalf, 0, w[2]}, FixedVec3{-kHalf, 0, w[2]}, colour2, false, true);
  Flush3DBatch();
  SetViewMatrix(ViewMatrixFloat);
}

void DrawWheelForce(const Wheel& w, const FixedTransform& view, const FixedVec3& point, const float force[3], float scale) {
  // Green to blue as the tyre's sideways force nears its grip; red beyond it. The upward arrow turns
  // orange while the tyre slides.
  const float value = std::sqrt(force[0] * force[0] + force[1] * force[1]);
  uint32_t colour1 = PackColour(255, 0, 0);
  if (w.gripLimit > 0.0f && value <= w.gripLimit) {
    // With a limit of 4000 and a force of (2400, 1800), value is 3000 and q is 0.75, giving green
    // 191 and blue 64.
    const float q = value / w.gripLimit;
    colour1 = PackColour(0, int(std::lround(255.0f * q)), int(std::lround(255.0f * (1.0f - q))));
  }
  const uint32_t colour2 = w.skidSlip > 0.0f ? PackColour(255, 180, 60) : PackColour(255, 0, 0);
  DrawForceArrows(view, point, force, scale, colour1, colour2);
}

void DrawSuspensionView(Car& car, const FixedTransform& view) {
  // Scales the arrows to the car's mass: at 1000 the divisor is 1600, so a force of 2400 draws 1.5
  // m long. A mass of zero draws no arrows.
  const float k = 1.6f * car.mass;
  float inverse[9];
  Inverse(car.rotation, inverse);
  for (const Wheel& w : car.wheels) {
    // The contact patch's offset from the car, world axes; a little above the ground.
    const FixedVec3 point{car.position.x + ToFixed(w.patchPoint.x), car.position.y + ToFixed(w.patchPoint.y),
                          car.position.z + ToFixed(w.patchPoint.z) + 1024};
    // Wheel forces are kept in world axes, and the inverse rotation brings them into the car axes
    // that the arrows are drawn in.
    const float world[3] = {w.force.x, w.force.y, w.force.z};
    float force[3];
    Apply(inverse, world, force);
    DrawWheelForce(w, view, point, force, k);
  }
  for (int i = 0; i < 4; ++i) {
    const AeroElement& e = car.aero[i];
    if (!(e.flags & 1)) continue;
    // The element's position is in car axes, so it is rotated into world axes before the car's
    // position is added.
    const float* r = car.rotation.m;
    const FixedVec3 point{car.position.x + ToFixed(r[0] * e.position[0] + r[1] * e.position[1] + r[2] * e.position[2]),
                          car.position.y + ToFixed(r[3] * e.position[0] + r[4] * e.position[1] + r[5] * e.position[2]),
                          car.position.z + ToFixed(r[6] * e.position[0] + r[7] * e.position[1] + r[8] * e.position[2])};
    const Vec3& a = car.drive.aeroElementForce[i];
    const Vec3& b = car.drive.aeroVertical[i];
    const float world[3] = {a.x + b.x, a.y + b.y, a.z + b.z};
    float force[3];
    Apply(inverse, world, force);
    // Flips the vertical part for display, so that a force pressing the car down shows as an arrow
    // rising from the body.
    force[2] = -force[2];
    DrawForceArrows(view, point, force, k, PackColour(255, 255, 160), PackColour(160, 160, 255));
  }
}

}  // namespace kvz
