/*
 * Turns a car's active setup into the values the physics works with: wheel geometry, masses,
 * aerodynamics, brakes, springs and handicaps. ApplySetup runs the steps in a fixed order, since
 * each feeds the next: tyre shapes give wheel positions, these give the mass model and wheelbase,
 * then come the aerodynamic totals, and from those the load that limits brakes and springs.
 * Limited values are written back into the setup itself. Mass exists in two layers, base and base
 * with ballast, and SetPhysicsMass hands one of them to the physics. Frame and model positions are
 * integers with 65536 to the metre.
 */
#include "vehicle/apply_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "core/fixed.h"
#include "vehicle/contact.h"
#include "vehicle/ground.h"
#include "vehicle/mass_model.h"
#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

constexpr float kThird = 0.333333f;
// Optional source of handicaps set by the host; while it is null ApplyHandicaps uses the driver's
// own values.
HandicapLookup g_handicapLookup = nullptr;

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Folds the letters a to z only. Both strings must end together, so "OPEN" does not match "OPEN
// ROOF".
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return *a == *b;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Written as a negated comparison so that a value that is not a number also ends up at the lower
// limit.
float ClampF(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

const CarSetup& FirstNamed(const Car& car) { return car.namedSetups.front().setup; }

WheelDef& AxleOf(Car& car, const Wheel& w) { return car.axles[w.axle == 1 ? 1 : 0]; }

// 1 for positive x, -1 for negative x, and 0 for a wheel within a centimetre of the middle, whose
// mirrored terms then vanish.
int WheelSide(const Wheel& w) {
  if (w.definedMount[0] > 0.01f) return 1;
  if (w.definedMount[0] < -0.01f) return -1;
  return 0;
}

// Places a wheel whose camber comes straight from the setup. The mount is found backwards from the
// ground, so that the tyre's contact point comes out where the track width puts it.
void SetWheelGeometry(Car& car, Wheel& w, int wheelIndex) {
  const WheelDef& d = AxleOf(car, w);
  const CarSetup& S = *car.activeSetup;
  const float s = float(WheelSide(w));
  const float R = d.tyreRadius, a = d.geometry[2], c = d.geometry[3], kingpin = d.geometry[0];
  const SetupAxle& sa = S.axles[w.axle == 1 ? 1 : 0];
  const int camberByte = s > 0.0f ? sa.camberRight : sa.camberLeft;
  // Camber is stored in tenths of a degree around 45: a byte of 55 means 1 degree, or about
  // 0.01745 radians.
  const float g = float(camberByte - 45) * 0.1f * kPi / 180.0f;
  const float gs = g * s;
  // The last term cancels against the one added for wheelContactX below. At zero camber the
  // contact point lies at half of geometry[3] from the middle, so 1.5 gives 0.75 on either side.
  const float mountX = s * (DSin(g) * R + 0.5f * c - DCos(g) * a);
  // Replaces the x that WheelSide reads, which is why the side was taken before this line.
  w.definedMount[0] = w.mount[0] = mountX;
  car.wheelContactX[size_t(wheelIndex)] = mountX + s * DCos(g) * a;
  w.wheelAxis = {DCos(gs), 0.0f, -DSin(gs)};
  w.contactOffset = {-R * DSin(gs) + DCos(gs) * s * a, w.axle == 1 ? car.frontAxleOffset : 0.0f,
                     -R * DCos(gs) - s * a * DSin(gs)};
  const float k = -kingpin * s;
  const float caster = d.casterAngle;
  // A unit vector: straight up with no kingpin or caster angle, and leaned by k across and by the
  // caster angle along the car.
  w.steeringAxis = {DSin(k), -DSin(caster) * DCos(k), DCos(k) * DCos(caster)};
}

// The counterpart of SetWheelGeometry for suspension types 3 and 4, where the camber turns the arm
// and leaves the wheel's sideways position as defined.
void SetSwingGeometry(Car& car, Wheel& w, int wheelIndex) {
  const WheelDef& d = AxleOf(car, w);
  const SetupAxle& sa = car.activeSetup->axles[w.axle == 1 ? 1 : 0];
  const float s = float(WheelSide(w));
  const int camberByte = s > 0.0f ? sa.camberRight : sa.camberLeft;
  const float angle = (float(camberByte - 45) * 0.1f * kPi / 180.0f + d.armValues[1] + kPi / 2.0f) * s;
  w.direction1 = DCos(angle);
  w.direction2 = DSin(angle);
  const AxleState& ax = car.axleState[w.axle == 1 ? 1 : 0];
  // The span from attachment point 0 to point 1, across and up, converted from fixed point to
  // metres.
  w.swingArm[0] = float(ax.attach[1][0] - ax.attach[0][0]) / 65536.0f;
  w.swingArm[1] = float(ax.attach[1][2] - ax.attach[0][2]) / 65536.0f;
  // An arm without horizontal length gets angle 0 here instead of a vertical one.
  w.armAngle = d.armValues[0] != 0.0f
                   ? DAtan2(w.baseHeight - d.armValues[2] - w.swingArm[1], d.armValues[0])
                   : 0.0f;
  float pivotX = w.definedMount[0] + s * (d.geometry[3] + d.armValues[0]);
  // Type 4 measures from the middle of the two attachment points. Dividing their sum by 131072
  // averages them and converts to metres at once.
  if (d.SuspensionType() == 4)
    pivotX = (float(ax.attach[0][0] + ax.attach[1][0]) / 131072.0f) * s + s * d.geometry[3];
  w.lowerPivot[0] = pivotX;
  car.wheelContactX[size_t(wheelIndex)] = w.definedMount[0];
}

// Clears what an earlier setup left behind. The two factors belong to the car and stay; the
// coefficients start equal to them, and flag 1 decides later whether the element counts.
void ResetAeroElement(AeroElement& e) {
  e.flags = 0;
  e.angle = 0.0f;
  e.wakeFactor = 0.0f;
  e.position[0] = e.position[1] = e.position[2] = 0.0f;
  e.liftCoefficient = e.liftFactor;
  e.dragCoefficient = e.dragFactor;
}

void SetAeroWing(AeroElement& e, const int32_t pos[3], float degrees) {
  if (e.liftFactor == 0.0f) return;
  e.flags |= 1;
  const float a = degrees * kPi / 180.0f;
  e.angle = a;
  for (int i = 0; i < 3; ++i) e.position[i] = float(pos[i]) / 65536.0f;
  // The angle-dependent part is added to a base of 0.1. At 0 degrees lift and drag are both 0.1 of
  // their factors; at 15 degrees lift is about 0.62 and drag about 0.34.
  e.liftCoefficient = (DSin(2.0f * a) * 1.03923f + 0.1f) * e.liftFactor;
  e.dragCoefficient = ((1.0f - DCos(2.0f * a)) * 1.8f + 0.1f) * e.dragFactor;
}

void SetAeroBody(AeroElement& e, const float pos[3]) {
  if (e.liftFactor == 0.0f) return;
  e.flags |= 1;
  for (int i = 0; i < 3; ++i) e.position[i] = pos[i];
  e.liftCoefficient = e.liftFactor;
  e.dragCoefficient = e.dragFactor;
}

// Needs the wheelbase, the rear axle position and the base centre of mass, so it has to run after
// the mass model and the axle positions are known.
void SetupAero(Car& car) {
  const CarSetup& S = *car.activeSetup;
  for (AeroElement& e : car.aero) ResetAeroElement(e);
  if (car.model && !car.model->children.empty()) {
    // The body part carries the wing and body-element markers; the shared model is not changed.
    for (const ObjectModel& n : car.model->children[0].children) {
      // The sideways position is dropped, so an element acts in the car's middle plane.
      int32_t pos[3] = {0, n.position[1], n.position[2]};
      if (n.type == 6) {
        // The setup's wing step is added to an offset read as a signed byte, so a stored 254
        // counts as -2 degrees.
        SetAeroWing(car.aero[0], pos, float(S.rearWing) + float(int8_t(car.wingRanges[2])));
        car.aero[0].wakeFactor = 0.3f;
        if (car.vehicleFlags & kVehWingLoad) car.aero[0].flags |= 4;
      } else if (n.type == 7) {
        SetAeroWing(car.aero[1], pos, float(S.frontWing) + float(int8_t(car.wingRanges[6])));
        car.aero[1].wakeFactor = 0.7f;
        if (car.vehicleFlags & kVehWingLoad) car.aero[1].flags |= 2;
      } else if (n.type == 8 || n.type == 9) {
        // This element is placed by the axles and not by its marker: with the rear axle at -1.2
        // and a wheelbase of 2.5 it sits at -0.2.
        if (n.type == 8) pos[1] = RoundEven((0.4f * car.wheelbase + car.rearAxleY) * 65536.0f);
        const float p[3] = {0.0f, float(pos[1]) / 65536.0f, float(pos[2]) / 65536.0f};
        AeroElement& e = car.aero[n.type == 8 ? 2 : 3];
        SetAeroBody(e, p);
        e.wakeFactor = 0.5f;
      }
    }
  }
  if (car.openRoof && (car.vehicleFlags & kVehOpenRoofDrag)) car.aero[3].dragCoefficient += 0.05f;
  // Without a marker the body still needs drag, so element 3 is switched on at the centre of mass
  // with the coefficients it got from the reset.
  if (!(car.aero[3].flags & 1)) {
    car.aero[3].flags |= 1;
    car.aero[3].position[0] = 0.0f;
    car.aero[3].position[1] = car.baseCentre[1];
    car.aero[3].position[2] = car.baseCentre[2];
    car.aero[3].wakeFactor = 0.5f;
  }
  ClearAeroTotals(car);
  for (const AeroElement& e : car.aero) {
    if (!(e.flags & 1)) continue;
    // Totals 0 and 1 follow the wing angles. Totals 2 and 3 use the plain factors and feed
    // EstimateDesignLoad, so turning a wing does not move the limits for springs and brakes.
    car.aeroTotals[0] += e.dragCoefficient;
    car.aeroTotals[1] += e.liftCoefficient;
    car.aeroTotals[2] += e.dragFactor;
    car.aeroTotals[3] += e.liftFactor;
  }
}

// Expects the inertia about the car's origin and stores it about the centre of mass.
void SetPhysicsMass(Car& car, float m, const float centre[3], const float inertiaAboutOrigin[9]) {
  car.mass = m;
  car.centreOfMass = Vec3{centre[0], centre[1], centre[2]};
  float inv[9];
  // If the inversion fails, the previous inverse stays in place.
  if (InvertAboutCentre(inertiaAboutOrigin, m, centre, inv)) std::memcpy(car.inverseInertia.m, inv, sizeof inv);
  float about[9];
  std::memcpy(about, inertiaAboutOrigin, sizeof about);
  // Adding a point of negative mass takes away the share that comes from the offset between origin
  // and centre of mass.
  AddPointInertia(about, -m, centre);
  std::memcpy(car.inertia.m, about, sizeof about);
}

// One pass over every mass element; pass 1 sums masses and moments, pass 2 the inertia.
void MassPass(Car& car, int pass, MassSums& s) {
  const VehicleClass& C = *GetVehicleClass(car.typeIndex);
  // Flips the sideways position of engine, tank, seats and extra mass when the driver sits on the
  // other side.
  const float mx = car.mirroredDriver ? -1.0f : 1.0f;
  // Both loops over the wheels add to these in either pass, so they restart each time. The sums on
  // the next line are written in pass 1 and must survive pass 2.
  car.wheelMassSum = car.hubMassSum = 0.0f;
  if (pass == 1) car.tubeMassSum = car.driverMassSum = car.seatMassSum = car.dryMass = 0.0f;
  const int np = int(car.framePoints.size());
  for (const FrameTube& t : car.frameTubes) {
    if (!IsValidPointIndex(t.from, np) || !IsValidPointIndex(t.to, np)) continue;
    const FramePoint& A = car.framePoints[size_t(t.from)];
    const FramePoint& B = car.framePoints[size_t(t.to)];
    float a[3], b[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = float(A.pos[i]) / 65536.0f;
      b[i] = float(B.pos[i]) / 65536.0f;
    }
    float tube = 0.0f;
    // The frame is described for one side. A tube between two points is added twice, the second
    // time mirrored; a tube from a point to itself is a cross tube, so a point at x 0.5 gives a
    // tube from 0.5 to -0.5.
    if (t.from != t.to) {
      tube += AddTubeMass(s, a, b, t.crossSection, pass);
      a[0] = -a[0];
      b[0] = -b[0];
      tube += AddTubeMass(s, a, b, t.crossSection, pass);
    } else {
      b[0] = -a[0];
      tube += AddTubeMass(s, a, b, t.crossSection, pass);
    }
    if (pass == 1) car.tubeMassSum += tube;
  }
  car.engineMass = GetEngineMass(car.engine);
  EngineHalfSize eh;
  GetEngineBlockSize(car.engine, &eh, (car.vehicleFlags & kVehTransverseEngine) != 0);
  const float engineHalf[3] = {eh.x, eh.y, eh.z};
  const float engineAt[3] = {car.enginePosition[0] * mx, car.enginePosition[1], car.enginePosition[2]};
  MassBox box;
  InitMassBox(box, car.engineMass, engineAt, engineHalf, nullptr);
  AddMassBox(s, box, pass);

  car.tankMass = 0.3f * car.engineMass;
  if (car.vehicleFlags & kVehTankCapacity) {
    // The tank is a box of A by A by A/2, so A is the cube root of twice the volume. For 40 litres
    // A is about 0.43 m, and the box holds 0.04 cubic metres again.
    const float A = DPow(car.tankCapacity * 0.002f, kThird);
    car.tankHalfSize[0] = A / 2.0f;
    car.tankHalfSize[1] = A / 2.0f;
    car.tankHalfSize[2] = A / 4.0f;
  } else {
    const float A = (eh.x + eh.y + eh.z) * C.tankFactor * 0.33f;
    car.tankHalfSize[0] = 1.1f * A;
    car.tankHalfSize[1] = 0.7f * A;
    car.tankHalfSize[2] = 0.5f * A;
    // The other way round: the size follows from the engine, and the capacity from the size. Eight
    // times the half sizes is the volume, times 1000 for litres.
    car.tankCapacity = 8000.0f * car.tankHalfSize[0] * car.tankHalfSize[1] * car.tankHalfSize[2];
  }
  car.tankPosition[0] = car.tankDefinedPosition[0] * mx;
  car.tankPosition[1] = car.tankDefinedPosition[1];
  car.tankPosition[2] = car.tankDefinedPosition[2];
  InitMassBox(box, car.tankMass, car.tankPosition, car.tankHalfSize, nullptr);
  AddMassBox(s, box, pass);

  bool passengerSeat, bench;
  GetDriverLayoutFlags(car, &passengerSeat, &bench);
  const float sx = car.seatPosition[0] * mx, sy = car.seatPosition[1], sz = car.seatPosition[2];
  float seats = AddSeatElements(s, sx, sy, sz, 0.2f, pass);
  if (passengerSeat) seats += AddSeatElements(s, -sx, sy, sz, 0.2f, pass);
  if (bench)
    seats += AddSeatElements(s, 0.0f, car.benchPosition[1], car.benchPosition[2], std::fabs(sx) + 0.2f, pass);
  if (pass == 1) car.seatMassSum = seats;

  // Half the edge of a cube at 2500 kg per cubic metre. An extra mass of 20 kg takes 0.008 cubic
  // metres, so the edge is 0.2 m and this is 0.1.
  const float cube = DPow(car.extraMass * 0.0004f, kThird) / 2.0f;
  const float extraHalf[3] = {cube, cube, cube};
  const float extraAt[3] = {car.extraMassPosition[0] * mx, car.extraMassPosition[1], car.extraMassPosition[2]};
  InitMassBox(box, car.extraMass, extraAt, extraHalf, nullptr);
  AddMassBox(s, box, pass);

  // The spare takes its mass and size from the first wheel.
  if ((car.vehicleFlags & kVehSpareWheel) && !car.wheels.empty()) {
    const WheelDef& d = AxleOf(car, car.wheels[0]);
    const float half[3] = {d.tyreRadius, d.tyreRadius, d.tyreWidth / 2.0f};
    InitMassBox(box, car.wheels[0].mass, car.spareWheelPosition, half, nullptr);
    AddMassBox(s, box, pass);
  }
  for (size_t i = 0; i < car.wheels.size(); ++i) {
    const Wheel& w = car.wheels[i];
    const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
    const float hub = C.hubFactor * car.engineMass;
    car.hubMassSum += hub;
    // The hub sits half a tyre width inwards from the contact point.
    const float at[3] = {car.wheelContactX[i] - d.tyreWidth / 2.0f * float(WheelSide(w)), w.definedMount[1],
                         w.baseHeight};
    const float half[3] = {0.0f, 0.0f, 0.2f};
    InitMassBox(box, hub, at, half, nullptr);
    AddMassBox(s, box, pass);
  }
  // Taken before people and wheels are added; BuildMassModel adds the wheels later, so the final
  // dry mass leaves out driver and passengers.
  if (pass == 1) car.dryMass = s.mass;

  if (car.animationSet != -1) {
    float people = AddDriverElements(s, sx, sy, sz, pass);
    // Two bits for each passenger place: bits 0 and 1 for the front seat, then one pair each for
    // the bench at -ax, in the middle and at ax.
    const uint8_t L = car.activeSetup ? car.activeSetup->passengers : 0;
    const float ax = std::fabs(sx);
    const auto seat = [&](int slot, float x, float y, float z) {
      car.passengerPoses[slot].seat[0] = x;
      car.passengerPoses[slot].seat[1] = y;
      car.passengerPoses[slot].seat[2] = z;
      people += AddDriverElements(s, x, y, z, pass);
    };
    if (passengerSeat && (L & 3)) seat(0, -sx, sy, sz);
    if (bench && (L & 0x0C)) seat(1, -ax, car.benchPosition[1], car.benchPosition[2]);
    // The middle place needs the driver's seat at least 0.35 m from the middle, otherwise the
    // three on the bench would sit too close.
    if (bench && (L & 0x30) && ax >= 0.35f) seat(2, 0.0f, car.benchPosition[1], car.benchPosition[2]);
    if (bench && (L & 0xC0)) seat(3, ax, car.benchPosition[1], car.benchPosition[2]);
    if (pass == 1) car.driverMassSum = people;
  }
  // Captured here because the wheels are still missing: the sprung mass covers the body, hubs and
  // people, but not the wheels added below.
  if (pass == 1 && s.mass > 0.0f) {
    for (int i = 0; i < 3; ++i) car.sprungCentre[i] = s.moment[i] / s.mass;
    std::memcpy(car.baseSprungCentre, car.sprungCentre, sizeof car.sprungCentre);
    std::memcpy(car.ballastSprungCentre, car.sprungCentre, sizeof car.sprungCentre);
    car.baseSprungMass = car.ballastSprungMass = s.mass;
  }
  for (size_t i = 0; i < car.wheels.size(); ++i) {
    const Wheel& w = car.wheels[i];
    const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
    const float at[3] = {car.wheelContactX[i], w.definedMount[1], w.baseHeight};
    const float half[3] = {d.tyreWidth / 2.0f, d.tyreRadius, d.tyreRadius};
    InitMassBox(box, w.mass, at, half, nullptr);
    AddMassBox(s, box, pass);
    car.wheelMassSum += w.mass;
  }
}

}  // namespace

