// Least menu services until the front-end screens land: the first screen loads the track of the
// settings and closes on Esc, Enter, Q or X; its "practice" button (or P) starts a practice session with
// the default car there, and Esc ends that session and comes back; R plays the newest saved replay.
// Lessons do not exist yet.
#include <strings.h>

#include <algorithm>

#include "core/cartable.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "devices/music.h"
#include "display/pending_choice.h"
#include "devices/sound.h"
#include "platform/clock.h"
#include "race/ai_entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "world/world.h"

namespace kvz {
namespace {
Screen g_intro;

constexpr char kDefaultCar[] = "DE VEV";

void CloseIntro(Screen* owner, int, intptr_t) { CloseScreen(owner); }

// Sound starts when the intro first runs, never for a dedicated host or without a display.
void StartIntroSound() {
  static bool started = false;
  if (started || !g_displayFlag || g_dedicatedMode != kDedicatedNo) return;
  started = true;
  WriteLog("init sound");
  StartSound();
  ReadPlaylist();
  SeedMusicRandom(uint16_t(platform::TimeMs()));
}

// Cars of the practice's AI drivers, in turn.
const char* const kPracticeAiCars[] = {"DE VEV", "KORA GT", "TAVO GT", "PELIX 6", "ZODOVAZUV", "DE VEV GTR",
                                       "FORMULA QR", "SAREN GTR", "NUXA TURBO", "FORMULA NOVA"};

void StartPractice(Screen* owner, int, intptr_t) {
  if (g_gameSession || !g_trackWorld || g_trackWorld->IsLoading() || g_trackWorld->failed) return;
  auto* rs = new RaceState();
  rs->raceLengthCode = 0;
  CopyText(rs->trackName, g_trackWorld->siteName, sizeof rs->trackName);
  DriverInfo info;
  FillLocalDriverInfo(info, nullptr);
  if (!info.name[0]) CopyText(info.name, "Driver", 24);
  CarChoice choice;
  RaceEntry* e = SetCarChoice(choice, kDefaultCar) ? rs->AddEntrant(info) : nullptr;
  if (!e) {
    AddErrorMessage("Could not load car : DE VEV");
    delete rs;
    return;
  }
  // The player's last chosen setup and colours, when they name files of this car.
  if (const char* code = GetCarCode(kDefaultCar)) {
    CarSetup setup;
    ColourConfig colours;
    if (!LoadPendingSetup(&setup, code) && g_setupIndex == -1) choice.setup = setup;
    if (!LoadPendingColours(&colours, code) && g_coloursIndex == -1) choice.colours = colours;
  }
  e->choice = choice;
  AddAiEntrants(*rs, std::min(g_aiDrivers, kMaxEntrants - 1), kPracticeAiCars,
                int(sizeof kPracticeAiCars / sizeof kPracticeAiCars[0]));
  g_raceState = rs;
  g_racePhase = kPhaseNone;
  GameSession::Create(owner, kSessionRace, 0);
}

void IntroKey(Screen* self, int key) {
  if (g_gameSession) {
    g_gameSession->HandleKey(key);
    return;
  }
  // P is the practice button's key while buttons cannot be clicked.
  if (key == 'P') {
    StartPractice(self, 0, 0);
    return;
  }
  // R plays the newest saved replay until the replay screen lands.
  if (key == 'R') {
    std::string newest;
    uint32_t newestTime = 0;
    for (const std::string& file : ListFiles("data/spr", ".spr")) {
      const uint32_t t = GetFileTimeMinutes("data/spr/" + file);
      if (file == "temp_spr.spr" || t < newestTime) continue;
      newest = file.substr(0, file.size() - 4);
      newestTime = t;
    }
    if (!newest.empty()) PlaySprReplayOn(self, newest.c_str());
    return;
  }
  HandleScreenKey(self, key);
}

// The session over the intro takes the mouse first.
int IntroMouse(Screen* self, const MouseRecord& mouse) {
  if (!g_gameSession) return HandleScreenMouse(self, mouse);
  g_gameSession->HandleMouse(mouse);
  return 1;
}

Screen* UpdateIntro(Screen* self) {
  if (!self->active) return nullptr;
  StartIntroSound();
  // The hot-lap check plays its replay once and the program ends with the check's code.
  if (g_programMode == kModeReplayCheck && !g_gameSession) {
    static bool checked = false;
    if (checked || !StartReplayCheck(self, g_handOverName.c_str())) {
      if (!QuitRequested()) QuitWithExitCode(13);
      return nullptr;
    }
    checked = true;
    return self;
  }
  if (g_gameSession) {
    // A quit ends the session first; the intro closes at its next update.
    if (QuitRequested()) ReturnToSinglePlayer();
    g_gameSession->Step();
    if (!g_gameSession) {
      delete g_raceState;
      g_raceState = nullptr;
    }
    return self;
  }
  UpdateMusic(false);
  UpdateChildScreen(self);
  if (IsScreenCovered(self)) return self;
  AddButtonPlain(nullptr, -1.0f, -1.0f, 1.0f, -0.85f, 0, "Vantor", 0, 0, 7, &g_uiColours.titleGrey, nullptr);
  // The track of the settings loads while the intro shows; its stage text is the status line.
  // The load ends with the world's mesh rebuild (stage 16), which still steps here.
  if (g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16)) {
    g_trackWorld->LoadStep();
    AddButtonPlain(nullptr, -1.0f, 0.92f, 0.0f, 0.98f, 0, g_trackWorld->progressText, 0, 0, 1,
                   &g_uiColours.textSelected, nullptr);
  } else {
    g_worldLoadBudget = 50;
  }
  g_messageTop = -0.85f;
  if (g_trackWorld && !g_trackWorld->IsLoading() && !g_trackWorld->failed)
    AddButton(self, 0.75f, 0.85f, 1.0f, 1.0f, 0, "practice", 0, 0, 3, &g_uiColours.buttonGreen, StartPractice);
  AddButton(self, -1.0f, 0.85f, -0.75f, 1.0f, 0, "exit", 0, 0, 3, &g_uiColours.buttonRed, CloseIntro);
  return self;
}

// Long name, code, configurations, light schemes, configurations that can be driven reversed.
const TrackSite kSites[] = {
    {"Dozezedov", "DO", 3, 3, 0x3},  {"Valmora City", "VA", 6, 3, 0x3F}, {"Kelvadi Bay", "KE", 6, 3, 0x3F},
    {"Autocross", "AU", 4, 3, 0x0},  {"Zamor Ring", "ZA", 3, 3, 0x7},    {"Hovrin", "HO", 1, 3, 0x1},
    {"Devar", "DE", 7, 2, 0x7F},
};
}  // namespace

