// The keys and the mouse of the session: what each key does by Shift state and session kind, the keys
// that keep working under a menu, and the clicks on the race and the replay bar.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/controllers.h"
#include "devices/controls.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "race/race_control.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {

int g_racingLineShown = 0;
int g_showAnimatedParts = 0;

namespace {

constexpr int kKeyTab = 9, kKeyEnter = 13, kKeyEsc = 27, kKeySpace = 32;
constexpr int kKeyNumpad0 = 96, kKeyNumpadMinus = 109, kKeyNumpadSlash = 111;
constexpr int kKeyMinus = 189, kKeyComma = 188, kKeyPeriod = 190, kKeySlash = 191;

// Matches the digit on the main row or on the numeric pad, so Digit(key, 4) is true for 52 ('4')
// and for 100 (96 + 4). Meant for d from 0 to 9 only.
bool Digit(int key, int d) { return key == '0' + d || key == kKeyNumpad0 + d; }
// Playback of a multiplayer replay also has the multiplayer flag set, so the playback flag must be
// ruled out to find a live multiplayer session.
bool RunningMultiplayer() { return g_netSession.multiplayer && !g_netSession.mprPlayback; }
bool MprReplay() { return g_netSession.mprPlayback != 0; }
bool SinglePlayer() { return !g_netSession.multiplayer; }
bool KeysLessonRunning() { return g_lessonState == 1; }
bool DedicatedHost() { return g_dedicatedMode != kDedicatedNo; }
bool ForceCockpit() { return (g_netSession.hostOptions & 0x100) != 0; }
bool LocalDriverRaces() { return g_raceState && g_raceState->HasLocalDriver(); }

void Invalid() { PlayUiSound(kSampleInvalidKey); }
void Hud(const char* text) { PostHudNotice(TranslateMessageText(text)); }

// The two words are translated one by one and then set into the format; a line longer than 95
// characters is cut short.
void HudPair(const char* format, const char* a, const char* b) {
  char line[96];
  std::snprintf(line, sizeof line, format, TranslateMessageText(a), TranslateMessageText(b));
  PostHudNotice(line);
}

// Shift+A and Shift+L: a panel shown at the full interface goes away; otherwise the interface comes
// up with it.
void TogglePanel(int panel) {
  // A panel left selected while the interface is at another level counts as not shown, so the key
  // then brings the interface up instead of clearing the panel.
  if (HudPanel() == panel && g_interfaceLevel == 1) {
    SetHudPanel(0);
  } else {
    g_interfaceLevel = 1;
    SetHudPanel(panel);
  }
}

void ShowNamesMessage() {
  static const char* const kTexts[] = {"names off", "connection list", "names over cars"};
  // A value outside 0 to 2 falls back to the first text, which keeps the index inside the table.
  Hud(kTexts[g_showNames >= 0 && g_showNames <= 2 ? g_showNames : 0]);
}

// The strength is held between 0 and 200, so a step of 5 from 198 gives 200, not 203. The notice's
// format goes through the translation, so each translated text must keep its one floating-point
// conversion and the doubled percent sign.
void StepFfStrength(float change) {
  float v = g_ffStrength + change;
  if (v < 0.0f) v = 0.0f;
  if (v > 200.0f) v = 200.0f;
  g_ffStrength = v;
  char line[32];
  std::snprintf(line, sizeof line, TranslateMessageText("force %.0f%%"), double(v));
  PostHudNotice(line);
}

// The first driving control whose key the race keys leave alone unless Shift is held.
int FirstDrivingControl() {
  // With control type 0 the steering controls count as driving keys only when g_steerKb is set;
  // otherwise the range starts after them, at accelerate.
  if (g_controlType == 0) return g_steerKb != 0 ? kControlSteerLeft : kControlAccelerate;
  return g_controlState.settings.axisMode == 2 ? kControlAccelerate : kControlShiftUp;
}

// Searches the bindings from the first driving control through kControlZoomOut, both included. The
// order of the control constants therefore decides which keys are reserved, and moving one changes
// what HandleKey holds back.
bool IsDrivingKey(int key) {
  for (int n = FirstDrivingControl(); n <= kControlZoomOut; ++n)
    if (g_controlBindings[n].key == key) return true;
  return false;
}

}  // namespace

