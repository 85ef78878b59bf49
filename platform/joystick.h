#pragma once
// Game controllers (wheels, pedals, joysticks, gamepads) and their force feedback. Every device is read
// in one standard layout: eight axis slots (X, Y, Z, rotation X, Y, Z, slider 0, slider 1) with values
// -1000..1000, four hats in hundredths of a degree, and 32 buttons. SDL stays inside platform/.
#include <cstdint>
#include <string>

namespace kvz::platform {

struct Joystick;
struct Haptic;
struct VirtualJoystick;

enum class JoystickType { Unknown, Wheel, Flight, Throttle, Gamepad };

constexpr int kJoystickAxisSlots = 8;
constexpr int kJoystickHats = 4;
constexpr int kJoystickButtons = 32;
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

struct JoystickLayout {
  bool axisPresent[kJoystickAxisSlots] = {};
  int hatCount = 0;     // at most 4
  int buttonCount = 0;  // at most 32
};

struct JoystickState {
  int32_t axes[kJoystickAxisSlots] = {};
  uint32_t hats[kJoystickHats] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  uint8_t buttons[kJoystickButtons] = {};  // 0x80 while down
};

// Starts the controller and force-feedback services; each successful call is matched by one
// CloseJoystickSystem. False and the reason when the system has no controller support.
bool OpenJoystickSystem(std::string* error);
void CloseJoystickSystem();

// Attached devices, after taking the latest arrivals, departures and values of every device.
int CountJoysticks();
std::string JoystickName(int index);
JoystickType GetJoystickType(int index);

// Null and the reason when the device cannot be opened.
Joystick* OpenJoystick(int index, JoystickLayout* layout, std::string* error);
void CloseJoystick(Joystick* joystick);
bool JoystickAttached(Joystick* joystick);
// The device's values as of the last CountJoysticks; false when it was unplugged.
bool ReadJoystick(Joystick* joystick, JoystickState* state);

// Force feedback with one constant force. Directions and magnitudes are on the -10000..10000 scale.
// Null when the device cannot push back with a constant force.
Haptic* OpenHaptic(Joystick* joystick, int* axisCount);
void CloseHaptic(Haptic* haptic);
bool IsHapticDevice(Joystick* joystick);
// Infinite constant force of magnitude 0, auto-centring switched off.
bool CreateConstantForce(Haptic* haptic, std::string* error);
bool SetConstantForce(Haptic* haptic, int directionX, int directionY, int magnitude, std::string* error);
bool StartConstantForce(Haptic* haptic, std::string* error);

// A controller that exists only in this process, fed by the caller: tests, and outside programs
// that drive the game. Hats take SDL-style direction bits: 1 up, 2 right, 4 down, 8 left.
VirtualJoystick* AttachVirtualJoystick(JoystickType type, int axes, int buttons, int hats, std::string* error);
void SetVirtualAxis(VirtualJoystick* v, int axis, int16_t value);
void SetVirtualButton(VirtualJoystick* v, int button, bool down);
void SetVirtualHat(VirtualJoystick* v, int hat, uint8_t directions);
void DetachVirtualJoystick(VirtualJoystick* v);

}  // namespace kvz::platform
