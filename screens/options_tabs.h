#pragma once
// The options screen's other tabs: Audio, Screen, Graphics, View, Display (with the interface colour
// screen), Game and Misc. Each is a child screen of the options screen and saves the settings when it
// closes; the functions below are the ones other pages and the tests reach.
#include <cstdint>

#include "core/startup.h"
#include "core/uitext.h"
#include "render/colour.h"
#include "ui/furniture.h"
#include "ui/screen.h"

namespace kvz {

struct DisplayMode;

// The start of a tab's frame, shared by the tabs: once closed the settings are saved and the tab freed
// (null handed back); under a popup the tab is handed back as it is; otherwise the title is drawn and
// *draw set.
template <typename Tab>
Screen* BeginTabFrame(Tab* tab, const char* titleKey, bool* draw) {
  Screen* s = &tab->screen;
  *draw = false;
  if (!s->active) {
    SaveConfig();
    delete tab;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx(titleKey), 6, 0);
  *draw = true;
  return s;
}
// "[no]" and "[yes]" in the current language, for the rows' two-way choices.
const char* const* NoYesTexts();

Screen* OpenAudioTab(Screen* parent);
// ok: nonzero adds "OK" (a page of its own, not a tab of the options screen).
Screen* OpenScreenTab(Screen* parent, int ok);
Screen* OpenGraphicsTab(Screen* parent, int ok);
Screen* OpenViewTab(Screen* parent);
Screen* OpenDisplayTab(Screen* parent);
Screen* OpenInterfaceScreen(Screen* parent);
Screen* OpenGameTab(Screen* parent);
Screen* OpenMiscTab(Screen* parent);

// Screen tab: the mode list's texts. Shown: not hidden and within the bit-depth filter.
bool GetModeFormat(const DisplayMode& mode, int* bits, const char** name);
// Text of mode i of the current adapter ("%d x %d (%d bit)", with the rate or, while CTRL is held, the
// pixel format); false for an index outside the list (text untouched).
bool FormatModeText(char* text, int size, int index, bool withRate, bool refreshVariants);
// The mode list's rows (a resolution's refresh variants count once) and whether variants exist.
int CountDisplayModeRows(bool* refreshVariants);

// Graphics tab: the device-rebuilding changes.
void ApplyDeviceSetting(Screen* owner, int a, intptr_t b);
void ApplyTextureResolution(Screen* owner, int a, intptr_t b);
// Anisotropy choices for a device maximum: 1, 2, 4, 8, 16 (the first n) besides "none".
int AnisotropyChoiceCount(int maxAnisotropy);

// Display tab: the interface's centre and scale as typed (n 0, 1 centre x, y; 3, 4 scale x, y).
void ApplyInterfaceLayoutValue(Screen* owner, const char* text, int n);
// The "Interface" button's offsets, so that it stays inside a shifted or scaled interface.
void InterfaceButtonOffset(float* fx, float* fy);

// Misc tab: the frame-time steps and the small spin values.
int FindFrameTimeStep(int ms);
void StepFrameRateLimit(Screen* owner, int direction, intptr_t b);
void StepSleepOrDebounce(Screen* owner, int k, intptr_t b);

}  // namespace kvz
