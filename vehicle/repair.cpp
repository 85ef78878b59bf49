/*
 * Packs a car's wear and damage into a condition record, applies such a record to a car, and
 * switches a car between local and remote simulation. FillCarCondition turns engine, fuel and
 * wheel values into small codes; ApplyCarCondition turns them back into lengths, thicknesses and
 * heat energies, touching tyre values only where a code differs enough from the one the wheel
 * holds. A remote car uses one tyre segment per wheel and a local one kTyreSegments, so tyre
 * writes depend on isRemote. The remaining functions are small pit and reset helpers.
 */
#include "vehicle/repair.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/log.h"
#include "core/uitext.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"

namespace kvz {

namespace {

// 22.5 degrees: the full scale of the toe byte, where 127 either way means broken.
constexpr float kToeLimit = 3.14159265f / 8.0f;
constexpr float kHot = 473.15f;
// Heat per volume and degree; times temperature, thickness and area it gives the energy stored in
// a piece of tyre.
constexpr float kRubberHeat = 2000.0f * 910.0f;

int RintInt(float v) { return int(std::nearbyint(v)); }

// A scaled damage value as a byte; a value past the scale is the broken mark.
uint8_t DamageByte(float value, float scale) {
  // Rounding decides the ends: a value above 254.5/255 of the scale already gives 255, and one
  // below half a step gives 0, which ApplyCarCondition takes as undamaged.
  if (!(scale > 0.0f)) return 0;
  const int b = RintInt(value * 255.0f / scale);
  return uint8_t(b < 0 ? 0 : (b > 255 ? 255 : b));
}

// Setup value 9 is straight ahead and each step is 0.1 degree, so 12 gives 0.3 degrees, about
// 0.0052 rad.
float SetupToe(const Car& car, int axle) {
  if (!car.activeSetup) return 0.0f;
  return float(int(car.activeSetup->axles[axle].toe) - 9) * 0.1f * 3.14159265f / 180.0f;
}

int SegmentCount(const Car& car) { return car.isRemote ? 1 : kTyreSegments; }

}  // namespace

// Damage counts from 2 % of its full scale. Toe is measured from the setup's angle, so a
// deliberate setting is not taken for damage; its threshold is 0.45 degrees.
bool WheelNeedsRepair(const Car& car, const Wheel& w) {
  constexpr float kShare = 0.02f;
  const int axle = w.axle == 1 ? 1 : 0;
  const WheelDef& a = car.axles[axle];
  return w.travelOffset > kShare * 0.03f * a.tyreRadius ||
         w.upperLinkShortening > kShare * 0.333f * a.UpperLinkLength() ||
         w.lowerArmShortening > kShare * 0.333f * a.ArmLength() ||
         std::fabs(w.toe - SetupToe(car, axle)) > kShare * kToeLimit;
}

// Each wheel takes 12 bytes from byte 8 on: four damage bytes, then two little-endian words of
// tyre codes. The cleared bytes matter, because a part whose state is zero is skipped and its 0
// means intact.
void FillCarCondition(const Car& car, CarCondition& rec, int playerId) {
  std::memset(rec.bytes, 0, sizeof rec.bytes);
  uint8_t* b = rec.bytes;
  b[0] = 2;
  b[1] = uint8_t(playerId);
  b[2] = DamageByte(car.engine.health, 1.0f);
  b[3] = DamageByte(car.engine.clutchWear, 1.0f);
  b[4] = car.tankCapacity > 0.0f ? DamageByte(car.fuel / car.tankCapacity, 1.0f) : 0;
  for (int i = 0; i < car.WheelCount() && i < kConditionWheels; ++i) {
    const Wheel& w = car.wheels[size_t(i)];
    const WheelDef& a = car.axles[w.axle == 1 ? 1 : 0];
    uint8_t* p = b + 8 + 12 * i;
    if (w.suspensionState) p[0] = DamageByte(w.travelOffset, a.tyreRadius * 0.03f);
    if (w.upperLinkState) p[1] = DamageByte(w.upperLinkShortening, a.ArmLength() * 0.333f);
    if (w.lowerArmState) p[2] = DamageByte(w.lowerArmShortening, a.ArmLength() * 0.333f);
    if (w.toeState) {
      int t = RintInt(w.toe * 127.0f / kToeLimit);
      // Held to 127 either way so the signed byte keeps its sign; 3 degrees is sent as 17.
      t = t < -127 ? -127 : (t > 127 ? 127 : t);
      p[3] = uint8_t(int8_t(t));
    }
    // Every code is held to its field so that a hot or worn tyre cannot spill into its neighbour.
    auto six = [&w](int k) { return uint32_t(w.temperatureCodes[k] > 63 ? 63 : w.temperatureCodes[k]); };
    auto three = [](uint8_t v) { return uint32_t(v > 7 ? 7 : v); };
    // Codes 0 to 2 are the tread zones, 3 the air, 4 and 5 the walls, 6 the rim. The first word
    // holds 0 to 3 with the failed flag in bit 31; the second holds 4 to 6 in its low 18 bits,
    // wear from bit 18 and dirt from bit 27.
    uint32_t first = six(0) << 18 | six(1) << 12 | six(2) << 6 | six(3);
    if (w.failed) first |= 0x80000000u;
    const uint32_t second = six(4) << 12 | six(5) << 6 | six(6) | three(w.wearCodes[0]) << 24 |
                            three(w.wearCodes[1]) << 21 | three(w.wearCodes[2]) << 18 | three(w.dirtCode) << 27;
    PutLe32(p + 4, first);
    PutLe32(p + 8, second);
  }
}

void ApplyCarCondition(Car& car, const CarCondition& rec) {
  const uint8_t* b = rec.bytes;
  car.engine.health = float(b[2]) / 255.0f;
  car.engine.clutchWear = float(b[3]) / 255.0f;
  car.fuel = float(b[4]) * car.tankCapacity / 255.0f;
  // Must follow the fuel assignment, since the car's mass depends on it.
  UpdateMassWithFuel(car);
  for (int i = 0; i < car.WheelCount() && i < kConditionWheels; ++i) {
    Wheel& w = car.wheels[size_t(i)];
    const int axle = w.axle == 1 ? 1 : 0;
    const WheelDef& a = car.axles[axle];
    const uint8_t* p = b + 8 + 12 * i;
    const float R = a.tyreRadius;
    if (p[0]) {
      w.travelOffset = R * 0.03f * float(p[0]) / 255.0f;
      if (p[0] != 255) {
        w.suspensionState = 1;
      } else if (w.suspensionState != kBroken) {
        // Runs only on the change to broken, so a repeated record does not break the suspension
        // again.
        BreakSuspension(w);
      }
    } else if (w.suspensionState) {
      // A repaired suspension gets its spring and damper rates back from the setup; without an
      // active setup they stay as they are.
      if (w.suspensionState == kBroken && car.activeSetup) {
        const SetupAxle& sa = car.activeSetup->axles[axle];
        w.springRate = sa.spring;
        w.bumpDamping = sa.bump;
        w.reboundDamping = sa.rebound;
      }
      w.travelOffset = 0.0f;
      w.suspensionState = 0;
    }
    const float link = a.ArmLength() * 0.333f;
    // Shared by both links: 0 restores the length, 255 marks it broken, and values between are a
    // share of the limit. With a 0.4 m arm the limit is 0.133 m and 128 gives about 0.067 m.
    auto arm = [&](uint8_t v, float& value, uint8_t& state) {
      if (v) {
        value = link * float(v) / 255.0f;
        state = v == 255 ? kBroken : 1;
      } else {
        value = 0.0f;
        state = 0;
      }
    };
    arm(p[1], w.upperLinkShortening, w.upperLinkState);
    arm(p[2], w.lowerArmShortening, w.lowerArmState);
    const int toe = int8_t(p[3]);
    if (toe) {
      w.toe = float(toe) * kToeLimit / 127.0f;
      w.toeState = (toe == 127 || toe == -127) ? kBroken : 1;
    } else if (w.toeState) {
      // Reached only after damage, so a record with toe 0 leaves an undamaged wheel's angle alone.
      w.toe = SetupToe(car, axle);
      w.toeState = 0;
    }
    const uint32_t first = GetLe32(p + 4), second = GetLe32(p + 8);
    w.failed = (first >> 31) ? 1 : 0;

    const int segments = SegmentCount(car);
    const float full = R * 0.03f;
    for (int z = 0; z < 3; ++z) {
      const uint8_t level = uint8_t((second >> (24 - 3 * z)) & 7);
      // An unchanged level keeps the finer thickness the wheel already has. Wear is handled before
      // temperature because the tread energy below is computed from the new thickness.
      if (level == w.wearCodes[z]) continue;
      w.wearCodes[z] = level;
      // Level 7 is a full tread, 3 % of the tyre radius, and level 0 still leaves 30 % of it;
      // level 3 gives 60 %.
      const float thick = full * (0.3f + 0.7f * float(level) / 7.0f);
      for (int s = 0; s < segments; ++s) {
        TyreZone& zone = w.segments[s].zones[z];
        // Energy is proportional to thickness, so scaling both alike keeps the zone's temperature.
        if (zone.thickness > 0.0f) zone.treadEnergy *= thick / zone.thickness;
        zone.thickness = thick;
      }
    }
    const uint8_t dirt = uint8_t((second >> 27) & 7);
    if (dirt != w.dirtCode) {
      w.dirtCode = dirt;
      for (int s = 0; s < segments; ++s) w.segments[s].dirt = float(dirt) * 0.16f / 7.0f;
    }
    const uint8_t codes[7] = {uint8_t((first >> 18) & 63), uint8_t((first >> 12) & 63), uint8_t((first >> 6) & 63),
                              uint8_t(first & 63),         uint8_t((second >> 12) & 63), uint8_t((second >> 6) & 63),
                              uint8_t(second & 63)};
    for (int k = 0; k < 7; ++k) {
      // A difference of one code is ignored, so rounding does not keep resetting the heat: with 30
      // held, 31 changes nothing and 32 is applied.
      if (std::abs(int(codes[k]) - int(w.temperatureCodes[k])) < 2) continue;
      w.temperatureCodes[k] = codes[k];
      // Linear from kAmbient at code 0 to kHot at 63. The energies below need this absolute
      // temperature.
      const float T = kAmbient + (kHot - kAmbient) * float(codes[k]) / 63.0f;
      if (k < 3) {
        for (int s = 0; s < segments; ++s) {
          TyreZone& zone = w.segments[s].zones[k];
          zone.treadEnergy = T * zone.thickness * SegmentZoneArea(a, car.isRemote != 0) * kRubberHeat;
        }
      } else if (k == 3) {
        w.airEnergy = T * w.airMass * 1005.0f;
      } else if (k < 6) {
        for (int s = 0; s < segments; ++s)
          w.segments[s].wallEnergy[k - 4] = T * (R * 0.015f) * SegmentWallArea(a, car.isRemote != 0) * kRubberHeat;
      } else {
        w.rimEnergy = T * a.rimValue * 1000.0f * 2700.0f;
      }
    }
  }
}

void SetLocalControl(Car& car) {
  // The early return also protects the rate constants, which a second call would scale down again.
  if (!car.isRemote) return;
  car.isRemote = 0;
  car.solid = 1;
  car.singleStep = 0;
  for (WheelDef& a : car.axles)
    for (float& k : a.rateConstants) k *= 1.0f / 16.0f;
  // Undoes the gathering into one segment done by SetRemoteControl, as a local car uses them all.
  for (Wheel& w : car.wheels) SpreadTyreSegments(w);
  car.tcOff = uint8_t(TractionControlOff(car));
  car.controlBytes[0] = 0;
}

void SetRemoteControl(Car& car) {
  if (car.isRemote) return;
  car.isRemote = 1;
  // 16 is a power of two, so the later factor of 1/16 restores the constants without rounding
  // drift.
  for (WheelDef& a : car.axles)
    for (float& k : a.rateConstants) k *= 16.0f;
  for (Wheel& w : car.wheels) GatherTyreSegments(w);
  car.drive.stopped = 0;
  car.drive.pitLimiter = 0;
  car.tcOff = uint8_t(TractionControlOff(car));
  car.controlBytes[0] = 1;
}

// Speed is held apart from the velocity vector, so both are cleared. Position and rotation stay.
void StopCar(Car& car) {
  car.drive.stopped = 1;
  car.speed = 0.0f;
  car.velocity = car.angularMomentum = Vec3{};
}

int CanRequestReset(const Car& car) { return car.speed < 2.0f ? 1 : 0; }

// An axle value other than 1 counts as axle 0, as elsewhere here. The flag travels as the top bit
// of the wheel's first condition word.
void FlagAxleTyres(Car& car, int axle) {
  for (Wheel& w : car.wheels)
    if ((w.axle == 1 ? 1 : 0) == axle) w.failed = 1;
}

void ChangeWornTyres(Car& car, int percent) {
  for (Wheel& w : car.wheels)
    if (TyreNeedsChange(w, percent)) FitNewTyres(w, car.axles[w.axle == 1 ? 1 : 0], car.isRemote != 0);
}

void ClearResetCounters(Car& car) {
  car.drive.wrongWayCount = 0;
  car.wrongWayNotice = 0;
}

// A code outside 1 to 3 gets the default text.
const char* ResetRefusalText(int code) {
  switch (code) {
    case 1: return Tx("3g_could_ha");
    case 2: return Tx("3g_could_hr");
    case 3: return Tx("3g_would_ye");
    default: return Tx("3g_too_dang");
  }
}

// A text longer than the buffer is cut to 127 characters and still terminated.
void ShowResetRefusal(int code) {
  char text[128];
  // A translation of the frame is loaded only when it takes the same arguments as the English one.
  std::snprintf(text, sizeof text, Tx("3g_cant_res"), ResetRefusalText(code));
  AddMessage(text);
}

}  // namespace kvz
