/*
 * Opens the network for a host and, if the master server is wanted, follows the registration
 * without blocking. StartHosting opens a local session at once, or starts the registration and
 * sets g_stage to 2; UpdateHostStart is then called until it stops returning 0, and either opens
 * the session or closes the network.
 */
#include "net/hosting.h"

#include <cstring>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/uitext.h"
#include "net/admission.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "net/players.h"
#include "race/race_services.h"
#include "ui/message_box.h"

namespace kvz {
namespace {

int g_stage = 0;  // 0 none, 2 registering

void OpenSession(int masterMode) {
  ResetSessionAsHost();
  std::memcpy(PlayerAt(0).userName, g_userName, sizeof PlayerAt(0).userName);
  g_net.admission.masterMode = uint8_t(masterMode);
  g_netSession.multiplayer = 1;
  g_stage = 0;
}

}  // namespace

int StartHosting(Screen* screen) {
  if (!InitNetwork(1, screen)) return 0;
  SetGameCarsAndFlags(uint32_t(g_mpRules), uint32_t(g_mpFlags));
  // An unreadable welcome file is reported but does not stop the host from opening.
  if (!g_welcomeFile.empty() && !ReadWelcomeText(g_welcomeFile.c_str())) ShowMessage(screen, "Could not read welcome text");
  if (g_connToMaster == 0) {
    OpenSession(0);
    return 1;
  }
  g_startHostScreenOpen = 1;
  if (!StartHostRegistration()) {
    g_startHostScreenOpen = 0;
    CloseNetwork();
    ShowMessage(screen, Tx("3a_errmthrd"));
    return 0;
  }
  g_stage = 2;
  return 1;
}

int UpdateHostStart(Screen* screen) {
  if (g_stage != 2) return g_net.open ? 1 : -1;
  // The outcome flags below count only once this reads false; the acquire load keeps their reads
  // from moving ahead of it.
  if (g_registrationBusy.load(std::memory_order_acquire)) return 0;
  g_startHostScreenOpen = 0;
  g_stage = 0;
  if (g_masterError.load(std::memory_order_acquire) != kMasterNoError) {
    ReportMasterConnectError(screen);
    CloseNetwork();
    return -1;
  }
  if (!g_registered.load(std::memory_order_acquire)) {
    ReportRegistrationError(screen);
    CloseNetwork();
    return -1;
  }
  g_netSession.hostRaceSetup = 0;
  OpenSession(g_connToMaster);
  return 1;
}

}  // namespace kvz
