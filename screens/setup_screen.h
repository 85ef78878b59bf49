#pragma once
// The race setup screen, the lobby of every race: alone, hot lapping, as an online host or as its
// guest. It lists who will drive, the track, the AI skill and the race settings, the online
// connections with their administration, and starts the race (GO) or declares this computer ready.
// While it is open it steps the session's messages; the race runs as its GameSession.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

struct RaceEntry;

struct SetupScreen {
  Screen screen;
  char previewCarName[32] = {};
  char clockUtc[8] = {}, clockLocal[8] = {};
  char qualifyText[32] = {}, raceLengthText[32] = {}, windText[32] = {};
  char headerText[96] = {};
  uint8_t leaveRequested = 0;
  uint8_t multiplayer = 0;      // copied at creation
  uint8_t refreshPreview = 0;
  uint8_t enterAction = 0;      // 1 join, 2 ready or GO, 3 cancel ready
  uint8_t textEntryOpen = 0;
  uint8_t stopState = 0;        // 1 leave asked, 2 a guest's goodbye sent
  uint32_t lastBye = 0;
  uint32_t rebases = 0;         // clock rebases done (the lobby keeps its clocks small)
  uint16_t previewRotation = 0;
  uint16_t viewHeading = 0xE000, viewPitch = 50062;
};

// The open setup screen, or null.
extern SetupScreen* g_setupScreen;
// Single-player host options: 0x40 allow car reset, 0x80 pit stop required.
extern int g_singleHostOptions;

Screen* OpenSetupScreen(Screen* parent);
// The setup screen exists, has no child and no session runs.
bool IsSetupScreenIdle();
// A race was started by the step just executed and the lobby has yet to begin it.
bool IsRaceStartPending();
bool SetupScreenHasNoChild();
// The shown car is built again at the next frame; the entrant selection is cleared.
void ResetPreviewCar();
// The garage over the setup screen once this computer's drivers have left the grid.
void ReturnToSetupAfterPit();
// The chosen track is loaded, or its configuration and light scheme set on the loaded one.
void ApplyTrackChange();
// Every computer with entrants is ready: the race starts.
void CheckAllReady();
// The garage's join over the setup screen: the local driver enters the grid with the chosen car.
// False when the garage's parent is not the setup screen.
bool JoinRaceFromGarage(Screen* garageParent);
bool GarageOverSetup(const Screen* garageParent);

// Text commands on the open setup screen.
void SetReadyCommand();
void CancelReadyCommand();
void JoinRaceCommand();

// ---- Actions of the entrant area (screens/setup_actions.cpp); callbacks of (screen, flags, value).
void StepAiSkill(Screen* s, int flags, intptr_t value);
void StepQualifying(Screen* s, int flags, intptr_t value);
void StepRaceLength(Screen* s, int flags, intptr_t value);
void StepWind(Screen* s, int flags, intptr_t value);
void SelectEntrant(Screen* s, int flags, intptr_t index);
void RemoveEntrant(Screen* s, int flags, intptr_t index);
void JoinOrSwap(Screen* s, int flags, intptr_t value);
void AddAiDriver(Screen* s, int flags, intptr_t value);
void SpectateAll(Screen* s, int flags, intptr_t value);
void SetReady(Screen* s, int flags, intptr_t value);
void CancelReady(Screen* s, int flags, intptr_t value);
void AskGridName(Screen* s, int flags, intptr_t value);
void ToggleHostOption(Screen* s, int flags, intptr_t bit);
void AddressPlayer(Screen* s, int flags, intptr_t connection);
void KickGuest(Screen* s, int flags, intptr_t connection);
void BanGuest(Screen* s, int flags, intptr_t connection);
// The actions of a computer's row (screens/connection_actions.cpp); the value is its connection number.
void OpenHostOptionsPanel(Screen* s, int flags, intptr_t value);
void SendSetupToPlayer(Screen* s, int flags, intptr_t connection);
void SaveSetupOfPlayer(Screen* s, int flags, intptr_t connection);
void HandOverCarButton(Screen* s, int flags, intptr_t connection);
void SayHandOverAfterPitStop(Screen* s, int flags, intptr_t connection);
void RequestCarFromPlayer(Screen* s, int flags, intptr_t connection);
void ViewPlayerCar(Screen* s, int flags, intptr_t connection);
// The human entrant driven from that connection, or null.
RaceEntry* HumanEntrantOfConnection(int connection);
// The host flags word of a single-player race from the host options.
void ApplyHostOptions();
// The next AI name not used by an entrant (its index), -1 when all are taken.
int PickNextAiName();
// Why the AI cannot drive on the loaded configuration (a UI text), or null.
const char* AiDriveRefusal(bool race);
// Every local AI driver can drive this race: its knowledge of the car is read and its start fuel
// planned (message 56 when it changes). False, with the reason shown, at the first that cannot.
bool CheckAiDrivers();
// A local entrant or local AI entrant has no car yet.
bool LocalEntrantNotReady();
// The race settings texts of the screen, formatted from the session words.
void FormatRaceSettings(SetupScreen* s);
// The entrant area: skill, race row, start grid, connections or host options, and the start or ready
// button in the bottom-right corner (when start is true).
void DrawEntrantArea(SetupScreen* s);
void DrawStartButton(SetupScreen* s);
// After a grid was loaded: the local car and the race settings from it.
void TakeGridSettings();
// The host tells every computer the track is loaded (or starts sending its layout).
void SendTrackLoadedState();

}  // namespace kvz
