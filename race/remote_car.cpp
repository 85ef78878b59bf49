// The session half of a remote car: a checked control record is applied, the car is judged solid (and
// how finely it is simulated) from the session's view and the local cars near it, and a record that
// arrived late is caught up by stepping the car alone.
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "core/program.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "vehicle/car.h"
#include "vehicle/contact.h"
#include "vehicle/control.h"
#include "vehicle/engine.h"
#include "vehicle/race_timing.h"
#include "vehicle/remote_car.h"
#include "vehicle/track_progress.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

// Positions are fixed point with 65536 counts to the world unit, so a coordinate of 98304 becomes
// 1.5.
constexpr float kFixedUnit = 1.0f / 65536.0f;

bool Dedicated() { return g_dedicatedMode != kDedicatedNo; }

// The vector runs from a to b. Widening to 64 bits before subtracting keeps far-apart cars from
// overflowing, and converting only the difference keeps float precision for close ones.
Vec3 Offset(const Car& a, const Car& b) {
  return Vec3{float(int64_t(b.position.x) - a.position.x) * kFixedUnit, float(int64_t(b.position.y) - a.position.y) * kFixedUnit,
              float(int64_t(b.position.z) - a.position.z) * kFixedUnit};
}

// A local car of the race close enough that the two may meet within a second.
bool NearLocalCar(const Car& car) {
  RaceState* rs = g_raceState;
  if (!rs) return false;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* other = rs->entrants[i].car;
    if (!other || other == &car || other->isRemote) continue;
    const Vec3 d = Offset(car, *other);
    const float d2 = Dot(d, d);
    // Beyond 60 units (3600 squared) the square root is skipped; the negated test also drops a NaN
    // distance.
    if (!(d2 < 3600.0f)) continue;
    const float gap = std::sqrt(d2) - car.radius - other->radius;
    const float speeds = car.speed + other->speed;
    // Adding the speeds assumes the cars head straight at each other, the worst case. With a gap
    // of 24, speeds of 25 together give 0.96 s and count as near, while 20 give 1.2 s and do not.
    // Two standing cars skip the division and count only below 4 units.
    if (gap < 4.0f || (speeds > 0.0f && gap / speeds < 1.0f)) return true;
  }
  return false;
}

bool InNearList(const Car& car) {
  for (int i = 0; i < g_nearCarCount && i < 4; ++i)
    if (g_nearCars[i].car == &car) return true;
  return false;
}

// Settles solid first and singleStep second, because the last line lets the second overrule the
// first. Fast forward leaves both at their cheapest: not solid, singleStep set.
void DecideSolid(Car& car) {
  RemoteState& r = car.remote;
  const bool editing = IsEditingSession();
  if (g_netSession.fastForward) {
    car.solid = 0;
    r.drawnMark = 0;
  } else if (Dedicated() || !g_mpSpeedupOpt) {
    car.solid = 1;
  } else {
    car.solid = 0;
    // The mark is used up by this read, so it makes the car solid for one record and must be set
    // again before the next.
    const int mark = r.drawnMark;
    r.drawnMark = 0;
    if (mark) car.solid = 1;
    else if (editing) car.solid = r.editorByte ? 1 : 0;
    else if (g_viewMode == 1 || g_viewMode == 2) car.solid = 1;
    else if (NearLocalCar(car)) car.solid = 1;
  }

  if (g_netSession.fastForward) {
    car.singleStep = 1;
  } else if (Dedicated()) {
    car.singleStep = 0;
  } else if (editing) {
    car.singleStep = InNearList(car) ? 0 : 1;
  } else {
    const Car* viewed = GetViewedCar();
    if (!viewed || viewed == &car) {
      car.singleStep = 0;
    } else {
      const Vec3 d = Offset(car, *viewed);
      // The distance to the viewed car is horizontal, within 120 units (14400 squared), and the
      // car must also be in the near list.
      car.singleStep = (d.x * d.x + d.y * d.y < 14400.0f && InNearList(car)) ? 0 : 1;
    }
  }
  // A car with singleStep 0 has to be solid, even where the choices above left it otherwise.
  if (!car.singleStep) car.solid = 1;
}