void SetHandicapLookup(HandicapLookup lookup) { g_handicapLookup = lookup; }

// Goes to the next step even from an exact multiple: with step 10000, 12345 gives 20000 and 20000
// gives 30000.
float RoundUpTo(float v, float step) { return step * (std::trunc(v / step) + 1.0f); }

// A passenger seat is the driver's seat mirrored, so it exists only where the driver sits more
// than 0.2 m off the middle and the two do not overlap.
void GetDriverLayoutFlags(const Car& car, bool* passengerSeat, bool* bench) {
  *passengerSeat = (car.vehicleFlags & kVehPassengerSeat) && std::fabs(car.seatPosition[0]) > 0.2f;
  *bench = (car.vehicleFlags & kVehBench) != 0;
}

void GetTyreTypeRange(const Car& car, int* lo, int* hi) {
  switch (car.typeIndex) {
    case 0: *lo = 0; *hi = 7; return;
    case 1: *lo = 4; *hi = 7; return;
    case 2: *lo = 5; *hi = 7; return;
    case 3: *lo = 6; *hi = 7; return;
    case 5: *lo = 1; *hi = 3; return;
    default: break;
  }
  // Other classes may use the types around the one in the first named setup: 0 and 1 allow 0 to 2,
  // while 2 and higher allow 1 to 3.
  const int t = FirstNamed(car).axles[0].tyreType;
  if (t == 0) {
    *lo = 0;
    *hi = 2;
  } else {
    const int u = std::min(t, 2);
    *lo = u - 1;
    *hi = u + 1;
  }
}

