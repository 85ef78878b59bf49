// The multiplayer menu: the online user name, the skin download choices, and the ways online: the list
// of hosts with the meeting room, a host by its address, a new host, a user to find. When it is left,
// it waits for every connect thread to end.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/frame.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/client_connect.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "net/master_link.h"
#include "net/net_context.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "screens/meeting_room.h"
#include "screens/menu_screens.h"
#include "screens/online_screens.h"
#include "ui/furniture.h"
#include "ui/help_panel.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "world/world.h"

namespace kvz {

// Runs the multiplayer menu as a chain of checks in UpdateMultiScreen, where the first that
// applies ends the pass, and the menu itself is drawn only when none does. The buttons open child
// screens for hosting, joining, the meeting room or a user search, and the menu waits while a
// child is open. Flags in MultiScreen carry work over to a later pass: an unanswered skin
// question, a host to start after a track is chosen, and a pending close. Leaving by button or key
// only sets that last flag, so the wait for connect threads happens in one place.
int g_connectWindowed = 0;

namespace {

// AsMultiScreen casts a Screen pointer to this type, so the screen must remain the first member.
struct MultiScreen {
  Screen screen;
  int keptCarSkins = 0, keptHelmetSkins = 0;
  int question = 0;  // 1 car skins, 2 helmet skins
  bool hostAfterTrack = false;
  bool closing = false;
  char closingText[64] = {};
};

MultiScreen* AsMultiScreen(Screen* s) { return reinterpret_cast<MultiScreen*>(s); }

bool WorldReady() { return g_trackWorld && !g_trackWorld->failed && !g_trackWorld->IsLoading(); }

// Headless and windowed runs are never full screen: there is no window to switch to.
void SwitchToWindowForConnecting(Screen*) {}

void OpenStartHost(Screen* s) {
  SwitchToWindowForConnecting(s);
  OpenChildScreen(s, CreateStartHostScreen(s));
}

// Hosting needs a loaded world. Without one, a zero g_displayFlag ends in a message, otherwise the
// track screen opens first and hostAfterTrack makes UpdateMultiScreen carry on once it closes.
void StartNewHost(Screen* s, int, intptr_t) {
  if (WorldReady()) {
    OpenStartHost(s);
    return;
  }
  if (!g_displayFlag) {
    ShowMessage(s, Tx("3a_no_track"));
    return;
  }
  AsMultiScreen(s)->hostAfterTrack = true;
  OpenChildScreen(s, OpenTrackScreen(s, 0));
}

void JoinSpecific(Screen* s, int, intptr_t) {
  SwitchToWindowForConnecting(s);
  OpenChildScreen(s, CreateJoinScreen(s, nullptr, nullptr, nullptr, kJoinHost));
}

void DisplayHosts(Screen* s, int, intptr_t) {
  SwitchToWindowForConnecting(s);
  OpenChildScreen(s, CreateMeetingRoomScreen(s));
}

void UserTyped(Screen* s, const char* text, int) {
  CopyText(g_findUser, text, sizeof g_findUser);
  // The length is taken from the copy, after any cut to the buffer's size: "ab" is refused, "abc"
  // starts the search.
  if (std::strlen(g_findUser) < 3) {
    ShowMessage(s, Tx("3a_validnam"));
    return;
  }
  SwitchToWindowForConnecting(s);
  OpenChildScreen(s, CreateJoinScreen(s, nullptr, nullptr, nullptr, kJoinUserSearch));
}

void FindUserOnline(Screen* s, int, intptr_t) {
  OpenTextEntry(s, UserTyped, Tx("3a_userfind"), 24, 0, "", 0, kEntryText, nullptr);
}

void SkinChoice(Screen* s, int, intptr_t which) {
  MultiScreen* m = AsMultiScreen(s);
  const int value = which == 1 ? g_autoGetSkins : g_helmetSkins;
  // Only value 2 needs an answer, and an open question blocks a second panel.
  if (value != 2 || m->question) return;
  m->question = int(which);
  OpenChildScreen(s, OpenHelpPanel(s, Tx("3g_highresd"), "skin_info", 2));
}

void CarSkinChanged(Screen* s, int a, intptr_t) { SkinChoice(s, a, 1); }
void HelmetSkinChanged(Screen* s, int a, intptr_t) { SkinChoice(s, a, 2); }

void MultiBack(Screen* s, int, intptr_t) { AsMultiScreen(s)->closing = true; }

Screen* UpdateMultiScreen(Screen* s) {
  MultiScreen* m = AsMultiScreen(s);
  if (!s->active) {
    delete m;
    return nullptr;
  }
  // 1. Leaving: every connect thread ends first.
  if (m->closing) {
    // This stage comes before the child update, so an open child is no longer run while the menu
    // is closing.
    g_net.skinDownloadFlags = 0;
    const int busy = BusyThreadSlots();
    if (busy == 0) {
      CloseScreen(s);
      return s;
    }
    if (busy == 1)
      CopyText(m->closingText, Tx("3a_cls1conn"), sizeof m->closingText);
    else
      std::snprintf(m->closingText, sizeof m->closingText, Tx("3a_clsxconn"), busy);
    DrawScreenTitle(m->closingText, 0, 1);
    // The wait is spread over passes rather than a blocking loop: each one counts the threads
    // again, redraws the title and sleeps 50 ms.
    platform::SleepMs(50);
    return s;
  }
  // 2.
  UpdateChildScreen(s);
  // The panel has closed, so the answer is in. A refusal restores the values kept by the last menu
  // pass; an acceptance leaves the 2, which that stage then keeps.
  if (m->question && !s->child) {
    if (!g_helpConfirmed) {
      g_autoGetSkins = m->keptCarSkins;
      g_helmetSkins = m->keptHelmetSkins;
    }
    m->question = 0;
  }
  if (s->child) return s;
  // 3.
  if (m->hostAfterTrack) {
    m->hostAfterTrack = false;
    if (WorldReady()) OpenStartHost(s);
    return s;
  }
  // 4. A join whose first synchronisation failed is tried again.
  if (g_net.rejoinRequested) {
    // Cleared before the join screen opens, so one request leads to one attempt.
    g_net.rejoinRequested = 0;
    OpenChildScreen(s, CreateJoinScreen(s, nullptr, nullptr, nullptr, kJoinReconnect));
    return s;
  }
  // 6.
  if (QuitRequested()) {
    g_net.sessionOver = -1;
    CloseScreen(s);
    return s;
  }
  // Tested before the multiplayer flag, so a session marked as over closes the menu instead of
  // opening race setup again.
  if (g_net.sessionOver) {
    CloseScreen(s);
    return s;
  }
  if (g_netSession.multiplayer) {
    OpenChildScreen(s, OpenRaceSetupScreen(s));
    return s;
  }
  // 7. The menu.
  m->keptCarSkins = g_autoGetSkins;
  m->keptHelmetSkins = g_helmetSkins;
  DrawScreenTitle("Multiplayer", 5, 1);
  float y = -0.6f;
  const float step = 0.07f;
  AddTextFieldRow(s, "User name :", y, g_userName, 24, "user_name");
  y += step;
  static const char* const kNoYes[2] = {"no", "yes"};
  AddChoiceRow(s, Tx("3a_windocon"), y, &g_connectWindowed, 2, kNoYes, nullptr, "con_wind", 0);
  y += step;
  static const char* kCarSkins[3] = {nullptr, "512", "1024"};
  static const char* kHelmetSkins[3] = {nullptr, "256", "512"};
  kCarSkins[0] = kHelmetSkins[0] = Tx("3a_smalloff");
  // The values index three-entry label arrays, so anything outside 0 to 2 becomes 1 before the
  // rows are added.
  if (g_autoGetSkins < 0 || g_autoGetSkins > 2) g_autoGetSkins = 1;
  if (g_helmetSkins < 0 || g_helmetSkins > 2) g_helmetSkins = 1;
  AddChoiceRow(s, Tx("3g_car_skin"), y, &g_autoGetSkins, 3, kCarSkins, CarSkinChanged, nullptr, 0);
  y += step;
  AddChoiceRow(s, Tx("3g_hel_skin"), y, &g_helmetSkins, 3, kHelmetSkins, HelmetSkinChanged, nullptr, 0);
  y += 1.5f * step;
  if (g_dedicatedMode == kDedicatedNo) {
    AddRowButton(s, Tx("3a_dispgame"), y, 0, DisplayHosts);
    AddRowButton(s, Tx("3a_joingame"), y + step, 0, JoinSpecific);
    AddRowButton(s, Tx("3a_startnew"), y + 2 * step, 0, StartNewHost);
    AddRowButton(s, Tx("3a_finduser"), y + 3 * step, 0, FindUserOnline);
  }
  AddBackButton(s, 0, MultiBack);
  return s;
}

void MultiKey(Screen* s, int key) {
  // Escape takes the same route as the back button, so the thread wait also applies here. Other
  // keys go to the shared message keys first, then to the general handler.
  if (key == 27) {
    AsMultiScreen(s)->closing = true;
    return;
  }
  if (!HandleMenuMessageKey(s, key)) HandleScreenKey(s, key);
}

}  // namespace

Screen* CreateMultiScreen(Screen* parent) {
  MultiScreen* m = new MultiScreen;
  Screen* s = &m->screen;
  InitScreen(s, parent, UpdateMultiScreen, MultiKey, HandleScreenMouse, "multi", 0);
  m->keptCarSkins = g_autoGetSkins;
  m->keptHelmetSkins = g_helmetSkins;
  SetFocusScreen(s);
  // In host or join mode the matching child opens at once, and the menu rows stay hidden until it
  // closes.
  if (g_programMode == kModeHost) OpenStartHost(s);
  if (g_programMode == kModeJoin) {
    SwitchToWindowForConnecting(s);
    OpenChildScreen(s, CreateJoinScreen(s, nullptr, nullptr, nullptr, kJoinHost));
  }
  return s;
}

}  // namespace kvz
