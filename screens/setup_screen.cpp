// The race setup screen: its life, its frame (the session's messages stepped, the race started, the
// header and corners drawn) and its keys. The entrant area and the actions behind it are in
// screens/setup_actions.cpp.
#include "screens/setup_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/connection_loss.h"
#include "net/game_frame.h"
#include "net/join_sequence.h"
#include "net/net_context.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "net/sync_checks.h"
#include "race/car_rules.h"
#include "race/entrants.h"
#include "race/grid_file.h"
#include "race/race_control.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/shared_textures.h"
#include "screens/entry_screen.h"
#include "screens/garage_screen.h"
#include "screens/menu_screens.h"
#include "screens/track_screen.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// One lobby exists at a time: OpenSetupScreen sets this pointer and refuses a second screen,
// LeaveSetup clears it and frees the screen. UpdateSetupScreen steps the session's messages until
// CheckAllReady finds that each entrant's connection has voted; it sets the phase and
// g_startPending, the message loop stops, and StartRace creates the GameSession. While that
// session exists, frames, keys and mouse go to it; once it is gone the same frame resets the phase
// and carries on as the lobby. g_raceState and g_trackChoice carry the grid and the track through
// these steps.
SetupScreen* g_setupScreen = nullptr;
int g_singleHostOptions = 0;

