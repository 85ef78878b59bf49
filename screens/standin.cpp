// Least menu services until the front-end screens land: the menus still to come say in a message line
// that they are not there yet.
#include <cstdio>

#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "screens/menu_screens.h"
#include "ui/message.h"

namespace kvz {
namespace {

// A menu of the entry screen that is not there yet says so.
Screen* NotThereYet(const char* key) {
  char line[128];
  std::snprintf(line, sizeof line, "%s : %s", Tx(key), TranslateMessageText("not available yet"));
  AddInfoMessage(line);
  return nullptr;
}

}  // namespace

// The host and join modes of the command line go back to the menu.
Screen* CreateMultiScreen(Screen*) {
  if (g_programMode == kModeHost || g_programMode == kModeJoin) g_programMode = kModeNormal;
  return NotThereYet("3a_mpselect");
}


int g_customPanelMode = 0;
void HandlePitPanelKey(int) {}
void HandleLiveSettingKey(int) {}

// The interface takes its alphas from the opacities as it draws; the track map packs its own colours.
void ApplyInterfaceColours() {}

}  // namespace kvz
