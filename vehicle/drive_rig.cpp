/*
 * Builds a small car definition in code, passes it through the vehicle file writer and reader, and
 * drives the loaded car through the world step from scripted controls. A car is made, then placed
 * on the ground in neutral with its engine running, then handed to a rig that keeps it in the
 * active object list. Each step the control words are written first, the world is stepped, and the
 * resulting state is folded into a running hash, so two runs can be compared bit for bit. The
 * straight run adds a simple driver on top, who settles, accelerates to top speed and brakes to a
 * stop while the figures are taken.
 */
#include "vehicle/drive_rig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vehicle/apply_setup.h"
#include "vehicle/contact.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/vehdef.h"
#include "core/datafile.h"

namespace kvz {

void FillRigCar(Car& c) {
  c.vehicleFlags = int32_t(kVehTankCapacity);
  c.typeIndex = 2;
  c.driveKind = 3;
  c.drivenAxles = 1;
  c.aidFlags = 1;
  Engine& e = c.engine;
  e.flags = 0;
  e.size = 2000.0f;
  e.cylinders = 4;
  e.layout = kLayoutInline;
  e.maxBoost = 0.0f;
  e.spoolFactor = 0.6f;
  e.torqueFactor = 1.0f;
  e.widthFactor = 1.0f;
  e.torqueLimit = 0.0f;
  e.maxSpeed = 750.0f;
  e.peakSpeedFactor = 0.6f;
  NamedSetup n{};
  std::strcpy(n.name, "DEFAULT");
  CarSetup& s = n.setup;
  s.flags = 0x80 | 2 | 4;
  s.ballastPosition = 50;
  s.brakeTorque = 2500.0f;
  s.maxLock = 20;
  s.parallelSteer = 0;
  s.brakeBalance = 70;  // the front takes the load under braking
  s.centreViscousTorque = 1;
  s.frontTorqueSplit = 50;
  // Setup values go into a local copy first, and that copy is put in the car's list only once it
  // is complete; a later change to it would not reach the car.
  const uint16_t gears[7] = {20000, 14000, 10500, 8400, 7000, 6000, 5200};
  std::memcpy(s.gearRatios, gears, sizeof gears);
  s.finalDrive = 30000;
  s.tcSlip = 50;
  s.tcMinSpeed = 5;
  for (SetupAxle& a : s.axles) {
    a.rideHeight = 0.1f;
    a.spring = 90000.0f;
    a.bump = 6000.0f;
    a.rebound = 9000.0f;
    a.antiRoll = 10000.0f;
    a.toe = 9;
    a.caster = 60;
    a.tyreType = 1;
    a.camberLeft = a.camberRight = 40;
    a.diffType = 3;
    a.diffViscousTorque = 1;
    a.diffLockPower = 40;
    a.diffLockCoast = 20;
    a.pressureLeft = a.pressureRight = 170;
  }
  c.namedSetups.assign(1, n);
  ColourConfig col{};
  std::strcpy(col.name, "DEFAULT");
  c.colours.assign(1, col);
  c.configCount = 1;
  std::strcpy(c.configs[0].name, "DEFAULT");
  c.configs[0].variant = -1;
  const float engine[3] = {0.0f, 0.9f, 0.25f}, seat[3] = {0.0f, 0.2f, 0.1f}, tank[3] = {0.0f, -0.2f, 0.2f};
  std::memcpy(c.enginePosition, engine, sizeof engine);
  std::memcpy(c.seatPosition, seat, sizeof seat);
  std::memcpy(c.tankDefinedPosition, tank, sizeof tank);
  c.tankCapacity = 60.0f;
  c.extraMass = 700.0f;  // body and fittings the frame does not carry
  c.extraMassPosition[1] = 0.2f;
  c.extraMassPosition[2] = 0.3f;
  c.shiftTimes[0] = c.shiftTimes[1] = c.shiftTimes[2] = 0.1f;
  std::strcpy(c.shortName, "RIG");
  const uint8_t wings[8] = {0, 20, 0, 0, 0, 20, 0, 0};
  std::memcpy(c.wingRanges, wings, 8);
  c.gearCount = 8;
  c.gearRatios[0] = -3.0f;
  std::strcpy(c.driverAnimName, "formula");
  std::strcpy(c.modelCode, "QR");
  c.framePoints.assign(2, FramePoint{});
  // In 65536ths the second coordinates are -1.0 and 1.5, the same as those of the two wheel pairs
  // below.
  c.framePoints[0] = FramePoint{{19661, -65536, 13107}, 0.0f, 0, 1, 0};
  c.framePoints[1] = FramePoint{{19661, 98304, 13107}, 0.0f, 0, 1, 0};
  c.frameTubes.assign(1, FrameTube{0, 1, 10.0f, 0.0f, 0});
  c.wheels.assign(4, Wheel{});
  // The wheels come in pairs, 0 and 1 at -1.0 and 2 and 3 at 1.5, which gives a wheelbase of 2.5.
  // The 0.75 to each side gives the track of 1.5 set for the axles below, so change the two
  // together.
  const float mounts[4][3] = {{-0.75f, -1.0f, 0.3f}, {0.75f, -1.0f, 0.3f}, {-0.75f, 1.5f, 0.3f}, {0.75f, 1.5f, 0.3f}};
  for (int i = 0; i < 4; ++i) std::memcpy(c.wheels[size_t(i)].definedMount, mounts[i], sizeof mounts[i]);
  for (WheelDef& d : c.axles) {
    d.tyreWidth = 0.2f;
    d.aspectRatio = 0.5f;
    d.rimRadius = 0.165f;
    d.rimWidth = 0.2f;
    d.rimBytes[0] = 1;
    d.rimBytes[4] = 5;
    d.rimBytes[5] = 6;
    d.restHeight = 0.3f;
    d.geometry[2] = 0.05f;
    d.geometry[3] = 1.5f;  // track
  }
  c.wheelStyle[0] = 5;
  InitObjectModel(c.wheelModel);
  std::strcpy(c.wheelModel.name, "wheel");
  c.rimDesign->outline = {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.2f}, {0.1f, 0.2f}};
  c.aero[0].liftFactor = -1.0f;
  c.aero[0].dragFactor = 0.3f;
  c.aero[3].liftFactor = -0.2f;
  c.aero[3].dragFactor = 0.4f;
  c.aero[3].thirdFactor = 1.2f;
}

