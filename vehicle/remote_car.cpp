/*
 * Translates a car's state to and from the 68-byte position record. FillControlRecord quantises
 * controls, place, motion, engine and wheels into fixed byte slots, and ReadControlRecord takes
 * the same slots back, so the scales and bit positions of the two must change together. Reading
 * fills a local record first and copies it out only after gear, speeds, axes and position have
 * passed their checks, so a refused record leaves the caller's copy as it was. The car is only
 * read here, never changed.
 */
#include "vehicle/remote_car.h"

#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "vehicle/car.h"
#include "vehicle/ground.h"

namespace kvz {

namespace {

// 0x7FC00000 is 511 shifted left by 22, so a full-scale field still sitting in the top ten bits
// unpacks to 1.
constexpr float kDirectionScale = 4.6657256e-10f;  // 1 / 0x7FC00000


Vec3 Axis(const uint8_t* p) {
  return Vec3{float(int16_t(GetLe16(p))) / 32767.0f, float(int16_t(GetLe16(p + 2))) / 32767.0f,
              float(int16_t(GetLe16(p + 4))) / 32767.0f};
}

// The clamp comes before the conversion: a rotation element that rounding pushed to 1.0001 would
// scale to 32770 and wrap to a negative 16-bit value.
void PutAxis(uint8_t* p, float x, float y, float z) {
  for (float v : {x, y, z}) {
    const float c = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    PutLe16(p, uint32_t(uint16_t(int16_t(RoundEven(c * 32767.0f)))));
    p += 2;
  }
}

// An unsigned 16-bit field of a quantity that is never negative, saturated.
uint32_t Unsigned16(float v, float scale) {
  const float f = v * scale;
  if (!(f > 0.0f)) return 0;
  return f >= 65535.0f ? 65535u : uint32_t(RoundEven(f));
}

// Saturates at -32767, not -32768, so both directions share one scale. The negated test also
// catches NaN before it reaches the integer conversion.
int32_t Signed16(float v, float scale) {
  const float f = v * scale;
  if (!(f > -32767.0f)) return -32767;
  return f >= 32767.0f ? 32767 : RoundEven(f);
}

// A position this far outside the world's grid cannot be driven to.
bool InsideWorld(const FixedVec3& p) {
  // Half the 16.16 range: a car's body points and its next steps stay representable.
  constexpr int32_t kLimit = 1 << 30;
  if (p.x < -kLimit || p.x > kLimit || p.y < -kLimit || p.y > kLimit || p.z < -kLimit || p.z > kLimit) return false;
  // Without a usable grid only the fixed limit above applies.
  if (!g_world || g_world->cellWidth <= 0 || g_world->cellHeight <= 0) return true;
  const int64_t w = int64_t(g_world->cellWidth) * kWorldGridSize, h = int64_t(g_world->cellHeight) * kWorldGridSize;
  // The grid spans gridMin to gridMin + w, and one more width is allowed on either side: a grid
  // 4000 m wide starting at -2000 m accepts x from -6000 m to 6000 m.
  return p.x >= g_world->gridMinX - w && p.x <= g_world->gridMinX + 2 * w && p.y >= g_world->gridMinY - h &&
         p.y <= g_world->gridMinY + 2 * h;
}

float LengthOf(const Vec3& v) { return std::sqrt(Dot(v, v)); }

}  // namespace

uint32_t PackDirection(const Vec3& v) {
  uint32_t out = 0;
  const float c[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    const float f = c[i] > 1.0f ? 1.0f : (c[i] < -1.0f ? -1.0f : (std::isfinite(c[i]) ? c[i] : 0.0f));
    const uint32_t field = uint32_t(RoundEven(f * 511.0f)) & 0x3FF;
    // x lands in bits 22 to 31, y in 12 to 21, z in 2 to 11. Negative values keep ten bits of
    // two's complement: y = -1 becomes -511, masked to 0x201, which adds 0x00201000.
    out |= field << (22 - 10 * i);
  }
  return out;
}

Vec3 UnpackDirection(uint32_t v) {
  // Each field is moved to the top of the word, so the signed cast takes the sign from the field's
  // own highest bit.
  return Vec3{float(int32_t(v & 0xFFC00000u)) * kDirectionScale,
              float(int32_t((v << 10) & 0xFFC00000u)) * kDirectionScale,
              float(int32_t((v << 20) & 0xFFC00000u)) * kDirectionScale};
}

// Far beyond any car: 1,000 m/s, and the spin of a heavy car at 100 turns a second.
constexpr float kMaxRecordSpeed = 1000.0f;
// Compared with the size of the angular momentum, not with a rate of turn.
constexpr float kMaxRecordSpin = 1.0e7f;

bool ReadControlRecord(const uint8_t* d, int length, const Car& car, ControlRecord* out) {
  if (!d || length < kPositionRecordBytes) return false;
  ControlRecord r;
  r.steer = GetLe16(d + 4);
  // Amounts to a multiplication by 257, so 255 gives exactly 65535.
  r.throttle = uint16_t(d[6] * 65535 / 255);
  r.brake = uint16_t(d[7] * 65535 / 255);
  r.gear = d[8] & 15;
  r.indicators = (d[8] >> 4) & 3;
  r.noLapYet = (d[8] >> 6) & 1;
  r.held = d[8] >> 7;
  r.look = d[9] & 7;
  r.tcOff = d[9] >> 7;
  r.resetWait = d[10] & 1;
  r.flagByte = (d[10] >> 1) & 1;
  r.running = (d[10] >> 2) & 1;
  r.limiter = (d[10] >> 3) & 1;
  // Two bits leave four positions: 0, 21845, 43690 and 65535.
  r.clutch = uint16_t(((d[10] >> 4) & 3) * 65535 / 3);
  r.handbrake = uint16_t((d[10] >> 6) * 65535 / 3);
  r.position = FixedVec3{int32_t(GetLe32(d + 12)), int32_t(GetLe32(d + 16)), int32_t(GetLe32(d + 20))};
  r.side = Axis(d + 24);
  r.forward = Axis(d + 30);
  // This and the angular momentum are the only raw floats in the record. The other values are
  // scaled integers and finite by construction, so only these two need the range test below, whose
  // negated form refuses NaN too.
  r.speed = GetLeFloat(d + 36);
  r.direction = UnpackDirection(GetLe32(d + 40));
  r.angularMomentum = GetLeFloat(d + 44);
  r.angularDirection = UnpackDirection(GetLe32(d + 48));
  r.engineSpeed = float(GetLe16(d + 52)) * 1000.0f * kPi / 65535.0f;
  r.boost = float(GetLe16(d + 54)) * 15707.963f / 65535.0f;
  for (int i = 0; i < 4; ++i) {
    r.wheelSpeed[i] = float(int16_t(GetLe16(d + 56 + 2 * i))) * 1000.0f * kPi / 32767.0f;
    r.wheelCompression[i] = float(d[64 + i]) / 255.0f;
  }
  // The gear indexes the car's ratio table; the floats and axes become the car's state.
  if (r.gear >= car.gearCount || r.gear >= kMaxGearSlots) return false;
  // Finite is not enough: a huge speed or spin turns into infinities in the car's next step.
  if (!(std::fabs(r.speed) <= kMaxRecordSpeed) || !(std::fabs(r.angularMomentum) <= kMaxRecordSpin)) return false;
  if (Dot(r.side, r.side) < 0.01f || Dot(r.forward, r.forward) < 0.01f) return false;
  // Nearly parallel axes span no plane and give no usable third direction. For unit axes this
  // refuses angles below about 0.6 degrees.
  if (Dot(Cross(r.side, r.forward), Cross(r.side, r.forward)) < 1e-4f) return false;
  if (!InsideWorld(r.position)) return false;
  *out = r;
  return true;
}

void FillControlRecord(const Car& car, uint8_t d[68]) {
  // Bytes 0 to 3, byte 11 and the slots of wheels the car lacks stay zero.
  std::memset(d, 0, kPositionRecordBytes);
  const CarDrive& dr = car.drive;
  PutLe16(d + 4, car.controls[kCtlSteer]);
  // The division truncates, so 255 is sent only for a fully pressed pedal; 30000 is sent as 116
  // and read back as 29812.
  d[6] = uint8_t(car.controls[kCtlThrottle] * 255u / 65535u);
  d[7] = uint8_t(car.controls[kCtlBrake] * 255u / 65535u);
  d[8] = uint8_t((car.gear & 15) | (dr.indicators & 3) << 4 | (car.timingLaps == 0 ? 0x40 : 0) |
                 (dr.held ? 0x80 : 0));
  d[9] = uint8_t((car.progress.look & 7) | (car.tcOff ? 0x80 : 0));
  // Bit 1 carries the headlights; ReadControlRecord returns it as flagByte.
  d[10] = uint8_t((dr.resetWait ? 1 : 0) | (dr.headlights ? 2 : 0) | (car.engine.running ? 4 : 0) |
                  (dr.pitLimiter ? 8 : 0) | (car.controls[kCtlClutch] * 3u / 65535u) << 4 |
                  (car.controls[kCtlHandbrake] * 3u / 65535u) << 6);
  PutLe32(d + 12, uint32_t(car.position.x));
  PutLe32(d + 16, uint32_t(car.position.y));
  PutLe32(d + 20, uint32_t(car.position.z));
  const float* m = car.rotation.m;
  // Two of the three axes are sent: elements 0, 3, 6 as side and 1, 4, 7 as forward.
  PutAxis(d + 24, m[0], m[3], m[6]);
  PutAxis(d + 30, m[1], m[4], m[7]);
  const float speed = LengthOf(car.velocity);
  PutLeFloat(d + 36, speed > 0.01f ? speed : 0.01f);
  // At rest the direction word is 0, which avoids a division by zero and unpacks to a zero vector,
  // so the 0.01 floor on the speed adds no motion.
  PutLe32(d + 40, speed > 0.0f ? PackDirection(car.velocity * (1.0f / speed)) : 0);
  const float am = LengthOf(car.angularMomentum);
  PutLeFloat(d + 44, am > 0.01f ? am : 0.01f);
  PutLe32(d + 48, am > 0.0f ? PackDirection(car.angularMomentum * (1.0f / am)) : 0);
  PutLe16(d + 52, Unsigned16(car.engine.speed, 65535.0f / (1000.0f * kPi)));
  PutLe16(d + 54, Unsigned16(car.engine.boost, 65535.0f / 15707.963f));
  for (int i = 0; i < car.WheelCount() && i < 4; ++i) {
    const Wheel& w = car.wheels[size_t(i)];
    PutLe16(d + 56 + 2 * i, uint32_t(uint16_t(int16_t(Signed16(w.angularSpeed, 32767.0f / (1000.0f * kPi))))));
    // A wheel without travel reports 0 instead of dividing by zero.
    const float c = w.maxCompression > 0.0f ? w.compression / w.maxCompression : 0.0f;
    d[64 + i] = uint8_t(c <= 0.0f ? 0 : (c >= 1.0f ? 255 : RoundEven(c * 255.0f)));
  }
}

}  // namespace kvz