// The camera update follows the flip so that it runs with the new pause state.
void GameSession::TogglePause() {
  g_paused = !g_paused;
  UpdateEditorCamera();
}

// Shared by Shift+Q, Shift+R and Shift+X. While the keys lesson runs, each of them ends the lesson
// and the action is dropped. Otherwise the request goes out only from an online host or with an
// own entrant in the race; others just get the message.
void GameSession::VoteOrEndLesson(int action) {
  if (KeysLessonRunning()) {
    EndLesson();
  } else if (IsOnlineHosting() || (g_raceState && g_raceState->HasOwnEntrant())) {
    RequestRaceAction(action, 1);
  } else {
    AddInfoMessage(TranslateMessageText("No vote - no local drivers in race"));
  }
}

void GameSession::OpenLayoutEditor() {
  // Refuses without a sound or message, and before anything is changed, so a refused call leaves
  // the session as it was.
  if (background || DedicatedHost() || !g_interfaceUp || !ClearModeOnTop()) return;
  FixedVec3 position;
  float heading = 0.0f;
  if (viewedCar) {
    const Car& car = *viewedCar;
    position = car.position;
    // Above the roof of a car of common height.
    if (g_viewMode <= 2) position.z += 2 * kFixedOne;
    // Forward is the car's second axis.
    heading = DAtan2(-car.rotation.m[1], car.rotation.m[4]);
  } else if (g_trackWorld) {
    // With no car in view, the editor's camera starts from the track's start position.
    FixedVec3 world;
    g_trackWorld->GetStartPosition(&position, &heading, 0, 0, &world);
  }
  editing = 1;
  // Turns radians into 65536 steps per full turn. A quarter turn gives about 16384, and minus a
  // quarter turn about -16384, which the mask wraps to about 49152, so the value passed stays
  // within 0 to 65535.
  OpenLayoutEditorScreen(owner, position, int(heading * (65536.0f / 6.2831853f)) & 0xFFFF);
}

