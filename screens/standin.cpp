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

int g_customPanelMode = 0;
void HandlePitPanelKey(int) {}
void HandleLiveSettingKey(int) {}

}  // namespace kvz
