/*
 * Drives the constant-force effects of two roles, steer and shift, held in g_forceFeedback and
 * reached through the function table g_forceFeedbackDriver. InitForceFeedback numbers the opened
 * controllers that can push back, gives each role the one whose number matches its setting, and
 * starts the effects. SetSteerForce and SetShiftForce then scale a force, shape it for the
 * device's axes and send it. TickForceFeedback sends zero forces when its counter fills. The
 * controllers must be opened first, since the numbering skips closed ones.
 */
#include "devices/force_feedback.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/profile.h"
#include "devices/controllers.h"
#include "platform/joystick.h"

namespace kvz {

ForceFeedbackState g_forceFeedback;

namespace {

constexpr int32_t kWatchdogMs = 1000;

// An index outside the device table gives null, which the platform calls below then receive.
platform::Joystick* Controller(int c) {
  return c >= 0 && c < g_controlState.deviceCount ? g_controlState.devices[c].device : nullptr;
}

ForceFeedbackDriver PlatformDriver() {
  ForceFeedbackDriver d;
  d.isForceDevice = [](int c) { return platform::IsHapticDevice(Controller(c)); };
  d.open = [](int c, int* axes) -> void* { return platform::OpenHaptic(Controller(c), axes); };
  d.createEffect = [](void* h, std::string* why) {
    return platform::CreateConstantForce(static_cast<platform::Haptic*>(h), why);
  };
  d.setForce = [](void* h, const ConstantForce& f, std::string* why) {
    return platform::SetConstantForce(static_cast<platform::Haptic*>(h), f.directionX, f.directionY, f.magnitude, why);
  };
  d.start = [](void* h, std::string* why) { return platform::StartConstantForce(static_cast<platform::Haptic*>(h), why); };
  d.close = [](void* h) { platform::CloseHaptic(static_cast<platform::Haptic*>(h)); };
  return d;
}

// Full force is 10000, so 0.5 gives 5000 and 1.7 is cut to 10000.
int Scaled(float v) {
  if (!(v == v)) return 0;  // not a number: no force
  long m = std::lround(v * 10000.0f);
  return int(m < -10000 ? -10000 : (m > 10000 ? 10000 : m));
}

void CloseRole(ForceFeedbackRole& role) {
  if (role.device) g_forceFeedbackDriver.close(role.device);
  role = ForceFeedbackRole{};
}

// 0 set up; 1 failed after the device opened ("Could not set up" follows); 2 the device did not open.
int CreateForceFeedbackEffect(int controller, ForceFeedbackRole& role) {
  int axes = 0;
  void* device = g_forceFeedbackDriver.open(controller, &axes);
  if (!device) {
    ReportInputError("CreateDevice", kInputNotFound);
    return 2;
  }
  // Stored before the effect is made, so that CloseRole can close the device if that step fails.
  role.device = device;
  role.axes = axes > 2 ? 2 : axes;
  std::string why;
  // With no axis createEffect is not called, and why stays empty. The message is built before
  // CloseRole, which sets role.axes back to 0.
  if (role.axes < 1 || !g_forceFeedbackDriver.createEffect(device, &why)) {
    if (!why.empty()) WriteLogFormat("CreateEffect : %s", why.c_str());
    char line[64];
    std::snprintf(line, sizeof line, "CreateEffect failed (%d axes)", role.axes);
    AddMessage(line, 9);
    CloseRole(role);
    return 1;
  }
  role.effect = true;
  return 0;
}

// One pass over the attached force-feedback controllers, numbered on from the previous pass.
void EnumerateForceFeedback() {
  const ControllerSettings& s = g_controlState.settings;
  for (int c = 0; c < g_controlState.deviceCount; ++c) {
    if (!g_controlState.devices[c].opened || !g_forceFeedbackDriver.isForceDevice(c)) continue;
    // Numbers count only controllers that pass the test above: if controllers 0 and 2 pass and 1
    // does not, they become 0 and 1.
    const int number = g_forceFeedback.deviceCount++;
    // Steer is tested first, so with force feedback on, a device named for both roles goes to
    // steer. A role that already has a device keeps it on a second pass.
    if (number == s.ffSteerDevice && s.forceFeedback == 1) {
      if (!g_forceFeedback.steer.device && CreateForceFeedbackEffect(c, g_forceFeedback.steer) == 1) {
        AddMessage("Could not set up FF steer device", 9);
      }
    } else if (number == s.ffShiftDevice && g_gearShiftMode == 3) {
      if (!g_forceFeedback.shift.device && CreateForceFeedbackEffect(c, g_forceFeedback.shift) == 1) {
        AddMessage("Could not set up FF shift device", 9);
      }
    }
  }
}

// Sends one role's force; the device's result, or 0 without a device.
int SendForce(ForceFeedbackRole& role, const ConstantForce& force) {
  if (!role.device || !role.effect) return 0;
  std::string why;
  return g_forceFeedbackDriver.setForce(role.device, force, &why) ? kInputOk : kInputGeneric;
}

bool StartRole(ForceFeedbackRole& role, const char* effectName) {
  // A role without a device counts as started, so StartForceFeedback still goes on to the shift
  // role.
  if (!role.device || !role.effect) return true;
  std::string why;
  if (g_forceFeedbackDriver.start(role.device, &why)) return true;
  WriteLogFormat("%s : %s", effectName, why.c_str());
  ReportInputError(effectName, kInputGeneric);
  return false;
}

}  // namespace

ForceFeedbackDriver g_forceFeedbackDriver = PlatformDriver();

// Two axes carry the sign in the direction and one axis carries it in the magnitude: -0.5 gives
// {-5000, 0, 5000} or {0, 0, -5000}.
ConstantForce SteerForceParameters(float force, int axes) {
  const int m = Scaled(force);
  if (axes >= 2) return ConstantForce{m, 0, m < 0 ? -m : m};
  return ConstantForce{0, 0, m};
}

ConstantForce ShiftForceParameters(float x, float y, int axes) {
  const int cx = Scaled(x), cy = Scaled(y);
  if (axes >= 2) {
    // The magnitude is the length of the vector: 0.6 and 0.8 give 6000, 8000 and 10000. With one
    // axis y is dropped.
    const double length = std::sqrt(double(cx) * cx + double(cy) * cy);
    return ConstantForce{cx, cy, int(std::lround(length))};
  }
  return ConstantForce{0, 0, cx};
}

int InitForceFeedback() {
  if (g_controlState.deviceCount == 0) return 0;
  ControllerSettings& s = g_controlState.settings;
  if (!s.forceFeedback && g_gearShiftMode != 3) return 0;
  EnumerateForceFeedback();
  StartForceFeedback();
  const int count = g_forceFeedback.deviceCount;
  if (count == 0) {
    static bool said = false;
    if (!said) {
      said = true;
      AddMessage("No controller with force feedback - driving without forces");
    }
    return 0;
  }
  if (s.ffSteerDevice < count && s.ffShiftDevice < count) return 0;
  // A stored device number beyond the devices now attached: both go back to the first device,
  // which takes effect when the controllers are next opened.
  s.ffSteerDevice = s.ffShiftDevice = 0;
  // Numbering goes on from count, which is at least 1 here, so no device matches the new setting 0
  // in this pass.
  EnumerateForceFeedback();
  StartForceFeedback();
  return 0;
}

int SetSteerForce(float force) {
  ForceFeedbackRole& role = g_forceFeedback.steer;
  if (!role.device) return 0;
  // Fills the counter, so the next TickForceFeedback passes the limit at once. SetShiftForce
  // leaves the counter alone.
  g_forceFeedback.watchdog = kWatchdogMs;
  return SendForce(role, SteerForceParameters(force, role.axes));
}

int SetShiftForce(float x, float y) {
  ForceFeedbackRole& role = g_forceFeedback.shift;
  if (!role.device) return 0;
  return SendForce(role, ShiftForceParameters(x, y, role.axes));
}

void TickForceFeedback(int frameMs) {
  g_forceFeedback.watchdog += frameMs;
  if (g_forceFeedback.watchdog < kWatchdogMs) return;
  SetSteerForce(0.0f);
  SetShiftForce(0.0f, 0.0f);
  // Must follow SetSteerForce, which fills the counter again; otherwise zeros would go out on
  // every tick instead of once per 1000 ms.
  g_forceFeedback.watchdog = 0;
}

void StartForceFeedback() {
  if (!StartRole(g_forceFeedback.steer, "Effect")) return;
  StartRole(g_forceFeedback.shift, "ShiftEffect");
}

void ReleaseForceFeedback() {
  CloseRole(g_forceFeedback.steer);
  CloseRole(g_forceFeedback.shift);
}

// The handles are dropped here, so devices that are still open must go through
// ReleaseForceFeedback first.
void ClearForceFeedbackTables() {
  g_forceFeedback.deviceCount = 0;
  g_forceFeedback.steer = ForceFeedbackRole{};
  g_forceFeedback.shift = ForceFeedbackRole{};
}

}  // namespace kvz