namespace {

// Keys that act in every session; false sends the key on.
bool CommonKey(GameSession& s, int key) {
  RaceState* rs = g_raceState;
  const bool shift = g_shift != 0;
  // A case that returns false leaves the key to the later stages of HandleKey, where it can mean
  // something else: plain H toggles the message history here, while Shift+H goes on to change the
  // horn in RaceKey.
  switch (key) {
    case 'N':
      if (shift) {
        ToggleSound();
        return true;
      }
      // An open panel gives way to the connection list whatever was chosen before. Otherwise, at
      // interface level 1, the choice runs 0, 1, 2, 0, or just 0, 1, 0 on a dedicated host, which
      // never reaches names over cars. At another level the interface comes up with the list.
      if (HudPanel() != 0) {
        SetHudPanel(0);
        g_showNames = 1;
      } else if (g_interfaceLevel == 1) {
        g_showNames = (g_showNames + 1) % (DedicatedHost() ? 2 : 3);
      } else {
        g_interfaceLevel = 1;
        g_showNames = 1;
      }
      ShowNamesMessage();
      return true;
    case kKeyTab:
      s.CycleViewedCar(shift);
      return true;
    case kKeyEsc:
      // The first Esc only closes an open panel; it takes a second one to leave or to open a menu.
      if (HudPanel() == 0) return false;
      SetHudPanel(0);
      return true;
    case 'A':
      if (!shift || DedicatedHost()) return false;
      TogglePanel(2);
      return true;
    case 'B':
      if (!shift) return false;
      ToggleLocalButtons();
      return true;
    case 'C':
      if (!shift) return false;
      RequestInputRestart();
      Hud("Reinitialised Controllers");
      return true;
    case 'F':
      if (!shift) {
        g_showAnimatedParts = ForceCockpit() ? 0 : !g_showAnimatedParts;
        return true;
      }
      // Steps down and wraps at zero: 2, 1, 0, 2 in a replay, but 1, 0, 1 otherwise.
      g_interfaceLevel = g_interfaceLevel != 0 ? g_interfaceLevel - 1 : (s.replay ? 2 : 1);
      if (s.replay && g_interfaceLevel < 2) {
        s.cursorX = g_mousePixelX;
        s.cursorY = g_mousePixelY;
        // Draw shows the replay bar while barTimer is above zero, so this brings the bar up when
        // the interface has just changed.
        s.moveTimer = s.barTimer = 1500;
      }
      if (g_interfaceLevel == 2) ClearMessages();
      if (g_interfaceLevel != 1) g_showMessageHistory = false;
      return true;
    case 'H':
      if (shift) return false;
      ToggleMessageHistory();
      return true;
    case 'I':
      if (!shift) return false;
      ToggleHostButtons();
      return true;
    case 'J':
      if (!shift) return false;
      // A local driver who already races cannot ask to join again.
      if (LocalDriverRaces())
        Invalid();
      else
        RequestRaceAction(kActionJoin, 1);
      return true;
    case 'K':
      if (!shift) return false;
      StopMusic(true);
      return true;
    case 'L':
      if (!shift || DedicatedHost()) return false;
      TogglePanel(1);
      return true;
    case 'M': {
      if (!shift) return false;
      int value = 0;
      if (g_viewMode == 3) {
        value = g_mirrorInternal = (g_mirrorInternal + 1) % 4;
      } else if (g_viewMode == 4) {
        value = StepCustomViewMirror();
      } else {
        Invalid();
        return true;
      }
      // The mask keeps the index inside the four names whatever number the custom view's step
      // returns.
      static const char* const kMirror[] = {"off", "real", "virtual", "all"};
      HudPair("%s %s", "mirror :", kMirror[value & 3]);
      return true;
    }
    case 'P':
      if (!shift) {
        // Only a live multiplayer session refuses to pause; a multiplayer replay pauses like a
        // single-player session.
        if (RunningMultiplayer())
          Invalid();
        else
          s.TogglePause();
        return true;
      }
      // The entry screen's session has no race to leave for the pits: its own keys decide.
      if (s.entryScreenSession) return false;
      if (KeysLessonRunning() || s.replay || s.editing)
        Invalid();
      else
        RequestRaceAction(kActionPits, 1);
      return true;
    case 'S':
      if (!shift) return false;
      if (KeysLessonRunning() || s.replay)
        Invalid();
      else
        RequestRaceAction(kActionSpectate, 1);
      return true;
    case 'U':
      if (!shift) return false;
      if (s.background || KeysLessonRunning())
        Invalid();
      else
        s.OpenLayoutEditor();
      return true;
    case 'V':
      s.CycleViewMode(shift);
      return true;
    case 'W':
      if (!shift) return false;
      ReinitialiseSound();  // which shows its own notice
      return true;
    case 'Z':
      if (!shift) return false;
      g_showMouse = !g_showMouse;
      Hud(g_showMouse ? "show mouse" : "hide mouse");
      return true;
    case kKeyPageUp:
      // The guard stops the byte from wrapping: 3 - 4 would be stored as 255. Page Down is allowed
      // up to 19, so starting from 0 the scroll goes 4, 8 and so on and stops at 20.
      if (rs && rs->resultsScroll >= 4) rs->resultsScroll = uint8_t(rs->resultsScroll - 4);
      return true;
    case kKeyPageDown:
      if (rs && rs->resultsScroll <= 19) rs->resultsScroll = uint8_t(rs->resultsScroll + 4);
      return true;
    case kKeyHome:
      if (rs && LocalDriverRaces())
        if (RaceEntry* e = rs->FindLocalDriver(); e && e->car) s.SetViewedCar(e->car);
      return true;
    case kKeyF1:
      s.UseDefaultView();
      return true;
    case kKeyF2:
    case kKeyF3: {
      const bool faster = key == kKeyF3;
      // Playback is tested first because it also has the multiplayer flag set, and its hooks may
      // be null. In a live multiplayer session the key does nothing but still counts as handled.
      if (MprReplay()) {
        if (auto f = faster ? g_replayKeyHooks.faster : g_replayKeyHooks.slower) f();
      } else if (SinglePlayer()) {
        QueueRaceControl(faster ? 6 : 5, 0, 0);
      }
      return true;
    }
    default: break;
  }
  if (Digit(key, 1)) {
    if (KeysLessonRunning())
      Invalid();
    else if (RunningMultiplayer())
      JoinKickBanVote();
    else
      s.RestartReplay();
    return true;
  }
  // Switching the line off is always allowed; switching it on is refused, with a message, under a
  // forced cockpit view or while hot lapping.
  if (Digit(key, 4)) {
    if (g_racingLineShown)
      g_racingLineShown = 0;
    else if (ForceCockpit())
      AddLabelledMessage(TranslateMessageText("Force cockpit view :"),
                         TranslateMessageText("racing line display is not available"), &MessageColours[kColInfo]);
    else if (rs && rs->hotLapping)
      AddLabelledMessage(TranslateMessageText("Hot lapping"), TranslateMessageText("racing line display is not available"),
                         &MessageColours[kColInfo]);
    else
      g_racingLineShown = 1;
    return true;
  }
  return false;
}

// The race keys of a race session (not background, not the entry screen's).
void RaceKey(GameSession& s, int key) {
  RaceState* rs = g_raceState;
  const bool shift = g_shift != 0;
  Car* own = s.ownCar;
  if (key == kKeyEnter || key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight) {
    // These keys end here without the invalid-key sound when the viewed car is not the player's
    // own or a replay runs.
    if (!own || s.viewedCar != own || s.replay) return;
    if (g_customPanelMode == 4)
      HandlePitPanelKey(key);
    else if (g_customPanelMode == 3 || ((own->typeIndex == 10 || own->typeIndex == 4) && (s.IsDashInView() || ZazEdivaOpen())))
      HandleLiveSettingKey(key);
    return;
  }
  if (key == kKeyEsc) {
    // The order matters, as each Esc deals with one thing only: a waiting automatic join comes
    // first, then for a host a pending outcome, then a kick vote, and the menu only when none of
    // these is left.
    if (g_netSession.autoJoinRequest) {
      g_netSession.autoJoinRequest = 0;
      AddInfoMessage(TranslateMessageText("Cancelled automatic join"));
    } else if (!IsOnlineHosting()) {
      if (KeysLessonRunning())
        s.EndLesson();
      else
        OpenEscMenu(s.owner, s.replay);
    } else if (g_pendingOutcome) {
      QueueRaceControl(8, 0, 0);
    } else if (KickVoteRunning()) {
      CancelKickVote();
    } else {
      OpenEscMenu(s.owner, 0);
    }
    return;
  }
  const bool regularOwn = own && IsRegularVehicleType(*own);
  for (int d : {0, 7, 8, 9}) {
    if (!Digit(key, d)) continue;
    if (!regularOwn) {
      Invalid();
      return;
    }
    // Maps 0 to 1, 7 to 2, 8 to 3 and 9 to 4, so no key ever writes a request of 0.
    s.indicatorRequest = uint8_t(d == 0 ? 1 : d - 5);
    return;
  }
  if (Digit(key, 3)) {
    if (regularOwn)
      s.headlightRequest = 1;
    else
      Invalid();
    return;
  }
  if (Digit(key, 2)) {
    if (RunningMultiplayer()) {
      // The prompt itself tells when nothing is being recorded.
      if (g_replayKeyHooks.saveMprPrompt)
        g_replayKeyHooks.saveMprPrompt(s.owner);
      else
        AddInfoMessage(TranslateMessageText("Replay was not being recorded"));
    } else if (KeysLessonRunning() || g_netSession.multiplayer) {
      // The multiplayer flag can only mean playback at this point, since a live session was taken
      // by the branch above.
      Invalid();
    } else if (!IsSprRecording()) {
      AddInfoMessage(TranslateMessageText("Replay was not being recorded"));
    } else if (s.stepCount > 500 && g_replayKeyHooks.saveSprPrompt) {
      // Needs more than 500 steps as well as an installed prompt, so a session of exactly 500
      // steps gets the invalid-key sound instead.
      g_replayKeyHooks.saveSprPrompt(s.owner);
    } else {
      Invalid();
    }
    return;
  }
  // In this switch a return means the key was handled, while a break leads to the invalid-key
  // sound at the end.
  switch (key) {
    case 'G':
      if (!shift || s.replay || KeysLessonRunning()) break;
      if (g_controlType == 1) {
        g_gearShiftMode = uint8_t((g_gearShiftMode + 1) % 3);
        static const char* const kModes[] = {"auto", "sequential", "shifter"};
        char line[96];
        std::snprintf(line, sizeof line, TranslateMessageText("SHIFT + G : Gear shift mode - %s"),
                      TranslateMessageText(kModes[g_gearShiftMode]));
        PostHudNotice(line);
      } else {
        g_autoGearShift = !g_autoGearShift;
        char line[96];
        std::snprintf(line, sizeof line, TranslateMessageText("SHIFT + G : Auto gear shift - %s"),
                      TranslateMessageText(g_autoGearShift ? "On" : "Off"));
        PostHudNotice(line);
      }
      // Placed after both branches so that the call runs with the gear setting already changed.
      if (rs)
        if (RaceEntry* e = rs->FindLocalDriver()) SendPlayerFlagsIfChanged(*e);
      return;
    case 'H':
      if (!shift) break;
      // Stored as 0 to 4 but shown as 1 to 5, so a step from 4 stores 0 and shows horn type 1.
      g_hornType = uint8_t((g_hornType + 1) % 5);
      {
        char line[32];
        std::snprintf(line, sizeof line, TranslateMessageText("Horn type %d"), g_hornType + 1);
        PostHudNotice(line);
      }
      return;
    case 'O':
      if (!shift || KeysLessonRunning()) break;
      OpenOptionsScreen(s.owner, 0);
      return;
    case 'Q':
      if (!shift) break;
      s.VoteOrEndLesson(kActionQualify);
      return;
    case 'R':
      if (!shift) break;
      s.VoteOrEndLesson(kActionStartRace);
      return;
    case 'X':
      if (!shift) break;
      s.VoteOrEndLesson(kActionRestart);
      return;
    case 'T':
      if (KeysLessonRunning() || s.replay) break;
      OpenChatEntry(s.owner, nullptr);
      s.textEntryOpened = 1;
      return;
    case kKeyNumpadMinus:
    case kKeyMinus: {
      if (!CheckMessageRate()) return;
      // Pressing the same key again turns suppression off, while the other Shift state switches
      // straight over: from 1, the plain key gives 0 and Shift gives 2.
      const int v = shift ? 2 : 1;
      g_messageSuppression = g_messageSuppression == v ? 0 : v;
      const uint8_t m[4] = {64, uint8_t(g_messageSuppression), 0, 0};
      QueueGameMessage(m, 4);
      FlushGameMessages(1);
      return;
    }
    case kKeySlash:
    case kKeyNumpadSlash:
      if (KeysLessonRunning()) break;
      OpenChatEntry(s.owner, "/");
      return;
    case kKeyComma:
      StepFfStrength(-5.0f);
      return;
    case kKeyPeriod:
      StepFfStrength(5.0f);
      return;
    default: break;
  }
  Invalid();
}

}  // namespace

