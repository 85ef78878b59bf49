/*
 * Turns keys, mouse and controller axes into the 16-bit control words of the session's own car.
 * GameSession::ControlStep drives it: each step it passes the word written in the step before as
 * `previous`, so the words themselves carry the interpolation towards the frame's last step. Key
 * ramps, steering smoothing, press latches and shift timers are kept in GameSession, and their
 * rates assume steps of 0.01 s, so a skipped or repeated call changes how the controls feel. Horn
 * and flash changes are also queued as messages in multiplayer.
 */
#include "race/controls.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "devices/controls.h"
#include "devices/head_tracker.h"
#include "race/custom_view.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "vehicle/car.h"
#include "vehicle/repair.h"
#include "vehicle/track_progress.h"

namespace kvz {

namespace {

bool ChildOpen(const GameSession& s) { return s.owner && s.owner->child; }
// Steering and pedal keys only need the screen free; the other controls also want Shift up.
int NoChild(const GameSession& s) { return ChildOpen(s) ? 0 : 1; }

// Callers hand in 0..1, so the result fits the uint16_t it is stored in: 0 gives 0 and 1 gives
// 65535.
int PedalWord(float value) { return RoundAway(value * 65535.0f); }

// The key ramp of a pedal: up while held, down otherwise, by the rate per 0.01 s step.
float RampPedal(float value, bool down) {
  // With a rate of 5 the step is 0.05, so a pedal needs 20 steps, or 0.2 s, from nothing to full.
  const float step = g_thrBrkRate * 0.01f;
  return down ? std::min(value + step, 1.0f) : std::max(value - step, 0.0f);
}

float AxisPedal(float axis, float scale) { return std::clamp((axis - 0.05f) * scale, 0.0f, 1.0f); }

// Factor 1 at standstill, falling towards 1 - r with speed. With r = 0.5 and speed equal to
// halfSpeed it is 0.5 + 0.25 = 0.75. An r of 0 returns before halfSpeed is used as a divisor.
float SpeedReduction(float r, float speed, float halfSpeed) {
  if (r == 0.0f) return 1.0f;
  return (1.0f - r) + r / (speed / halfSpeed + 1.0f);
}

// The keyboard's stabilising help (Steer KB 2): help angle and the range the angle may take.
void StabilisingHelp(const Car& car, float lock, float* help, float* upper, float* lower) {
  // The heading is taken flat on the ground, so fl is below 1 on a slope and has to be divided
  // out.
  const Vec3 forward{car.rotation.m[1], car.rotation.m[4], 0.0f};
  const Vec3& v = car.velocity;
  const float horizontal = std::sqrt(v.x * v.x + v.y * v.y);
  const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y);
  const float forwardSpeed = fl > 0.0f ? (v.x * forward.x + v.y * forward.y) / fl : 0.0f;
  *help = 0.0f;
  *upper = lock;
  *lower = -lock;
  // When slow or rolling backwards the defaults stand: no help and the full lock both ways. A
  // forward vector of length 0 also ends here, because forwardSpeed is then 0, so fl is above 0
  // where it divides below.
  if (horizontal < 1.0f || forwardSpeed < 1.0f) return;
  const float fx = forward.x / fl, fy = forward.y / fl;
  // The front axle's velocity: the car's plus its yaw rate times the axle's distance ahead.
  const float reach = car.frontAxleY - car.centreOfMass.y;
  const float yaw = car.drive.worldAngularVelocity.z;
  float ax = v.x - yaw * reach * fy, ay = v.y + yaw * reach * fx;
  const float al = std::sqrt(ax * ax + ay * ay);
  float s = 0.0f;
  if (al > 0.0f) {
    ax /= al, ay /= al;
    // The cross product of two unit vectors is the sine of the angle from the heading to the
    // axle's motion, positive to the left. Rounding may push it just past 1; s then stays 0
    // instead of going through the arcsine.
    const float cross = fx * ay - fy * ax;
    if (cross >= -1.0f && cross <= 1.0f) s = DAsin(cross);
  }
  float slip = 0.0f;
  // The largest slip among the wheels on the ground counts. With all wheels in the air it stays 0,
  // and so does limit.
  for (const Wheel& w : car.wheels)
    if (w.contactFlags & kGroundContact) slip = std::max(slip, w.slip);
  // The range is stretched towards s but keeps limit on the other side: s = 0.2 and limit = 0.1
  // give upper 0.3 and lower -0.1.
  const float limit = DAtan2(slip, 1.0f) * g_kbLimitMul;
  *upper = std::max(limit + s, limit);
  *lower = std::min(-limit, s - limit);
  *help = s * 0.5f;
  // Blends the help in between 1 and 9, so nothing jumps at the threshold above. At 5, k is 0.5:
  // half the help, and a range midway between the lock and the computed limits.
  if (forwardSpeed < 9.0f) {
    const float k = (forwardSpeed - 1.0f) * 0.125f;
    *help *= k;
    *upper = (*upper - lock) * k + lock;
    *lower = (*lower + lock) * k - lock;
  }
}

int KeyboardSteer(GameSession& s, const Car& car, float lock) {
  const bool left = IsControlDown(kControlSteerLeft, NoChild(s));
  const bool right = IsControlDown(kControlSteerRight, NoChild(s));
  float help = 0.0f, upper = lock, lower = -lock;
  if (g_steerKb == 2) StabilisingHelp(car, lock, &help, &upper, &lower);
  // Both keys together hold the angle where it is; with neither, it returns to 0 at the return
  // rate.
  if (!(left && right)) {
    float target = 0.0f, rate = g_kbReturnRate;
    // The help is added back below, so it is taken off the target here: upper 0.3 and help 0.1
    // give a target of 0.2, and the sum ends at 0.3.
    if (left) target = upper - help, rate = g_kbSteerRate;
    if (right) target = lower - help, rate = g_kbSteerRate;
    if (IsControlDown(kControlSteerFast, NoChild(s))) rate *= g_kbFastMul;
    if (IsControlDown(kControlSteerSlow, NoChild(s))) rate *= g_kbSlowMul;
    rate *= SpeedReduction(g_speedSteerReductionKb, car.speed, g_halfReduceSpeedKb);
    // Clamping the remaining distance lets the angle land exactly on its target without
    // overshooting.
    const float most = rate * 0.01f;
    const float d = target - s.keyboardSteerAngle;
    s.keyboardSteerAngle += std::clamp(d, -most, most);
  }
  // The wheels follow at most 0.016 rad per step.
  const float wheels = car.drive.steerAngle;
  // The limit counts from the angle the wheels really have, not from keyboardSteerAngle, which may
  // run ahead of them.
  const float angle = std::clamp(help + s.keyboardSteerAngle, wheels - 0.016f, wheels + 0.016f);
  // Angles here are positive to the left while the word grows to the right, hence the minus.
  return SteerWord(std::clamp(-(angle / lock), -1.0f, 1.0f));
}

// The signal lasts as long as the key is held, but at least the debounce time: 45 gives the timer
// values 45, 35, 25, 15 and 5, so five steps. While the key is down the timer rests at 1, and a
// new hold starts only from 0, so a bounce within the hold adds nothing.
bool ShiftSignal(GameSession& s, int control, int32_t* timer) {
  const bool down = IsControlDown(control, s.keyboardUsable);
  if (down && *timer == 0) *timer = std::clamp(g_debounce, 20, 250);
  const bool on = *timer > 0;
  // The hold counts the simulated 10 ms of each step.
  *timer = std::max(*timer - 10, down ? 1 : 0);
  return on;
}

// 1 in the step in which the control goes down.
int Pressed(GameSession& s, int control, int latch) {
  const bool down = IsControlDown(control, s.keyboardUsable);
  const bool edge = down && !s.pressLatches[latch];
  s.pressLatches[latch] = down ? 1 : 0;
  return edge ? 1 : 0;
}

}  // namespace

