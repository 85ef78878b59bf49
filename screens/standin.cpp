// Least menu services until the front-end screens land.
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "screens/menu_screens.h"
#include "screens/online_screens.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"

namespace kvz {

// Until the multiplayer menu lands: join a host or start one. The host and join modes of the command
// line go straight on to their screen.
namespace {

Screen* UpdateMultiStandIn(Screen* s) {
  if (!s->active) {
    delete s;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (s->child) return s;
  DrawScreenTitle(Tx("3a_mpselect"), 0, 1);
  AddRowButton(s, "join", -0.2f, 0, [](Screen* o, int, intptr_t) { OpenChildScreen(o, CreateJoinScreen(o, nullptr, nullptr, nullptr, kJoinHost)); });
  AddRowButton(s, "start host", -0.1f, 0, [](Screen* o, int, intptr_t) { OpenChildScreen(o, CreateStartHostScreen(o)); });
  AddBackButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
  return s;
}

void MultiStandInKey(Screen* s, int key) {
  if (key == 27 || key == 'q' || key == 'Q') CloseScreen(s);
}

}  // namespace

Screen* CreateMultiScreen(Screen* parent) {
  Screen* s = new Screen;
  InitScreen(s, parent, UpdateMultiStandIn, MultiStandInKey, HandleScreenMouse, "multi", 0);
  SetFocusScreen(s);
  if (g_programMode == kModeHost) OpenChildScreen(s, CreateStartHostScreen(s));
  if (g_programMode == kModeJoin) OpenChildScreen(s, CreateJoinScreen(s, nullptr, nullptr, nullptr, kJoinHost));
  return s;
}


}  // namespace kvz
