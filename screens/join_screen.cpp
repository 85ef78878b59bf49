// The join screen: the form, then the join run once per frame until this computer is a Player of the
// host's session; a failed join is torn down once its message has been read.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "net/players.h"
#include "platform/clock.h"
#include "screens/menu_screens.h"
#include "screens/online_screens.h"
#include "ui/furniture.h"
#include "ui/message_box.h"

namespace kvz {
namespace {

// Takes a player from the form to the host's session, with g_join.state deciding what each frame
// does. In kJsForm the rows and the go button are offered; in other states UpdateJoinScreen
// advances the join and offers cancel. StartJoin picks the target from the screen and the saved
// settings. Success replaces this screen with the race setup, while a failure puts the session
// back to hosting and closes it.
constexpr uint32_t kReconnectDelayMs = 2000;

struct JoinScreen {
  Screen screen;
  int mode = kJoinHost;
  bool selected = false;  // a host picked elsewhere
  char hostName[32] = {};
  uint32_t created = 0;
};

JoinScreen* AsJoinScreen(Screen* s) { return reinterpret_cast<JoinScreen*>(s); }

void Go(Screen* s, int, intptr_t) {
  // Ignored outside the form state, so a second press cannot start another join over the running
  // one.
  if (g_join.state == kJsForm) StartJoin(s);
}

// Stops the join first, then returns the session to hosting and closes; Cancel does only the first
// and leaves the screen open.
void JoinBack(Screen* s, int, intptr_t) {
  CancelJoinSequence();
  ResetSessionAsHost();
  CloseScreen(s);
}

void Cancel(Screen*, int, intptr_t) { CancelJoinSequence(); }

Screen* Close(JoinScreen* j) {
  delete j;
  return nullptr;
}

void DrawForm(JoinScreen* j) {
  Screen* s = &j->screen;
  float y = -0.6f;
  const float step = 0.07f;
  const bool editable = g_join.state == kJsForm;
  // Once a join is under way the rows get no owner, as the plain info rows do, so the form is
  // shown but not offered for editing.
  Screen* owner = editable ? s : nullptr;
  if (j->selected) {
    AddInfoRow(nullptr, "Selected host :", y, j->hostName, nullptr);
  } else {
    static const char* const kWays[2] = {"local network", "internet"};
    AddChoiceRow(owner, "Join host on :", y, &g_addressName, 2, kWays, nullptr, nullptr, 0);
    y += step;
    // StartJoin tests the same value, so the fields shown here are the ones it uses. The password
    // row ends at -0.46 for the internet, at -0.39 for the local network with its extra port row,
    // and at -0.53 for a selected host.
    if (g_addressName == 1) {
      AddTextFieldRow(owner, "Host name :", y, g_serverName, 32, nullptr);
    } else {
      AddSingleByteFieldRow(owner, "Host IP address :", y, g_serverIp, 16, nullptr);
      y += step;
      AddSingleByteFieldRow(owner, "Host port :", y, g_serverPort, 6, nullptr);
    }
  }
  y += step;
  AddPasswordFieldRow(owner, "Host password :", y, g_serverPass, 16, nullptr);
  if (g_join.welcome[0]) AddInfoRow(nullptr, "", y + 2 * step, g_join.welcome, nullptr);
}

Screen* UpdateJoinScreen(Screen* s) {
  JoinScreen* j = AsJoinScreen(s);
  if (!s->active) return Close(j);
  UpdateChildScreen(s);
  // A message is being read: nothing else runs, and a reconnect becomes a plain join.
  if (IsScreenCovered(s)) {
    if (j->mode == kJoinReconnect) j->mode = kJoinHost;
    return s;
  }
  // Tested after the covered check, so the teardown waits until the message is closed. The object
  // is freed directly here, without CloseScreen.
  if (g_join.fail) {
    g_join.fail = 0;
    CancelJoinSequence();
    ResetSessionAsHost();
    return Close(j);
  }
  // The automatic retry needs more than 2000 ms since creation. Changing the mode before the start
  // makes it happen only once.
  if (j->mode == kJoinReconnect && g_join.state == kJsForm && platform::TimeMs() - j->created > kReconnectDelayMs) {
    j->mode = kJoinHost;
    StartJoin(s);
  }
  const char* title = j->mode == kJoinUserSearch ? "User Search" : j->mode == kJoinReconnect ? "Reconnecting..." : "Join Specific Host";
  DrawScreenTitle(title, 5, 1);
  if (j->mode != kJoinUserSearch) DrawForm(j);
  if (g_join.state != kJsForm) {
    UpdateJoin(s);
    // The state is read again because UpdateJoin may have just changed it.
    if (g_join.state == kJsInSession) {
      // This computer is a Player: the race setup screen takes the join screen's place.
      Screen* parent = s->parent;
      delete j;
      return OpenRaceSetupScreen(parent);
    }
  }
  AddInfoRow(nullptr, "", 0.5f, g_join.state == kJsForm ? g_join.message : JoinProgressText(), nullptr);
  if (g_join.state == kJsForm) {
    AddGoButton(s, 0, Go);
    AddBackButton(s, 0, JoinBack);
  } else if (g_join.state == kJsWaitOk && g_join.queuePosition > 0) {
    AddBackButton(s, 0, Cancel, "cancel");
  } else {
    AddBackButton(s, 0, Cancel, "cancel");
  }
  return s;
}

// Enter and the leaving keys have their form meaning only before a join starts; during one, all
// keys take the general path. Otherwise the menu message handler goes first, and only keys it
// declines reach HandleScreenKey.
void JoinScreenKey(Screen* s, int key) {
  if (g_join.state != kJsForm) {
    HandleScreenKey(s, key);
    return;
  }
  switch (key) {
    case 13: Go(s, 0, 0); return;
    case 27: case 'q': case 'Q': case 'x': case 'X': JoinBack(s, 0, 0); return;
    default:
      if (!HandleMenuMessageKey(s, key)) HandleScreenKey(s, key);
  }
}

}  // namespace

// The screen must be one from CreateJoinScreen. The queue position and welcome text are cleared so
// that an earlier attempt's values are not shown for this one. A selected host wins over the saved
// choice of network.
bool StartJoin(Screen* screen) {
  JoinScreen* j = AsJoinScreen(screen);
  g_join.queuePosition = 0;
  g_join.welcome[0] = 0;
  if (j->selected) return StartJoinByName(screen, j->hostName, g_serverPass);
  if (g_addressName == 1) return StartJoinByName(screen, g_serverName, g_serverPass);
  return StartJoinToAddress(screen, g_serverIp, g_serverPort, g_serverPass);
}

Screen* CreateJoinScreen(Screen* parent, const char* hostName, const char* hostAddress, const char* hostPort, int mode) {
  JoinScreen* j = new JoinScreen;
  Screen* s = &j->screen;
  InitScreen(s, parent, UpdateJoinScreen, JoinScreenKey, HandleScreenMouse, "multi", 0);
  j->mode = mode;
  j->created = platform::TimeMs();
  // Must precede the user search and the start-up join below, because a later reset would wipe the
  // state they set.
  g_join = JoinSequence{};
  SetGameCarsAndFlags(0xFFFFFFFFu, 0);
  if (hostName && hostName[0]) {
    j->selected = true;
    CopyText(j->hostName, hostName, sizeof j->hostName);
    // An address turns the choice into an ordinary form entry: the saved address and port are
    // overwritten, and the fields stay editable. An address without a host name is ignored.
    if (hostAddress && hostAddress[0]) {
      // A local-network host picked by its address.
      j->selected = false;
      g_addressName = 0;
      CopyText(g_serverIp, hostAddress, sizeof g_serverIp);
      CopyText(g_serverPort, hostPort ? hostPort : "", sizeof g_serverPort);
    }
  }
  SetFocusScreen(s);
  if (mode == kJoinUserSearch) StartUserSearch(s, g_findUser);
  if (g_programMode == kModeJoin) {
    // Asked at start-up: the join starts at once, once.
    g_programMode = kModeNormal;
    StartJoin(s);
  }
  return s;
}

}  // namespace kvz
