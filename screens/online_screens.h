#pragma once
// The screens that take this computer online: the join screen (a host by name through the master
// server or by its local-network address, a user search, or a reconnect) and the start-host screen
// with the host settings. Both open the race setup screen in their place once this computer is in
// the session.
#include "ui/screen.h"

namespace kvz {

enum JoinScreenMode : int { kJoinHost = 0, kJoinUserSearch = 1, kJoinReconnect = 2 };

// A host given (name, address, port) becomes the selected host; otherwise the form's settings are used.
Screen* CreateJoinScreen(Screen* parent, const char* hostName, const char* hostAddress, const char* hostPort,
                         int mode);
// GO of the join screen: by the selected host or the form's choice of local network or internet.
bool StartJoin(Screen* screen);
Screen* CreateStartHostScreen(Screen* parent);
// The rows of the host settings from the connection type down; *ok: the upload available suffices.
float AddHostSettingRows(Screen* screen, float y, bool* ok);

// The host's page while its session runs: its master link, visibility, name, bans and settings.
Screen* CreateHostScreen(Screen* parent);
// The "connect" button: closes an open master link (and keeps it closed: the session's master poll
// leaves it alone), or registers the host again.
void ToggleMasterConnection(Screen* screen);
// The connections panel: admin mode 0 no buttons, 1 all, 2 all but the host's options.
void DrawConnectionsPanel(Screen* screen, int adminMode, int setupColumn, int carColumn);
float ConnectionRowHeight(int players);

}  // namespace kvz
