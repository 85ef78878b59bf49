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
void OpenOptionsScreen(Screen*, int) { NotThereYet("3a_opselect"); }
void HandlePitPanelKey(int) {}
void HandleLiveSettingKey(int) {}

// The interface takes its alphas from the opacities as it draws; the track map packs its own colours.
void ApplyInterfaceColours() {}
void ReadViewLayouts() {}
void WriteViewLayouts() {}

namespace {

// A start-up page whose screen is not there yet: its title, and for the driver page the driver name.
struct StandinPage {
  Screen screen;
  const char* titleKey = nullptr;
  const char* menuKey = nullptr;
  bool nameField = false;
  char note[128] = {};  // shown until the frame is drawn
};

Screen* UpdateStandinPage(Screen* s) {
  auto* page = reinterpret_cast<StandinPage*>(s);
  if (!s->active) {
    delete page;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx(page->titleKey), 0, 0);
  if (page->nameField) {
    // The label in the menus' text colour: the first run shows no background picture behind it.
    const RowGeometry& g = g_rowGeometries[5];
    const char* label = Tx("3a_sel_plyr");
    AddButton(nullptr, g.labelX0, -0.75f, g.labelX1, -0.75f + g.rowHeight, 0, label, 0, 0, 14, &g_uiColours.bigText,
              nullptr);
    AddButtonPlain(s, g.controlX0, -0.75f, g.controlX1, -0.75f + g.rowHeight, g_plyName, g_plyName,
                   int(sizeof g_plyName), label, 8, &g_uiColours.textString, nullptr);
  } else {
    std::snprintf(page->note, sizeof page->note, "%s : %s", Tx(page->menuKey), TranslateMessageText("not available yet"));
    AddButton(nullptr, -0.85f, -0.5f, 0.85f, -0.44f, 0, page->note, 0, 0, 14, &MessageColours[kColInfo], nullptr);
  }
  return s;
}

void IgnorePageKey(Screen*, int) {}

Screen* OpenStandinPage(Screen* parent, const char* titleKey, const char* menuKey, bool nameField) {
  auto* page = new StandinPage();
  page->titleKey = titleKey;
  page->menuKey = menuKey;
  page->nameField = nameField;
  InitScreen(&page->screen, parent, UpdateStandinPage, IgnorePageKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(&page->screen);
  return &page->screen;
}

}  // namespace

Screen* OpenDriverTab(Screen* parent, int) { return OpenStandinPage(parent, "3a_sel_plyr", nullptr, true); }
Screen* OpenControlsTab(Screen* parent, int) { return OpenStandinPage(parent, "3a_sel_cont", "3a_sel_cont", false); }

}  // namespace kvz