// Opens the track of the settings for the intro to load, with the intro's larger time budget.
void LoadIntroTrack() {
  CopyText(g_trackChoice.name, g_mapName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = g_config;
  g_trackChoice.reversed = g_flip;
  g_trackChoice.lightScheme = g_lightingSetting;
  WriteLog(g_trackChoice.name);
  if (LoadTrackWorld()) g_worldLoadBudget = 100;
}

Screen* OpenIntroScreen() {
  LoadIntroTrack();
  InitScreen(&g_intro, nullptr, UpdateIntro, IntroKey, IntroMouse, nullptr, 1);
  SetFocusScreen(&g_intro);
  return &g_intro;
}

int g_customPanelMode = 0;
void EndLessonReplay() {}
void GiveLessonResult(const RaceEntry*) {}
// Until the in-race menu lands, its Esc leaves the session as the menu's exit would.
void OpenEscMenu(Screen*, int) { ReturnToSinglePlayer(); }
void OpenOptionsScreen(Screen*, int) {}
void HandlePitPanelKey(int) {}
void HandleLiveSettingKey(int) {}

// The interface takes its alphas from the opacities as it draws; the track map packs its own colours.
void ApplyInterfaceColours() {}
void ReadViewLayouts() {}
void WriteViewLayouts() {}
bool IsEntryScreenIdle() { return g_intro.active && !g_intro.child; }
bool IsReplayScreenIdle() { return false; }
void ReloadGarageSetups() {}

const TrackSite* FindTrackSite(const std::string& name) {
  for (const TrackSite& s : kSites) {
    if (strcasecmp(s.name, name.c_str()) == 0) return &s;
  }
  return nullptr;
}

const TrackSite* FindTrackSiteByCode(const char* code) {
  for (const TrackSite& s : kSites) {
    if (strncasecmp(s.code, code, 2) == 0) return &s;
  }
  return nullptr;
}
}  // namespace kvz
