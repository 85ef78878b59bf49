#pragma once
// The two screen layout records (one for a normal window, one for a desktop at least three times as wide
// as it is high) in "data/misc/views.bin", and the rows through which the View tab edits the record that
// is active for the window's shape. Every edit lays the screens out again at once.
#include <cstdint>

#include "core/services.h"
#include "render/screen_layout.h"
#include "ui/screen.h"

namespace kvz {

class DataFile;

inline constexpr char kViewsFile[] = "data/misc/views.bin";
inline constexpr char kViewsMagic[] = "KVZVSF";
inline constexpr int kViewsVersion = 1;
inline constexpr int kMaxLayoutSideScreens = 5;

// One record of the file: 48 bytes from version 1, 32 before (no screen angle and view offset). Values
// are clamped to their ranges; the full-width flag is not stored. False (record unchanged) when the
// stream ran short.
bool ReadScreenLayout(DataFile& f, ScreenLayout& layout, int version);
void WriteScreenLayout(DataFile& f, const ScreenLayout& layout);

// ReadViewsFile and WriteViewsFile (core/services.h) read the file at start-up and write it at shutdown:
// missing, foreign or newer files give the defaults without a message.

// What the window's layout gives, as the rows show it: 0 one screen, 1 one render in a window at least
// three times as wide, 2 several renders side by side.
int MultiScreenState();
// External views: 0 the whole width, 1 the main screen, 2 a centred 16:9 part, 3 taken as three screens.
int ExternalViewMode();

// Adds the layout rows below *y (row geometry 6 already chosen) and moves *y past them. drivingViews: the
// field of view, screen angle, view offset, bezel and one-button-look rows of the driving views.
void DrawScreenLayoutPage(Screen* tab, float* y, int drivingViews);

// Row callbacks, also reached from the text entries they open.
void ApplyScreenLayout(Screen* owner, int a, intptr_t b);
void ApplyFieldOfView(Screen* owner, int a, intptr_t b);
void AskScreenCount(Screen* owner, int a, intptr_t k);
void SetScreenCount(Screen* owner, const char* text, int k);
void ToggleEqualScreenWidths(Screen* owner, int a, intptr_t b);
void SetFullWidthExternalViews(Screen* owner, int a, intptr_t v);
void AskScreenWidth(Screen* owner, int a, intptr_t k);
void SetScreenWidth(Screen* owner, const char* text, int k);

}  // namespace kvz
