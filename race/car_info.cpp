// The car info export: a car's static data (geometry, masses, engine figures, gearing, setup values and
// each wheel's suspension and tyre) in one file beside the lap-data files, for outside tools.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/vecmath.h"
#include "race/lap_data.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"

namespace kvz {

namespace {

constexpr float kRpmPerRadian = 60.0f / 6.2831853f;

// Values are written in list order, so the order in each call is the file layout.
void Floats(DataFile& f, std::initializer_list<float> values) {
  for (float v : values) f.WriteFloat(v);
}

void Relative(DataFile& f, const float p[3], const Vec3& to) { Floats(f, {p[0] - to.x, p[1] - to.y, p[2] - to.z}); }

// Byte 12: whether the car has a driver animation set, and the setup's seat bits the layout uses.
int LayoutFlags(const Car& car) {
  if (car.animationSet == -1) return 0;
  bool first = false, second = false;
  GetDriverLayoutFlags(car, &first, &second);
  // Each seat group takes two bits of the setup's value. With both layout flags set, a value of
  // 0x05 gives 1 + 2 + 4 = 7; without a setup the result is 1.
  const int seats = car.activeSetup ? car.activeSetup->passengers : 0;
  int flags = 1;
  if (first && (seats & 3)) flags |= 2;
  if (second) {
    if (seats & 0x0C) flags |= 4;
    if (seats & 0x30) flags |= 8;
    if (seats & 0xC0) flags |= 16;
  }
  return flags;
}

void WriteWheel(DataFile& f, const Car& car, const Wheel& w, const Vec3& P) {
  const int axle = w.axle == 1 ? 1 : 0;
  const WheelDef& d = car.axles[axle];
  const SetupAxle* a = car.activeSetup ? &car.activeSetup->axles[axle] : nullptr;
  // Mirrors the lateral values, so that matching left and right wheels give equal figures.
  const float s = w.sideSign == 1.0f ? 1.0f : -1.0f;
  f.WriteByte(a ? a->tyreType : 0);
  f.WriteByte(0);
  f.WriteShort(0);
  // The air temperature is turned from kelvin into Celsius: 353.15 is written as 80.
  Floats(f, {w.setPressure, TyreAirTemperature(w) - 273.15f, w.toe});
  const float centre[3] = {w.centre.x, w.centre.y, w.centre.z};
  Relative(f, centre, P);
  Floats(f, {w.mass, d.tyreWidth, d.aspectRatio, d.rimRadius, d.rimWidth, w.springRate, w.bumpDamping,
             w.reboundDamping, a ? a->antiRoll : 0.0f});
  const Vec3f& axis = w.steeringAxis;
  const float inclination = DAtan2(-s * axis.x, axis.z);
  // Sideways distance from strut top to wheel centre, less the part the axis's lean accounts for.
  // A gap of 0.15 with a height of 0.5 and a sine of 0.1 leaves 0.10.
  const float offset = s * (w.centre.x - w.strutTop.x) - DSin(inclination) * (w.strutTop.z - w.centre.z);
  // The clamp keeps a sine that rounding pushed past 1 inside the arcsine's domain.
  Floats(f, {-s * DAsin(std::clamp(w.camberSine, -1.0f, 1.0f)), inclination, DAtan2(-axis.y, axis.z), offset,
             w.spinInertia, w.compression, w.maxCompression});
  f.WriteInt(0);
  // Without tyre depth the stiffness is written as 0, which also avoids dividing by zero. It rises
  // with depth towards gaugePressure * tyreValues[1] and reaches half of that where depth squared
  // equals 0.001 * tyreRadius * shoulderRadius.
  const float depth = w.previousDepth;
  const float stiffness =
      depth > 0.0f ? w.gaugePressure * d.tyreValues[1] / (1.0f + 0.001f * d.tyreRadius * d.shoulderRadius / (depth * depth))
                   : 0.0f;
  Floats(f, {stiffness, depth});
  // Fills the wheel's record up to 128 bytes.
  f.WriteZeros(24);
}

}  // namespace

bool WriteCarInfoFile(Car& car) {
  // The short name may fill its four characters without a terminator, hence the bounded length.
  const std::string name = std::string("data/raf/") + std::string(car.shortName, strnlen(car.shortName, 4)) + "_info.bin";
  DataFile f;
  if (!MakeFolder("data/raf") || !f.Create(nullptr, name, "KVZ_CI", 1)) {
    AddErrorMessage("Output : Could not open file");
    return false;
  }
  // Reference point of the file: positions on the car are written relative to the height of its
  // lowest point.
  const Vec3 P{0.0f, 0.0f, car.lowestPoint};
  const Vec3& C = car.centreOfMass;
  f.WriteString(car.shortName, 4);
  f.WriteByte(LayoutFlags(car));
  f.WriteByte(0);
  f.WriteShort(0);
  for (float v : car.rotation.m) f.WriteFloat(v);
  FixedVec3 at;
  Mat3::TransformToFixed(car.rotation, P, car.position, at);
  at.Write(f);
  Mat3::TransformToFixed(car.rotation, C, car.position, at);
  at.Write(f);
  Floats(f, {C.x - P.x, C.y - P.y, C.z - P.z});
  Relative(f, car.enginePosition, P);
  f.WriteZeros(28);
  for (const AeroElement& e : car.aero) {
    // An unused element still takes the 20 bytes of its five floats, so what follows keeps its
    // offset.
    if (!(e.flags & 1)) {
      f.WriteZeros(20);
      continue;
    }
    Relative(f, e.position, P);
    Floats(f, {e.liftCoefficient, e.dragCoefficient});
  }
  for (float v : car.inertia.m) f.WriteFloat(v);
  f.WriteZeros(12);
  const Engine& e = car.engine;
  // Share of the weight on the front axle. With the axle 1.2 ahead of the centre of mass and a
  // wheelbase of 2.5 it is 1 - 0.48 = 0.52.
  const float frontShare = car.wheelbase > 0.0f ? 1.0f - (car.frontAxleY - C.y) / car.wheelbase : 0.0f;
  Floats(f, {e.maxTorque, e.maxTorqueSpeed * kRpmPerRadian, e.maxPower, e.maxPowerSpeed * kRpmPerRadian, car.fuel,
             car.mass, car.wheelbase, frontShare});
  // The first two gear slots are not counted: a gearCount of 7 is written as 5.
  f.WriteByte(std::max(car.gearCount - 2, 0));
  f.WriteByte(car.drivenAxles & 3);
  f.WriteShort(0);
  // A torque split has meaning only when both axles are driven; otherwise 0 is written.
  Floats(f, {(car.drivenAxles & 3) == 3 ? car.frontTorqueSplit : 0.0f, car.drivetrainEfficiency});
  f.WriteInt(0);
  f.WriteFloat(car.gearCount > 0 ? car.gearRatios[0] : 0.0f);
  // Slot 1 is skipped, and the seven slots from 2 to 8 are written even when the car has fewer
  // gears, with 0 for those it lacks.
  for (int g = 2; g <= 8; ++g) f.WriteFloat(g < car.gearCount && g < kMaxGearSlots ? car.gearRatios[g] : 0.0f);
  f.WriteFloat(car.finalDrive);
  f.WriteZeros(12);
  const CarSetup* s = car.activeSetup;
  // Percentages become fractions, so a balance of 58 is written as 0.58.
  Floats(f, {s ? s->parallelSteer / 100.0f : 0.0f, s ? s->brakeTorque : 0.0f, s ? s->brakeBalance / 100.0f : 0.0f});
  f.WriteZeros(20);
  // Rear axle before front, on each the left wheels (and a centred one) before the right.
  for (int axle = 0; axle < 2; ++axle)
    for (int right = 0; right < 2; ++right)
      for (const Wheel& w : car.wheels)
        if ((w.axle == 1 ? 1 : 0) == axle && (w.sideSign == 1.0f) == (right == 1)) WriteWheel(f, car, w, P);
  // The single writes above are not checked one by one; the result of closing decides whether the
  // export succeeded.
  if (!f.Close()) {
    AddErrorMessage("Output : Could not write file");
    return false;
  }
  return true;
}

}  // namespace kvz