void ApplyControls(Car& car, const ControlRecord& rec) {
  CarDrive& d = car.drive;
  uint16_t* c = car.controls;
  c[kCtlSteer] = rec.steer;
  c[kCtlThrottle] = rec.throttle;
  c[kCtlBrake] = rec.brake;
  c[kCtlClutch] = rec.clutch;
  c[kCtlHandbrake] = rec.handbrake;
  car.tcOff = rec.tcOff;
  d.resetWait = rec.resetWait;
  car.progress.look = rec.look;
  d.indicators = rec.indicators;
  car.remote.flagByte = rec.flagByte;
  // The bit is the driver's headlight switch: the others draw the lamps from it.
  d.headlights = rec.flagByte;
  // Only state 0 moves on to 1, so a later state is not set back by a repeated record.
  if (rec.noLapYet && car.timing.remoteState == 0) car.timing.remoteState = 1;
  car.gear = rec.gear;
  d.targetGear = rec.gear;
  // The limiter field holds the speed limit itself, not a flag; without a track world it stays 0.
  d.pitLimiter = rec.limiter && g_trackWorld ? uint8_t(g_trackWorld->GetLowestSpeedLimit()) : 0;
  car.remote.held = rec.held;
  if (rec.held) {
    d.held = 1;
    car.timing.restTime = d.stallReference = car.raceClock;
    d.sleepCount = 0;
  } else {
    d.held = 0;
  }
  // Only a change between running and stopped acts, so a stream of equal records does not crank
  // the engine again.
  if ((rec.running != 0) != (car.engine.running != 0)) {
    if (car.engine.running) {
      StopEngine(car.engine);
    } else {
      const int started = CrankEngine(car.engine);
      car.remote.starterSound = SoundOn() ? uint8_t(started) : 0;
    }
  }
  if (Dedicated()) {
    d.steerAngle = d.steerRate = d.currentTarget = d.previousTarget = d.subTarget = 0.0f;
  } else if (car.awake) {
    const float a = GetSteerAngleFromInput(car, rec.steer);
    // A new angle is written to the current value and every target with zero rate, so the wheels
    // take it at once; an unchanged angle leaves the steering state alone.
    if (a != d.inputAngle) {
      d.inputAngle = d.steerAngle = d.previousTarget = d.currentTarget = d.subTarget = a;
      d.steerRate = 0.0f;
    }
  }
  // Written after the engine was started or stopped, so the record's values are the ones that
  // remain.
  car.engine.speed = rec.engineSpeed;
  car.engine.boost = rec.boost;
}

// The record's place and motion replace the car's.
void ReplaceState(Car& car, const ControlRecord& rec) {
  // Rebuilds a right-angled frame from two received axes: forward is kept, up is made square to
  // it, and side is recomputed from both. That last product needs no normalising, as both factors
  // are perpendicular unit vectors.
  Vec3 fwd = rec.forward;
  Vec3Normalize(fwd);
  Vec3 up = Cross(rec.side, fwd);
  Vec3Normalize(up);
  const Vec3 side = Cross(fwd, up);
  const float* s = &side.x;
  const float* f = &fwd.x;
  const float* u = &up.x;
  for (int r = 0; r < 3; ++r) {
    // The axes are the columns of the matrix, so it turns car coordinates into world coordinates.
    car.rotation.m[r * 3 + 0] = s[r];
    car.rotation.m[r * 3 + 1] = f[r];
    car.rotation.m[r * 3 + 2] = u[r];
  }
  car.predictedRotation = car.rotation;
  car.position = car.predictedPosition = rec.position;
  car.speed = rec.speed;
  car.velocity = rec.speed * rec.direction;
  car.angularMomentum = rec.angularMomentum * rec.angularDirection;
  // World angular velocity = R I^-1 R^T L.
  const Mat3& R = car.rotation;
  const Mat3& J = car.inverseInertia;
  const Vec3 L = car.angularMomentum;
  // Reading the matrix by columns applies its transpose, which brings the momentum into the car's
  // frame, where the inverse inertia is applied.
  const Vec3 body{R.m[0] * L.x + R.m[3] * L.y + R.m[6] * L.z, R.m[1] * L.x + R.m[4] * L.y + R.m[7] * L.z,
                  R.m[2] * L.x + R.m[5] * L.y + R.m[8] * L.z};
  const Vec3 w{J.m[0] * body.x + J.m[1] * body.y + J.m[2] * body.z, J.m[3] * body.x + J.m[4] * body.y + J.m[5] * body.z,
               J.m[6] * body.x + J.m[7] * body.y + J.m[8] * body.z};
  car.drive.worldAngularVelocity = Vec3{R.m[0] * w.x + R.m[1] * w.y + R.m[2] * w.z,
                                        R.m[3] * w.x + R.m[4] * w.y + R.m[5] * w.z,
                                        R.m[6] * w.x + R.m[7] * w.y + R.m[8] * w.z};
  for (int i = 0; i < car.WheelCount() && i < 4; ++i) {
    Wheel& wh = car.wheels[size_t(i)];
    wh.angularSpeed = rec.wheelSpeed[i];
    // Compression arrives as a share of the wheel's maximum: 0.5 with a maximum of 0.2 gives 0.1.
    // It is set before the suspension geometry is updated.
    wh.compression = rec.wheelCompression[i] * wh.maxCompression;
    UpdateSuspensionGeometry(wh, car.axles[wh.axle == 1 ? 1 : 0]);
    wh.compressionRate = 0.0f;
    wh.force = Vec3f{};
    wh.normalForce = wh.antiRollForce = wh.driveTorque = 0.0f;
    wh.longDeflection = wh.latDeflection = 0.0f;
    wh.contactFlags = wh.hadDepth = 0;
  }
}

// Each pass is one 0.01 s step, so an age of 20 replays 0.2 s. Contacts are found before each
// step, and g_catchUpStep marks the whole loop.
void CatchUp(Car& car, int32_t age) {
  const float gravity = g_world ? g_world->gravity : kDefaultGravity;
  g_catchUpStep = 1;
  for (int32_t i = 0; i < age; ++i) {
    car.receivedImpulse = car.receivedAngularImpulse = Vec3{};
    car.FindTrackContacts(0.01f);
    FindContacts(&car, 0.01f, 0);
    car.Step(0.01f, gravity);
  }
  g_catchUpStep = 0;
}

}  // namespace

