// Least menu services until the front-end screens land. Until the race setup screen lands, its place
// opens the garage, whose join starts a practice session (or, in hot-lap mode, a hot-lap session) with
// the chosen car on the loaded track; the other menus say in a message line that they are not there yet.
// The start-up pages of the driver options and the controls show their titles (the driver page its name
// field).
#include <algorithm>
#include <cstdio>

#include "core/cartable.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "platform/clock.h"
#include "race/ai_entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "screens/entry_screen.h"
#include "screens/garage_screen.h"
#include "screens/menu_screens.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "core/input.h"
#include "ui/message.h"
#include "world/world.h"

namespace kvz {
namespace {


// The track the settings name becomes the chosen track and starts loading.
int LoadSettingsTrack() {
  CopyText(g_trackChoice.name, g_mapName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = uint8_t(g_config);
  g_trackChoice.reversed = uint8_t(g_flip);
  g_trackChoice.lightScheme = uint8_t(g_lightingSetting);
  return LoadTrackWorld();
}

// A menu of the entry screen that is not there yet says so.
Screen* NotThereYet(const char* key) {
  char line[128];
  std::snprintf(line, sizeof line, "%s : %s", Tx(key), TranslateMessageText("not available yet"));
  AddInfoMessage(line);
  return nullptr;
}

// Cars of the practice's AI drivers, in turn.
const char* const kPracticeAiCars[] = {"DE VEV", "KORA GT", "TAVO GT", "PELIX 6", "ZODOVAZUV", "DE VEV GTR",
                                       "FORMULA QR", "SAREN GTR", "NUXA TURBO", "FORMULA NOVA"};

bool StartPractice(Screen* owner) {
  if (g_gameSession || !g_trackWorld || g_trackWorld->failed) return false;
  if (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16) {
    AddErrorMessage(TranslateMessageText("Still loading track"));
    return false;
  }
  // The car the garage chose, or the default one.
  if (FindCarName(g_selectedCar) < 0) SetDefaultCar();
  const char* car = g_cars[std::max(FindCarName(g_selectedCar), 0)].longName;
  auto* rs = new RaceState();
  rs->raceLengthCode = 0;
  rs->hotLapping = g_hotLapMode ? 1 : 0;
  CopyText(rs->trackName, g_trackWorld->siteName, sizeof rs->trackName);
  DriverInfo info;
  FillLocalDriverInfo(info, nullptr);
  if (!info.name[0]) CopyText(info.name, "Driver", 24);
  CarChoice choice;
  // With the player's chosen setup and colours: a built-in index or a file of this car.
  RaceEntry* e = SetCarChoice(choice, car) ? rs->AddEntrant(info) : nullptr;
  if (!e) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %s", TranslateMessageText("Could not load car :"), car);
    AddErrorMessage(line);
    delete rs;
    return false;
  }
  e->choice = choice;
  // A hot lap is driven alone.
  if (!rs->hotLapping)
    AddAiEntrants(*rs, std::min(g_aiDrivers, kMaxEntrants - 1), kPracticeAiCars,
                  int(sizeof kPracticeAiCars / sizeof kPracticeAiCars[0]));
  g_raceState = rs;
  g_racePhase = kPhaseNone;
  GameSession::Create(owner, kSessionRace, 0);
  return g_gameSession != nullptr;
}

}  // namespace

Screen* OpenRaceSetupScreen(Screen* parent) { return OpenGarageScreen(parent, 0); }

bool PracticeWaitsForGarage(const Screen* garageParent) {
  return garageParent && g_entryScreen && garageParent == &g_entryScreen->screen && !g_gameSession;
}

bool JoinPracticeFromGarage(Screen* garageParent) {
  return PracticeWaitsForGarage(garageParent) && StartPractice(garageParent);
}

// The track of the settings is loaded meanwhile, so that the race setup's place can start there.
Screen* OpenTrackScreen(Screen*, int) {
  NotThereYet("3a_trackbtn");
  if (!g_trackWorld || g_trackWorld->failed) LoadSettingsTrack();
  return nullptr;
}

// The host and join modes of the command line go back to the menu.
Screen* CreateMultiScreen(Screen*) {
  if (g_programMode == kModeHost || g_programMode == kModeJoin) g_programMode = kModeNormal;
  return NotThereYet("3a_mpselect");
}


int g_customPanelMode = 0;
void HandlePitPanelKey(int) {}
void HandleLiveSettingKey(int) {}

// The interface takes its alphas from the opacities as it draws; the track map packs its own colours.
void ApplyInterfaceColours() {}

}  // namespace kvz
