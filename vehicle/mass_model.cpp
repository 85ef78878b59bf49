/*
 * Sums a car's mass, moments and inertia from simple solids, then inverts the tensor. Rods, seats
 * and the driver all end in AddMassBox, where pass picks the sums that grow, so a caller feeds the
 * same elements through once per pass. The passes do not depend on each other, since inertia is
 * summed about the body origin; moment divided by mass gives the centre InvertAboutCentre needs.
 */
#include "vehicle/mass_model.h"

#include <cmath>

namespace kvz {

// Products go in negated and to both mirror entries, which keeps the tensor symmetric. Mass 2 at
// (1, 0, 3) adds 18, 20 and 2 on the diagonal and takes 6 from I[2] and I[6].
void AddPointInertia(float I[9], float m, const float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  I[0] += m * (y * y + z * z);
  I[4] += m * (x * x + z * z);
  I[8] += m * (x * x + y * y);
  I[1] -= m * x * y;
  I[3] -= m * x * y;
  I[2] -= m * x * z;
  I[6] -= m * x * z;
  I[5] -= m * y * z;
  I[7] -= m * y * z;
}

void AddMassBox(MassSums& s, const MassBox& box, int pass) {
  const float m = box.mass;
  if (pass == 1) {
    s.mass += m;
    for (int i = 0; i < 3; ++i) s.moment[i] += m * box.centre[i];
    return;
  }
  const float a = box.halfSize[0], b = box.halfSize[1], c = box.halfSize[2];
  // With half sizes the factor is 1/3, the same as 1/12 with full sides.
  s.inertia[0] += m / 3.0f * (b * b + c * c);
  s.inertia[4] += m / 3.0f * (a * a + c * c);
  s.inertia[8] += m / 3.0f * (a * a + b * b);
  AddPointInertia(s.inertia, m, box.centre);
}

float AddTubeMass(MassSums& s, const float a[3], const float b[3], float crossSection, int pass) {
  float d[3], mid[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = b[i] - a[i];
    mid[i] = (a[i] + b[i]) * 0.5f;
  }
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  MassBox rod;
  rod.mass = length * crossSection;
  for (int i = 0; i < 3; ++i) {
    rod.centre[i] = mid[i];
    rod.halfSize[i] = d[i] * 0.5f;  // a rod: the box terms with the half extents
  }
  rod.colour = 0;
  AddMassBox(s, rod, pass);
  return rod.mass;
}

float AddSeatElements(MassSums& s, float x, float y, float z, float halfWidth, int pass) {
  const float e = halfWidth / 0.2f;
  // At a half width of 0.2 the seat weighs 5 + 10 = 15 kg. The back begins at z + 0.2, where the
  // base ends.
  const float backCentre[3] = {x, y + 0.05f, z + 0.5f}, backHalf[3] = {halfWidth, 0.05f, 0.3f};
  const float baseCentre[3] = {x, y + 0.3f, z + 0.1f}, baseHalf[3] = {halfWidth, 0.3f, 0.1f};
  MassBox box;
  InitMassBox(box, 5.0f * e, backCentre, backHalf, nullptr);
  AddMassBox(s, box, pass);
  InitMassBox(box, 10.0f * e, baseCentre, baseHalf, nullptr);
  AddMassBox(s, box, pass);
  return 15.0f * e;
}

float AddDriverElements(MassSums& s, float x, float y, float z, int pass) {
  // Given the seat's own point, the legs start at z + 0.2, on top of the seat base.
  const float torso[3] = {x, y + 0.2f, z + 0.65f}, torsoHalf[3] = {0.15f, 0.1f, 0.25f};
  const float legs[3] = {x, y + 0.5f, z + 0.3f}, legsHalf[3] = {0.15f, 0.4f, 0.1f};
  MassBox box;
  InitMassBox(box, 35.0f, torso, torsoHalf, nullptr);
  AddMassBox(s, box, pass);
  InitMassBox(box, 35.0f, legs, legsHalf, nullptr);
  AddMassBox(s, box, pass);
  return 70.0f;
}

bool InvertAboutCentre(const float Io[9], float m, const float c[3], float inv[9]) {
  float I[9];
  return InvertAboutCentre(Io, m, c, inv, I);
}

bool InvertAboutCentre(const float Io[9], float m, const float c[3], float inv[9], float I[9]) {
  if (!(m > 0.0f)) return false;
  for (int i = 0; i < 9; ++i) I[i] = Io[i];
  const float negative[3] = {c[0], c[1], c[2]};
  AddPointInertia(I, -m, negative);  // parallel axis, taken back out
  const float det = I[0] * (I[4] * I[8] - I[5] * I[7]) - I[1] * (I[3] * I[8] - I[5] * I[6]) +
                    I[2] * (I[3] * I[7] - I[4] * I[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-6f) return false;
  const float r = 1.0f / det;
  // The adjugate over the determinant. inv is first written here, so a refusal leaves it as it
  // was; it must not share storage with I, which is still being read.
  inv[0] = (I[4] * I[8] - I[5] * I[7]) * r;
  inv[1] = (I[2] * I[7] - I[1] * I[8]) * r;
  inv[2] = (I[1] * I[5] - I[2] * I[4]) * r;
  inv[3] = (I[5] * I[6] - I[3] * I[8]) * r;
  inv[4] = (I[0] * I[8] - I[2] * I[6]) * r;
  inv[5] = (I[2] * I[3] - I[0] * I[5]) * r;
  inv[6] = (I[3] * I[7] - I[4] * I[6]) * r;
  inv[7] = (I[1] * I[6] - I[0] * I[7]) * r;
  inv[8] = (I[0] * I[4] - I[1] * I[3]) * r;
  return true;
}

}  // namespace kvz
