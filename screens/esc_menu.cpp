// The in-race Esc menu.
#include "screens/esc_menu.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "vehicle/race_timing.h"
#include "screens/key_codes.h"

namespace kvz {

// Runs the menu as a child screen over the session: a row or key only stores an action, which is
// carried out after the menu has closed. OpenEscMenu allocates the menu and hooks DrawEscMenu in
// as its update. EscMenuKey and EscMenuButton both feed ChooseEscMenuAction, which closes the menu
// or leaves the action waiting while a guest connects. The update that finds the menu inactive
// runs CarryOut, frees the menu and returns the screen that follows it. The action field is the
// shared state: once it is set, no other choice is taken.
EscMenu* g_escMenu = nullptr;

namespace {

constexpr float kFirstRow = -0.75f, kEscMenuRowStep = 0.125f;

// Valid only while screen stays the first member of EscMenu.
EscMenu* AsEscMenu(Screen* s) { return reinterpret_cast<EscMenu*>(s); }

bool OnlineGame() { return g_netSession.multiplayer && !g_netSession.mprPlayback; }
bool EscMprPlaying() { return g_netSession.mprPlayback != 0; }
// This computer decides alone: no online game, or it hosts one.
bool HostOrAlone() { return !OnlineGame() || IsOnlineHosting(); }
bool Guest() { return !HostOrAlone(); }
bool OwnEntrant() { return g_raceState && g_raceState->HasOwnEntrant(); }
bool LocalDriver() { return g_raceState && g_raceState->HasLocalDriver(); }
bool QualifyingSet() { return g_netSession.qualifyingMinutes > 0; }

// Each label gets its own slot in the menu, so the texts of one frame do not overwrite each other.
// The count stops at 16, so further calls would reuse the last slot; DrawEscMenu sets it back to 0
// before the rows are built.
const char* KeyLabel(EscMenu* m, char letter) {
  if (m->keyLabelCount < 16) ++m->keyLabelCount;
  char* label = m->keyLabels[m->keyLabelCount - 1];
  std::snprintf(label, sizeof m->keyLabels[0], "%s %c", Tx("3a_shftplus"), letter);
  return label;
}

// The local entrant drives under the plate of the driver settings (a changed plate needs a new join).
bool SamePlate() {
  RaceEntry* e = g_raceState ? g_raceState->FindLocalDriver() : nullptr;
  if (!e) return false;
  // Laid out for the comparison as 24 bytes of player name followed by 8 bytes of plate. The zero
  // fill and strncpy leave the unused name bytes zero; a name of 24 bytes runs into the plate
  // without a terminator.
  char current[32] = {};
  std::strncpy(current, g_plyName, 24);
  std::memcpy(current + 24, g_numberPlate, 8);
  return !PlateDiffers(e->driver.name, current);
}

// A guest without a car in the race has no vote.
void Vote(void (*request)()) {
  if (Guest() && !OwnEntrant())
    AddInfoMessage(Tx("3a_novtnolo"));
  else
    request();
}

// The text of the single button shown while an action waits for a connecting guest. Resume has no
// case and takes the default text.
const char* WaitingLabel(int action) {
  switch (action) {
    case kEscPits: return Tx("3h_pits_btn");
    case kEscStart: return Tx("3h_rest_btn");
    case kEscEnd: return Tx("3g_endr_btn");
    case kEscLeave: return Tx("3a_leavebtn");
    case kEscSpectate: return Tx("3g_spec_btn");
    case kEscJoin: return Tx("3g_join_btn");
    case kEscQualify: return Tx("3h_qual_btn");
    default: return Tx("3a_capitlok");
  }
}

void AddRows(EscMenu* m) {
  Screen* s = &m->screen;
  float y = kFirstRow;
  // y moves on only when a row is added, so rows left out leave no gap: the third row added sits
  // at -0.75 + 2 * 0.125 = -0.5, whichever it is.
  auto row = [&](const char* key, const char* label, int action) {
    AddRowButtonWithNote(s, Tx(key), label, y, action, EscMenuButton);
    y += kEscMenuRowStep;
  };
  row("3a_opselect", KeyLabel(m, 'O'), kEscOptions);
  if (m->kind == kEscGame) {
    if (!LocalDriver()) {
      row("3a_garagbtn", KeyLabel(m, 'P'), kEscPits);
      row("3a_sel_join", KeyLabel(m, 'J'), kEscJoin);
    } else {
      if (SamePlate()) row("3a_sel_pits", KeyLabel(m, 'P'), kEscPits);
      row("3a_sel_spec", KeyLabel(m, 'S'), kEscSpectate);
    }
  }
  // Playback of a multiplayer replay does not count as an online game, so it gets this row too.
  if (!OnlineGame()) row("3a_sel_repl", "1", kEscReplay);
  if (m->kind == kEscGameReplay || m->kind == kEscLoadedReplay) row("3a_sel_outp", nullptr, kEscLapData);
  if (HostOrAlone()) {
    if (m->kind == kEscLoadedReplay) {
      // The test drive shares kEscStart with the race start; CarryOut tells them apart by the
      // menu's kind.
      row("3a_test_drv", nullptr, kEscStart);
    } else if (m->kind != kEscLoadedMpr) {
      row(LayoutRouteSet() ? "3a_sel_rstr" : "3a_startrac", KeyLabel(m, 'R'), kEscStart);
      if (QualifyingSet()) row("3a_hqualify", KeyLabel(m, 'Q'), kEscQualify);
    }
    row("3a_resumegm", Tx("3h_escapkey"), kEscResume);
    AddBackButton(s, kEscEnd, EscMenuButton, Tx("3g_endr_btn"));
  } else {
    // A guest's start, end and qualify rows go through Vote, and the back button leaves the host
    // instead of ending the race.
    row(LayoutRouteSet() ? "3a_sel_rstr" : "3a_vote_str", KeyLabel(m, 'R'), kEscStart);
    row("3a_vote_end", KeyLabel(m, 'X'), kEscEnd);
    if (QualifyingSet()) row("3a_vote_qua", KeyLabel(m, 'Q'), kEscQualify);
    row("3a_resumegm", Tx("3h_escapkey"), kEscResume);
    AddBackButton(s, kEscLeave, EscMenuButton, Tx("3a_leavebtn"));
  }
}

// The chosen action, carried out as the menu goes; returns the screen that takes the menu's place.
Screen* CarryOut(EscMenu* m) {
  Screen* owner = m->screen.parent;
  // A menu closed without a choice counts as resume, which does nothing below.
  const int action = m->action == kEscNone ? kEscResume : m->action;
  Screen* next = nullptr;
  // A screen the action opens over the session takes the menu's place.
  auto opened = [&]() { return owner && owner->child != &m->screen ? owner->child : nullptr; };
  switch (action) {
    case kEscOptions:
      if (owner) OpenOptionsScreen(owner, 0);
      next = opened();
      break;
    case kEscPits: RequestEnterPits(); break;
    case kEscReplay:
      if ((!OnlineGame() || EscMprPlaying()) && g_gameSession) {
        g_gameSession->RestartReplay();
        next = opened();
      }
      break;
    case kEscStart:
      if (m->kind != kEscLoadedReplay) {
        // RequestStartRace serves host and guest alike; Vote stops only a guest without a car.
        Vote(RequestStartRace);
      } else if (!LocalDriver()) {
        AddInfoMessage(Tx("3a_notdnord"));
      } else {
        g_testDriveRequest = 1;
        const uint8_t message[4] = {17, 1, 0, 0};
        QueueGameMessage(message, 4);
      }
      break;
    case kEscEnd: Vote([] { RequestEndRace(); }); break;
    // Leaving skips Vote, so a guest without a car can still go.
    case kEscLeave: LeaveHost(); break;
    case kEscSpectate: RequestSpectate(); break;
    case kEscJoin: RequestJoinRace(); break;
    case kEscLapData: SetAskLapDataName(); break;
    case kEscQualify: Vote(RequestQualify); break;
    default: break;
  }
  return next;
}

}  // namespace

// The menu belongs to no caller: DrawEscMenu deletes it at its last update, so pointers to it must
// not be kept past closing.
void OpenEscMenu(Screen* owner, int kind) {
  if (!owner) return;
  auto* m = new EscMenu();
  m->kind = kind;
  InitScreen(&m->screen, owner, DrawEscMenu, EscMenuKey, HandleScreenMouse, nullptr, 1);
  g_escMenu = m;
  SetFocusScreen(&m->screen);
  OpenChildScreen(owner, &m->screen);
}

Screen* DrawEscMenu(Screen* s) {
  EscMenu* m = AsEscMenu(s);
  if (!s->active) {
    // Cleared before the action runs, and only if it still points here, so a menu opened since is
    // not forgotten.
    if (g_escMenu == m) g_escMenu = nullptr;
    // CarryOut reads the menu's action, kind and parent, so it has to come before the delete.
    Screen* next = CarryOut(m);
    delete m;
    return next;
  }
  // The session has gone: a waiting action is replaced by resume so that it is not carried out on
  // nothing. With a child open, this waits until the child has closed.
  if (g_gameMode == kModeNoSession && !s->child) {
    m->action = kEscResume;
    CloseScreen(s);
    return s;
  }
  UpdateChildScreen(s);
  // This return also holds back a waiting action, which is looked at again once the menu is
  // uncovered.
  if (!g_raceState || IsScreenCovered(s)) return s;
  static const char* const kTitles[4] = {"3a_esc_menu", "3a_repmenig", "3a_repmenld", "3a_repmenld"};
  DrawScreenTitle(Tx(kTitles[m->kind >= 0 && m->kind <= 3 ? m->kind : 0]), 3, 0);
  m->keyLabelCount = 0;
  if (m->action != kEscNone) {
    // The action waits until the guest that is connecting is in.
    if (!g_netSession.guestConnecting || EscMprPlaying()) {
      CloseScreen(s);
      return s;
    }
    // Stands in for all the rows while the action waits; the keys and buttons ignore further
    // choices meanwhile.
    AddBackButtonWide(s, m->action, nullptr, WaitingLabel(m->action), &g_uiColours.buttonAlt);
    return s;
  }
  AddRows(m);
  return s;
}

void EscMenuKey(Screen* s, int key) {
  EscMenu* m = AsEscMenu(s);
  if (m->action != kEscNone) return;
  const bool shift = g_shift != 0;
  const int kind = m->kind;
  int action = kEscNone;
  // The replay key works without Shift, unlike the letters, and is refused in an online game just
  // as its row is left out there.
  if (key == '1' && !shift) {
    if (!OnlineGame() || EscMprPlaying()) action = kEscReplay;
  } else if (shift) {
    switch (key) {
      case 'J': if (kind == kEscGame) action = kEscJoin; break;
      case 'O': action = kEscOptions; break;
      case 'P': if (kind == kEscGame) action = kEscPits; break;
      // Kinds 0 and 1, the game and its own replay, pass this test; loaded replays are 2 and 3, so
      // there Shift+Q and Shift+R do nothing and a test drive starts only from its row.
      case 'Q': if (kind <= kEscGameReplay) action = kEscQualify; break;
      case 'R': if (kind <= kEscGameReplay) action = kEscStart; break;
      case 'S': if (kind == kEscGame) action = kEscSpectate; break;
      case 'X': action = kEscEnd; break;
      default: break;
    }
  }
  if (action != kEscNone) {
    ChooseEscMenuAction(m, action);
    return;
  }
  // Letters act only with Shift; Esc resumes.
  if (key >= 'A' && key <= 'Z' && key != 'H' && key != 'T') return;
  // Stored directly, not through ChooseEscMenuAction, so this line closes nothing itself; the key
  // then goes on to the general screen handler, as H and T do.
  if (key == kKeyEsc) m->action = kEscResume;
  HandleScreenKey(s, key);
}

void EscMenuButton(Screen* s, int, intptr_t action) {
  EscMenu* m = AsEscMenu(s);
  if (m->action == kEscNone) ChooseEscMenuAction(m, int(action));
}

// Options, replay and lap data close the menu at once, even while a guest connects. Others wait:
// with guestConnecting set, kEscStart is only stored, DrawEscMenu shows the waiting button, and
// the first uncovered update after the guest is in closes the menu.
void ChooseEscMenuAction(EscMenu* m, int action) {
  m->action = action;
  if (action == kEscOptions || action == kEscReplay || action == kEscLapData || !g_netSession.guestConnecting)
    CloseScreen(&m->screen);
}

}  // namespace kvz