// The ends stay put whatever b is, as 1 gives 1. With b = 0.5 an input of 0.5 becomes 0.0625 +
// 0.25 = 0.3125, which makes the middle calmer.
float ApplyResponseCurve(float x, float b) {
  if (b == 0.0f) return x;
  return x * x * x * b + x * (1.0f - b);
}

float MouseLookTurn(int pixel, int size) {
  size = std::max(size, 1);
  // Pixel 200 of 800 lies halfway to the left edge: -0.5, negated to 0.5, then scaled by
  // g_steerLookAmount.
  const float g = -((float(pixel) - float(size) * 0.5f) * (2.0f / float(size)) * g_steerLookAmount);
  return ApplyResponseCurve(std::clamp(g, -1.0f, 1.0f), g_steerLookReduce);
}

// Called with n counting down, this gives equal steps: from 0 to 300 with n = 3, 2, 1 the results
// are 100, 200 and 300.
int InterpolateOverFrame(int previous, int value, int n) {
  if (n < 1) n = 1;
  return ((n - 1) * previous + value) / n;
}

// -1 gives 1, 0 gives 32768 and 1 gives 65535; the word 0 does not occur.
int SteerWord(float v) { return std::clamp(RoundAway(v * 32767.0f) + 32768, 1, 65535); }