// From half to one and a half times the left pressure in the first named setup, which serves for
// both sides: 200 gives 100 to 300.
void GetTyrePressureRange(const Car& car, int axle, int* lo, int* hi) {
  const float p = float(FirstNamed(car).axles[axle].pressureLeft);
  *lo = RoundEven(0.5f * p);
  *hi = RoundEven(1.5f * p);
}

ValueRange GetRideHeightRange(const Car& car, int axle) {
  const float h = FirstNamed(car).axles[axle].rideHeight;
  // The range is equally wide both ways, at most 0.08 m, and does not pass the rest height. With a
  // rest height of 0.35 and a height of 0.30 it runs from 0.25 to 0.35.
  const float d = std::min(std::fabs(car.axles[axle].restHeight - h), 0.08f);
  return {h - d, h + d};
}

// Weight plus downforce at the speed where power and drag balance. It needs the dry mass, design
// power and aerodynamic totals, so the ranges built on it are valid only after SetupAero.
float EstimateDesignLoad(const Car& car) {
  // Drag power grows with the cube of speed, hence the cube root. Without drag there is no such
  // speed, and the downforce part drops out.
  const float v = car.aeroTotals[2] > 0.0f
                      ? DPow(car.drivetrainEfficiency * car.designPower / car.aeroTotals[2], kThird)
                      : 0.0f;
  bool seat, bench;
  GetDriverLayoutFlags(car, &seat, &bench);
  // Counts 70 kg a person, five people with a bench and two without, whatever the setup carries,
  // so the limits do not shift with passengers.
  const float people = 70.0f * (bench ? 5.0f : 2.0f);
  const float g = g_world ? g_world->gravity : kDefaultGravity;
  return -((people + car.dryMass) * g + v * v * car.aeroTotals[3]);
}

