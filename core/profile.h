#pragma once
// The driver's personal options, kept per driver name in "data/misc/<name>.ply".
#include <cstdint>

#include "core/config.h"

namespace kvz {

#ifndef KVZ_HAVE_COLOUR_H
// The colour scheme of one car: a name and two groups of four colours.
struct ColourConfig {
  char name[16] = {};
  ColourBytes colours[8];
};
#endif
static_assert(sizeof(ColourConfig) == 48);

struct CarColourChoice {
  int32_t choice = 0;  // -1 none
  ColourConfig colours;
};
inline constexpr int kProfileVersion = 7;
inline constexpr int kProfileBytes = 1360;
inline constexpr int kLessonBlockBytes = 256;

extern int32_t g_profileReserved;
extern int32_t g_driverBodyModel;   // 32
extern uint8_t g_hornType;          // 0..4
extern uint8_t g_driverPosition;    // 0 right, 1 left
extern uint8_t g_gearShiftMode;     // wheel or joystick: 0 auto, 1 sequential, 2 shifter
extern uint8_t g_autoGearShift;     // mouse or keyboard
extern uint8_t g_autoClutchSequential;   // motorbike and sequential gearboxes
extern uint8_t g_autoClutchHSequential;  // H-pattern operated sequentially
extern uint8_t g_autoClutchHShifter;     // H-pattern with a shifter
extern uint8_t g_brakeHelpMouse, g_brakeHelpWheel;
extern uint8_t g_speedDisplay;      // 0 mph, 1 km/h
extern uint8_t g_pressureDisplay;   // 0 psi, 1 bar
extern uint8_t g_lessonBlock[kLessonBlockBytes];
extern char g_driverSkin[16];
extern char g_numberPlate[8];
extern CarColourChoice g_carColourChoices[20];

// Path of a driver's profile, or "" when the name cannot name a file.
std::string ProfilePath(const char* driverName);
// 1 when written; 0 for no driver name or a failed write (the old file is then kept).
int SavePlayerProfile();
// 1 when read; otherwise 0, after SetProfileDefaults when setDefaults.
int LoadPlayerProfile(bool setDefaults);
void SetProfileDefaults();
// Units and driver side for the user's language: metric and left unless the locale is English.
void ResetLanguageOptions();
void ClearCarColourChoice(CarColourChoice& entry);
void ClearCarColours(CarColourChoice& entry);
CarColourChoice* GetCarColourChoice();
CarColourChoice* FindCarColourChoice(const char* carCode);
// The 16-bit control-flags word of the local driver for a car with this gearbox type.
int GetControlFlags(int gearbox, bool clutchOnAxis);

}  // namespace kvz