int SteerInput(GameSession& s, int n, int previous) {
  if (s.clearModePushed || !s.ownCar) return 32768;
  const Car& car = *s.ownCar;
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * kPi / 180.0f : 0.0f;
  // A setup without a steering lock cannot be steered; straight ahead rather than a division by 0.
  if (!(lock > 0.0f)) return 32768;
  // Keyboard steering limits its own movement per step, so it bypasses the smoothing and the
  // interpolation below.
  if (g_controlType == 0 && g_steerKb != 0) return KeyboardSteer(s, car, lock);
  float v = 0.0f;
  if (g_controlType == 0) {
    const int width = g_display.interfaceWidth;
    if (ChildOpen(s) || width <= 0) return 32768;
    const int x = std::clamp(g_mousePixelX, 0, width - 1);
    v = (2.0f / float(width)) * (float(x) - float(width) * 0.5f);
  } else {
    v = g_controlOutputs.steer;
  }
  // The smoothed value is stored before the speed reduction; storing the reduced one would apply
  // the reduction again in each later step.
  s.smoothedSteer = g_steerSmooth * s.smoothedSteer + (1.0f - g_steerSmooth) * v;
  v = s.smoothedSteer * SpeedReduction(g_speedSteerReductionWm, car.speed, g_halfReduceSpeedWm);
  if (g_controlType == 0) {
    v = ApplyResponseCurve(v, g_mouseNonLinear);
  } else if (g_turnCompensation != 0.0f) {
    // 114.59155 is 2 x 180 / pi: the lock to one side in radians becomes the full range in
    // degrees, so a 30 degree lock gives 60.
    const float full = lock * 114.59155f;
    const float turn = g_controlState.settings.wheelTurn;
    if (full <= turn) {
      // The controller turns further than the car's range, so only its middle part is used. A full
      // of 60 and a turn of 240 give a share of 0.25: v = 0.1 becomes 0.4, and from 0.25 on it is
      // full lock.
      const float share = turn > 0.0f ? full / turn : 1.0f;
      v = std::clamp(v, -share, share) / share;
    } else {
      // The car's range is the wider one here, so the curve softens the middle and still reaches
      // full lock at the ends.
      v = ApplyResponseCurve(v, (1.0f - turn / full) * g_turnCompensation);
    }
  }
  return InterpolateOverFrame(previous, SteerWord(v), n);
}

namespace {
// Throttle, brake and handbrake: an axis with a 5 % dead zone at each end, or the key ramp.
int PedalInput(GameSession& s, int n, int previous, float* value, bool onAxis, float axis, int control) {
  if (s.clearModePushed || !s.ownCar) return 0;
  if (onAxis) {
    *value = AxisPedal(axis, 1.1111112f);
    // Only the axis needs spreading over the frame; the key ramp below already advances in every
    // step.
    return InterpolateOverFrame(previous, PedalWord(*value), n);
  }
  *value = RampPedal(*value, IsControlDown(control, NoChild(s)));
  return PedalWord(*value);
}
}  // namespace