namespace {

constexpr int kKeyOne = '1', kKeyNumpadOne = 97;
// Labels end at 0.625 and the row buttons begin at 0.65, so a long label box does not reach under
// its button.
constexpr float kRowX0 = 0.65f, kRowX1 = 0.95f, kLabelX0 = -1.0f, kLabelX1 = 0.625f, kSetupRowHeight = 0.1f;

// The race start waits for the message loop to stop at the step that started it.
bool g_startPending = false;

// The cast relies on screen being the first member of SetupScreen; a member placed before it would
// break the callbacks here, which receive a Screen pointer.
SetupScreen* AsSetupScreen(Screen* s) { return reinterpret_cast<SetupScreen*>(s); }

// Without a world this and SetupWorldReady are both false, so "not busy" does not mean that a
// track is there. Either one being true means g_trackWorld can be dereferenced.
bool SetupWorldBusy() { return g_trackWorld && (g_trackWorld->IsLoading() || g_trackWorld->loadStage == 16); }
bool SetupWorldReady() { return g_trackWorld && !g_trackWorld->failed && !SetupWorldBusy(); }

// A non-zero vote locks the lobby: the row buttons and the leave button are not drawn and Esc does
// nothing until the vote is withdrawn.
bool OwnPlayerReady() { return PlayerAt(OwnConnection()).entryVote != 0; }

// The local driver enters the grid with the selected car (the default one when there is none).
void JoinLocalDriver() {
  CheckSelectedCarAllowed();
  // A negative index means the name is not in the car table. The fallback has to come before the
  // request, which is sent with g_selectedCar.
  if (FindCarName(g_selectedCar) < 0) SetDefaultCar();
  SendJoinRequest(g_selectedCar);
}

// Configurations count from 1: with three of them 0 becomes 1 and 5 becomes 3, and a world
// reporting none still gives 1. There is no null test, so callers establish that a world exists
// first.
void ClampTrackToWorld() {
  const World* w = g_trackWorld;
  const int count = w->configurationCount > 0 ? w->configurationCount : 1;
  g_trackChoice.configuration = uint8_t(std::clamp<int>(g_trackChoice.configuration, 1, count));
  g_trackChoice.reversed = uint8_t(std::min<int>(g_trackChoice.reversed, 1));
}

// Copies the choice, not the state of the loaded world, so clamp g_trackChoice first where a world
// is ready. The race's weather field holds the light scheme's index.
void CopyTrackIntoRace(RaceState& rs) {
  CopyText(rs.trackName, g_trackChoice.name, sizeof rs.trackName);
  rs.configuration = g_trackChoice.configuration;
  rs.reversed = g_trackChoice.reversed;
  rs.weather = g_trackChoice.lightScheme;
}

// Runs when all are ready and again just before the session is created. A skill of 7 is stored as
// 4. Only the track name is taken from the loaded world; configuration, direction and light scheme
// stay as CopyTrackIntoRace left them.
void CopySettingsIntoRace(RaceState& rs) {
  rs.aiSkill = uint8_t(std::clamp(g_skillLevel, 0, 4));
  rs.qualifyingMinutes = uint8_t(g_netSession.qualifyingMinutes);
  rs.raceLengthCode = uint8_t(g_netSession.raceLengthCode);
  rs.wind = uint8_t(g_netSession.wind);
  rs.hotLapping = g_hotLapMode ? 1 : 0;
  if (g_trackWorld) CopyText(rs.trackName, g_trackWorld->siteName, sizeof rs.trackName);
}

// A single-player lobby: this computer hosts alone, with every car allowed and at most 20 cars.
void OpenSinglePlayerRace() {
  g_carsInRace = 20;
  SetGameCarsAndFlags(0xFFFFF, 0);
  ApplyHostOptions();
  ResetSessionAsHost();
  delete g_raceState;
  g_raceState = new RaceState();
  RaceState& rs = *g_raceState;
  if (SetupWorldReady()) {
    ClampTrackToWorld();
    // Hot lapping starts with the local driver alone. Otherwise the grid that LeaveSetup saved as
    // "cfg" is restored, and only when that fails is the local driver joined to an empty grid,
    // with race length 3 requested if the track has a timing path.
    if (g_hotLapMode) {
      JoinLocalDriver();
    } else if (LoadGrid(rs, "cfg", nullptr, true)) {
      TakeGridSettings();
    } else {
      if (g_trackWorld->timingPath) g_netSession.raceLengthCode = ApplyRaceLength(rs, 3);
      JoinLocalDriver();
    }
  } else {
    JoinLocalDriver();
  }
  // Comes after LoadGrid so that the current track choice replaces any track data the grid put
  // into rs.
  CopyTrackIntoRace(rs);
  if (g_hotLapMode) g_netSession.qualifyingMinutes = g_netSession.raceLengthCode = g_netSession.wind = 0;
}

// The session's messages up to the game clock; the loop stops at a step that started the race.
void StepLobbyMessages() {
  if (!g_netSession.multiplayer) {
    // One step falls due per 10 units of the clock, so 255 elapsed units make 25 steps due. A
    // start time ahead of the clock gives 0 rather than a negative count.
    const int32_t elapsed = int32_t(g_totalTime - g_sessionStartTime);
    const int32_t due = elapsed > 0 ? elapsed / 10 : 0;
    // The mode and g_startPending are tested before each step because the step itself may run
    // CheckAllReady, which sets both. Steps still due are then left unexecuted here.
    while (g_processedStep < due && g_gameMode == kModeNoSession && !g_startPending) {
      g_targetStep = g_processedStep + 1;
      FlushDueGameMessages(g_targetStep);
      MultiplayerStep();
    }
    return;
  }
  UpdateSessionClock();
  UpdateMultiplayer(0);
  // Execution stays g_stepLead steps behind the target: with a target of 100 and a lead of 6 it
  // stops at 94. It stops earlier when a connection's messages have not come far enough.
  while (g_processedStep < g_targetStep - g_stepLead && AllConnectionsAhead() && g_gameMode == kModeNoSession &&
         !g_startPending) {
    MultiplayerStep();
    SendAverageLag();
  }
  // Counts a frame that ended short of that point, whether a connection held the loop up or a race
  // start ended it.
  if (g_processedStep < g_targetStep - g_stepLead) ++g_lagCounter;
  CheckConnectionLag();
}

void StartRace(SetupScreen* s) {
  // Cleared before the checks, so that a start which cannot go ahead is not tried again every
  // frame.
  g_startPending = false;
  RaceState* rs = g_raceState;
  if (!rs || !SetupWorldReady()) {
    // CheckAllReady has already set the mode and the phase. Both are put back, or
    // UpdateSetupScreen would no longer step the lobby's messages.
    g_gameMode = kModeNoSession;
    g_racePhase = kPhaseNone;
    return;
  }
  CopySettingsIntoRace(*rs);
  ResetPreviewCar();
  g_gameMode = kModeRunning;
  GameSession::Create(&s->screen, kSessionRace, 0);
  if (g_netSession.multiplayer) WriteStatusFile();
}

// A guest admitted while the race runs (or whose world finished loading after the start) enters it
// as a spectator from the steps already received; the host's checks wait for its arrival.
void JoinRunningRace(SetupScreen* s) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  // The running race may be on another track than the loaded one. If the world is not ready after
  // this, the function returns with the mode untouched and UpdateSetupScreen calls it again in a
  // later frame.
  ApplyTrackChange();
  if (!SetupWorldReady()) return;
  CopySettingsIntoRace(*rs);
  ResetPreviewCar();
  g_gameMode = kModeRunning;
  GameSession::Create(&s->screen, kSessionRace, 1);
  NetDebugFormat(false, "Joined the running race");
}