ValueRange GetBrakeTorqueRange(const Car& car) {
  // A load of 10000 and a front tyre radius of 0.3 give a maximum of 1230 and a minimum of about
  // 295.
  const float mx = EstimateDesignLoad(car) * car.axles[1].tyreRadius * 0.41f;
  return {0.24f * mx, mx};
}

SuspensionRanges GetSuspensionRanges(const Car& car) {
  const float load = EstimateDesignLoad(car);
  SuspensionRanges r;
  // The rounding gives even limits that lie above the computed value. A load of 12000 gives
  // 132000, raised to 140000, so springs run from 14000 to 140000 and dampers from 1400 to 14000.
  r.springMax = RoundUpTo(11.0f * load, 10000.0f);
  r.springMin = 0.1f * r.springMax;
  r.dampingMax = RoundUpTo(1.1f * load, 1000.0f);
  r.dampingMin = 0.1f * r.dampingMax;
  r.antiRollMax = r.springMax;
  return r;
}

void GetDownforceSplit(const Car& car, float* rear, float* front) {
  *rear = *front = 0.0f;
  if (car.wheelbase <= 0.0f) return;
  for (const AeroElement& e : car.aero) {
    if (!(e.flags & 1)) continue;
    // Position along the wheelbase, 0 at the rear axle and 1 at the front. It may lie outside: a
    // wing at -0.2 puts 1.2 of its downforce on the rear and lifts the front by 0.2.
    const float t = (e.position[1] - car.rearAxleY) / car.wheelbase;
    *rear -= (1.0f - t) * e.liftCoefficient;
    *front -= t * e.liftCoefficient;
  }
}

void GetAxleRollStiffness(const Car& car, float* rear, float* front) {
  const CarSetup& S = *car.activeSetup;
  *rear = S.axles[0].spring + 2.0f * S.axles[0].antiRoll;
  *front = S.axles[1].spring + 2.0f * S.axles[1].antiRoll;
}

// Kinds 1 to 3 fill slots 0 to 2 of the axle on their side of y 0. Slots without a point stay
// zero, and a later point of the same kind replaces an earlier one.
void SetAxleAttachPoints(Car& car) {
  for (AxleState& a : car.axleState) std::memset(a.attach, 0, sizeof a.attach);
  for (const FramePoint& p : car.framePoints) {
    if (p.kind < 1 || p.kind > 3) continue;
    AxleState& a = car.axleState[p.pos[1] < 0 ? 0 : 1];
    for (int i = 0; i < 3; ++i) a.attach[p.kind - 1][i] = p.pos[i];
  }
}