int ThrottleInput(GameSession& s, int n, int previous) {
  const bool axis = g_controlType == 1 && g_controlState.settings.axisMode != 2;
  return PedalInput(s, n, previous, &s.throttle, axis, g_controlOutputs.throttle, kControlAccelerate);
}

int BrakeInput(GameSession& s, int n, int previous) {
  const bool axis = g_controlType == 1 && g_controlState.settings.axisMode != 2;
  return PedalInput(s, n, previous, &s.brake, axis, g_controlOutputs.brake, kControlBrake);
}

int HandbrakeInput(GameSession& s, int n, int previous) {
  const bool axis = g_controlType == 1 && g_controlState.settings.handbrakeBy == 0;
  return PedalInput(s, n, previous, &s.handbrake, axis, g_controlOutputs.handbrake, kControlHandbrake);
}

int ClutchInput(GameSession& s, int n, int previous) {
  if (s.clearModePushed || !s.ownCar) return 0;
  if (g_controlType == 0 || g_controlState.settings.clutchBy == 1) {
    // The key presses the clutch fully at once and only its release is ramped, unlike the other
    // pedals.
    if (IsControlDown(kControlClutch, NoChild(s)))
      s.clutch = 1.0f;
    else
      s.clutch = std::max(s.clutch - g_thrBrkRate * 0.01f, 0.0f);
  } else {
    // Full clutch at 65 % travel.
    s.clutch = AxisPedal(g_controlOutputs.clutch, 1.6666666f);
  }
  return InterpolateOverFrame(previous, PedalWord(s.clutch), n);
}

bool HornInput(const GameSession& s) {
  if (g_controlType == 0 && ChildOpen(s)) return false;
  return s.ownCar && IsRegularVehicleType(*s.ownCar) && IsControlDown(kControlHorn, s.keyboardUsable);
}

bool FlashInput(const GameSession& s) {
  if (g_controlType == 0 && ChildOpen(s)) return false;
  return IsControlDown(kControlFlash, s.keyboardUsable) != 0;
}

int ShifterInput(const GameSession& s) {
  if (g_controlType != 1 || g_gearShiftMode != 2 || !s.ownCar || s.ownCar->driveKind != 1) return 255;
  if (IsControlDown(kControlReverse, s.keyboardUsable)) return 0;
  // The gear controls follow kControlReverse in order, and the lowest one held wins. With a
  // gearCount of 6, k = 1 gives 2 and k = 7 is cut to 5, the top gear.
  for (int k = 1; k <= 7; ++k)
    if (IsControlDown(kControlReverse + k, s.keyboardUsable)) return std::min(k + 1, s.ownCar->gearCount - 1);
  return 1;
}

int LookCodeFromAngle(float d) {
  constexpr float kEighth = kPi / 8.0f, kThreeEighths = 3.0f * kPi / 8.0f;
  // The wider limit has to be tested first, as such an angle also passes the narrower one. 0.5 rad
  // lies between 0.39 and 1.18 and gives 4.
  if (d > kThreeEighths) return 5;
  if (d > kEighth) return 4;
  if (d < -kThreeEighths) return 7;
  if (d < -kEighth) return 6;
  return 0;
}

