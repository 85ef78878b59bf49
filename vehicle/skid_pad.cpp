/*
 * Puts a car through scripted driving manoeuvres on a rig and measures how it behaves: circles,
 * step steering, stops, drops, idling and the leaning of a bike. Each run first places the car and
 * lets it settle, then repeats a cycle of choosing inputs, passing them to SetControls and
 * advancing the rig by one step of a hundredth of a second. SpeedHold works the pedals and
 * CircleDriver adds steering; both carry integrals from step to step, so one instance belongs to
 * one run. The car itself is modified and is left as the manoeuvre ends.
 */
#include "vehicle/skid_pad.h"

#include <cmath>

#include "core/dmath.h"
#include "vehicle/car.h"
#include "vehicle/control.h"
#include "vehicle/drive_rig.h"
#include "vehicle/driveline.h"

namespace kvz {

namespace {

constexpr int kOptions = 8 | 0x200;  // automatic gears and clutch
constexpr float kG = 9.81f;
constexpr float kDt = 0.01f;

float X(const Car& car) { return float(car.position.x) * (1.0f / 65536.0f); }
float Y(const Car& car) { return float(car.position.y) * (1.0f / 65536.0f); }

// Height of the centre of mass above the ground plane.
float CentreHeight(const Car& car) {
  Vec3 c;
  // The centre of mass is an offset in the car's own axes, so it is rotated first; lean and pitch
  // therefore change the height.
  Mat3::Transform(car.rotation, car.centreOfMass, c);
  return float(car.position.z) * (1.0f / 65536.0f) + c.z;
}

void Settle(DriveRig& rig, Car& car, int steps) {
  for (int i = 0; i < steps; ++i) {
    // Light braking keeps the car from creeping while the suspension comes to rest.
    DriveInput in;
    in.brake = 0.3f;
    SetControls(car, in);
    rig.Step();
  }
}

// Rolling at the speed along the car's heading, wheels turning with the road.
void SetRolling(Car& car, float speed) {
  // The second column of the rotation is the car's forward axis in world coordinates.
  const Vec3 fwd{car.rotation.m[1], car.rotation.m[4], car.rotation.m[7]};
  car.velocity = fwd * speed;
  car.speed = speed;
  for (Wheel& w : car.wheels) {
    const float r = car.axles[w.axle == 1 ? 1 : 0].tyreRadius;
    // The spin matches the road so that the tyres do not begin with a large slip: 20 m/s on a 0.3
    // m radius is 66.7 rad/s, with the sign from ForwardSpin.
    w.angularSpeed = ForwardSpin(w) * speed / r;
  }
}

float FrontLoad(const Car& car) {
  float sum = 0.0f;
  int n = 0;
  for (const Wheel& w : car.wheels)
    if (w.axle == 1) {
      sum += w.normalForce;
      ++n;
    }
  // The mean per front wheel, so one front wheel and two can be compared; a car without any gives
  // 0.
  return n ? sum / float(n) : 0.0f;
}

// The car on the rig with the pedals holding a speed (km/h), for one step at a time.
struct HeldSpeed {
  Car& car;
  DriveRig rig;
  SpeedHold hold;
  float target;
  // The rig is given the car's address, so the car must outlive this object. The target is kept in
  // m/s.
  HeldSpeed(Car& c, float kmh) : car(c), rig({&c}), target(kmh / 3.6f) {}
  void Step(float steer) {
    DriveInput in;
    hold.Apply(car, target, in);
    in.steer = steer;
    SetControls(car, in);
    rig.Step();
  }
  // Up to the speed within the steps, on the line x = 0 (a bike balancing upright).
  void RunUp(int steps) {
    // Ends 0.3 m/s short of the target, or when the steps run out, so callers cannot assume that
    // the speed was reached.
    for (int step = 0; step < steps && car.speed < target - 0.3f; ++step) Step(HoldLine(car));
  }
};

// Lean of a bike, degrees, positive to the left.
float LeanDegrees(const Car& car) { return DAsin(std::fmax(-1.0f, std::fmin(1.0f, car.rotation.m[6]))) * 57.29578f; }

// Half the load difference between the right and the left wheel of an axle.
float AxleTransfer(const Car& car, int axle) {
  float d = 0.0f;
  for (const Wheel& w : car.wheels)
    if (w.axle == axle) d += 0.5f * w.sideSign * w.normalForce;
  return d;
}

}  // namespace

void SpeedHold::Apply(const Car& car, float target, DriveInput& in) {
  const float err = target - car.speed;
  // Limiting the integral to 0..1 stops it from building up without end while the car cannot reach
  // the speed. An error of 1 m/s adds 0.0005 per step.
  integral = std::fmin(1.0f, std::fmax(0.0f, integral + 0.05f * err * kDt));
  in.throttle = std::fmin(1.0f, std::fmax(0.0f, 0.1f + 0.3f * err + integral));
  // Braking starts only beyond 1.5 m/s too fast, so small errors are left to the throttle; 2 m/s
  // too fast gives 0.2 of the pedal.
  in.brake = err < -1.5f ? std::fmin(1.0f, -0.1f * err) : 0.0f;
}

CircleDriver::CircleDriver(const Car& car, float centreX, float centreY, float circleRadius)
    : cx(centreX), cy(centreY), radius(circleRadius) {
  // Without a setup the lock is 0. Drive divides by it, so a caller has to test it first, as
  // DriveCircle does.
  lock = car.activeSetup ? float(car.activeSetup->maxLock) * 3.14159265f / 180.0f : 0.0f;
  // The steering angle of a car rolling round the circle without slip: a 2.5 m wheelbase on 50 m
  // gives 0.05 rad.
  base = DAtan2(car.wheelbase, radius);
}

DriveInput CircleDriver::Drive(const Car& car, float target) {
  const float rx = X(car) - cx, ry = Y(car) - cy;
  // The distance is a divisor just below, so the car must not stand exactly at the centre.
  distance = std::sqrt(rx * rx + ry * ry);
  offLine = distance - radius;
  // Heading against the tangent of the left-hand circle, positive pointing inwards.
  const float tx = -ry / distance, ty = rx / distance;
  float fx = car.rotation.m[1], fy = car.rotation.m[4];
  const float fl = std::sqrt(fx * fx + fy * fy);
  fx /= fl;
  fy /= fl;
  // The cross and dot products with the tangent give a signed angle that stays valid through a
  // full turn.
  heading = DAtan2(tx * fy - ty * fx, tx * fx + ty * fy);
  DriveInput in;
  hold.Apply(car, target, in);
  steerIntegral = std::fmin(0.15f, std::fmax(-0.15f, steerIntegral + 0.02f * offLine * kDt));
  // Being outside the line adds steering, and already pointing inwards takes it off: 1 m outside
  // adds 0.05 rad, which a heading of 0.0625 rad inwards cancels. The integral removes the steady
  // offset that remains, up to 0.15 rad.
  const float delta = base + 0.05f * offLine - 0.8f * heading + steerIntegral;
  in.steer = std::fmin(1.0f, std::fmax(-1.0f, delta / lock));
  return in;
}

void PlaceAndSettle(Car& car) {
  RepairEngine(car.engine);  // each manoeuvre starts with a sound clutch
  PlaceRigCar(car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  // This rig lasts only for the settling second; each caller builds its own for the manoeuvre.
  DriveRig rig({&car});
  Settle(rig, car, 100);
}

CircleRun DriveCircle(Car& car, float radius) {
  CircleRun run;
  run.radius = radius;
  run.hash = 0xCBF29CE484222325ull;
  PlaceAndSettle(car);
  DriveRig rig({&car});
  // The car starts at the origin and the centre lies a radius to its left, so it begins on the
  // line.
  CircleDriver driver(car, -radius, 0.0f, radius);
  if (!(driver.lock > 0.0f) || !(radius > 0.0f)) return run;
  // The speed that needs 0.3 g: 12.1 m/s on a 50 m radius.
  const float startSpeed = std::sqrt(0.3f * kG * radius);
  // One-second blocks: sums of lateral acceleration, roll and load transfer, and whether all of the
  // block stayed on the line.
  float sumA = 0.0f, sumV = 0.0f, sumRoll = 0.0f, sumFront = 0.0f, sumRear = 0.0f, sumSteer = 0.0f;
  // Least squares of the steady blocks' steering (degrees) on their lateral g.
  double fitN = 0.0, fitG = 0.0, fitS = 0.0, fitGG = 0.0, fitGS = 0.0;
  float blockStart = 0.0f;  // the distance off the line when the block began: a steady car does not drift
  bool held = true;
  // Once the car has run off the line on the ramp it has found its limit: a block held afterwards, as it
  // cuts back inside the circle carrying its speed, is no steady cornering.
  bool lost = false;
  for (int step = 0; step < 400 * 100; ++step) {
    const float t = float(step) * kDt;
    // Ten seconds at constant speed let the car settle on the line, then the target rises by 1
    // km/h each second.
    const float target = startSpeed + (t > 10.0f ? (t - 10.0f) * (1.0f / 3.6f) : 0.0f);
    const DriveInput in = driver.Drive(car, target);
    const float e = driver.offLine, psi = driver.heading, d = driver.distance;
    // Gives up at 5 m off the line, at 0.8 rad off the tangent, or when the car tilts more than 60
    // degrees, where the vertical element of the rotation drops below 0.5.
    if (std::fabs(e) > 5.0f || std::fabs(psi) > 0.8f || car.rotation.m[8] < 0.5f) break;
    // The car has reached its limit when it falls well behind the ramp.
    if (t > 10.0f && target - car.speed > 3.0f) break;
    SetControls(car, in);
    // The driver picks the gear: the automatic box holds a gear while a driven tyre slips, and at the
    // limit of a circle they all do.
    const Engine& eng = car.engine;
    // Written anew at each step, so a request from an earlier step does not linger.
    car.controls[kCtlGearRequest] = 255;
    if (car.drive.gearWait > 0) {
      // the last change is still settling
    } else if (car.gear >= 2 && car.gear + 1 < car.gearCount && GetEngineSpeedFromRoad(car) > eng.maxPowerSpeed) {
      car.controls[kCtlGearRequest] = uint16_t(car.gear + 1);
    } else if (car.gear > 2 && eng.speed < 0.6f * eng.maxPowerSpeed) {
      car.controls[kCtlGearRequest] = uint16_t(car.gear - 1);
    }
    rig.Step();
    HashCarState(run.hash, car);

    if (step % 100 == 0) blockStart = e;
    held = held && std::fabs(e) < 1.0f && std::fabs(psi) < 0.25f;
    // Speed squared over the actual distance from the centre, not the nominal radius: 15 m/s at 50
    // m is 4.5 m/s², or 0.46 g.
    sumA += car.speed * car.speed / d;
    sumV += car.speed;
    sumRoll += -DAsin(std::fmax(-1.0f, std::fmin(1.0f, car.rotation.m[6])));
    sumFront += AxleTransfer(car, 1);
    sumRear += AxleTransfer(car, 0);
    sumSteer += car.drive.steerAngle;
    if (step % 100 == 99) {
      const float g = sumA / (100.0f * kG);
      // Holding the line is not enough: a block that moves 0.2 m or more across it is still
      // drifting and is left out.
      const bool steady = held && std::fabs(e - blockStart) < 0.2f;
      // Set before the results are taken, so this block and those after it no longer count.
      if (t > 10.0f && !held) lost = true;
      // The fit keeps to moderate cornering, up to 0.6 g, and may also use blocks from the
      // constant-speed phase.
      if (steady && !lost && g >= 0.15f && g <= 0.6f) {
        const double a = g, deg = double(sumSteer) / 100.0 * 57.29578;
        fitN += 1.0, fitG += a, fitS += deg, fitGG += a * a, fitGS += a * deg;
      }
      if (steady && t > 10.0f && !lost) {
        if (g > run.bestLateralG) {
          run.bestLateralG = g;
          run.bestSpeed = sumV / 100.0f * 3.6f;
        }
        // A negative share means nothing has been recorded yet; after a block gives a share of 0
        // or more, later blocks leave both figures alone.
        if (g >= 0.6f && run.frontTransferShare < 0.0f) {
          run.rollGradient = sumRoll / 100.0f * 57.29578f / g;
          const float total = sumFront + sumRear;
          run.frontTransferShare = total != 0.0f ? sumFront / total : 0.0f;
        }
      }
      sumA = sumV = sumRoll = sumFront = sumRear = sumSteer = 0.0f;
      held = true;
    }
  }
  const double spread = fitN * fitGG - fitG * fitG;
  // The slope of the fitted line in degrees per g: steering of 3 degrees at 0.2 g and 4 degrees at
  // 0.4 g gives 5. Fewer than five blocks, or blocks at nearly the same g, give no usable slope,
  // so the field keeps its initial value.
  if (fitN >= 5.0 && spread > 1e-9) run.understeerGradient = float((fitN * fitGS - fitG * fitS) / spread);
  return run;
}

StepSteerRun StepSteer(Car& car, float kmh, float lateralG) {
  StepSteerRun r;
  PlaceAndSettle(car);
  HeldSpeed run(car, kmh);
  run.RunUp(6000);
  // A second of straight running at the speed first.
  for (int step = 0; step < 100; ++step) run.Step(HoldLine(car));
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * 3.14159265f / 180.0f : 0.0f;
  if (!(lock > 0.0f) || !(car.speed > 1.0f)) return r;
  // The angle for the wanted acceleration without tyre slip: a 2.5 m wheelbase, 0.4 g and 20 m/s
  // give 0.0245 rad. Dividing by the lock turns it into a share of full steering.
  const float angle = car.wheelbase * lateralG * kG / (car.speed * car.speed);
  const float steer = std::fmin(1.0f, angle / lock);
  float sumYaw = 0.0f, sumA = 0.0f;
  for (int step = 0; step < 300; ++step) {
    run.Step(steer);
    const float yaw = GetYawRate(car);
    r.peakYawRate = std::fmax(r.peakYawRate, yaw);
    // The last half second is taken as the steady state, while the peak comes from the whole three
    // seconds.
    if (step >= 250) {
      sumYaw += yaw;
      sumA += yaw * car.speed;
    }
  }
  r.steadyYawRate = sumYaw / 50.0f;
  r.lateralG = sumA / (50.0f * kG);
  r.held = car.rotation.m[8] > 0.5f && r.steadyYawRate > 0.0f;
  // A peak of 0.30 over a steady 0.25 rad/s is an overshoot of 0.2. The held test guarantees a
  // positive divisor.
  if (r.held) r.overshoot = (r.peakYawRate - r.steadyYawRate) / r.steadyYawRate;
  return r;
}

float StopFrom(Car& car, float kmh, bool antiLock, uint64_t* hash) {
  PlaceAndSettle(car);
  const uint8_t keep = car.absActive;
  car.absActive = antiLock ? 1 : 0;
  DriveRig rig({&car});
  // The car is given its speed directly, with no run-up, so braking starts at exactly the
  // requested value.
  SetRolling(car, kmh / 3.6f);
  double distance = 0.0;
  // A car that does not stop within 30 seconds returns the distance covered so far.
  for (int step = 0; step < 3000 && car.speed >= 0.05f; ++step) {
    DriveInput in;
    in.brake = 1.0f;
    in.steer = HoldLine(car);
    SetControls(car, in);
    rig.Step();
    distance += double(car.drive.stepDistance) / 65536.0;
    if (hash) HashCarState(*hash, car);
  }
  car.absActive = keep;
  return float(distance);
}

BrakeTransfer BrakeSteadily(Car& car, float decelerationG) {
  BrakeTransfer r;
  uint8_t flags[4];
  for (int i = 0; i < 4; ++i) {
    flags[i] = car.aero[i].flags;
    // With the flags of the four aero elements cleared, the load change can be compared with the
    // plain formula at the end. They are put back before the function returns.
    car.aero[i].flags = 0;
  }
  PlaceAndSettle(car);
  DriveRig rig({&car});
  float rest = 0.0f;
  for (int i = 0; i < 50; ++i) {
    Settle(rig, car, 1);
    // The mean of half a second at rest is the baseline for the gain in load.
    rest += FrontLoad(car) / 50.0f;
  }
  const float h = CentreHeight(car);
  SetRolling(car, 70.0f / 3.6f);
  const float want = decelerationG * kG;
  float brake = decelerationG, smoothed = 0.0f, previous = car.speed;
  float sumLoad = 0.0f, sumBrake = 0.0f, firstSpeed = 0.0f, lastSpeed = 0.0f;
  int samples = 0;
  for (int step = 0; step < 1000 && car.speed > 5.0f; ++step) {
    DriveInput in;
    in.brake = brake;
    in.steer = HoldLine(car);
    SetControls(car, in);
    rig.Step();
    const float a = (previous - car.speed) / kDt;
    previous = car.speed;
    smoothed = 0.9f * smoothed + 0.1f * a;
    // The pedal is corrected gradually from the smoothed deceleration: a shortfall of 1 g adds
    // 0.02 per step. Using the raw difference would pass its noise on to the brake.
    brake = std::fmin(1.0f, std::fmax(0.0f, brake + 0.02f * (want - smoothed) / kG));
    const float kmh = car.speed * 3.6f;
    // Starting at 70 km/h and sampling from 55 down to 25 leaves the first pitching and the final
    // halt out of the averages.
    if (kmh <= 55.0f && kmh >= 25.0f) {
      if (samples == 0) firstSpeed = car.speed;
      lastSpeed = car.speed;
      sumLoad += FrontLoad(car);
      sumBrake += in.brake;
      ++samples;
    }
  }
  for (int i = 0; i < 4; ++i) car.aero[i].flags = flags[i];
  if (samples < 2) return r;
  // N samples span N - 1 steps, hence the subtraction; the early return above keeps the divisor
  // positive.
  const float a = (firstSpeed - lastSpeed) / (float(samples - 1) * kDt);
  r.decelerationG = a / kG;
  int front = 0;
  for (const Wheel& w : car.wheels) front += w.axle == 1 ? 1 : 0;
  r.frontGain = sumLoad / float(samples) - rest;
  r.pedal = sumBrake / float(samples);
  // Load transfer is mass x deceleration x height / wheelbase, shared among the front wheels: 1200
  // kg, 5 m/s², 0.5 m and 2.5 m give 1200 N, or 600 N for each of two.
  r.expected = car.mass * a * h / car.wheelbase / float(front > 0 ? front : 1);
  return r;
}

DropRun DropFrom(Car& car, float height) {
  DropRun r;
  RepairEngine(car.engine);
  PlaceRigCar(car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  DriveRig rig({&car});
  Settle(rig, car, 300);
  const float rest = CentreHeight(car);
  car.position.z += int32_t(std::lround(height * 65536.0f));
  // The predicted position moves along with the real one, so the two do not disagree by the drop
  // height.
  car.predictedPosition = car.position;
  car.velocity = car.angularMomentum = Vec3{};
  bool touched = false, rising = false;
  int lastAway = 0;
  for (int step = 1; step <= 500; ++step) {
    Settle(rig, car, 1);
    const float z = CentreHeight(car) - rest;
    for (const Wheel& w : car.wheels) touched = touched || (w.contactFlags & kGroundContact);
    // Rebound counts only after a wheel has touched and the car moves upwards; otherwise the drop
    // height itself would be the maximum.
    if (touched && car.velocity.z > 0.0f) rising = true;
    if (rising) r.rebound = std::fmax(r.rebound, z);
    // Remembers the last step more than 1 cm from rest: step 137 means 1.37 s. A result of 5 s
    // means the car had not settled by the end.
    if (std::fabs(z) > 0.01f) lastAway = step;
  }
  r.settleSeconds = float(lastAway) * kDt;
  return r;
}

IdleRun IdleAtRest(Car& car, float seconds) {
  IdleRun r;
  PlaceAndSettle(car);
  DriveRig rig({&car});
  const int steps = int(seconds * 100.0f);
  r.lowestRpm = 1e9f;
  for (int step = 0; step < steps; ++step) {
    SetControls(car, DriveInput{});
    rig.Step();
    // Only the last minute is measured, which leaves out the start of a longer run; a shorter one
    // counts in full.
    if (steps - step <= 6000) {
      // From rad/s to revolutions per minute: 100 rad/s is 955.
      const float rpm = car.engine.speed * 9.5492966f;
      r.lowestRpm = std::fmin(r.lowestRpm, rpm);
      r.highestRpm = std::fmax(r.highestRpm, rpm);
    }
  }
  r.running = car.engine.running != 0;
  return r;
}

RideRun RideAt(Car& car, float steer, float kmh, float seconds, uint64_t* hash) {
  RideRun r;
  PlaceAndSettle(car);
  HeldSpeed run(car, kmh);
  run.RunUp(3000);
  const int steps = int(seconds * 100.0f);
  const float x0 = X(car), y0 = Y(car);
  const float hx = car.rotation.m[1], hy = car.rotation.m[4], hl = std::sqrt(hx * hx + hy * hy);
  float sumV = 0.0f, sumYaw = 0.0f;
  int n = 0;
  for (int i = 0; i < steps; ++i) {
    run.Step(steer);
    if (hash) HashCarState(*hash, car);
    // Averages cover the last five seconds, after the response to the steering has had time to
    // settle.
    if (steps - i <= 500) {
      sumV += car.speed;
      sumYaw += GetYawRate(car);
      ++n;
    }
  }
  if (n) {
    r.speed = sumV / float(n) * 3.6f;
    r.yawRate = sumYaw / float(n);
    // Radius is speed over yaw rate: 20 m/s at 0.4 rad/s is 50 m. With no yaw at all the path is
    // straight and 0 stands for it.
    r.radius = r.yawRate != 0.0f ? r.speed / 3.6f / std::fabs(r.yawRate) : 0.0f;
  }
  // The cross product of the starting heading and the displacement gives the distance from the
  // starting line, positive to the left.
  r.sideways = hl > 0.0f ? (hx * (Y(car) - y0) - hy * (X(car) - x0)) / hl : 0.0f;
  r.upright = car.rotation.m[8] > 0.5f;
  return r;
}

LeanLimitRun LeanToTheLimit(Car& car, float kmh) {
  LeanLimitRun r;
  PlaceAndSettle(car);
  HeldSpeed run(car, kmh);
  run.RunUp(4000);
  float sumLean = 0.0f, sumG = 0.0f;
  for (int step = 0; step < 6000; ++step) {
    // Steering grows by 0.01 per second, slowly enough for the lean to follow it.
    const float steer = float(step) * 0.0001f;
    run.Step(steer);
    if (car.rotation.m[8] < 0.3f) break;
    sumLean += LeanDegrees(car);
    sumG += car.drive.worldAngularVelocity.z * car.speed / kG;
    if (step % 100 != 99) continue;
    const float lean = sumLean / 100.0f, g = sumG / 100.0f;
    // The lean taken as requested is the arcsine of twice the steering: 0.25 asks for 30 degrees.
    const float asked = DAsin(std::fmin(1.0f, 2.0f * steer)) * 57.29578f;
    sumLean = sumG = 0.0f;
    // Small leans are left to settle: the tyres' width alone tilts them a degree or two.
    if (asked > 5.0f && (std::fabs(lean - asked) > 5.0f || g < 0.67f * DTan(lean / 57.29578f))) break;
    r.lean = lean;
    r.lateralG = g;
  }
  r.upright = car.rotation.m[8] > 0.3f;
  return r;
}

LeanSwingRun SwingLean(Car& car, float kmh, float steer, float half, int flips) {
  LeanSwingRun r;
  PlaceAndSettle(car);
  HeldSpeed run(car, kmh);
  run.RunUp(4000);
  const int steps = int(half * 100.0f);
  const float asked = DAsin(std::fmin(1.0f, 2.0f * steer)) * 57.29578f;
  for (int flip = 0; flip < flips && car.rotation.m[8] > 0.3f; ++flip) {
    const float side = flip % 2 ? -1.0f : 1.0f;
    float swing = 0.0f;
    for (int step = 0; step < steps && car.rotation.m[8] > 0.3f; ++step) {
      run.Step(side * steer);
      // Measured towards the current side, so it is how far the lean passes the requested angle; a
      // swing that stays short counts as 0.
      swing = std::fmax(swing, side * LeanDegrees(car) - asked);
    }
    // The first flip starts from upright, so the second is the first full change from one side to
    // the other.
    if (flip == 1) r.firstSwing = swing;
    r.lastSwing = swing;
    r.offAtEnd = std::fabs(side * LeanDegrees(car) - asked);
  }
  r.upright = car.rotation.m[8] > 0.5f;
  return r;
}

LeanBrakeRun BrakeInALean(Car& car, float kmh, float steer, float brake) {
  LeanBrakeRun r;
  PlaceAndSettle(car);
  HeldSpeed run(car, kmh);
  run.RunUp(4000);
  for (int step = 0; step < 300; ++step) run.Step(steer);
  r.leanBefore = LeanDegrees(car);
  for (int step = 0; step < 600 && car.speed > 10.0f / 3.6f && car.rotation.m[8] > 0.3f; ++step) {
    DriveInput in;
    in.brake = brake;
    in.steer = steer;
    SetControls(car, in);
    // Steps the rig directly instead of through HeldSpeed::Step, because the speed hold would work
    // the pedals against the braking.
    run.rig.Step();
    r.deepest = std::fmax(r.deepest, std::fabs(LeanDegrees(car)));
  }
  r.kmhAfter = car.speed * 3.6f;
  r.upright = car.rotation.m[8] > 0.5f;
  return r;
}

}  // namespace kvz