void UpdateMassScaledRates(Car& car) {
  // Divides by the mass with ballast, so a mass model must exist. At 1000 kg the factor is 1 and
  // the rates are 20000 and 200; at 4000 kg it is 0.5 and they double.
  const float x = std::sqrt(1000.0f / car.ballastMass);
  car.massScaledRates[0] = x;
  car.massScaledRates[1] = 20000.0f / x;
  car.massScaledRates[2] = 200.0f / x;
}

// Entries 2 to 4 keep the masked bits, so they are zero or, for example, 8, and have to be tested
// against zero. Option 8 with drive kind 2 gives 1, 0, 8, 1, 0.
void SetDriveAids(Car& car, int options) {
  car.driveAids[0] = car.driveAids[1] = 0;
  car.driveAids[2] = options & 8;
  car.driveAids[3] = options & 0x200;
  car.driveAids[4] = options & 0x40;
  const bool bit3 = (options & 8) != 0;
  switch (car.driveKind) {
    case 1:
      if (bit3) car.driveAids[0] = car.driveAids[1] = car.driveAids[3] = 1;
      break;
    case 2:
    case 3:
      if (bit3) car.driveAids[0] = car.driveAids[3] = 1;
      break;
    case 4:
      if (bit3) car.driveAids[3] = 1;
      break;
    default:
      // Drive kinds without a case get these three aids whatever the options say.
      car.driveAids[0] = car.driveAids[1] = car.driveAids[3] = 1;
  }
  UpdateMassScaledRates(car);
}

void ApplyBrakeBalance(Car& car) {
  const CarSetup& S = *car.activeSetup;
  // The balance is the front share in percent. At 60 the front gets 1.2 and the rear 0.8 times the
  // setup's torque, so the sum of both stays at twice that torque.
  const float b = float(S.brakeBalance) * 0.01f;
  car.axleState[1].brakeTorque = 2.0f * b * S.brakeTorque;
  car.axleState[0].brakeTorque = 2.0f * (1.0f - b) * S.brakeTorque;
  for (Wheel& w : car.wheels) w.maxBrakeTorque = car.axleState[w.axle == 1 ? 1 : 0].brakeTorque;
}

// Starts again from the base values on each call, so changing the ballast several times does not
// add up.
void ApplyBallast(Car& car, int m) {
  const CarSetup& S = *car.activeSetup;
  car.appliedBallast = uint8_t(m);
  car.appliedBallastPosition = S.ballastPosition;
  std::memcpy(car.ballastInertia, car.baseInertia, sizeof car.baseInertia);
  const float p = float(S.ballastPosition) * 0.01f;
  const float hr = car.axles[0].restHeight, hf = car.axles[1].restHeight;
  // The ballast lies on the line between the axles at rest height, 0 at the rear and 100 at the
  // front.
  const float point[3] = {0.0f, car.rearAxleY + p * (car.frontAxleY - car.rearAxleY), hr + p * (hf - hr)};
  const float fm = float(m);
  const auto blend = [&](const float* base, float baseMass, float* out) {
    // Mean weighted by mass: 1000 kg at 0 with 100 kg at 1.1 moves the centre to 0.1.
    for (int i = 0; i < 3; ++i) out[i] = (base[i] * baseMass + point[i] * fm) / (baseMass + fm);
  };
  blend(car.baseCentre, car.baseMass, car.ballastCentre);
  blend(car.baseSprungCentre, car.baseSprungMass, car.ballastSprungCentre);
  car.ballastMass = car.baseMass + fm;
  car.ballastSprungMass = car.baseSprungMass + fm;
  AddPointInertia(car.ballastInertia, fm, point);
  SetPhysicsMass(car, car.ballastMass, car.ballastCentre, car.ballastInertia);
}

void ApplyRestriction(Car& car, int r) {
  car.appliedRestriction = uint8_t(r);
  const EngineClassRow* row = EngineClassRowOf(car.typeIndex);
  if (!row) return;
  // The factor is lowered only while the engine constants are computed and then put back, so the
  // next restriction starts from full torque. A restriction of 20 computes with 0.8 of it.
  const float keep = car.engine.torqueFactor;
  car.engine.torqueFactor = keep * (1.0f - float(r) / 100.0f);
  ComputeEngineConstants(car.engine, *row);
  car.engine.torqueFactor = keep;
}

// A fifth of the dry mass in steps of 10 kg, up to 200, which fits the setup's byte. A dry mass of
// 730 gives 14.6, rounded to 15, so 150.
int BallastLimit(const Car& car) { return Clamp(RoundEven(car.dryMass * 0.02f) * 10, 0, 200); }

void ApplyHandicaps(Car& car) {
  CarSetup& S = *car.activeSetup;
  const int limit = BallastLimit(car);
  if (S.ballast > limit) S.ballast = uint8_t(limit);
  // The host's values go into these locals and not into the setup, so the driver's own choice is
  // kept.
  int b = S.ballast, r = S.restriction;
  Handicap h;
  if (g_handicapLookup && g_handicapLookup(car.shortName, &h)) {
    // the host's values raise the driver's, within the setup's own ranges
    b = std::max(b, Clamp(h.ballast, 0, 200));
    r = std::max(r, Clamp(h.restriction, 0, 50));
  }
  // Compared with what was applied last, so that unchanged values do not rebuild the mass or the
  // engine. ApplySetup zeroes those records first.
  if (b != car.appliedBallast || S.ballastPosition != car.appliedBallastPosition) ApplyBallast(car, b);
  if (r != car.appliedRestriction) ApplyRestriction(car, r);
}

// The first pass finds mass and centre, the second the inertia. Wheel masses, contact positions
// and ride heights must be set beforehand.
bool BuildMassModel(Car& car) {
  MassSums s1, s2;
  MassPass(car, 1, s1);
  // The negated test also refuses a mass that is not a number; the second one refuses infinity.
  if (!(s1.mass > 0.0f) || !std::isfinite(s1.mass)) return false;
  car.dryMass += car.wheelMassSum;
  for (int i = 0; i < 3; ++i) car.baseCentre[i] = car.ballastCentre[i] = s1.moment[i] / s1.mass;
  car.baseMass = car.ballastMass = s1.mass;
  MassPass(car, 2, s2);
  std::memcpy(car.baseInertia, s2.inertia, sizeof s2.inertia);
  std::memcpy(car.ballastInertia, s2.inertia, sizeof s2.inertia);
  float inv[9];
  if (!InvertAboutCentre(car.baseInertia, car.baseMass, car.baseCentre, inv)) return false;
  SetPhysicsMass(car, car.baseMass, car.baseCentre, car.baseInertia);
  return true;
}