void SayLeaveRefused() { SayCantWhileGuestConnecting("3a_leavgame", OwnConnection()); }

// Declared ahead because the two functions refer to each other: SetupButton hands AnswerLeave to
// the message box, and AnswerLeave calls SetupButton with value 1.
void AnswerLeave(Screen* s, int, int);

// The value selects the action: 0 asks whether to leave, 1 leaves without asking, 2 opens the
// garage, 3 the track screen and 4 the options. Esc and Shift+P come through here too, as values 0
// and 2.
void SetupButton(Screen* screen, int, intptr_t value) {
  SetupScreen* s = AsSetupScreen(screen);
  switch (value) {
    case 0:
      if (!s->multiplayer) {
        CloseScreen(screen);
        return;
      }
      if (!g_net.hosting && g_netSession.guestConnecting) {
        SayLeaveRefused();
        return;
      }
      // Keeps the lobby updating and drawing behind the message box; with any other child
      // UpdateSetupScreen returns early.
      s->textEntryOpen = 1;
      OpenMessageBox(screen, AnswerLeave, Tx(g_net.hosting ? "3a_endonlin" : "3a_levonlin"), nullptr, 1, 0, 0);
      return;
    case 1:
      if (!s->multiplayer) {
        CloseScreen(screen);
        return;
      }
      if (g_net.hosting) {
        LeaveMultiplayer();
      } else {
        // Tested again although value 0 tested it, because a guest may have begun to connect while
        // the question was open.
        if (g_netSession.guestConnecting) {
          SayLeaveRefused();
          return;
        }
        SendByeToHost();
        s->lastBye = g_timeNow;
        // A guest does not drop the session itself. State 2 stops the lobby's drawing and makes
        // UpdateSetupScreen repeat the goodbye, and the screen closes only when
        // g_netSession.multiplayer has become 0. A host has left at once by LeaveMultiplayer.
        s->stopState = 2;
      }
      s->leaveRequested = 1;
      return;
    case 2: {
      if (g_netSession.guestConnecting) {
        AddInfoMessage(Tx("3g_waitplyc"));
        return;
      }
      // The local driver leaves the grid while the garage is open; its join brings it back.
      RaceState* rs = g_raceState;
      int index = -1;
      if (rs && rs->FindLocalDriver(&index) && g_racePhase == kPhaseNone) {
        // The removal is queued as a game message instead of editing rs here, so it takes effect
        // when the session's messages are executed.
        const uint8_t m[4] = {kMsgGridChange, 0, rs->entrants[index].driver.entrantId, 0};
        QueueGameMessage(m, sizeof m);
        FlushGameMessages(1);
      }
      ReturnToSetupAfterPit();
      return;
    }
    case 3:
      OpenChildScreen(screen, OpenTrackScreen(screen, 1));
      return;
    case 4:
      ResetPreviewCar();
      OpenOptionsScreen(screen, 6);
      return;
    default:
      return;
  }
}

void AnswerLeave(Screen* s, int, int) {
  AsSetupScreen(s)->textEntryOpen = 0;
  SetupButton(s, 0, 1);
}

