// The host's own page while its session runs: the master server's status with a button to connect or
// disconnect, the visibility, the name rows, the bans and the host settings. And the connections
// panel that the session draws over the race: every computer with its buttons.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "net/master_link.h"
#include "net/master_link_session.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "screens/ban_editor.h"
#include "screens/online_screens.h"
#include "ui/furniture.h"
#include "ui/help_panel.h"
#include "ui/message_box.h"

namespace kvz {

namespace {

// Runs the host's page as a small per-frame machine. UpdateHostScreen redraws the rows on every
// call and, after a button press, watches the registration started by ToggleMasterConnection. That
// function sets the stage to 1; the update polls the link's atomic flags and returns to 0 on an
// error, a failed outcome or success. Screen is the first member, so a Screen pointer from
// CreateHostScreen can be cast back to the whole object.
struct HostScreen {
  Screen screen;
  int stage = 0;  // 0 showing, 1 connecting to the master server
  char banText[32] = {};
};

HostScreen* AsHostScreen(Screen* s) { return reinterpret_cast<HostScreen*>(s); }

void EditBans(Screen* s, int, intptr_t) { OpenChildScreen(s, OpenBanEditor(s)); }

void Connect(Screen* s, int, intptr_t) { ToggleMasterConnection(s); }

Screen* UpdateHostScreen(Screen* s) {
  HostScreen* h = AsHostScreen(s);
  if (!s->active) {
    delete h;
    return nullptr;
  }
  UpdateChildScreen(s);
  // A covering child also holds up the stage 1 checks below, so a registration result is handled
  // only after the child has gone.
  if (IsScreenCovered(s)) return s;
  const bool linked = g_masterConnected.load(std::memory_order_acquire);
  // Failures are tested before success, and both failure paths return to stage 0 and drop the
  // link, so the normal page with its connect button can follow.
  if (h->stage == 1) {
    DrawScreenTitle(g_gameName, 6, 1);
    AddInfoRow(nullptr, Tx("3a_connmast"), -0.6f, "", nullptr);
    if (g_masterError.load(std::memory_order_acquire) != kMasterNoError) {
      ReportMasterConnectError(s);
      h->stage = 0;
      CloseMasterConnection();
    } else if (g_registrationOutcome.load(std::memory_order_acquire) != kRegistrationRunning) {
      ReportRegistrationError(s);
      h->stage = 0;
      CloseMasterConnection();
    } else if (g_registered.load(std::memory_order_acquire)) {
      h->stage = 0;
    }
    AddBackButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
    return s;
  }
  DrawScreenTitle(g_gameName, 6, 1);
  float y = -0.78f;
  const float step = 0.055f;
  if (g_registrationBusy.load(std::memory_order_acquire)) {
    AddInfoRow(nullptr, Tx("3a_autorcon"), y, "", nullptr);
  } else {
    AddInfoRow(nullptr, Tx(linked ? "3a_yesconnm" : "3a_notconnm"), y, "", nullptr);
    if (g_connToMaster != 0 && !linked) AddButton(s, 0.3f, y, 0.5f, y + step, 0, Tx("3a_connmstr"), 0, 0, 4,
                                                  &g_uiColours.bigText, Connect);
  }
  static const char* kVisibility[3] = {"local", "internet", nullptr};
  kVisibility[2] = Tx("3a_vid_hidn");
  // A setting outside 0 to 2 is shown as entry 0 but not changed; 3 or -1 would otherwise index
  // past the array.
  const int visibility = g_connToMaster >= 0 && g_connToMaster <= 2 ? g_connToMaster : 0;
  AddInfoRow(nullptr, Tx("3a_visibilc"), y += step, kVisibility[visibility], "use_master");
  // Both branches move y by three steps, so the rows below stay put when the link comes or goes:
  // from -0.725 to -0.56, with the bans row at -0.505.
  if (linked) {
    y += 3 * step;
  } else {
    AddTextFieldRow(s, "Host name :", y += step, g_gameName, 32, "game_nm");
    AddPasswordFieldRow(s, "Host password :", y += step, g_gamePass, 16, "game_pw");
    y += step;
  }
  if (g_bans.count)
    std::snprintf(h->banText, sizeof h->banText, Tx("3a_num_bans"), g_bans.count);
  else
    CopyText(h->banText, Tx("3a_zerobans"), sizeof h->banText);
  AddInfoRow(nullptr, h->banText, y += step, "", nullptr);
  AddButton(s, 0.3f, y, 0.5f, y + step, 0, Tx("3a_editbans"), 0, 0, 4, &g_uiColours.bigText, EditBans);
  bool ok = true;
  AddHostSettingRows(s, y + step, &ok);
  AddBackButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
  return s;
}

}  // namespace

// The caller must not delete the result: UpdateHostScreen frees it once the screen is inactive.
Screen* CreateHostScreen(Screen* parent) {
  HostScreen* h = new HostScreen;
  Screen* s = &h->screen;
  InitScreen(s, parent, UpdateHostScreen, HandleScreenKey, HandleScreenMouse, "multi", 0);
  SetFocusScreen(s);
  return s;
}

// A non-null screen must come from CreateHostScreen, because its stage is written through the
// cast. With null the registration still starts, but no page waits for it.
void ToggleMasterConnection(Screen* screen) {
  if (g_masterConnected.load(std::memory_order_acquire)) {
    // Marked before the close, so code that reacts to the closing link already finds the mark.
    g_masterClosedByButton = 1;
    CloseMasterConnection();
    return;
  }
  g_masterClosedByButton = 0;
  // Comes before the start because an error or outcome left from an earlier attempt would end
  // stage 1 on its first frame.
  ResetMasterLink();
  if (StartHostRegistration()) {
    if (screen) AsHostScreen(screen)->stage = 1;
    return;
  }
  CloseMasterConnection();
  ShowMessage(screen, Tx("3a_errmthrd"));
}

}  // namespace kvz
