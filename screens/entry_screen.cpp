// The entry screen and the start-up controller: the main menu, replays started from outside the menus,
// the sessions this screen owns, and host restarts asked for by the host commands.
#include "screens/entry_screen.h"

#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "net/game_frame.h"
#include "net/hosting.h"
#include "net/join_sequence.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "screens/credits_screen.h"
#include "screens/intro_screen.h"
#include "screens/menu_screens.h"
#include "screens/replay_screen.h"
#include "screens/replay_skins_screen.h"
#include "screens/setup_screen.h"
#include "screens/training_screen.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

EntryScreen* g_entryScreen = nullptr;
int g_hotLapMode = 0;
bool HotLapModeOn() { return g_hotLapMode != 0; }

namespace {

constexpr ColourBytes kEntryWhite{255, 255, 255, 0};
constexpr ColourBytes kRestartColour{160, 250, 250, 0};

// One instance for the whole run.
EntryScreen g_entry;

EntryScreen* AsEntryScreen(Screen* s) { return reinterpret_cast<EntryScreen*>(s); }

// The world loads in slices, its mesh rebuild (stage 16) included.
bool WorldBusy() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }

void OpenSinglePlayer(EntryScreen* e) {
  Screen* s = &e->screen;
  if (g_trackWorld && !g_trackWorld->failed) {
    OpenChildScreen(s, OpenRaceSetupScreen(s));
    return;
  }
  e->trackScreenOpened = 1;
  OpenChildScreen(s, OpenTrackScreen(s, 0));
}

void BeginReplayStart(EntryScreen* e, const char* name, int multiplayer) {
  e->replayKind = multiplayer ? 1 : 0;
  e->startState = 1;
  CopyText(e->replayName, name ? name : "", sizeof e->replayName);
}

void ConfirmExit(Screen* s, int, int) { CloseScreen(s); }
void ExitButton(Screen* s, int, intptr_t) { CloseScreen(s); }

// A replay that could not be started: the outside program that asked hears why.
void ReplayFailed(EntryScreen* e) {
  e->startState = 0;
  if (ZiZuvReplayClient() < 8) SendZiZuvReplayInfo(9);
}

void StartReplay(EntryScreen* e) {
  const bool started = e->replayKind == 1 ? PlayMprReplayOn(&e->screen, e->replayName, kSessionEntryScreen)
                                          : PlaySprReplayOn(&e->screen, e->replayName, kSessionEntryScreen);
  if (started) {
    e->startState = 0;
    e->sessionRunning = 1;
  } else {
    ReplayFailed(e);
  }
}

// Skins the replay's cars show that this computer lacks are offered for download first (state 4),
// when a skin server is set to fetch them from.
void StartReplayOrFetchSkins(EntryScreen* e) {
  char skins[48][20];
  const bool ask = e->replayKind == 0 && IsInteractiveRun() && g_skinServer[0] && g_replaySkins != 0;
  const int listed = ask ? ReadSprSkinList(e->replayName, skins, 48) : 0;
  if (listed > 0 && LoadReplaySkins(skins, listed) > 0) {
    e->startState = 4;
    OpenChildScreen(&e->screen, CreateReplaySkinsScreen(&e->screen));
    return;
  }
  StartReplay(e);
}

