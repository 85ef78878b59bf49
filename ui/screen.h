#pragma once
// Screens: the header record of every menu page, popup and in-race page. A screen owns no widgets;
// its update adds this frame's buttons and returns the screen to keep in its place.
#include <cstdint>

namespace kvz {

// What a screen's mouse callback receives.
struct MouseRecord {
  int moveX = 0, moveY = 0;  // pixels since the last position
  int left = 0, right = 0;   // buttons held
  int click = 0;             // 1 left, 2 right; +4 with Ctrl, +8 with Shift
  int wheel = 0;             // 1 up, 2 down
  int release = 0;           // 1 left, 2 right
};

struct Screen;
using ScreenUpdateFn = Screen* (*)(Screen* self);
using ScreenKeyFn = void (*)(Screen* self, int key);
using ScreenMouseFn = int (*)(Screen* self, const MouseRecord& mouse);

struct Screen {
  Screen* parent = nullptr;
  Screen* child = nullptr;
  uint8_t active = 0;
  uint8_t keyDownMode = 0;  // 0: characters; non-zero: key-down codes
  const char* name = nullptr;  // background picture while focused
  ScreenUpdateFn update = nullptr;
  ScreenKeyFn onKey = nullptr;
  ScreenMouseFn onMouse = nullptr;
};

extern int g_popupOpen;    // a popup dialog has the focus
extern int g_interfaceUp;  // 0 only in the dedicated host

Screen* InitScreen(Screen* screen, Screen* parent, ScreenUpdateFn update, ScreenKeyFn onKey,
                   ScreenMouseFn onMouse, const char* name, int keyDownMode);
Screen* OpenChildScreen(Screen* parent, Screen* child);
void UpdateChildScreen(Screen* screen);
void CloseScreen(Screen* screen);
// Closes every screen over this one, the topmost first, each as its own update closes it (a popup hands
// back the layer it took), so that none outlives the screen it was opened over. The focus is left with
// this screen.
void CloseChildScreens(Screen* screen);
void ReturnToScreen(Screen* screen);
int IsScreenCovered(Screen* screen);
void HandleScreenKey(Screen* screen, int key);
int HandleScreenMouse(Screen* screen, const MouseRecord& mouse);

}  // namespace kvz