// The car returned is not the one filled in above but a fresh one read back from the file, so it
// has been through the same reader as any vehicle file. The file stays at path afterwards. On
// failure the result is null, and why, which may be null, gets the reason when writing or opening
// fails.
std::unique_ptr<Car> MakeRigCar(const std::string& path, std::string* why) {
  Car def;
  FillRigCar(def);
  if (!SaveVehicleFile(def, path)) {
    if (why) *why = "cannot write " + path;
    return nullptr;
  }
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, path, kVehicleMagic, &version, kVehicleVersion)) {
    if (why) *why = "cannot read " + path;
    return nullptr;
  }
  auto car = std::make_unique<Car>();
  VehicleChoice choice;
  if (!ReadVehicleDefinition(*car, f, version, "RIG", choice, why)) return nullptr;
  f.Close();
  return car;
}

// Converts metres to 65536ths, so 1.5 becomes 98304, and takes the ground height as zero.
// Coordinates must stay within about 32767 m of the origin to fit an int32.
void PlaceRigCar(Car& car, float x, float y, float heading, int options, float fuelPercent) {
  PlaceRigCarAt(car, FixedVec3{int32_t(std::lround(x * 65536.0f)), int32_t(std::lround(y * 65536.0f)), 0}, heading,
                options, fuelPercent);
}

void PlaceRigCarAt(Car& car, const FixedVec3& ground, float heading, int options, float fuelPercent) {
  ResetCarState(car, heading, 0, 0);
  SetDriveAids(car, options);
  SetFuelPercent(car, fuelPercent);
  const float low = LowestWheelBottom(car);
  car.position = FixedVec3{ground.x, ground.y, ground.z + int32_t(std::lround((0.01f - low) * 65536.0f))};
  car.predictedPosition = car.position;
  car.gear = 1;
  StartEngine(car.engine);
  car.engine.throttle = 0.0f;
}

// The rig holds plain pointers, so the cars must outlive it. Its own list becomes the active one
// until the destructor clears it, so use one rig at a time.
DriveRig::DriveRig(std::vector<Car*> c) : cars(std::move(c)) {
  ClearObjectList(&list);
  for (Car* car : cars) AddPhysicsObject(&list, car);
  SetActiveObjectList(&list);
}

DriveRig::~DriveRig() { ClearActiveObjectList(); }

