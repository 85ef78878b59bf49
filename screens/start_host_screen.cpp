// The start-host screen: the new host's settings, then its sockets and, for a host on the master
// server, its registration; once open, the race setup screen takes its place.
#include <algorithm>
#include <cstdio>

#include "core/cartable.h"
#include "core/config.h"
#include "core/input.h"
#include "core/program.h"
#include "core/uitext.h"
#include "net/hosting.h"
#include "net/host_settings.h"
#include "net/master_link.h"
#include "screens/menu_screens.h"
#include "screens/online_screens.h"
#include "net/connections.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "ui/message_box.h"

namespace kvz {
namespace {

// Shows the form for a new host's settings and then carries the host through its start. GO, by
// button or by Enter, runs an upload check and a settings check, and only then moves the stage off
// the form. UpdateStartHostScreen does the rest, at most one stage per update, and falls back to
// the form when a step fails. The settings are globals that the rows edit in place, so they
// outlive the screen. AddHostSettingRows uses nothing of StartHostScreen and works with whichever
// screen it is given.
enum Stage : int { kStageForm = 0, kStageOpening = 1, kStageRegistering = 2 };
enum SpinRow : int { kSpinGuests, kSpinAdmins, kSpinCars, kSpinGuestCars, kSpinHostCars, kSpinPackets };

struct StartHostScreen {
  // Must stay the first member: AsStartHostScreen casts the Screen pointer that callbacks receive
  // straight to StartHostScreen.
  Screen screen;
  int stage = kStageForm;
};

StartHostScreen* AsStartHostScreen(Screen* s) { return reinterpret_cast<StartHostScreen*>(s); }

// The value packs row and direction: half of it is the SpinRow, and an odd value steps up while an
// even one steps down. Rows pass twice their SpinRow as the base, so kSpinCars, which is 2, uses 4
// for down and 5 for up. The three car counts are clamped here.
void Spin(Screen*, int, intptr_t b) {
  const int delta = (b & 1) ? 1 : -1;
  switch (int(b / 2)) {
    case kSpinGuests: StepMaxGuests(delta); break;
    case kSpinAdmins: StepAdminSlots(delta); break;
    case kSpinCars: g_carsInRace = std::clamp(g_carsInRace + delta, 1, 32); break;
    case kSpinGuestCars: g_carsPerGuest = std::clamp(g_carsPerGuest + delta, 0, 3); break;
    case kSpinHostCars: g_carsPerHost = std::clamp(g_carsPerHost + delta, 0, 3); break;
    case kSpinPackets: StepPacketsPerSecond(delta); break;
    default: break;
  }
}

// The clamp takes the visibility into account, so a rate set under the previous visibility has to
// pass it again.
void MasterChanged(Screen*, int, intptr_t) { g_packsPerSec = ClampPacketsPerSecond(g_packsPerSec, g_connToMaster); }

// A set bit means the car is allowed, as AddCarGrid reads it. Flipping it lets one callback serve
// both directions: car 3 flips the mask value 8.
void ToggleCar(Screen*, int, intptr_t car) { g_mpRules ^= 1 << int(car); }

// Only requests the start: the socket work waits for an update that finds kStageOpening. A
// settings error is shown and leaves the stage as it was, so the form stays usable.
void Start(Screen* s) {
  if (const char* error = CheckHostStart(g_dedicatedMode != kDedicatedNo)) {
    ShowMessage(s, error);
    return;
  }
  AsStartHostScreen(s)->stage = kStageOpening;
}

void Confirmed(Screen* s, int, int) { Start(s); }

void StartHostGo(Screen* s, int, intptr_t) {
  // The check is computed afresh here, so the Enter key gets the same question as the red GO
  // button. Nothing changes stage until the question is answered through Confirmed.
  if (ComputeUploadCheck().ok) {
    Start(s);
    return;
  }
  OpenMessageBox(s, Confirmed, "Maximum bandwidth may be exceeded", "Are you sure you wish to proceed?", 0, 0, 0);
}

void StartHostBack(Screen* s, int, intptr_t) { CloseScreen(s); }

// Frees the screen, so h must not be touched afterwards. The null result lets
// UpdateStartHostScreen return it directly as "this screen is gone".
Screen* Close(StartHostScreen* h) {
  g_startHostScreenOpen = 0;
  delete h;
  return nullptr;
}

// The host is open: its session has begun, and the race setup screen takes this screen's place.
Screen* Opened(StartHostScreen* h) {
  // Read before Close, which deletes the object that holds it.
  Screen* parent = h->screen.parent;
  Close(h);
  return OpenRaceSetupScreen(parent);
}

void AddCarGrid(Screen* s, float y) {
  for (int i = 0; i < kCarCount; ++i) {
    const int car = g_carDisplayOrder[i];
    const float x0 = -0.5f + 0.2f * float(i % 5), y0 = y + 0.06f * float(i / 5);
    const bool allowed = (uint32_t(g_mpRules) >> car) & 1;
    AddButton(s, x0, y0, x0 + 0.19f, y0 + 0.055f, car, g_cars[car].code, 0, 0, 0,
              allowed ? &g_uiColours.buttonGreen : &g_uiColours.textUnavailable, ToggleCar);
  }
}

Screen* UpdateStartHostScreen(Screen* s) {
  StartHostScreen* h = AsStartHostScreen(s);
  if (!s->active) return Close(h);
  UpdateChildScreen(s);
  // A dedicated host without a display opens all the same: only the drawing waits for a display.
  const bool opening = h->stage == kStageOpening || h->stage == kStageRegistering;
  const bool covered = IsScreenCovered(s);
  // A child on top always stops the work here, and so does a covered form. A covered screen
  // without a child goes on while it is opening or registering.
  if (covered && (s->child || !opening)) return s;
  if (!covered) DrawScreenTitle(Tx("3a_tit_strt"), 6, 1);
  switch (h->stage) {
    case kStageOpening:
      if (!covered) AddInfoRow(nullptr, "", 0.5f, "Opening server socket", nullptr);
      if (!StartHosting(s)) {
        h->stage = kStageForm;
        return s;
      }
      // Local hosts, choice 0, have nothing to register. Internet and hidden hosts both go on to
      // the next stage.
      if (g_connToMaster == 0) return Opened(h);
      h->stage = kStageRegistering;
      return s;
    case kStageRegistering: {
      if (!covered) AddInfoRow(nullptr, "", 0.5f, Tx("3a_connmast"), nullptr);
      // Positive means registered, negative failed, and zero keeps the stage so that the next
      // update asks again. Opened deletes h, so its result has to be returned at once.
      const int r = UpdateHostStart(s);
      if (r > 0) return Opened(h);
      if (r < 0) h->stage = kStageForm;
      return s;
    }
    default:
      break;
  }
  static const char* const kVisibility[3] = {"local", "internet", "hidden"};
  float y = -0.78f;
  const float step = 0.055f;
  AddChoiceRow(s, "Visibility :", y, &g_connToMaster, 3, kVisibility, MasterChanged, "use_master", 0);
  AddTextFieldRow(s, "Host name :", y += step, g_gameName, 32, "game_nm");
  AddPasswordFieldRow(s, "Host password :", y += step, g_gamePass, 16, "game_pw");
  AddPasswordFieldRow(s, "Admin password :", y += step, g_gameAdmin, 16, "admin_pass");
  AddSingleByteFieldRow(s, "IP Address :", y += step, g_gameIp, 16, "game_ip");
  AddSingleByteFieldRow(s, "Port :", y += step, g_gamePort, 6, "game_port");
  bool ok = true;
  // The rows return the y of their last line, which places the car grid one step below however
  // many lines were drawn.
  y = AddHostSettingRows(s, y + step, &ok);
  AddCarGrid(s, y + step);
  if (ok)
    AddGoButton(s, 0, StartHostGo);
  else
    AddButton(s, 0.75f, 0.85f, 1.0f, 1.0f, 0, Tx("3a_capitlgo"), 0, 0, 3, &g_uiColours.buttonRed, StartHostGo);
  AddBackButton(s, 0, StartHostBack);
  return s;
}

void StartHostKey(Screen* s, int key) {
  // Once the start is under way keys are ignored, so neither a second GO nor a cancel can come
  // from the keyboard.
  if (AsStartHostScreen(s)->stage != kStageForm) return;
  switch (key) {
    case 13: StartHostGo(s, 0, 0); return;
    case 27: case 'q': case 'Q': case 'x': case 'X': CloseScreen(s); return;
    default:
      if (!HandleMenuMessageKey(s, key)) HandleScreenKey(s, key);
  }
}

}  // namespace

// Draws one row per step of 0.055 and returns the y of the last one. The caller learns through ok
// whether the upload suffices.
float AddHostSettingRows(Screen* s, float y, bool* ok) {
  const float step = 0.055f;
  static const char* const kConnection[4] = {"56k modem", "512 / 128 cable", "1m / 256 cable", "custom"};
  AddChoiceRow(s, "Connection :", y, &g_modemType, 4, kConnection, nullptr, "modem_type", 0);
  // Only the custom connection has its own upload figure; the added row moves the rows below down
  // by one step.
  if (g_modemType == 3) AddSingleByteFieldRow(s, "Upload (kbits) :", y += step, g_uploadBandwidth, 8, "upload_bw");
  AddSpinRow(s, "Max guests :", "%d", y += step, 2 * kSpinGuests, g_maxConns, Spin, "max_guests");
  AddSpinRow(s, "Admin slots :", "%d", y += step, 2 * kSpinAdmins, g_adminSlots, Spin, "admin_slots");
  AddSpinRow(s, "Max (real + AI) in race :", "%d", y += step, 2 * kSpinCars, g_carsInRace, Spin, "max_cars");
  AddSpinRow(s, "Max (real + AI) per guest pc :", "%d", y += step, 2 * kSpinGuestCars, g_carsPerGuest, Spin,
             "guest_cars");
  if (g_dedicatedMode != kDedicatedNo)
    AddInfoRow(nullptr, "Max (real + AI) on host pc :", y += step, "Dedicated : no host cars", "host_cars");
  else
    AddSpinRow(s, "Max (real + AI) on host pc :", "%d", y += step, 2 * kSpinHostCars, g_carsPerHost, Spin, "host_cars");
  AddSpinRow(s, "Smoothness (packets per sec) :", "%d", y += step, 2 * kSpinPackets, g_packsPerSec, Spin, "max_packs");
  const UploadCheck u = ComputeUploadCheck();
  // Static, because the rows are handed pointers to these texts and the texts must outlive this
  // call.
  static char lines[4][48];
  if (u.error) {
    AddInfoRow(nullptr, "", y += step, u.error, nullptr);
  } else {
    std::snprintf(lines[0], sizeof lines[0], "Available upload %.1f KB/sec", u.available / 1024.0f);
    std::snprintf(lines[1], sizeof lines[1], "Upload per car %.0f bytes/sec", u.perCar);
    std::snprintf(lines[2], sizeof lines[2], "Number of cars to upload %.0f", u.cars);
    std::snprintf(lines[3], sizeof lines[3], "Required upload %.1f KB/sec", u.required / 1024.0f);
    for (const char* line : lines) AddInfoRow(nullptr, "", y += step, line, nullptr);
    AddInfoRow(nullptr, "", y += step, u.ok ? "OK" : "Available upload exceeded", nullptr);
  }
  *ok = u.ok;
  return y;
}

Screen* CreateStartHostScreen(Screen* parent) {
  StartHostScreen* h = new StartHostScreen;
  Screen* s = &h->screen;
  InitScreen(s, parent, UpdateStartHostScreen, StartHostKey, HandleScreenMouse, "multi", 0);
  SetGameCarsAndFlags(0xFFFFFFFFu, 0);
  SetFocusScreen(s);
  g_startHostScreenOpen = 1;
  // Start comes last, since a settings error puts a message on the screen, which must be
  // initialised by then. Resetting the mode first makes a later visit show the form.
  if (g_programMode == kModeHost) {
    // Asked at start-up: GO at once, once.
    g_programMode = kModeNormal;
    Start(s);
  }
  return s;
}

}  // namespace kvz