// With keep set, the frame flags and the mass model of an earlier call stay as they are. A false
// result can come after several values were already written to the car, and the text goes to why
// if it is given.
bool ApplySetup(Car& car, bool keep, std::string* why) {
  if (!car.activeSetup || car.namedSetups.empty()) return Fail(why, "no setup");
  const VehicleClass* C = GetVehicleClass(car.typeIndex);
  const EngineClassRow* row = EngineClassRowOf(car.typeIndex);
  if (!C || !row) return Fail(why, "bad vehicle class");
  CarSetup& S = *car.activeSetup;
  const CarSetup& N0 = FirstNamed(car);

  car.appliedRestriction = car.appliedBallast = car.appliedBallastPosition = 0;
  // No gear may have a higher ratio than the one before it: 120, 90, 100 becomes 120, 90, 90. The
  // limit carries on up the gears because each compares with the corrected one below.
  for (int g = 1; g < 7; ++g)
    if (S.gearRatios[g] > S.gearRatios[g - 1]) S.gearRatios[g] = S.gearRatios[g - 1];
  for (int g = 0; g < 7; ++g) car.gearRatios[2 + g] = GearRatioValue(S.gearRatios[g]);
  if (S.configuration >= car.configCount) S.configuration = 0;
  car.openRoof = car.configCount > 0 && SameNoCase(car.configs[S.configuration].name, "OPEN ROOF");
  if (C->fixedSetup) {
    // Classes with a fixed setup get a locked differential and straight rear wheels: 9 is zero toe
    // and 45 is zero camber.
    S.axles[0].diffType = 1;
    S.axles[0].toe = 9;
    S.axles[0].camberLeft = S.axles[0].camberRight = 45;
    car.fixedSetup = 1;
  } else {
    car.fixedSetup = 0;
  }
  // Index -1 is the setup that is not one of the named ones, so it is held to the car's limits,
  // some of which come from the named setups.
  if (car.activeSetupIndex == -1) {
    ClampSetup(S);
    S.rearWing = uint8_t(Clamp(S.rearWing, car.wingRanges[0], car.wingRanges[1]));
    S.frontWing = uint8_t(Clamp(S.frontWing, car.wingRanges[4], car.wingRanges[5]));
    int maxLock = 0;
    for (const NamedSetup& n : car.namedSetups) maxLock = std::max<int>(maxLock, n.setup.maxLock);
    if (S.maxLock > maxLock) S.maxLock = uint8_t(maxLock);
    int tlo, thi;
    GetTyreTypeRange(car, &tlo, &thi);
    for (int a = 0; a < 2; ++a) {
      SetupAxle& x = S.axles[a];
      const ValueRange h = GetRideHeightRange(car, a);
      x.rideHeight = ClampF(x.rideHeight, h.min, h.max);
      x.spare = 0.0f;
      x.tyreType = uint8_t(Clamp(x.tyreType, tlo, thi));
      int plo, phi;
      GetTyrePressureRange(car, a, &plo, &phi);
      x.pressureLeft = uint16_t(Clamp(x.pressureLeft, plo, phi));
      x.pressureRight = uint16_t(Clamp(x.pressureRight, plo, phi));
    }
  }
  car.absActive = ((car.vehicleFlags2 & 1) && (S.flags & 4)) ? 1 : 0;
  SetAxleAttachPoints(car);
  car.finalDrive = GearRatioValue(S.finalDrive);
  car.frontTorqueSplit = float(S.frontTorqueSplit) * 0.01f;
  for (int a = 0; a < 2; ++a) {
    WheelDef& d = car.axles[a];
    // -1 marks a side without a wheel until the loop over the wheels finds one.
    car.axleState[a].leftWheel = car.axleState[a].rightWheel = -1;
    d.tyreType = S.axles[a].tyreType;
    const int type = d.SuspensionType();
    if (type == 0 || type == 4) {
      int caster = S.axles[a].caster;
      if (a == 1) {
        // Caster is in tenths of a degree. A front value of 0 takes the first named setup's, then
        // the limits are 1 to 6 degrees for type 4 and 4 to 24 for type 0; the rear takes the
        // named value unchanged.
        if (caster == 0) caster = N0.axles[1].caster;
        caster = type == 4 ? Clamp(caster, 10, 60) : Clamp(caster, 40, 240);
      } else {
        caster = N0.axles[0].caster;
      }
      S.axles[a].caster = uint8_t(caster);
      d.casterAngle = float(caster) * kPi / 1800.0f;
    } else {
      S.axles[a].caster = 0;
    }
  }
  std::memset(car.driveAids, 0, sizeof car.driveAids);
  // Copied before the wheel shapes are derived below, so the rear shape follows from the front
  // sizes.
  if (car.vehicleFlags & kVehRearTakesFront) {
    WheelDef& r = car.axles[0];
    const WheelDef& f = car.axles[1];
    r.tyreWidth = f.tyreWidth;
    r.aspectRatio = f.aspectRatio;
    r.rimRadius = f.rimRadius;
    r.rimWidth = f.rimWidth;
    for (int i = 1; i <= 5; ++i) r.rimBytes[i] = f.rimBytes[i];
  }
  for (WheelDef& d : car.axles)
    if (!DeriveWheelShape(d, d.geometry[2], car.typeIndex == 0)) return Fail(why, "bad tyre or rim size");

  if (!keep) {
    car.vehicleFlags &= ~int32_t(kVehTubeFlag200 | kVehTubeFlag800 | kVehTubeFlag1000);
    for (FramePoint& p : car.framePoints) {
      p.size = 0.0f;
      p.flags &= uint16_t(~1u);
    }
    const int np = int(car.framePoints.size());
    for (FrameTube& t : car.frameTubes) {
      // A cross section of 9 gives a thickness of 0.03. This comes before a negative end clears
      // the section; when it is found cleared on a later call, the earlier thickness remains.
      if (t.crossSection != 0.0f) t.thickness = std::sqrt(t.crossSection) * 0.01f;
      for (int e : {int(t.from), int(t.to)}) {
        if (e < 0) t.crossSection = 0.0f;
        if (e == -1 || e == -2 || e == -5) car.vehicleFlags |= 0xA00;
        if (e == -3 || e == -4 || e == -6) car.vehicleFlags |= 0x1200;
      }
      if (!IsValidPointIndex(t.from, np) || !IsValidPointIndex(t.to, np)) continue;
      for (int e : {int(t.from), int(t.to)}) {
        FramePoint& p = car.framePoints[size_t(e)];
        // A point is as thick as the thickest tube that meets it.
        p.size = std::max(p.size, t.thickness);
        if (t.flags & 1) {
          p.flags |= 1;
          car.vehicleFlags |= kVehTubeFlag200;
        }
      }
    }
  }
  if (!ComputeEngineConstants(car.engine, *row)) return Fail(why, "bad engine values");
  // Stored before any restriction is applied, so the limits derived from it do not depend on
  // handicaps.
  car.designPower = car.engine.maxPower;

  car.wheelContactX.assign(car.wheels.size(), 0.0f);
  for (size_t i = 0; i < car.wheels.size(); ++i) {
    Wheel& w = car.wheels[i];
    for (int k = 0; k < 3; ++k) w.mount[k] = w.definedMount[k];
    w.axle = w.definedMount[1] > 0.0f ? 1 : 0;
    const int side = WheelSide(w);
    // A wheel in the middle has side 0 and takes the left slot, along with the left tyre pressure.
    AxleState& ax = car.axleState[w.axle];
    (side == 1 ? ax.rightWheel : ax.leftWheel) = int(i);
    w.sideSign = float(side);
    const SetupAxle& sa = S.axles[w.axle];
    // From kilopascals to pascals.
    w.setPressure = float(side == 1 ? sa.pressureRight : sa.pressureLeft) * 1000.0f;
  }
  for (int a = 0; a < 2; ++a) {
    WheelDef& d = car.axles[a];
    d.pair = (car.axleState[a].leftWheel >= 0 && car.axleState[a].rightWheel >= 0) ? 1 : 0;
    if (car.vehicleFlags & kVehOpenDiffs)
      S.axles[a].diffType = 0;
    else if (car.vehicleFlags & kVehCoastFollowsPower)
      S.axles[a].diffLockCoast = S.axles[a].diffLockPower;
    // Locking needs a driven axle, differential type 1 and a wheel on both sides.
    d.locked = ((car.drivenAxles >> a) & 1) && S.axles[a].diffType == 1 && d.pair;
    // A locked differential is a solid axle: the driveline turns its two wheels as one.
    d.solidAxle = d.locked;
  }
  // Driving both axles needs a pair of wheels on each; otherwise the drive falls back to bit 0,
  // the rear axle.
  if (car.drivenAxles == 3 && (!car.axles[0].pair || !car.axles[1].pair)) car.drivenAxles = 1;
  if (car.drivenAxles == 3) {
    // Shares average 1, so a front split of 0.4 gives 1.2 at the rear and 0.8 at the front.
    car.axleDriveShare[0] = 2.0f * (1.0f - car.frontTorqueSplit);
    car.axleDriveShare[1] = 2.0f * car.frontTorqueSplit;
  } else {
    car.axleDriveShare[0] = car.axleDriveShare[1] = 1.0f;
  }
  // A class value of 4 leaves the car's own choice of driven axles; other values replace it.
  if (C->drivenAxles != 4) car.drivenAxles = uint8_t(C->drivenAxles);
  car.drivetrainEfficiency = (car.fixedSetup || car.typeIndex == 0) ? 0.9f : (car.drivenAxles == 3 ? 0.8f : 0.85f);
  car.gearCount = Clamp(car.gearCount, C->minGearCount, C->maxGearCount);

  car.steeringInertia = 0.0f;
  for (size_t i = 0; i < car.wheels.size(); ++i) {
    Wheel& w = car.wheels[i];
    const WheelDef& d = car.axles[w.axle];
    const SetupAxle& sa = S.axles[w.axle];
    const float R = d.tyreRadius, W = d.rimRadius, X = d.tyreWidth;
    // Estimated from the size alone: a tyre radius of 0.3, rim radius of 0.18 and width of 0.2
    // give about 14 kg.
    w.mass = 24.0f * kPi * (W * X + X * R + R * R);
    // Treats the wheel as a solid disc.
    w.spinInertia = 0.5f * w.mass * R * R;
    w.baseHeight = sa.rideHeight;
    w.travelOffset = w.upperLinkShortening = w.lowerArmShortening = 0.0f;
    // Tenths of a degree around 9, so 12 means 0.3 degrees.
    w.toe = float(sa.toe - 9) * kPi / 1800.0f;
    w.maxCompression = std::max(0.0f, d.restHeight - sa.rideHeight);
    if (w.axle == 1) car.steeringInertia += w.mass * R * R * 2.0f * 0.25f;
    w.driven = (car.drivenAxles >> w.axle) & 1;
    w.suspensionType = d.SuspensionType();
    const AxleState& ax = car.axleState[w.axle];
    const float s = float(WheelSide(w));
    // Attachment points are given for one side and mirrored by s. SetSwingGeometry replaces the x
    // of the lower pivot, so it has to come after this.
    w.lowerPivot[0] = float(ax.attach[0][0]) / 65536.0f * s;
    w.lowerPivot[1] = float(ax.attach[0][2]) / 65536.0f;
    w.upperPivot[0] = float(ax.attach[1][0]) / 65536.0f * s;
    w.upperPivot[1] = float(ax.attach[1][2]) / 65536.0f;
    w.strutTop = {float(ax.attach[2][0]) / 65536.0f * s, float(ax.attach[2][1]) / 65536.0f,
                  float(ax.attach[2][2]) / 65536.0f};
    switch (w.suspensionType) {
      case 3:
      case 4:
        SetSwingGeometry(car, w, int(i));
        break;
      default:
        SetWheelGeometry(car, w, int(i));
        // The straight-travel types slide along the body's up axis (type 2 differs only in camber).
        if (w.suspensionType == 1 || w.suspensionType == 2 || w.suspensionType == 5)
          w.travelDirection = {0.0f, 0.0f, 1.0f};
        break;
    }
    UpdateSuspensionGeometry(w, d);
  }
  for (int a = 0; a < 2; ++a) {
    WheelDef& d = car.axles[a];
    const float R = d.tyreRadius;
    d.contactConstant = d.rimWidth * d.rimRadius * 2.0f * kPi * R * 0.02f;
    d.tyreVolume = kPi * (R * R - d.rimRadius * d.rimRadius) * d.treadWidth;
    // Other players' cars use the whole circumference, the local car a sixteenth of it.
    const float X = 2.0f * kPi * R / (car.isRemote ? 1.0f : 16.0f);
    d.rateConstants[0] = X * d.treadWidth / 3.0f;
    d.rateConstants[1] = (R - d.rimRadius) * X;
  }
  for (Wheel& w : car.wheels) {
    const float p0 = 101387.56f;
    // Absolute pressure over outside air pressure gives the density against normal air, 1.205 kg
    // per cubic metre. At 200 kPa the ratio is about 2.97, so 0.02 cubic metres hold about 0.07
    // kg.
    w.airMass = (p0 + w.setPressure) / p0 * car.axles[w.axle].tyreVolume * 1.205f;
  }
  if (!keep && !BuildMassModel(car)) return Fail(why, "bad mass model");
  bool axleSeen[2] = {false, false};
  for (const Wheel& w : car.wheels) {
    (w.axle == 1 ? car.frontAxleY : car.rearAxleY) = w.definedMount[1];
    axleSeen[w.axle == 1 ? 1 : 0] = true;
  }
  // SetupAero and the stop forces below place things by the wheelbase, so it is set first; the
  // check after it rules out dividing by zero.
  car.wheelbase = car.frontAxleY - car.rearAxleY + car.frontAxleOffset;
  if (!axleSeen[0] || !axleSeen[1] || !(car.wheelbase > 0.0f)) return Fail(why, "no wheelbase");

  SetupAero(car);
  UpdateMassScaledRates(car);
  car.wheelStopForces.assign(car.wheels.size(), {0.0f, 0.0f, 0.0f, 0.0f});
  for (size_t i = 0; i < car.wheels.size(); ++i) {
    // The axle nearer the centre of mass carries more. With the centre 1.0 ahead of the rear axle
    // and a wheelbase of 2.5, the rear share is 0.6 and the front 0.4.
    const float share = 1.0f - std::fabs(car.wheels[i].definedMount[1] - car.baseCentre[1]) / car.wheelbase;
    car.wheelStopForces[i] = {share * car.baseMass * 9.81f * 3.0f, 0.06f, share * car.baseMass * 9.81f * 6.0f,
                              1.2f};
  }
  car.lowestPoint = car.enginePosition[2];
  car.radius = 0.0f;
  for (int i = 0; i < car.contactCount; ++i) {
    const Vec3& p = car.contacts[i].bodyPosition;
    car.lowestPoint = std::min(car.lowestPoint, p.z);
    car.radius = std::max(car.radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  // The wheels search the ground half a metre below their tyres: the track objects near the car must
  // be near those searches too, or a wheel over the next road section finds nothing.
  for (const Wheel& w : car.wheels) {
    const float* m = w.definedMount;
    const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
    const float reach = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) + d.tyreRadius + d.tyreWidth + 0.5f;
    car.radius = std::max(car.radius, reach);
  }
  car.stiffness = 300.0f * car.baseMass;
  car.damping = 15.0f * car.baseMass;
  car.halfWidth = std::max(std::fabs(car.minX), std::fabs(car.maxX));
  // Height of the centre of mass above the higher of the two tyre bottoms at rest height.
  car.clearance = car.baseCentre[2] - std::max(car.axles[0].restHeight - car.axles[0].tyreRadius,
                                               car.axles[1].restHeight - car.axles[1].tyreRadius);
  const ValueRange brakes = GetBrakeTorqueRange(car);
  // ApplyBrakeBalance turns 0 into twice the torque at the rear and none at the front.
  if (!C->brakeBalanceAdjustable) S.brakeBalance = 0;
  S.brakeTorque = ClampF(S.brakeTorque, brakes.min, brakes.max);
  ApplyBrakeBalance(car);
  const SuspensionRanges r = GetSuspensionRanges(car);
  for (int a = 0; a < 2; ++a) {
    SetupAxle& x = S.axles[a];
    x.spring = ClampF(x.spring, r.springMin, r.springMax);
    x.bump = ClampF(x.bump, r.dampingMin, r.dampingMax);
    x.rebound = ClampF(x.rebound, r.dampingMin, r.dampingMax);
    // Follows the rebound value after its limits were applied, so it must stay below that line.
    if (car.vehicleFlags & kVehOneDamper) x.bump = x.rebound * 0.5f;
    const bool noBar = a == 1 ? (car.vehicleFlags & kVehNoFrontAntiRoll) : (car.vehicleFlags & kVehNoRearAntiRoll);
    x.antiRoll = noBar ? 0.0f : ClampF(x.antiRoll, 0.0f, r.antiRollMax);
  }
  SetWheelSpringRates(car);
  const float sign = (car.vehicleFlags & kVehTorqueSign) ? 1.0f : -1.0f;
  car.crankAxis[0] = car.crankAxis[1] = car.crankAxis[2] = 0.0f;
  // The crank lies across the car, along x, for a transverse engine and along y otherwise; the
  // sign gives its direction of turning.
  car.crankAxis[(car.vehicleFlags & kVehTransverseEngine) ? 0 : 1] = sign;
  // The same balance of power and drag as in EstimateDesignLoad, but with the drag of the wings as
  // set, and at most 200 metres per second.
  car.topSpeedEstimate =
      car.aeroTotals[0] > 0.0f
          ? std::min(200.0f, DPow(car.drivetrainEfficiency * car.engine.maxPower / car.aeroTotals[0], kThird))
          : 0.0f;
  car.displayBrakeBalance = S.brakeBalance;
  car.displayAntiRoll[0] = S.axles[0].antiRoll;
  car.displayAntiRoll[1] = S.axles[1].antiRoll;
  car.tyreRadiusRatio = car.axles[1].tyreRadius > 0.0f ? car.axles[0].tyreRadius / car.axles[1].tyreRadius : 1.0f;
  // Comes late because ballast needs the finished base mass and axle positions, and a restriction
  // changes engine values that the steps above read unrestricted.
  ApplyHandicaps(car);
  SetDashLightsAvailable(car);
  return true;
}

}  // namespace kvz