void DriveRig::Step() {
  // The rig's driver pulls away in neutral with automatic gears by putting the lever into first in the
  // step the throttle opens, as a shifter's request that lasts that step.
  std::vector<Car*> pullingAway;
  for (Car* car : cars) {
    // A car that has woken while off the list must be put back before the world step; the check
    // keeps it from being entered twice.
    if (car->awake && !list.Contains(car)) list.Push(car);
    uint16_t& request = car->controls[kCtlGearRequest];
    // The request is made only if no other is waiting (255) and a gear 2 exists. The throttle test
    // passes from a pedal word of 6554 upwards.
    if (car->driveAids[2] && car->gear == 1 && car->gearCount > 2 && !car->drive.gearPending && request == 255 &&
        float(car->controls[kCtlThrottle]) * kPedal > 0.1f) {
      request = 2;
      pullingAway.push_back(car);
    }
  }
  StepWorld(&list, 0);
  for (Car* car : pullingAway) car->controls[kCtlGearRequest] = 255;
  for (Car* car : cars) {
    // Tested after the world step, so a car that fell asleep during this step is already updated
    // here.
    if (!car->awake) UpdateSleepingCar(*car);
    ++car->raceClock;
  }
  ++steps;
}

// Pedals are clamped to 0..1 and scaled to 0..65535. Steering runs the other way: 1 gives 1, 0
// gives 32768 and -1 gives 65535. The gear request word is left alone.
void SetControls(Car& car, const DriveInput& in) {
  auto word = [](float v) { return uint16_t(std::lround((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 65535.0f)); };
  const float s = in.steer < -1.0f ? -1.0f : (in.steer > 1.0f ? 1.0f : in.steer);
  car.controls[kCtlSteer] = uint16_t(std::lround(32768.0f - s * 32767.0f));
  car.controls[kCtlThrottle] = word(in.throttle);
  car.controls[kCtlBrake] = word(in.brake);
  car.controls[kCtlClutch] = word(in.clutch);
  car.controls[kCtlHandbrake] = word(in.handbrake);
}

// Contacts with another body, or with a hit fraction under 1, do not count against the car. A car
// without wheels passes both loops, hence the last test.
bool StandsOnWheels(const Car& car) {
  for (const Wheel& w : car.wheels)
    if (!(w.contactFlags & kGroundContact)) return false;
  for (int i = 0; i < car.contactCount; ++i)
    if (car.contacts[i].hitFraction >= 1 && !car.contacts[i].hitBody) return false;
  return !car.wheels.empty();
}

// FNV-1a over the raw bytes, continuing from the value in h. The order of the fields is part of
// the result, and even a zero's sign changes it.
void HashCarState(uint64_t& h, const Car& car) {
  auto bytes = [&h](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001B3ull;
    }
  };
  bytes(&car.position, sizeof car.position);
  bytes(&car.velocity, sizeof car.velocity);
  bytes(&car.angularMomentum, sizeof car.angularMomentum);
  bytes(car.rotation.m, sizeof car.rotation.m);
  bytes(&car.engine.speed, sizeof car.engine.speed);
  bytes(&car.gear, 1);
}

float HoldLine(const Car& car) { return HoldLineAt(car, 0.0f); }

float HoldLineAt(const Car& car, float lineX) {
  if (car.typeIndex == 0) return 0.0f;  // a bike's steer input asks for a lean: it balances itself
  // Heading error (the forward axis across the line), distance off the line and the yaw rate.
  const float across = car.rotation.m[1];
  const float off = float(car.position.x) * (1.0f / 65536.0f) - lineX;
  // The yaw rate term damps the correction. With 0.1 across, 2 m off and a yaw rate of 0.2, this
  // gives 0.3 + 0.04 - 0.06 = 0.28; the result is held to half of the steering range.
  const float s = 3.0f * across + 0.02f * off - 0.3f * GetYawRate(car);
  return s < -0.5f ? -0.5f : (s > 0.5f ? 0.5f : s);
}

// The hash is not started here, so the caller sets it and can chain several runs.
void DriveAlone(Car& car, int steps, const std::function<DriveInput(int step)>& script, uint64_t& hash) {
  DriveRig rig({&car});
  for (int step = 0; step < steps; ++step) {
    SetControls(car, script(step));
    rig.Step();
    HashCarState(hash, car);
  }
}

