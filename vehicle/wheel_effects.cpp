/*
 * Turns each wheel's slip, load and tread temperature into rubber strips on the road and puffs of
 * smoke or dust. UpdateWheelEffects works out a mark strength per wheel for LayMark, then calls
 * EmitPuff for wheels with ground contact. Both keep their progress in the wheel: skidSegment and
 * lastMarkPoint carry a strip from step to step, while emissionCount spaces the puffs. The inputs
 * are results of the tyre and contact calculation, so that has to run first.
 */
#include "vehicle/wheel_effects.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/vecmath_lanes.h"
#include "render/dust.h"
#include "render/skid_marks.h"
#include "vehicle/car.h"
#include "vehicle/tyre.h"
#include "vehicle/ground.h"

namespace kvz {

namespace {

constexpr float kTwoPiF = 6.28318530718f;

// Zeroes the strength of the strip's last segment, then forgets the strip; at -1 or -2 there is no
// segment to change.
void EndStrip(Wheel& w) {
  if (w.skidSegment >= 0 && w.skidSegment < kSkidSegments) GetSkidSegment(w.skidSegment).intensity = 0;
  w.skidSegment = -2;
}

void LayMark(Car& car, Wheel& w, float intensity, int node) {
  const bool lay = g_noRubber < 2 && intensity > 0.0625f && node >= 0 && !w.onBody && w.patchWidthTerm != 0.0f &&
                   SurfaceOf(w.surfaceType).road != 0;
  if (!lay) {
    EndStrip(w);
    return;
  }
  const int32_t P[3] = {car.position.x + RoundEvenScalar(w.patchPoint.x * 65536.0f),
                        car.position.y + RoundEvenScalar(w.patchPoint.y * 65536.0f),
                        car.position.z + RoundEvenScalar(w.patchPoint.z * 65536.0f) + 1024};
  bool ended = false;
  // A strip's first step only records its point, since a segment needs two; the next one passes -1
  // as the previous segment.
  if (w.skidSegment == -2) {
    w.skidSegment = -1;
  } else {
    const float d[3] = {float(P[0] - w.lastMarkPoint[0]) / 65536.0f, float(P[1] - w.lastMarkPoint[1]) / 65536.0f,
                        float(P[2] - w.lastMarkPoint[2]) / 65536.0f};
    const float L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Too short a step gives no reliable direction and too long a one would bridge a gap, so
    // either ends the strip. At speed 50 the upper limit is 0.9 m.
    if (L > 0.02f && L < 0.01f * car.speed + 0.4f) {
      const float u[3] = {d[0] / L, d[1] / L, d[2] / L};
      const Vec3f& f = w.patchForward;
      const float a = std::fabs(u[0] * f.x + u[1] * f.y + u[2] * f.z);
      const Vec3f& n = w.patchNormal;
      // a is 1 when the patch moves along the wheel (full tyre width) and 0 when it slides
      // squarely sideways (patch width term). 39321.6 is 0.6 in 16.16, so each edge lies 0.6
      // widths from the centre.
      const float width = ((1.0f - a) * w.patchWidthTerm + a * car.axles[w.axle == 1 ? 1 : 0].tyreWidth) * 39321.6f;
      const float h[3] = {(u[1] * n.z - u[2] * n.y) * width, (u[2] * n.x - u[0] * n.z) * width,
                          (u[0] * n.y - u[1] * n.x) * width};
      FixedVec3 left, right;
      left.x = P[0] + RoundEvenScalar(h[0]), left.y = P[1] + RoundEvenScalar(h[1]), left.z = P[2] + RoundEvenScalar(h[2]);
      right.x = P[0] - RoundEvenScalar(h[0]), right.y = P[1] - RoundEvenScalar(h[1]), right.z = P[2] - RoundEvenScalar(h[2]);
      w.skidSegment = AddSkidSegment(left, right, intensity, w.skidSegment, uint16_t(node & 0xFFFF));
    } else {
      ended = true;
    }
  }
  w.lastMarkPoint[0] = P[0];
  w.lastMarkPoint[1] = P[1];
  w.lastMarkPoint[2] = P[2];
  if (ended) EndStrip(w);
}

void EmitPuff(Car& car, Wheel& w) {
  const WheelDef& axle = car.axles[w.axle == 1 ? 1 : 0];
  const float T = WheelSmokeTemperature(car, w);
  const float optimal = kTyreCompounds[axle.tyreType & 7].optimalTemperature;
  const SurfaceMaterial* surface = w.groundTouched ? w.groundContact.hitSurface : nullptr;
  int alpha;
  float scale;
  uint8_t colour[3];
  if (T > 2.0f * optimal) {
    // c is 255 at the threshold of twice the optimum, so smoke starts transparent: 1.2 times the
    // threshold gives 306 and alpha 51. The cap of 128 is reached at about three times the
    // optimum.
    const int c = RoundEvenScalar(T * 255.0f / (2.0f * optimal));
    alpha = std::min(c - 255, 128);
    scale = 6553.6f;
    colour[0] = colour[1] = colour[2] = 255;
  } else if (w.skidSlip > w.patchLength && surface && (surface->flags & 1)) {
    alpha = 255;
    scale = 65536.0f;
    for (int i = 0; i < 3; ++i) colour[i] = surface->dustColour[i];
  } else {
    return;
  }
  // "Dust LOD" 1.0 puffs every 4th step, 0.2 every 20th, each living longer in step.
  w.emissionCount += 1;
  const float lod = g_dustLod > 0.0f ? g_dustLod : 1.0f;
  const int n = std::max(1, int(RoundEvenScalar(4.0f / lod)));
  if (w.emissionCount % n != 0) return;
  // The count runs through four puffs and restarts. At LOD 1.0, n is 4 and B is 16: puffs at
  // counts 4, 8, 12 and 16 live 600, 1200, 1800 and 2400.
  const int B = 4 * n;
  const int life = RoundEvenScalar(2400.0f / float(B)) * w.emissionCount;
  if (w.emissionCount >= B) w.emissionCount = 0;

  const float s = w.steerAngle;
  const Vec3 local{-DSin(s), DCos(s), 0.0f};
  Vec3 r;
  Mat3::Transform(car.rotation, local, r);
  const float e = w.angularSpeed * axle.tyreRadius;
  const float half = e * 0.5f;
  const float spread = (std::fabs(e) + car.speed * 0.3f) * 0.04f;
  FixedVec3 velocity;
  // A wheel rolling straight at 20 gives -10 + 20 = 10 forward; smoke keeps a tenth of that, dust
  // all of it. The upward spread is not scaled.
  velocity.x = RoundEvenScalar((-r.x * half + car.velocity.x) * scale);
  velocity.y = RoundEvenScalar((-r.y * half + car.velocity.y) * scale);
  velocity.z = RoundEvenScalar((-r.z * half + car.velocity.z) * scale + spread * 65536.0f);
  const int32_t size = RoundEvenScalar(spread * float(life) * 65.536f);
  const uint8_t bytes[4] = {uint8_t(std::min(255, 2 * colour[0])), uint8_t(std::min(255, 2 * colour[1])),
                            uint8_t(std::min(255, 2 * colour[2])), uint8_t(std::clamp(alpha, 0, 255))};
  FixedVec3 at;
  at.x = car.position.x + RoundEvenScalar(w.patchPoint.x * 65536.0f);
  at.y = car.position.y + RoundEvenScalar(w.patchPoint.y * 65536.0f);
  at.z = car.position.z + RoundEvenScalar(w.patchPoint.z * 65536.0f);
  AddParticle(at, velocity, 6554, size, bytes, life);
}

}  // namespace

float WheelSmokeTemperature(const Car& car, const Wheel& w) {
  const WheelDef& axle = car.axles[w.axle == 1 ? 1 : 0];
  const bool remote = car.isRemote != 0;
  // Rounds to the nearest segment; the mask wraps 16 back to 0 and also handles negative angles. A
  // remote car keeps its whole tyre in segment 0.
  const int segment = remote ? 0 : (RoundEvenScalar(16.0f * w.rotationAngle / kTwoPiF) & 15);
  const float A = SegmentZoneArea(axle, remote);
  const float heat = axle.tyreRadius * 0.001f * A * 2000.0f * 910.0f;
  float T = 0.0f;
  if (heat <= 0.0f) return T;
  for (const TyreZone& z : w.segments[segment].zones) T = std::max(T, z.surfaceEnergy / heat - 273.15f);
  return T;
}

void UpdateWheelEffects(Car& car, float) {
  if (car.drive.wheelless) return;
  const int node = CarPathNodeIndex(car);
  const float weight = 9.81f * car.mass;
  for (Wheel& w : car.wheels) {
    float I = 0.0f;
    // Slip of twice the patch length on a quarter of the car's weight gives 0.8 * 0.25 = 0.2,
    // above LayMark's 0.0625. LayMark is called even at zero, because that is what ends a running
    // strip.
    if (w.patchLength > 0.0f && weight > 0.0f)
      I = std::min(1.0f, w.skidSlip / w.patchLength - 1.2f) * w.normalForce / weight;
    LayMark(car, w, I, node);
    if (w.contactFlags & kGroundContact) EmitPuff(car, w);
  }
}

}  // namespace kvz
