#pragma once
// The view settings of the viewed car's type: the freely placed custom view (view mode 4) and the
// car's adjustments of the cockpit view (mode 3). One car's set is in memory at a time; the display
// owns it and its file (display/custom_view.cpp); the camera and the drawing read the fields.
#include <cstdint>
#include <string>

namespace kvz {

// Angles in radians, lengths in metres.
struct CustomView {
  char carCode[4] = {};  // three letters; empty: no car selected
  int32_t changed = 0;   // set by every change, cleared when saved
  int32_t type = 1;      // what the custom view draws: 0 none, 1 wheels, 2 body
  int32_t clocksMode = 2;      // 0 off, 1 real, 2 virtual, 3 all
  int32_t driverAndWheel = 0;  // 0 both drawn, 1 wheel only, 2 neither
  int32_t mirrorMode = 2;      // 0 off, 1 real, 2 virtual, 3 all
  int32_t accelerationShift = 1;  // the eye moves and tilts with the car's accelerations
  int32_t lookFunction = 0;       // steer-look mode: 0 axis, 1 steer, 2 mouse x, 3 mouse x and y
  float fieldOfView = 90.0f;      // degrees, single screen
  float wideFieldOfView = 120.0f;  // degrees, several screens
  float customOffset[3] = {};      // eye position in the car
  float customPitch = 0.0f;
  float customRotation = 0.0f;  // the look offset
  float customMirrorOffset[2] = {};  // lateral, vertical
  float cockpitOffset[3] = {};       // added to the cockpit eye
  float cockpitPitch = 0.0f;
  float cockpitRotation = 0.0f;
  float cockpitMirrorOffset[2] = {};
};

extern CustomView g_customView;

// Every field but the car code and the changed flag back to its default.
void ResetCustomView();
// Selects the car (by its short name) whose settings are in use: the previous car's are saved when
// changed, then the new car's file is read, or the defaults taken.
void LoadCustomView(const char* shortName);
// The file of a car code: data/views/<code>.cvw.
std::string CustomViewPath(const char* code);

}  // namespace kvz