StraightRunResult RunStraight(Car& car, int printEvery, std::string* lines) {
  StraightRunResult r;
  r.hash = 0xCBF29CE484222325ull;
  DriveRig rig({&car});
  DriveInput in;
  int phase = 0;  // 0 settle, 1 accelerate, 2 brake
  int lastGear = car.gear;
  float best = 0.0f;
  int bestStep = 0;
  int phaseStart = 0;
  double stopStartY = 0.0;
  // 240 s at 100 steps a second. Acceleration ends after 180 s at the latest, which leaves almost
  // a minute for the stop.
  const int limit = 240 * 100;
  float throttle = 1.0f;
  for (int step = 0; step < limit; ++step) {
    const float kmh = car.speed * 3.6f;
    if (phase == 0 && step >= 100) {
      phase = 1;
      phaseStart = step;
    }
    if (phase == 1) {
      if (kmh >= 100.0f && r.zeroTo100 < 0.0f) r.zeroTo100 = float(step - phaseStart) * 0.01f;
      // Only a gain of more than 0.1 km/h counts as progress, so a car creeping towards its limit
      // still ends the phase after 500 steps, or 5 s, without one.
      if (kmh > best + 0.1f) {
        best = kmh;
        bestStep = step;
      }
      if (step - bestStep > 500 || step - phaseStart > 180 * 100) {
        phase = 2;
        r.topSpeed = best;
      }
    }
    if (phase == 2) {
      // The car coasts until it is at or below 100 km/h, and stopFrom keeps the speed it really
      // had then. Setting the distance to zero keeps this from running again.
      if (r.stoppingDistance < 0.0f && r.stopFrom == 0.0f && kmh <= 100.0f) {
        r.stopFrom = kmh;
        stopStartY = 0.0;
        r.stoppingDistance = 0.0f;
      }
      if (car.speed < 0.05f && r.stopFrom > 0.0f) break;
    }
    in = DriveInput{};
    const Engine& e = car.engine;
    // An engine without an idle speed is kept turning by the driver's foot until the start.
    if (phase == 0 && e.idleSpeed == 0.0f && e.speed < 0.3f * e.maxPowerSpeed) in.throttle = 0.6f;
    // For the last half second before the start the driver of an engine that idles holds the clutch down
    // and the brake on in first gear, and the engine at three quarters of its power-peak speed: a standing
    // start.
    if (phase == 0 && step >= 50 && e.idleSpeed > 0.0f) {
      const float launch = 0.75f * e.maxPowerSpeed;
      in.clutch = 1.0f;
      in.brake = 1.0f;
      // At 50 rad/s below the launch speed the throttle is 0.7, and from 80 below it is full. The
      // 0.11 held above it still exceeds the 0.1 at which DriveRig::Step asks for first gear.
      in.throttle = e.speed < launch ? std::fmin(1.0f, 0.2f + (launch - e.speed) * 0.01f) : 0.11f;
    }
    if (phase == 1) {
      // The driver eases off while the driven wheels spin hard and squeezes back on when they grip.
      bool spinning = false;
      for (const Wheel& w : car.wheels)
        if (w.driven && (w.contactFlags & kGroundContact) && w.slip > w.patchLengthLat) spinning = true;
      if (car.typeIndex != 0 && std::fabs(GetYawRate(car)) > 0.05f) spinning = true;
      // Throttle carries over between steps: about seven spinning steps take it from full to the
      // 0.3 floor, and about fourteen gripping ones bring it back.
      throttle = spinning ? std::fmax(0.3f, throttle - 0.1f) : std::fmin(1.0f, throttle + 0.05f);
      in.throttle = throttle;
    }
    if (phase >= 1) in.steer = HoldLine(car);
    if (phase == 2 && r.stopFrom > 0.0f) in.brake = 1.0f;
    SetControls(car, in);
    rig.Step();
    if (phase == 2 && r.stopFrom > 0.0f) {
      // Here stopStartY is the distance summed since braking began, kept in double so that many
      // small steps add up without loss.
      stopStartY += double(car.drive.stepDistance) / 65536.0;
      r.stoppingDistance = float(stopStartY);
    }
    if (car.gear != lastGear) {
      ++r.gearChanges;
      lastGear = car.gear;
    }
    if (car.gear > r.highestGear) r.highestGear = car.gear;
    HashCarState(r.hash, car);
    if (lines && printEvery > 0 && step % printEvery == 0) {
      char buf[200];
      // Speed is from before the step, the rest from after it. Neutral prints as 0, and the factor
      // turns rad/s into rpm, so 750 prints as 7162.
      int n = std::snprintf(buf, sizeof buf, "%7.2f %7.2f %2d %6.0f %9.2f %9.2f", step * 0.01, double(kmh),
                            int(car.gear) - 1, double(car.engine.speed * 9.5492966f), car.position.x / 65536.0,
                            car.position.y / 65536.0);
      // Each wheel's suspension compression, mm.
      for (const Wheel& w : car.wheels)
        if (n > 0 && size_t(n) < sizeof buf) n += std::snprintf(buf + n, sizeof buf - size_t(n), " %5.1f", double(w.compression * 1000.0f));
      *lines += buf;
      *lines += '\n';
    }
  }
  if (r.topSpeed == 0.0f) r.topSpeed = best;
  return r;
}

}  // namespace kvz