// The title, the player, the car and the track, each with its row button.
void DrawHeader(SetupScreen* s) {
  Screen* screen = &s->screen;
  const char* title = Tx(g_hotLapMode ? "3a_tit_hotl" : "3a_tit_sply");
  if (s->multiplayer) title = g_net.hosting ? g_gameName : g_join.hostName;
  DrawScreenTitle(title, 4, 0);
  if (screen->child) return;
  // Once this computer is ready, car, player and track can no longer be changed from the rows; the
  // labels remain.
  const bool buttons = !OwnPlayerReady();
  static char player[40];
  std::snprintf(player, sizeof player, "%.24s", g_plyName);
  AddButton(nullptr, kLabelX0, -0.95f, kLabelX1, -0.85f, 0, player, -1, 0, 12, &g_uiColours.titleGrey, nullptr);
  if (buttons)
    AddButton(screen, kRowX0, -0.95f, kRowX1, -0.95f + kSetupRowHeight, 4, Tx("3a_playrbtn"), 0, 0, 4,
              &g_uiColours.bigText, SetupButton);
  // Refilled at each drawing of the full header, so the empty name that ResetPreviewCar leaves
  // lasts only until then.
  CopyText(s->previewCarName, g_selectedCar, sizeof s->previewCarName);
  AddButton(nullptr, kLabelX0, -0.15f, kLabelX1, -0.05f, 0, s->previewCarName, -1, 0, 12, &g_uiColours.bigText,
            nullptr);
  if (buttons && !g_dedicatedMode)
    AddButton(screen, kRowX0, -0.15f, kRowX1, -0.15f + kSetupRowHeight, 2, Tx("3a_garagbtn"), 0, 0, 4, &g_uiColours.bigText,
              SetupButton);
  const World* w = g_trackWorld;
  if (!w || w->failed) {
    AddButton(nullptr, kLabelX0, 0.65f, kLabelX1, 0.75f, 0, Tx("3a_notr_brk"), -1, 0, 12, &g_uiColours.bigText,
              nullptr);
  } else {
    // Upwards from the track button's row: light scheme, reversed, configuration, track.
    const int site = FindTrackSite(g_trackChoice.name);
    // Each row drawn moves y up by 0.0824, so absent rows leave no gap. With all four the rows
    // stand at 0.65, 0.5676, 0.4852 and 0.4028; without light scheme and reversed, the
    // configuration stands at 0.65 and the track name at 0.5676.
    float y = 0.65f;
    static char scheme[64], reversed[40];
    if (site >= 0 && g_trackSites[site].lightSchemeCount >= 2) {
      const TrackSite& t = g_trackSites[site];
      // Keeps the index inside the site's tables: with 3 schemes a choice of 5 shows number 2.
      // Only the text is affected; g_trackChoice keeps its value.
      const int i = std::clamp<int>(g_trackChoice.lightScheme, 0, t.lightSchemeCount - 1);
      std::snprintf(scheme, sizeof scheme, "%s %s", Tx(kWeatherKeys[t.lightWeathers[i]]),
                    Tx(kTimeOfDayKeys[t.lightTimes[i]]));
      AddButton(nullptr, kLabelX0, y, kLabelX1, y + kSetupRowHeight, 0, scheme, -1, 0, 12, &g_uiColours.bigText,
                nullptr);
      y -= 0.0824f;
    }
    if (g_trackChoice.reversed) {
      std::snprintf(reversed, sizeof reversed, "[%s]", Tx("3a_reversed"));
      AddButton(nullptr, kLabelX0, y, kLabelX1, y + kSetupRowHeight, 0, reversed, -1, 0, 12, &g_uiColours.bigText,
                nullptr);
      y -= 0.0824f;
    }
    if (site >= 0) {
      AddButton(nullptr, kLabelX0, y, kLabelX1, y + kSetupRowHeight, 0,
                ConfigurationName(site, g_trackChoice.configuration), -1, 0, 12, &g_uiColours.bigText,
                nullptr);
      y -= 0.0824f;
      AddButton(nullptr, kLabelX0, y, kLabelX1, y + kSetupRowHeight, 0, g_trackSites[site].name, -1, 0, 12,
                &g_uiColours.titleGrey, nullptr);
    }
  }
  // A guest gets the track button only when the host options contain the value 2.
  if (buttons && (g_net.hosting || (g_netSession.hostOptions & 2))) {
    const char* text = Tx("3a_trackbtn");
    if (w && w->IsLoading()) text = Tx("3a_load_brk");
    if (w && w->loadStage == 16) text = Tx("3a_gene_brk");
    AddButton(screen, kRowX0, 0.65f, kRowX1, 0.65f + kSetupRowHeight, 3, text, 0, 0, 4, &g_uiColours.bigText, SetupButton);
  }
}