// Passes a key through stages, and the first that takes it ends the walk: a pending race action
// swallows it, a running seek accepts only Esc and X, then come the common keys, the background,
// replay and entry screen sessions, and last the race keys. Moving a stage changes which meaning
// wins for a key used in several.
void GameSession::HandleKey(int key) {
  if (g_pendingRaceAction) return;
  if (SeekRunning()) {
    if (key == kKeyEsc || key == 'X') FinishSeek(10);
    return;
  }
  if (CommonKey(*this, key)) return;
  if (background) {
    if (key == kKeyEsc || key == kKeySpace) ReturnToSinglePlayer();
    return;
  }
  if (replay) {
    if (key == kKeySpace) {
      TogglePause();
      return;
    }
    // While paused, comma and period step the replay by 1, or by 100 with Shift: at clock 5000,
    // Shift+comma seeks 4900. When the replay runs they pass on, and in a race session reach the
    // force strength keys.
    if (g_paused && (key == kKeyComma || key == kKeyPeriod) && g_raceState) {
      const int step = g_shift ? 100 : 1;
      SeekReplay(g_raceState->raceClock + (key == kKeyComma ? -step : step), 1);
      return;
    }
  }
  if (entryScreenSession) {
    const bool shift = g_shift != 0;
    if (key == kKeyEsc) {
      OpenEscMenu(owner, MprReplay() ? 3 : 2);
    } else if (key == 'O' && shift) {
      OpenOptionsScreen(owner, 0);
    } else if (key == 'T') {
      OpenChatEntry(owner, nullptr);
      textEntryOpened = 1;
    } else if (key == 'X' && shift) {
      ReturnToSinglePlayer();
    } else if (key == kKeySlash || key == kKeyNumpadSlash) {
      OpenChatEntry(owner, "/");
      textEntryOpened = 1;
    }
    return;
  }
  // A key bound to driving is dropped silently here, so binding the period key hides its force
  // step unless Shift is held. The common keys have already acted by now, so a driving key bound
  // to V still changes the view.
  if (IsDrivingKey(key) && !g_shift) return;
  RaceKey(*this, key);
}

