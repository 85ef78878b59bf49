#pragma once
// A section of the translated help text shown as a page over the current screen: the "?" buttons of
// the option rows open it on their topic; a few pages use it for a notice to confirm or cancel.
#include <cstdio>

#include "ui/screen.h"

namespace kvz {

// 1 after a panel was closed with "OK" or Enter, 0 from the opening of a panel until then.
extern int g_helpConfirmed;

// mode 0: one "OK"; 1: no buttons and no keys (the opener closes it); 2: "cancel" and "OK". The caller
// makes the panel the parent's child. A topic that no file has gives an empty page.
Screen* OpenHelpPanel(Screen* parent, const char* title, const char* topic, int mode);
// Reads on to the next backslash followed by the topic's characters; the file is left after them.
int FindHelpTopic(FILE* file, const char* topic);
void HelpPanelClose(Screen* panel, int a = 0, intptr_t b = 0);

}  // namespace kvz