// The bottom-right corner: what stops a start, or the settings with the start or ready button.
void DrawStartCorner(SetupScreen* s) {
  const World* w = g_trackWorld;
  auto corner = [](float left, const char* text, const ColourBytes* colour) {
    AddButton(nullptr, left, 0.85f, 1.0f, 1.0f, 0, text, 0, 0, 3, colour, nullptr);
  };
  // The first condition that holds decides the text, and the null test has to lead because the
  // later branches read the world. A configuration count of 0 counts as "no track" only once
  // loading is over, since a world still loading may not have its count yet.
  if (!w || w->failed || (!SetupWorldBusy() && w->configurationCount <= 0)) {
    corner(0.4f, Tx("3a_no_track"), &g_uiColours.buttonRed);
  } else if (SetupWorldBusy()) {
    corner(0.4f, w->progressText, &g_uiColours.buttonRed);
  } else if ((!g_raceState || g_raceState->entrantCount == 0) && !g_dedicatedMode) {
    // A dedicated host is let through with an empty grid.
    corner(0.75f, Tx("3a_nodriver"), &g_uiColours.buttonRed);
  } else if (g_racePhase != kPhaseNone) {
    corner(0.6f, Tx("3a_raceinpr"), &g_uiColours.buttonRed);
  } else {
    DrawStartButton(s);
  }
}

// Saving has to come before LeaveMultiplayer and the deletion of the race state. The return value
// is null because the screen no longer exists; the caller must not use the old pointer.
Screen* LeaveSetup(SetupScreen* s) {
  if (RaceState* rs = g_raceState) {
    const World* w = g_trackWorld;
    rs->configuration = w ? w->configuration : 0;
    rs->reversed = w ? w->reversed : 0;
    rs->weather = w ? w->lightScheme : 0;
    rs->hotLapping = 0;
    // Written under the name that OpenSinglePlayerRace loads, so the next single-player lobby
    // opens with this grid. Online and hot-lap grids must not replace it, which is why
    // g_hotLapMode is cleared only afterwards.
    if (!s->multiplayer && !g_hotLapMode) SaveGrid(*rs, "cfg");
  }
  g_hotLapMode = 0;
  LeaveMultiplayer();
  delete g_raceState;
  g_raceState = nullptr;
  g_racePhase = kPhaseNone;
  g_startPending = false;
  if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
  if (g_interfaceUp) LoadNameLogo();
  g_setupScreen = nullptr;
  delete s;
  return nullptr;
}

