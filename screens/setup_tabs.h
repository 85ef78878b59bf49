#pragma once
// The lower part of the garage: the row of setup tabs through which the player reads the car's figures
// and edits its setup and colours, and the three value-row widgets every tab is built from. Every
// change goes to the garage's callbacks, which apply it to the car or refuse it.
#include <cstdint>

#include "render/colour.h"
#include "ui/button.h"
#include "vehicle/setup.h"

namespace kvz {

class Car;

enum SetupTab : int {
  kTabInfo = 0, kTabColours, kTabBrakes, kTabSuspension, kTabSteering, kTabFinalDrive, kTabTyres, kTabDownforce,
  kTabPassengers, kSetupTabCount
};

// What the garage hands over each frame. The choice callbacks get the button number as their second
// argument: tyres 2 x axle (+1 up) and 4/5 the manufacturer; differentials 2 x axle (+1 up) and 4/5 the
// centre; configuration 0 down, 1 up; passengers 4 x seat + choice; setup flags 0 asymmetric,
// 1 symmetric, 2/3 traction control off/on, 4/5 ABS off/on.
struct SetupTabsInput {
  Screen* owner = nullptr;
  ButtonCallback setupChanged = nullptr;
  ButtonCallback bodyColoursChanged = nullptr;
  ButtonCallback wheelColoursChanged = nullptr;
  ButtonCallback tyreChoice = nullptr;
  ButtonCallback diffChoice = nullptr;
  ButtonCallback configChoice = nullptr;
  ButtonCallback passengers = nullptr;
  ButtonCallback setupFlags = nullptr;
  ButtonCallback skinList = nullptr;
  ButtonCallback strategyChanged = nullptr;
  CarSetup* setup = nullptr;
  ColourConfig* colours = nullptr;
  Car* car = nullptr;
  float fuelPerLap = 0.0f;  // litres, 0 unknown
  uint8_t bodySlots = 0;    // used colour slots of the body, bit n - 1 for slot n
  uint8_t wheelSlots = 0;
};

// The current tab (kept between garage visits) and the Downforce tab's test speed (m/s).
extern int g_setupTab;
extern float g_setupTestSpeed;

// Adds the tab bar and the current tab's rows to this frame's buttons.
void DrawSetupTabs(const SetupTabsInput& in);
// Whether a tab is shown for the car (Downforce needs a wing, Passengers a passenger seat).
bool SetupTabShown(const Car& car, int tab);
// The colour slots (bit n - 1 for slot n) named "M<n>" by the body's used colour entries and by the
// wheel model's.
void FindUsedColourSlots(const Car& car, uint8_t* body, uint8_t* wheels);

// The value rows. The label shows the value through its format; the arrows step by one step (ten with
// the right button) within the range; the slider between them drags or takes a typed value. Every
// change calls the callback.
struct FloatRow {
  const char* format;
  float* value;
  float step, minimum, maximum;
  int shown;  // 0 as stored, 1 per millimetre (stored per metre), 2 degrees (stored in radians)
};
struct WordRow {
  const char* format;
  uint16_t* left;
  uint16_t* right;  // null for one value
  int minimum, maximum;
  bool ratio;       // shown as 0.5 + word x 7 / 65534, stepped by 0.001 within 0.5..7.5
  bool linked;      // the right value follows the left one: one slider set
};
struct ByteRow {
  const char* format;
  uint8_t* left;
  uint8_t* right;
  int minimum, maximum;            // stored
  float shownMinimum, shownMaximum;  // the linear map of the stored range
  bool linked;
  bool dimmed;
};
float ShownByte(const ByteRow& row, int value);
float ShownWord(const WordRow& row, int value);
void AddFloatRow(Screen* owner, const FloatRow& row, float x0, float x1, float y, ButtonCallback callback);
void AddWordRow(Screen* owner, const WordRow& row, float x0, float x1, float y, ButtonCallback callback);
void AddByteRow(Screen* owner, const ByteRow& row, float x0, float x1, float y, ButtonCallback callback);

}  // namespace kvz
