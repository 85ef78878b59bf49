#pragma once
// Force feedback: the steer device pushes the wheel with the steering force the session sends, the
// shift device (gear-shift mode 3) holds an H-shifter. Each role has one constant-force effect; a
// watchdog zeroes both when the session stops sending. Devices are numbered among the attached
// controllers that can push back. Main thread only.
#include <cstdint>
#include <string>

namespace kvz {

struct ForceFeedbackRole {
  void* device = nullptr;  // owned through the driver below; null: the role has no device
  int axes = 0;            // effect axes, 1 or 2
  bool effect = false;
};

struct ForceFeedbackState {
  int deviceCount = 0;     // force-feedback devices numbered by the last enumeration
  ForceFeedbackRole steer, shift;
  int32_t watchdog = 0;    // ms since the last steering force, counted by TickForceFeedback
};
extern ForceFeedbackState g_forceFeedback;

// The constant force of one call: Cartesian direction and magnitude, -10000..10000.
struct ConstantForce {
  int directionX = 0, directionY = 0, magnitude = 0;
};
ConstantForce SteerForceParameters(float force, int axes);
ConstantForce ShiftForceParameters(float x, float y, int axes);

// 0, or the result of a failed enumeration. Called after the controllers opened.
int InitForceFeedback();
// Force -1..1 nominal; returns the device's result, 0 without a steer device.
int SetSteerForce(float force);
int SetShiftForce(float x, float y);
// Each frame while the player is not driving, and when the session ends: zeroes the forces once no
// steering force came for a second, and then once a second.
void TickForceFeedback(int frameMs);
void StartForceFeedback();
// Closes both roles' devices (part of ReleaseControllers).
void ReleaseForceFeedback();
// Forgets the devices and the count without closing anything (part of ClearControllerTables).
void ClearForceFeedbackTables();

// How the roles reach a device: the controller layer's haptics unless a test puts its own in place.
struct ForceFeedbackDriver {
  bool (*isForceDevice)(int controller);
  void* (*open)(int controller, int* axes);  // null when it cannot be opened
  bool (*createEffect)(void* device, std::string* error);
  bool (*setForce)(void* device, const ConstantForce& force, std::string* error);
  bool (*start)(void* device, std::string* error);
  void (*close)(void* device);
};
extern ForceFeedbackDriver g_forceFeedbackDriver;

}  // namespace kvz