// Returns null once LeaveSetup has freed the screen, otherwise the screen. The order matters:
// messages are stepped first, a start they caused is carried out next, and a session created there
// gets its first step in the same frame.
Screen* UpdateSetupScreen(Screen* screen) {
  SetupScreen* s = AsSetupScreen(screen);
  if (!screen->active) return LeaveSetup(s);
  // A guest that asked to leave repeats its goodbye until the host lets it go.
  if (!g_gameSession && !screen->child && s->stopState == 2 && g_netSession.multiplayer &&
      g_timeNow - s->lastBye >= 4000) {
    SendByeToHost();
    s->lastBye = g_timeNow;
  }
  // s->multiplayer tells how the lobby was opened, g_netSession.multiplayer how things stand now.
  // An online lobby thus waits for its session to end, while a single-player one closes at once.
  if (s->leaveRequested && (!s->multiplayer || !g_netSession.multiplayer)) {
    CloseScreen(screen);
    return screen;
  }
  if (!g_gameSession && g_gameMode == kModeNoSession && g_racePhase == kPhaseNone) {
    StepLobbyMessages();
    // A track change or a loaded grid clears the AI drivers' car choices: they choose again here.
    if (!g_startPending && !SetupWorldBusy()) SendPendingCarChoice();
  }
  // A start reached by this computer's own steps goes to StartRace. A phase that is set with no
  // start pending means the race began without it, and it enters through JoinRunningRace.
  if (g_startPending && !g_gameSession) StartRace(s);
  else if (!g_gameSession && g_netSession.multiplayer && g_racePhase != kPhaseNone && SetupWorldReady()) JoinRunningRace(s);

  if (g_gameSession) {
    // A quit (the window closed, a signal) ends the race first, or the screens never close.
    if (QuitRequested()) ReturnToSinglePlayer();
    if (SetupWorldBusy()) g_trackWorld->LoadStep();
    g_gameSession->Step();
    // Tested again because Step can end the session; only then does the code below run and bring
    // the lobby back.
    if (g_gameSession) {
      // Outside programs' buttons over the race.
      if (!screen->child && ZiZuvButtonsExist()) AddZiZuvButtons(screen, 1);
      return screen;
    }
    // Back in the lobby: the next race is prepared here.
    g_racePhase = kPhaseNone;
    ClearPhaseFlags();
    if (!g_netSession.multiplayer) ResetSessionAsHost();
    s->refreshPreview = 1;
  }
  // Cleared before drawing, so that Enter acts on what the present frame offers and not on a
  // button that has gone.
  s->enterAction = 0;
  if (screen->child) {
    UpdateChildScreen(screen);
    if (screen->child && !s->textEntryOpen) {
      if (SetupWorldBusy()) g_trackWorld->LoadStep();
      return screen;
    }
    // Also covers a child that closed without passing through AnswerLeave; a flag left set would
    // keep the lobby active behind the next child.
    if (!screen->child) s->textEntryOpen = 0;
  }
  const bool drawing = !IsScreenCovered(screen) && !s->stopState;
  if (drawing) {
    DrawHeader(s);
    DrawEntrantArea(s);
    if (!OwnPlayerReady()) {
      // While the world is busy the leave button is still drawn, but without owner and callback,
      // so it does not respond.
      ButtonCallback leave = SetupWorldBusy() ? nullptr : SetupButton;
      if (s->multiplayer)
        AddButton(leave ? screen : nullptr, -1.0f, 0.85f, -0.75f, 1.0f, 0,
                  Tx(g_net.hosting ? "3a_endgmbtn" : "3a_leavebtn"), 0, 0, 3, &g_uiColours.buttonRed, leave);
      else
        AddBackButton(leave ? screen : nullptr, 1, leave);
    }
    DrawStartCorner(s);
  }
  if (SetupWorldBusy()) {
    const bool changing = g_net.messages.changingTrack != 0;
    // A guest reports to the host in the frame where its load ends during a track change. The
    // second busy test is needed because loadStage 16 also counts as busy. A failed load is
    // reported as well, since it too is no longer working.
    if (g_trackWorld->LoadStep() != kLoadWorking && changing && !SetupWorldBusy() && !g_net.hosting) {
      const uint8_t loaded[4] = {23, 0, 0, 0};
      SendCommandToHost(loaded, sizeof loaded);
    }
  } else {
    // With no other computer connected there is no guest's report to wait for, so the change
    // counts as finished unless a layout is still being transferred.
    if (g_netSession.multiplayer && ConnectedComputerCount() == 1 && g_net.messages.changingTrack &&
        !g_netSession.layoutTransfer)
      g_net.messages.changingTrack = 0;
    if (g_net.hosting && g_net.messages.trackChangePending == 1 && SetupWorldReady() && AllGuestsReady())
      SendTrackLoadedState();
  }
  if (g_netSession.multiplayer && g_interfaceDisplayMode == 1 && !g_gameSession) DrawLagBars();
  if (!screen->child && ZiZuvButtonsExist()) AddZiZuvButtons(screen, 1);
  return screen;
}

