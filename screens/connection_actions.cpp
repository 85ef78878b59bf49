// What the buttons of a computer's row do, in the race setup's connections list and in the connections
// panel over the race: the host options, setups sent and saved, a car handed over or asked for, and
// the view of a participant's car.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/pending_choice.h"
#include "net/game_frame.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/car_messages.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "screens/online_screens.h"
#include "screens/setup_screen.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/setup.h"

namespace kvz {
namespace {

constexpr uint8_t kMsgSetupSent = 35;

// The setup and car of the participant whose setup is being saved, while its name is asked for.
CarSetup g_savedSetup;
char g_savedCar[32];
int g_savedPlayer = -1;

void Send(const uint8_t* m, int length) {
  if (QueueGameMessage(m, length)) FlushGameMessages(1);
}

bool ValidPlayer(intptr_t n) { return n >= 0 && n < PlayerCount(); }

void SaveSetupAs(Screen* s, const char* name, int) {
  const char* code = GetCarCode(g_savedCar);
  const std::string path = name && *name && IsPlainFileName(name) && code ? ChoicePath("setups", code, name, "set") : "";
  if (path.empty()) {
    ShowMessage(s, Tx("3a_cdntsvst"));
    return;
  }
  if (FileExists(path)) {
    ShowMessage(s, GetMessageText(34));
    return;
  }
  MakeFolder("data/setups");
  if (!SaveSetupFile(g_savedSetup, path.c_str())) {
    ShowMessage(s, Tx("3a_cdntsvst"));
    return;
  }
  AddInfoMessage(Tx("3a_savedset"));
  if (ValidPlayer(g_savedPlayer)) PlayerAt(g_savedPlayer).setupSent = 0;
}

}  // namespace

void OpenHostOptionsPanel(Screen* s, int, intptr_t) {
  if (s && !s->child) OpenChildScreen(s, CreateHostScreen(s));
}

void SendSetupToPlayer(Screen*, int, intptr_t n) {
  if (!ValidPlayer(n)) return;
  const uint8_t m[4] = {kMsgSetupSent, uint8_t(n), 0, 0};
  Send(m, 4);
  AddInfoMessage(Tx("3a_sent_set"));
}

// The car's timing state goes first so the new driver's computer carries the lap on.
void HandOverCarButton(Screen*, int, intptr_t n) {
  if (ValidPlayer(n)) HandOverCar(int(PlayerAt(int(n)).connId));
}

void SayHandOverAfterPitStop(Screen*, int, intptr_t) { AddInfoMessage(Tx("3g_oswapend")); }

void RequestCarFromPlayer(Screen*, int, intptr_t n) {
  if (ValidPlayer(n)) RequestCarFromPlayer(int(PlayerAt(int(n)).connId));
}

void SaveSetupOfPlayer(Screen* s, int, intptr_t n) {
  const RaceEntry* e = ValidPlayer(n) ? HumanEntrantOfConnection(int(n)) : nullptr;
  if (!e) {
    ShowMessage(s, Tx("3a_plynotfd"));
    return;
  }
  if (!e->car || !e->choice.carName[0]) {
    ShowMessage(s, Tx("3a_carnotfd"));
    return;
  }
  g_savedSetup = e->choice.setup;
  CopyText(g_savedCar, e->choice.carName, sizeof g_savedCar);
  g_savedPlayer = int(n);
  OpenTextEntry(s, SaveSetupAs, Tx("3a_namsetsv"), 16, 0, "", 0, kEntryText, nullptr);
}

void ViewPlayerCar(Screen*, int, intptr_t n) {
  if (!ValidPlayer(n) || !g_gameSession || !g_raceState) return;
  Car* pitted = nullptr;
  for (int i = 0; i < g_raceState->entrantCount; ++i) {
    RaceEntry& e = g_raceState->entrants[i];
    if (e.driver.connection != n || !e.car) continue;
    if (e.rules.pitLaneState == kPitLaneOut) {
      g_gameSession->SetViewedCar(e.car);
      return;
    }
    if (!pitted) pitted = e.car;
  }
  if (pitted) g_gameSession->SetViewedCar(pitted);
}

RaceEntry* HumanEntrantOfConnection(int n) {
  if (!g_raceState) return nullptr;
  for (int i = 0; i < g_raceState->entrantCount; ++i) {
    RaceEntry& e = g_raceState->entrants[i];
    if (e.driver.connection == n && (e.driver.playerType == kLocalHuman || e.driver.playerType == kRemoteHuman))
      return &e;
  }
  return nullptr;
}

}  // namespace kvz
