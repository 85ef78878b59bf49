#pragma once
// Measured manoeuvres on the drive rig, as a test driver runs them: a steady circle with the speed
// ramped slowly, a stop from speed with and without the anti-lock brakes, a steady stop that shows the
// load moving onto the front wheels, a drop onto the ground, an idle at rest, and a bike ridden round a
// circle and straight on, leaned to its limit and braked in a lean. The drive bench prints them; the
// tests check them.
#include <cstdint>

namespace kvz {

class Car;
struct DriveInput;

// A driver's foot on the pedals holding a target speed (m/s).
struct SpeedHold {
  float integral = 0.0f;
  void Apply(const Car& car, float target, DriveInput& in);
};

// A driver holding a left-hand circle round a centre (metres) at a target speed: steering from the
// distance off the line and the heading against the circle's tangent, pedals from the speed. Gears are
// left to the car's own gearbox.
struct CircleDriver {
  float cx, cy, radius;
  float lock = 0.0f;  // the steering's full lock, radians; 0 when the car cannot steer
  float base = 0.0f;  // the steering angle of the circle at rest
  SpeedHold hold;
  float steerIntegral = 0.0f;
  // Of the last call: distance from the centre, from the line (positive outside), heading against the
  // tangent (positive pointing inwards).
  float distance = 0.0f, offLine = 0.0f, heading = 0.0f;

  CircleDriver(const Car& car, float centreX, float centreY, float circleRadius);
  DriveInput Drive(const Car& car, float target);
};

// Puts the car on its wheels at the origin heading +y, engine running in neutral with automatic gears
// and clutch, half a tank, and lets it settle on its springs for a second.
void PlaceAndSettle(Car& car);

struct CircleRun {
  float radius = 0.0f;
  float bestLateralG = 0.0f;  // highest mean over a second held within 1 m of the circle, before it first left it
  float bestSpeed = 0.0f;     // km/h at it
  // Body roll per g of lateral acceleration (degrees, positive leaning out of the turn), over the first
  // second held at 0.6 g or more (-1 when the car never got there).
  float rollGradient = -1.0f;
  // Over the first second held at 0.6 g or more: the front axle's share of the load moving to the outside
  // wheels (-1 when never there).
  float frontTransferShare = -1.0f;
  // Degrees of road-wheel steering added per g of lateral acceleration, fitted over the seconds held on
  // the circle between 0.15 and 0.6 g (0 when there were too few): positive understeers.
  float understeerGradient = 0.0f;
  uint64_t hash = 0;
};
// A left-hand circle of the radius round a centre beside the start, the driver steering to hold the
// line and ramping the speed by 1 km/h a second until the car leaves the circle or spins.
CircleRun DriveCircle(Car& car, float radius);

struct StepSteerRun {
  float steadyYawRate = 0.0f;  // rad/s over the last half second
  float peakYawRate = 0.0f;    // highest after the step
  float overshoot = 0.0f;      // (peak - steady) / steady
  float lateralG = 0.0f;       // steady
  bool held = false;           // the car settled into its turn
};
// Straight at the speed, then the road wheels turned at once to the angle that would turn a car with no
// understeer at the lateral acceleration, held for three seconds with the speed kept: the yaw rate's
// overshoot over its steady value.
StepSteerRun StepSteer(Car& car, float kmh, float lateralG);

// Full brake from the speed (the car rolling in neutral) to rest; metres covered. With antiLock false
// the anti-lock brakes are off and the wheels lock; with true they are on, whether the car's setup has
// them or not.
float StopFrom(Car& car, float kmh, bool antiLock, uint64_t* hash = nullptr);

struct BrakeTransfer {
  float decelerationG = 0.0f;
  float frontGain = 0.0f;  // N per front wheel over its load at rest
  float expected = 0.0f;   // m a h / L / n with the car's mass, centre-of-mass height, wheelbase and front wheels
  float pedal = 0.0f;      // brake pedal held, mean over the measurement
};
// A stop from 70 km/h held at the deceleration by the brake pedal, measured between 55 and 25 km/h,
// with the aerodynamic elements taken off so that the wheel loads show the body's pitch alone.
BrakeTransfer BrakeSteadily(Car& car, float decelerationG);

struct DropRun {
  float settleSeconds = 0.0f;  // from the release until the body stays within 1 cm of its rest height
  float rebound = 0.0f;        // highest rise of the body above its rest height after the first touch
};
DropRun DropFrom(Car& car, float height);

struct IdleRun {
  bool running = false;  // the engine still runs at the end
  float lowestRpm = 0.0f, highestRpm = 0.0f;  // over the last minute
};
// The car at rest in neutral with nothing touched.
IdleRun IdleAtRest(Car& car, float seconds);

struct RideRun {
  float speed = 0.0f;          // km/h, mean over the last 5 s
  float yawRate = 0.0f;        // rad/s, mean over the last 5 s; positive turning left
  float radius = 0.0f;         // m, speed over yaw rate
  float sideways = 0.0f;       // m off the line the car was heading along when the steer input was set
  bool upright = false;
};
// Up to the speed on the straight, then the steer input held for the time; a bike's steer input asks
// for a lean, and it balances itself.
RideRun RideAt(Car& car, float steer, float kmh, float seconds, uint64_t* hash = nullptr);

struct LeanLimitRun {
  float lean = 0.0f;      // degrees, the deepest lean held as asked, over its second
  float lateralG = 0.0f;  // at it, from the speed and the turn of the heading
  bool upright = false;   // on its wheels at the end
};
// A bike at the speed, its steer input (the lean asked for) raised by 0.01 a second until, over a
// second, the lean parts from the one asked for by 5 degrees or the bike turns a third less than its
// lean would.
LeanLimitRun LeanToTheLimit(Car& car, float kmh);

struct LeanBrakeRun {
  float leanBefore = 0.0f, deepest = 0.0f;  // degrees
  float kmhAfter = 0.0f;
  bool upright = false;
};
// A bike leaned by the steer input at the speed for 3 s, then braking with the lean still asked for,
// down to 10 km/h or for 6 s.
LeanBrakeRun BrakeInALean(Car& car, float kmh, float steer, float brake);

struct LeanSwingRun {
  float firstSwing = 0.0f;  // degrees, the largest excess over the asked lean after the first flip from
                            // one side to the other (the ask from upright comes before it)
  float lastSwing = 0.0f;   // and after the last one
  float offAtEnd = 0.0f;    // degrees between the lean and the asked one at the end
  bool upright = false;
};
// A bike at the speed asked for a lean that flips side (steer input +-steer) every `half` seconds, for
// the given count of flips: a balance that rings swings further past the lean after each flip.
LeanSwingRun SwingLean(Car& car, float kmh, float steer, float half, int flips);

}  // namespace kvz