void HandleSetupKey(Screen* screen, int key) {
  SetupScreen* s = AsSetupScreen(screen);
  if (g_gameSession) {
    g_gameSession->HandleKey(key);
    return;
  }
  if (screen->child) return;
  if (key == kKeyEnter) {
    if (s->enterAction == 1) JoinOrSwap(screen, 0, 0);
    if (s->enterAction == 2) SetReady(screen, 0, 0);
    if (s->enterAction == 3) CancelReady(screen, 0, 0);
  } else if (key == kKeyEsc || key == 'Q' || key == 'X') {
    // A driver who is ready has to cancel that first; until then these keys do nothing.
    if (!OwnPlayerReady()) SetupButton(screen, 0, 0);
  } else if ((key == kKeyOne || key == kKeyNumpadOne) && s->multiplayer && !g_netSession.mprPlayback) {
    JoinKickBanVote();
  } else if (g_shift && key == 'B') {
    ToggleLocalButtons();
  } else if (g_shift && key == 'I') {
    ToggleHostButtons();
  } else if (g_shift && key == 'O') {
    ResetPreviewCar();
    OpenOptionsScreen(screen, 0);
  } else if (g_shift && key == 'P') {
    if (!OwnPlayerReady() && !g_dedicatedMode) SetupButton(screen, 0, 2);
  } else if (key == 'T' || key == 'H' || key == kKeySlash || key == kKeyNumpadSlash) {
    // T and the slashes set the flag that keeps the lobby drawn behind the child; H leaves it as
    // it is.
    if (key != 'H') s->textEntryOpen = 1;
    HandleMenuMessageKey(screen, key);
  } else {
    PlayUiSound(3);
  }
}

int HandleSetupMouse(Screen* screen, const MouseRecord& mouse) {
  if (g_gameSession) {
    g_gameSession->HandleMouse(mouse);
    return 1;
  }
  return HandleButtonMouse(screen, mouse);
}

}  // namespace

Screen* OpenSetupScreen(Screen* parent) {
  // A second lobby is refused with null, so callers have to expect that result.
  if (g_setupScreen) return nullptr;
  auto* s = new SetupScreen();
  g_setupScreen = s;
  Screen* screen = &s->screen;
  InitScreen(screen, parent, UpdateSetupScreen, HandleSetupKey, HandleSetupMouse, "setup", 1);
  // Steps a 16-bit generator: 20000 * 5 + 1 = 100001, which the mask reduces to 34465. With
  // multiplier 5 and increment 1 it passes through all 65536 values before repeating.
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  SetFocusScreen(screen);
  // The logo is given up while the lobby is open; LeaveSetup loads it again when the interface is
  // up.
  if (g_shared.nameLogo) DeleteMaterial(&g_shared.nameLogo);
  g_startPending = false;
  // The lobby executes the grid's messages before any race has set up its handlers.
  RegisterEntrantMessages();
  RegisterGridMessages();
  RegisterRaceControlMessages();
  RegisterLayoutMessages();
  // The session code reaches the lobby through these pointers, so they are set before the lobby's
  // first steps are executed.
  g_sessionCallees.applyTrackChange = ApplyTrackChange;
  g_sessionCallees.checkAllReady = CheckAllReady;
  s->multiplayer = g_netSession.multiplayer ? 1 : 0;
  if (s->multiplayer) {
    CheckSelectedCarAllowed();
    // A host that opens its lobby before any race state came with the session starts an empty grid.
    if (!g_raceState && g_net.hosting) {
      g_raceState = new RaceState();
      CopyTrackIntoRace(*g_raceState);
    }
  } else {
    OpenSinglePlayerRace();
  }
  // A guest may still have no race state here; a host and a single player have one by now.
  if (RaceState* rs = g_raceState) {
    rs->qualifyingMinutes = uint8_t(g_netSession.qualifyingMinutes);
    rs->raceLengthCode = uint8_t(g_netSession.raceLengthCode);
    rs->wind = uint8_t(g_netSession.wind);
  }
  s->refreshPreview = 1;
  if (g_net.hosting && SetupWorldReady()) SendTrackLoadedState();
  return screen;
}

Screen* OpenRaceSetupScreen(Screen* parent) { return OpenSetupScreen(parent); }

// The text commands below test this, so they do nothing while a child screen or a race lies over
// the lobby.
bool IsSetupScreenIdle() { return g_setupScreen && !g_setupScreen->screen.child && !g_gameSession; }
bool SetupScreenHasNoChild() { return g_setupScreen && !g_setupScreen->screen.child; }

void ResetPreviewCar() {
  SetupScreen* s = g_setupScreen;
  if (!s) return;
  s->previewCarName[0] = 0;
  s->refreshPreview = 1;
  if (RaceState* rs = g_raceState) {
    rs->selectionTimer = 0;
    rs->selectedEntrant = -1;
  }
}