int LookCode(const GameSession& s) {
  if (!s.viewedCar || s.viewedCar != s.ownCar) return 0;
  float d = 0.0f;
  switch (g_viewMode == 4 ? g_customView.lookFunction : g_steerLook) {
    case 0: {
      const bool headingBound = g_axisBindings[kAxisFunctionLookHeading].axis != kAxisNone;
      if (g_headTrackerState != 0 && headingBound) {
        // A heading axis bound alone works together with the look angle; once pitch or roll is
        // bound too, the axis alone sets the direction.
        const bool onlyHeading = g_axisBindings[kAxisFunctionLookPitch].axis == kAxisNone &&
                                 g_axisBindings[kAxisFunctionLookRoll].axis == kAxisNone;
        const float axis = g_controlOutputs.lookHeading * kPi;
        d = onlyHeading ? s.lookAngle - axis : -axis;
      } else if (g_headTrackerState != 0) {
        // The custom view's own look offset is where it looks ahead, not a look to the side.
        d = g_viewMode == 4 && s.lookTargetAngle == -g_customView.customRotation ? 0.0f : s.lookTargetAngle;
      } else {
        // The factor is 1 / 16383, so a raw yaw of 16383 is a turn of pi. After 30 stale counts
        // the tracker is ignored and the look target is used.
        d = s.trackerStaleCount < 30 ? s.lookAngle + s.trackerData.yaw * kPi * 0.00006103888f : s.lookTargetAngle;
      }
      break;
    }
    case 1:
      d = s.lookAngle;
      break;
    case 2:
    case 3:
      if (s.clickCapture) d = MouseLookTurn(g_mousePixelX, g_display.interfaceWidth) * kPi + s.lookAngle;
      break;
    default:
      break;
  }
  return LookCodeFromAngle(d);
}

void GameSession::ControlStep(int n) {
  if (!ownCar) return;
  uint16_t* c = ownCar->controls;
  c[kCtlSteer] = uint16_t(SteerInput(*this, n, c[kCtlSteer]));
  c[kCtlThrottle] = uint16_t(ThrottleInput(*this, n, c[kCtlThrottle]));
  c[kCtlBrake] = uint16_t(BrakeInput(*this, n, c[kCtlBrake]));
  c[kCtlClutch] = uint16_t(ClutchInput(*this, n, c[kCtlClutch]));
  c[kCtlHandbrake] = uint16_t(HandbrakeInput(*this, n, c[kCtlHandbrake]));

  if (clearModePushed) {
    c[kCtlShiftUp] = c[kCtlShiftDown] = 0;
  } else {
    c[kCtlShiftUp] = ShiftSignal(*this, kControlShiftUp, &shiftUpTimer) ? 1 : 0;
    c[kCtlShiftDown] = ShiftSignal(*this, kControlShiftDown, &shiftDownTimer) ? 1 : 0;
  }
  if (Pressed(*this, kControlResetCar, kLatchResetCar)) RequestCarReset(*ownCar, 1);
  uint16_t requests = 0;
  if (Pressed(*this, kControlIgnition, kLatchIgnition)) requests |= kRequestIgnition;
  if (Pressed(*this, kControlSpeedLimiter, kLatchSpeedLimiter)) requests |= kRequestLimiter;
  if (Pressed(*this, kControlTractionControl, kLatchTractionControl)) requests |= kRequestTractionControl;
  // Built from 0 in each step, so a request bit stands for one step only, however long its key is
  // held.
  c[kCtlRequests] = requests;
  c[kCtlHeadlight] = headlightRequest;
  c[kCtlIndicator] = indicatorRequest;
  c[kCtlGearRequest] = uint16_t(ShifterInput(*this));
  c[kCtlLook] = uint16_t(LookCode(*this));
  // 0 means silent, so horn types are stored one higher.
  const uint8_t horn = HornInput(*this) ? uint8_t(g_hornType + 1) : 0;
  const uint8_t flash = FlashInput(*this) ? 1 : 0;
  c[kCtlHorn] = horn;
  c[kCtlFlash] = flash;

  if (g_netSession.multiplayer && !g_netSession.mprPlayback) {
    // Sent only when the state changes, so a held horn costs one message at its start and one at
    // its end.
    if (horn != lastHornSent) {
      const uint8_t message[4] = {30, horn, 0, 0};
      QueueGameMessage(message, 4);
      lastHornSent = horn;
      hornSent = 1;
    }
    if (flash != lastFlashSent) {
      const uint8_t message[4] = {31, flash, 0, 0};
      QueueGameMessage(message, 4);
      lastFlashSent = flash;
      flashSent = 1;
    }
  }
  // Both requests have been copied into the words above; clearing them afterwards makes each last
  // for one step.
  headlightRequest = indicatorRequest = 0;
}

}  // namespace kvz