// A timeline drag takes every event until it ends, then the screen's buttons get their turn, and
// only a click that no button used reaches the race.
void GameSession::HandleMouse(const MouseRecord& mouse) {
  if (g_pendingRaceAction || SeekRunning()) return;
  if (TimelineDragging()) {
    // The target follows the pointer on every event, also in frames that do not draw the bar.
    UpdateTimelineTarget();
    FinishTimelineDrag();
    return;
  }
  if (owner && HandleButtonMouse(owner, mouse)) return;
  const int button = mouse.click & 3;
  if (button == 1) {
    // In a replay the timeline gets the click first. The request set below is cleared by Draw at
    // the end of a frame that draws the world.
    if (replay && !background && !KeysLessonRunning() && StartTimelineDrag()) return;
    if (!g_cursorHidden) g_mouseClickRequest = 1;
  } else if (button == 2) {
    const int look = g_viewMode == 4 ? CustomViewSteerLook() : g_steerLook;
    if (look == 2 || look == 3) CentreCursor();
  }
}

// Lets a short list of keys through to HandleKey, whose own rules then still apply. M passes only
// with Shift and P only without, so the mirror and the pause work while Shift+P cannot send the
// car to the pits; other keys are dropped without a sound.
void ForwardSessionKey(int key) {
  GameSession* s = g_gameSession;
  if (!s || OptionsTabOpen() || g_pendingRaceAction || SeekRunning() || s->editing) return;
  const bool shift = g_shift != 0;
  switch (key) {
    case kKeyTab:
    case 'F':
    case 'N':
    case 'V':
    case kKeyHome:
    case kKeyF1:
    case kKeyF2:
    case kKeyF3:
      break;
    case 'M':
      if (!shift) return;
      break;
    case 'P':
      if (shift) return;
      break;
    default: return;
  }
  s->HandleKey(key);
}

void SessionKeyPassThrough(int key) { ForwardSessionKey(key); }

}  // namespace kvz