int ApplyControlRecord(Car& car, const uint8_t* data, int length, int32_t s) {
  ControlRecord rec;
  if (!ReadControlRecord(data, length, car, &rec)) return 0;
  RemoteState& r = car.remote;
  // A record older than one already applied would move the car back in time.
  if (r.stale != -1 && s < r.lastAppliedStep) return 0;
  // This is the arrival time, noted even if the reset check below refuses the record;
  // ExtrapolateRemoteCar measures silence from it. lastAppliedStep instead holds the record's own
  // step.
  r.lastRecordStep = car.raceClock;
  if (car.raceClock - r.lastResetStep < 100) return 0;
  r.lastAppliedStep = s;
  const int32_t age = car.raceClock - s;
  // A record this old still delivers its controls below, but its place and motion are not used.
  if (age > kStaleRecordSteps) {
    r.stale = 1;
    r.staleTime = float(age) * 0.01f;
    car.solid = 0;
    r.drawnMark = 0;
  } else {
    r.stale = 0;
    DecideSolid(car);
  }
  ApplyControls(car, rec);

  bool replaced = false;
  if (age <= kStaleRecordSteps) {
    // 4096 counts are 1/16 unit. A car at rest within that on each axis keeps its own state
    // instead of being reset by every record.
    const bool moved = std::abs(int64_t(car.position.x) - rec.position.x) > 4096 ||
                       std::abs(int64_t(car.position.y) - rec.position.y) > 4096 ||
                       std::abs(int64_t(car.position.z) - rec.position.z) > 4096;
    if (moved || rec.speed > 0.1f || car.speed > 0.1f) {
      ReplaceState(car, rec);
      replaced = true;
    }
  }
  std::memcpy(r.lastRecord, data, kPositionRecordBytes);

  if (age > 0) {
    r.staleTime = float(age) * 0.01f;
    if (replaced && age <= kStaleRecordSteps) {
      if (!Dedicated()) {
        if (car.solid) {
          CatchUp(car, age);
        } else {
          // A car that is not solid moves in a straight line without contacts: velocity 20 at age
          // 10 adds 2 units, or 131072 counts.
          car.position.x += RoundEven(car.velocity.x * float(age) * 0.01f * 65536.0f);
          car.position.y += RoundEven(car.velocity.y * float(age) * 0.01f * 65536.0f);
          car.position.z += RoundEven(car.velocity.z * float(age) * 0.01f * 65536.0f);
          car.predictedPosition = car.position;
        }
      } else if (car.solid) {
        // lastRecordStep was set to the present clock above, so the silence limit in this call
        // cannot trigger here.
        for (int32_t i = 0; i < age; ++i) ExtrapolateRemoteCar(car);
      }
    }
  } else {
    r.staleTime = 0.0f;
  }

  // Done once, with the first record that is not stale, and after the catch-up so that the path
  // search and view values start from the final position.
  if (!r.placed && r.stale == 0) {
    if (car.pathFollower) {
      car.pathFollower->Reset();
      car.pathFollower->FindPosition(car.position, true);
    }
    r.placed = 1;
    const float at[3] = {float(car.position.x) * kFixedUnit, float(car.position.y) * kFixedUnit,
                         float(car.position.z) * kFixedUnit + car.centreOfMass.z};
    for (int i = 0; i < 3; ++i) car.progress.view[i].Init(at[i], 0.0f);
  }
  return 1;
}

void ApplyPendingPositions() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    // A packet stamped ahead of the race clock stays pending until the clock reaches its step.
    if (!e.positionPending || e.positionTime > rs->raceClock) continue;
    if (e.car && e.car->isRemote) {
      // The replay takes the packet where it acted: at this step, for its own.
      MprStashPosition(e.positionTime, e.driver.connection, e.positionPacket);
      ApplyControlRecord(*e.car, e.positionPacket, kPositionRecordBytes, e.positionTime);
    }
    // Cleared even when there is no remote car or the record was refused, so a packet is tried
    // once.
    e.positionPending = 0;
  }
}

void ExtrapolateRemoteCar(Car& car) {
  RemoteState& r = car.remote;
  // After more than 150 steps (1.5 s) without a record the car stops being solid, and the next
  // test then leaves it where it is.
  if (car.raceClock - r.lastRecordStep > 150) {
    r.stale = 1;
    r.staleTime = float(car.raceClock - r.lastRecordStep) * 0.01f;
    car.solid = 0;
  }
  if (!car.solid) return;
  // 655.36 is 65536 counts times 0.01 s: velocity 10 moves the car 6554 counts a step.
  car.position.x += RoundEven(car.velocity.x * 655.36f);
  car.position.y += RoundEven(car.velocity.y * 655.36f);
  car.position.z += RoundEven(car.velocity.z * 655.36f);
  car.predictedPosition = car.position;
  UpdateStoppedState(car);
}

}  // namespace kvz