// State 2: the replay's track is loaded first, here, so that the status line shows its progress.
void OpenRequestedReplay(EntryScreen* e) {
  ReplayInfo info;
  const int read = e->replayKind == 1 ? ReadMprInfo(e->replayName, &info) : ReadSprInfo(e->replayName, &info);
  if (read != 0) {
    // The reader says what is wrong with it.
    StartReplay(e);
    return;
  }
  char code[4];
  if (g_trackWorld && !g_trackWorld->failed) {
    MakeTrackCode(g_trackWorld->siteName, code);
    if (std::memcmp(code, info.trackCode, 2) == 0) {
      if (WorldBusy())
        e->startState = 3;
      else
        StartReplayOrFetchSkins(e);
      return;
    }
  }
  CopyText(g_trackChoice.name, info.trackName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = info.configuration;
  g_trackChoice.reversed = info.reversed;
  g_trackChoice.lightScheme = info.weather;
  if (!LoadTrackWorld()) {
    ReplayFailed(e);
    return;
  }
  e->startState = 3;
}

// State 3.
void LoadReplayTrack(EntryScreen* e) {
  if (!g_trackWorld) {
    ReplayFailed(e);
    return;
  }
  if (WorldBusy()) g_trackWorld->LoadStep();
  if (WorldBusy()) return;
  if (g_trackWorld->failed)
    ReplayFailed(e);
  else
    StartReplayOrFetchSkins(e);
}

// The host stop and restart requests and the replay requests, taken while nothing else runs. False
// when the frame ends here.
bool TakeRequests(EntryScreen* e, bool childClosed) {
  Screen* s = &e->screen;
  // A quit closes every screen, the dedicated host's too, which never draws.
  if (g_quitState != 0) {
    CloseScreen(s);
    return false;
  }
  if (g_hostStopRequest) {
    if (g_hostRestartFlag) {
      g_hostRestartWord = kRestartNone;
      g_hostRestartFlag = g_hostStopRequest = 0;
    } else {
      g_hostRestartWord = kRestartQuit;
    }
  }
  if (childClosed) {
    e->optionsOpened = 0;
    if (e->trackScreenOpened) {
      e->trackScreenOpened = 0;
      if (g_trackWorld) {
        OpenChildScreen(s, OpenRaceSetupScreen(s));
        return false;
      }
    } else {
      g_hotLapMode = 0;
    }
  }
  if (g_hostRestartWord == kRestartRemoveGuests) {
    RemoveAllConnections();
    g_hostRestartWord = kRestartAnnounce;
  }
  if (g_hostRestartWord == kRestartAnnounce) {
    AddColourMessage(TranslateMessageText("Host will restart in 3 seconds"), &kRestartColour);
    g_hostRestartWord = kRestartPending;
    e->restartDeadline = g_timeNow + 3000;
    return false;
  }
  if (g_hostRestartWord == kRestartPending) {
    if (int32_t(g_timeNow - e->restartDeadline) < 0) return false;
    g_hostRestartWord = kRestartNone;
    g_programMode = kModeHost;
    OpenChildScreen(s, CreateMultiScreen(s));
    return false;
  }
  if (g_dedicatedMode >= kDedicatedNoGfx) {
    if (g_hostRestartWord != kRestartNone) CloseScreen(s);
    return false;
  }
  if (g_hostRestartWord == kRestartQuit) {
    CloseScreen(s);
    return false;
  }
  g_hostRestartWord = kRestartNone;
  if (g_handOverKind != 0) {
    if (g_programMode == kModeNormal && (g_handOverKind == 1 || g_handOverKind == 2))
      RequestReplayStart(s, g_handOverName.c_str(), g_handOverKind != 1);
    g_handOverKind = 0;
  }
  return true;
}

void DrawStatus(EntryScreen* e) {
  g_rowGeometry = &g_rowGeometries[2];
  const float band = DrawTitleLogo(&kEntryWhite, 2, 0);
  const char* text = Tx("3a_loadinfo");
  if (WorldBusy()) text = g_trackWorld->progressText;
  CopyText(e->statusText, text, sizeof e->statusText);
  AddRowFramedButton(nullptr, e->statusText, 1.0f - band, 0, nullptr, &g_uiColours.bigText);
}

void DrawMenu(EntryScreen* e) {
  Screen* s = &e->screen;
  g_rowGeometry = &g_rowGeometries[1];
  DrawTitleLogo(&kEntryWhite, 2, 1);
  struct Row {
    const char* key;
    int row;
  };
  static const Row kRows[] = {{"3g_tr_selct", kRowTraining}, {"3a_mpselect", kRowMultiplayer},
                              {"3a_spselect", kRowSinglePlayer}, {"3a_hlselect", kRowHotLapping},
                              {"3g_repl_sel", kRowReplays},      {"3a_opselect", kRowOptions}};
  const float h = g_rowGeometry->rowHeight;
  float y = -3.0f * h - 0.0625f;
  for (const Row& r : kRows) {
    AddRowFramedButton(s, Tx(r.key), y, r.row, HandleEntryMenuButton, &g_uiColours.bigText);
    y += h + 0.025f;
  }
  AddBackButton(s, 0, ExitButton, Tx("3a_exit_btn"));
  // The track of the settings loads behind the menu; its stage is the status line.
  if (WorldBusy())
    AddButtonPlain(nullptr, -1.0f, 0.92f, 0.0f, 0.98f, 0, g_trackWorld->progressText, 0, 0, 1,
                   &g_uiColours.textSelected, nullptr);
  e->zizuvButtonsAdded = 1;
  if (ZiZuvButtonsExist()) AddZiZuvButtons(s, 1);
}

// The session this screen owns: stepped here; when it has ended the screen is the menu again.
void StepSession(EntryScreen* e) {
  const bool own = g_gameSession && g_gameSession->owner == &e->screen;
  if (own) e->sessionRunning = 1;
  if (!e->sessionRunning) return;
  if (own) {
    // A quit ends the session first; the screen closes at a later update.
    if (QuitRequested()) ReturnToSinglePlayer();
    if (WorldBusy()) g_trackWorld->LoadStep();
    g_gameSession->Step();
    if (g_gameSession) return;
  } else if (g_gameSession) {
    // Ours ended and another screen's began: its race is not ours to free.
    e->sessionRunning = 0;
    return;
  }
  e->sessionRunning = 0;
  delete g_raceState;
  g_raceState = nullptr;
  g_hotLapMode = 0;
  // The hot-lap check ends with its replay.
  if (g_programMode == kModeReplayCheck) CloseScreen(&e->screen);
}

Screen* CloseEntry(EntryScreen* e) {
  Screen* parent = e->screen.parent;
  FreeTrackWorld();
  g_entryScreen = nullptr;
  // A hot-lap check that ended without a verdict: its playback did not follow the recording.
  if (g_programMode == kModeReplayCheck && !QuitRequested()) QuitWithExitCode(10);
  if (!IsInteractiveRun() || g_hostRestartWord == kRestartQuit) return nullptr;
  return OpenCreditsScreen(parent);
}

}  // namespace

