#pragma once
// The garage: the player prepares one car before driving. Its built-in setups and the player's own
// setup files, the setup tabs, colour schemes and skins, the car turning on its stand (with or without
// driver and fuel, or the two-view suspension display), and the way into the race.
#include <cstdint>
#include <string>

#include "render/colour.h"
#include "ui/file_list.h"
#include "ui/screen.h"
#include "vehicle/setup.h"

namespace kvz {

class Car;

struct GarageScreen {
  Screen screen;
  uint16_t heading = 0xC000;  // 65536 a turn
  uint16_t pitch = 50062;
  char carName[32] = {};      // the loaded car's long name
  char carCode[4] = {};       // prefix of its setup and colour files
  int rotation = 0;           // 0 still, 1 and 2 turning either way
  int pendingLeave = 0;       // 1 join race, 2 join online, 3 spectate, while a guest joins
  int setupChanged = 0, coloursChanged = 0, strategyChanged = 0;
  int startPage = 0;          // opened from the start-up pages: no join buttons, no setup tabs
  int skipFirstFrame = 0;
  int driverShown = 0, fuelShown = 0, suspensionView = 0;
  int modelCountdown = 0, wheelCountdown = 0;  // frames until the model or the wheels are rebuilt
  int joinPending = 0;
  int pendingSkins = 0;       // skins still to convert before the skin list opens
  int skinListForNew = 0;     // that list makes new colours
  int setupScroll = 0, colourScroll = 0;
  float fuelPerLap = 0.0f;    // litres, from the track's AI knowledge of the car; 0 unknown
  FileList setupFiles, colourFiles;  // the car's personal files, names without the car's prefix
  CarSetup setup{};           // shown and edited
  ColourConfig colours;
  // The car on its stand, stepped alone: its clock and simulation time (ms), the used colour slots.
  int32_t carClock = 0, carSimulation = 0;
  uint8_t bodySlots = 0, wheelSlots = 0;
};

// The open garage and its car (owned by it), or null.
extern GarageScreen* g_garage;
extern Car* g_garageCar;

// Garage button ids.
enum GarageButton : int {
  kGarageLeave = 0, kGarageCarButton = 1, kGarageStop = 2, kGarageTurnLeft = 3, kGarageTurnRight = 4,
  kGarageSetupsByName = 6, kGarageSetupsByDate = 7, kGarageColoursByName = 8, kGarageColoursByDate = 9,
};
enum GarageJoin : int { kJoinRace = 1, kJoinOnline = 2, kJoinSpectate = 3 };

// startPage: opened from the start-up pages.
Screen* OpenGarageScreen(Screen* parent, int startPage);
Screen* UpdateGarageScreen(Screen* screen);
void HandleGarageKey(Screen* screen, int key);
int HandleGarageMouse(Screen* screen, const MouseRecord& mouse);
void HandleGarageButton(Screen* screen, int id);
void HandleGarageJoin(Screen* screen, int kind);
// From the car selection opened over the garage: the open setup and colours are saved and the car of
// that name is loaded at the next frame.
void SetGarageCar(Screen* screen, const char* longName);
// 0 when no garage is open or the colours cannot be chosen.
int SelectGarageColoursByName(const char* name);
// The host answered a join: a garage waiting for it closes.
void CloseGarageIfJoining();
// Refills the setup and colour lists (a setup file handed over by another instance).
void RefreshGarageLists();
// Rebuilds the car's graphics after a device change.
void ReloadGarageCarGraphics();

// Files and lists (screens/garage_files.cpp).
void FillGarageLists(GarageScreen* g);
// Writes the open personal setup or colours when changed ("Saved setup", "Saved colours").
void SaveGarageSetup(GarageScreen* g);
void SaveGarageColours(GarageScreen* g);
// The setup and colour choices of the selection applied to the record and the car.
void ApplyGarageSetupChoice(GarageScreen* g);
void ApplyGarageColourChoice(GarageScreen* g);
// A built-in row, or a personal file by name.
void ChooseGarageSetup(GarageScreen* g, int builtIn);
void ChooseGarageSetupFile(GarageScreen* g, const char* name);
void ChooseGarageColours(GarageScreen* g, int builtIn);
// The file commands of the setup and colour lists.
void NewGarageSetup(GarageScreen* g);
void RenameGarageSetup(GarageScreen* g);
void DeleteGarageSetup(GarageScreen* g);
void UndoGarageSetup(GarageScreen* g);
void NewGarageColours(GarageScreen* g);
void RenameGarageColours(GarageScreen* g);
void DeleteGarageColours(GarageScreen* g);
void UndoGarageColours(GarageScreen* g);
// A question a list or an entry left to ask once it has closed (new colours over a file of that name).
void AskGarageQuestions(GarageScreen* g);
// The skin list for the current colours ("Skin File Name") or for new colours.
void OpenGarageSkinList(GarageScreen* g, bool newColours);
// One skin converted a frame while the skin list waits for them; it opens once none is left.
void ContinueGarageSkinList(GarageScreen* g);
// The file a personal setup or colour name of the garage's car means; empty when the name is not a plain
// file name.
std::string GarageSetupPath(const GarageScreen* g, const char* name);
std::string GarageColourPath(const GarageScreen* g, const char* name);
// The model and the contact shape again for the configuration and colours; the used colour slots.
void RebuildGarageModel(GarageScreen* g);

}  // namespace kvz
