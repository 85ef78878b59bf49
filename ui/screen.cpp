/*
 * Keeps menu pages and popups as a chain in which each screen knows its parent and one child.
 * UpdateChildScreen calls the child's update and stores the screen it returns, so a null result
 * unlinks the child. Closing therefore takes two steps: CloseScreen clears the active mark and
 * moves the focus to the parent, and the link goes at a later update.
 */
#include "ui/screen.h"

#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/services.h"
#include "ui/button_mouse.h"
#include "ui/text_entry.h"

namespace kvz {

int g_popupOpen = 0;
int g_interfaceUp = 1;

Screen* InitScreen(Screen* s, Screen* parent, ScreenUpdateFn update, ScreenKeyFn onKey, ScreenMouseFn onMouse,
                   const char* name, int keyDownMode) {
  s->parent = parent;
  s->child = nullptr;
  s->active = 1;
  s->update = update;
  s->onKey = onKey;
  s->onMouse = onMouse;
  s->name = name;
  s->keyDownMode = g_interfaceUp ? uint8_t(keyDownMode) : 0;
  // The character that the same key press produces must not be typed into a new text screen.
  if (g_inKeyCallback && s->keyDownMode == 0) g_dropNextChar = 1;
  return s;
}

Screen* OpenChildScreen(Screen* parent, Screen* child) {
  EndTimelineDrag();
  // A null child leaves an earlier child linked.
  if (child) parent->child = child;
  return child;
}

void UpdateChildScreen(Screen* s) {
  if (s->child) s->child = s->child->update ? s->child->update(s->child) : nullptr;
}

void CloseScreen(Screen* s) {
  SetFocusScreen(s->parent);
  s->active = 0;
}

void CloseChildScreens(Screen* s) {
  // Each pass takes off the topmost screen. An update may return another screen in its place, so
  // the count of 16 makes sure the loop ends.
  for (int guard = 0; guard < 16 && s->child; ++guard) {
    Screen* under = s;
    while (under->child && under->child->child) under = under->child;
    Screen* top = under->child;
    if (top->active) CloseScreen(top);
    UpdateChildScreen(under);
    if (under->child == top) under->child = nullptr;
  }
}

void ReturnToScreen(Screen* s) {
  s->child = nullptr;
  if (g_interfaceUp) g_popupOpen = 0;
  SetFocusScreen(s);
}

int IsScreenCovered(Screen* s) {
  if (s->child) return 1;
  // The child test comes first, so when quitting a covered screen waits until those over it are
  // gone.
  if (g_quitState != 0) CloseScreen(s);
  return g_display.noDraw;
}

void HandleScreenKey(Screen* s, int key) {
  switch (key) {
    case 13:
    case 27:
    case 'Q':
    case 'X':
      CloseScreen(s);
      return;
    case 'H':
      ToggleMessageHistory();
      return;
    case 'N':
      if (g_shift) {
        ToggleSound();
        return;
      }
      break;
    case 'T':
      OpenChatEntry(s, nullptr);
      return;
    case 111:
    case 191:
      OpenChatEntry(s, "/");
      return;
    default:
      break;
  }
  SessionKeyPassThrough(key);
}

int HandleScreenMouse(Screen* s, const MouseRecord& mouse) { return HandleButtonMouse(s, mouse); }

}  // namespace kvz