void ReturnToSetupAfterPit() {
  // Ensures that g_setupScreen can be dereferenced below and that an open child is not replaced by
  // the garage.
  if (!SetupScreenHasNoChild()) return;
  ResetPreviewCar();
  OpenChildScreen(&g_setupScreen->screen, OpenGarageScreen(&g_setupScreen->screen, 0));
}

bool GarageOverSetup(const Screen* garageParent) {
  return garageParent && g_setupScreen && garageParent == &g_setupScreen->screen && !g_gameSession;
}

bool JoinRaceFromGarage(Screen* garageParent) {
  if (!GarageOverSetup(garageParent)) return false;
  JoinOrSwap(garageParent, 0, 0);
  return true;
}

void ApplyTrackChange() {
  World* w = g_trackWorld;
  // A failed world never counts as the same track, so choosing its name again starts a new load.
  // Letter case in the name is ignored.
  const bool same = w && !w->failed && strncasecmp(w->siteName, g_trackChoice.name, sizeof w->siteName) == 0;
  if (!same) {
    LoadTrackWorld();
    RefreshTrackScreen();
    if (g_netSession.multiplayer) WriteStatusFile();
    return;
  }
  if (SetupWorldBusy()) return;
  ClampTrackToWorld();
  const int schemes = std::max<int>(w->lightSchemeCount, 1);
  g_trackChoice.lightScheme = uint8_t(std::clamp<int>(g_trackChoice.lightScheme, 0, schemes - 1));
  // Nothing differs from the loaded world, so the layout is not selected again and the status file
  // is not rewritten.
  if (w->configuration == g_trackChoice.configuration && w->reversed == g_trackChoice.reversed &&
      w->lightScheme == g_trackChoice.lightScheme)
    return;
  RefreshTrackScreen();
  w->SelectConfiguration(g_trackChoice.configuration, g_trackChoice.reversed);
  w->SelectLightScheme(g_trackChoice.lightScheme);
  // Reads back what the world has actually selected, so that the choice and the race state agree
  // with it.
  g_trackChoice.configuration = uint8_t(w->configuration);
  g_trackChoice.reversed = uint8_t(w->reversed);
  g_trackChoice.lightScheme = uint8_t(w->lightScheme);
  if (g_raceState) CopyTrackIntoRace(*g_raceState);
  if (g_netSession.multiplayer) WriteStatusFile();
}

// An empty grid never starts. Only connections with an entrant are asked for their vote, so
// spectators do not hold the race up.
void CheckAllReady() {
  RaceState* rs = g_raceState;
  if (!rs || rs->entrantCount == 0 || g_racePhase != kPhaseNone) return;
  for (int i = 0; i < rs->entrantCount; ++i)
    if (!PlayerAt(rs->entrants[i].driver.connection).entryVote) return;
  // Qualifying needs a race to follow: 10 minutes with length code 3 begin with qualifying, 10
  // minutes with code 0 go straight to the race phase.
  const bool qualify = g_netSession.qualifyingMinutes > 0 && g_netSession.raceLengthCode != 0;
  g_racePhase = qualify ? kPhaseQualifying : kPhaseRace;
  ClearPhaseFlags();
  if (!SetupWorldReady()) {
    // The phase is set but no start is pending. In an online session this computer therefore
    // enters through JoinRunningRace when its world is ready.
    g_racePhase = kPhaseRace;
    return;
  }
  // The session starts once the message loop has stopped at this step (every computer alike).
  CopySettingsIntoRace(*rs);
  // Changing the mode ends the loop in StepLobbyMessages after this step. The session is created
  // later by StartRace, outside the message being executed.
  g_gameMode = kModeRunning;
  g_startPending = g_setupScreen != nullptr;
}

bool IsRaceStartPending() { return g_startPending; }

void SetReadyCommand() {
  if (IsSetupScreenIdle()) SetReady(&g_setupScreen->screen, 0, 0);
}
void CancelReadyCommand() {
  if (IsSetupScreenIdle()) CancelReady(&g_setupScreen->screen, 0, 0);
}
void JoinRaceCommand() {
  if (IsSetupScreenIdle()) JoinOrSwap(&g_setupScreen->screen, 0, 0);
}

}  // namespace kvz