Screen* OpenEntryScreen(Screen* parent) {
  g_entry = EntryScreen{};
  EntryScreen* e = &g_entry;
  Screen* s = &e->screen;
  InitScreen(s, parent, UpdateEntryScreen, HandleEntryKey, HandleEntryMouse, "entry", 1);
  g_entryScreen = e;
  if (g_displayFlag && !g_startWindowed && g_inactive && !IsWindowed()) g_pendingWindowed = 1;
  // The start-up pages are shown only until the menu has been reached once.
  g_welcomeK = 0;
  if (!g_plyName[0]) CopyText(g_plyName, "unnamed", sizeof g_plyName);
  SetFocusScreen(s);
  if (g_programMode == kModeHost || g_programMode == kModeJoin) {
    OpenChildScreen(s, CreateMultiScreen(s));
  } else if (g_programMode == kModeReplayCheck) {
    RequestReplayStart(s, g_handOverName.c_str(), 0);
  }
  RunScript("autoexec");
  return s;
}

Screen* UpdateEntryScreen(Screen* s) {
  EntryScreen* e = AsEntryScreen(s);
  if (!s->active) return CloseEntry(e);
  if (g_programMode == kModeJoin && !s->child && !g_gameSession) OpenChildScreen(s, CreateMultiScreen(s));
  // An online session between races runs under the menus (once a join has made this computer a
  // Player); when it is over, the menus leave it.
  if (g_netSession.multiplayer && !g_gameSession && !g_netSession.mprPlayback && !JoinInProgress()) {
    // Under the lobby it stops where the lobby's own loop stops: at the step that started a race, which
    // the lobby then starts before any later step runs.
    RunMenuSession(IsRaceStartPending);
    if (g_net.sessionOver) {
      EndOnlineSession();
      CloseChildScreens(s);
    }
  }
  // A quit closes the screens over the menu too (an online host's among them) and leaves the session.
  if (QuitRequested() && s->child && !g_gameSession) {
    if (g_netSession.multiplayer) EndOnlineSession();
    CloseChildScreens(s);
  }
  if (IsZiZuvOpen()) UpdateZiZuv();
  e->zizuvButtonsAdded = 0;
  SetZiZuvButtonsVisible(0);
  bool stepped = false;
  if (!e->sessionRunning && s->child) {
    UpdateChildScreen(s);
    stepped = true;
  }
  bool frameGoesOn = true;
  if (!s->child && !g_gameSession) frameGoesOn = TakeRequests(e, stepped);
  if (frameGoesOn && s->active) {
    switch (e->startState) {
      case 1:
        e->startState = 2;
        break;
      case 2:
        // The hot-lap check loads the track itself and ends the program when the replay does.
        if (g_programMode == kModeReplayCheck) {
          e->startState = 0;
          if (StartReplayCheck(s, e->replayName))
            e->sessionRunning = 1;
          else
            CloseScreen(s);
        } else {
          OpenRequestedReplay(e);
        }
        break;
      case 3:
        LoadReplayTrack(e);
        break;
      case 4:
        // The skins screen has closed: the replay plays with whatever it fetched.
        if (!s->child) StartReplay(e);
        break;
      default:
        // The track of the settings loads while the menu (or the garage in place of the race setup) waits.
        if (!g_gameSession && WorldBusy() && g_trackWorld->LoadStep() != kLoadWorking) g_worldLoadBudget = 50;
        break;
    }
    if (!s->child && !g_gameSession && !IsScreenCovered(s) && g_interfaceUp) {
      if (e->startState != 0)
        DrawStatus(e);
      else
        DrawMenu(e);
    }
  }
  UpdateMusic(false);
  StepSession(e);
  if (!e->zizuvButtonsAdded && !s->child && e->sessionRunning) {
    e->zizuvButtonsAdded = 1;
    if (ZiZuvButtonsExist()) AddZiZuvButtons(s, 1);
  }
  if (!e->zizuvButtonsAdded && !GetZiZuvButtonsVisible() && (ZiZuvButtonState() & 8)) AddZiZuvButtons(s, 0);
  return s;
}

