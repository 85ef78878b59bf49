#pragma once
// The Driver tab of the options screen: the driver's name, plate and the other drivers (one player
// profile file each, "data/misc/<name>.ply"), the driver's side, units, driving aids and the auto clutch
// of the car's gearbox, and the body and helmet shown on a turning preview of the driver. Created with
// the start-up flag it is the first start-up page, with a grid of languages in place of the aids.
#include <cstdint>

#include "display/human_system.h"
#include "display/skins.h"
#include "ui/file_list.h"
#include "ui/screen.h"

namespace kvz {

struct DriverTab {
  Screen screen;
  char nameAtOpen[32] = {};  // driver name (24) and plate (8) as they were at open
  int32_t bodyAtOpen = 0, bodyShown = 0;
  BodyPose pose;
  HelmetSkin helmet;
  uint32_t helmetGeneration = 0;  // the device generation the helmet's materials belong to
  int32_t startup = 0, profileSwitched = 0, helmetChanged = 0;
  int32_t positionAtOpen = 0;
  int32_t pendingSkins = 0;  // helmet skins still to convert before the list opens
  int32_t gearbox = 0;       // of the car in question: 1 H-pattern, 2 motorbike, 3 sequential, 4 ignition cut, 5 paddle
  char plate[9] = {};
  char header[64] = {};
  FileList languages, profiles;
  // The rows edit these copies of the byte-sized player settings; each change is stored back at once.
  int position = 0, speed = 0, pressure = 0, brakeHelp = 0, shiftMode = 0, autoShift = 0, autoClutch = 0;
};

// The open Driver tab, or null.
extern DriverTab* g_driverTab;

Screen* OpenDriverTab(Screen* parent, int startup);
// Helmet skins are being converted: the options screen hides its tab column meanwhile.
bool DriverTabConvertingSkins();

// The gearbox of the local driver's car in a race, else of the selected car.
int GetLocalGearboxType();
// The gearbox's description (a UI text key) and the auto-clutch setting that applies to it (null for a
// paddle-shift gearbox, whose clutch is always automatic).
const char* GetGearboxSettings(int type, uint8_t** autoClutch);

// After a graphics device change: the preview's body and helmet again.
void RefreshDriverPreview();
// 1 when the open Driver tab shows this helmet skin.
int IsDriverTabHelmet(const char* name);

// Player profiles. SelectProfile: -1 renames the current driver, n >= 0 switches to listed profile n.
void LoadProfileList(DriverTab* d);
void SelectProfile(Screen* tab, int a, intptr_t n);
void AskNewProfileName(Screen* tab, int a, intptr_t b);
void CreateProfile(Screen* tab, const char* text, int value);
void RenameProfile(Screen* tab, const char* text, int value);
// 0 asks first; 1 deletes the current driver's profile and loads the newest other one.
void DeleteProfile(Screen* tab, int n, int value2);

// Body model and helmet.
int IsBodyModelHidden(int i);
void StepBodyModel(Screen* tab, int a, intptr_t direction);
void BuildPreviewBody(DriverTab* d);
void LoadPreviewHelmet(DriverTab* d);
void SetHelmetChanged(DriverTab* d);
void DrawDriverPreview();

}  // namespace kvz