void HandleEntryKey(Screen* s, int key) {
  if (g_gameSession) {
    g_gameSession->HandleKey(key);
    return;
  }
  EntryScreen* e = AsEntryScreen(s);
  if (s->child || e->startState != 0) return;
  switch (key) {
    case kKeyEsc:
    case 'Q':
    case 'X':
      OpenMessageBox(s, ConfirmExit, Tx("3a_exitprog"), nullptr, 0, 0, 0);
      return;
    case 'B':
      if (g_shift) ToggleLocalButtons();
      return;
    case 'I':
      if (g_shift) ToggleHostButtons();
      return;
    case 'N':
      if (g_shift) ToggleSound();
      return;
    case 'O':
      if (g_shift) {
        e->optionsOpened = 1;
        OpenOptionsScreen(s, 0);
      }
      return;
    default:
      HandleMenuMessageKey(s, key);
      return;
  }
}

bool HandleMenuMessageKey(Screen* s, int key) {
  switch (key) {
    case 'H':
      ToggleMessageHistory();
      return true;
    case 'T':
      OpenChatEntry(s, nullptr);
      return true;
    case kKeySlash:
    case kKeyNumpadSlash:
      OpenChatEntry(s, "/");
      return true;
    default:
      return false;
  }
}

int HandleEntryMouse(Screen* s, const MouseRecord& mouse) {
  if (g_gameSession) {
    g_gameSession->HandleMouse(mouse);
    return 1;
  }
  if (AsEntryScreen(s)->startState != 0) return 0;
  return HandleButtonMouse(s, mouse);
}

void HandleEntryMenuButton(Screen* s, int, intptr_t row) {
  EntryScreen* e = AsEntryScreen(s);
  g_maxConns = 16;
  g_carsInRace = 12;
  switch (row) {
    case kRowSinglePlayer:
      OpenSinglePlayer(e);
      return;
    case kRowMultiplayer:
      OpenChildScreen(s, CreateMultiScreen(s));
      return;
    case kRowOptions:
      e->optionsOpened = 1;
      OpenOptionsScreen(s, 0);
      return;
    case kRowReplays:
      OpenReplayScreenOnce(s, SelectSprReplay, SelectMprReplay);
      return;
    case kRowTraining:
      OpenChildScreen(s, OpenTrainingScreen(s));
      return;
    case kRowHotLapping:
      // Hot laps are not timed on the autocross site: another track is chosen first.
      if (g_trackWorld && GetTrackSiteIndex(g_trackWorld->siteName) == kAutocrossSite) FreeTrackWorld();
      g_hotLapMode = 1;
      OpenSinglePlayer(e);
      return;
    default:
      return;
  }
}

bool IsEntryScreenIdle() {
  const EntryScreen* e = g_entryScreen;
  return e && e->screen.active && !e->screen.child && e->startState == 0 && !g_gameSession;
}

Screen* OpenSetupFromEntry() {
  if (!IsEntryScreenIdle()) return nullptr;
  Screen* s = &g_entryScreen->screen;
  return OpenChildScreen(s, OpenRaceSetupScreen(s));
}

void RequestReplayStart(Screen* s, const char* name, int multiplayer) {
  if (AsEntryScreen(s)->startState == 0) BeginReplayStart(AsEntryScreen(s), name, multiplayer);
}

void SelectSprReplay(Screen* s, const char* name) { BeginReplayStart(AsEntryScreen(s), name, 0); }
void SelectMprReplay(Screen* s, const char* name) { BeginReplayStart(AsEntryScreen(s), name, 1); }

}  // namespace kvz
