/*
 * Runs two modal popups over a page: a message with one or two buttons, and a list of choices.
 * Each has one static record, so at most one of each kind is open at a time. Opening fills the
 * record and then calls BeginPopup, which saves the layer mode and makes the popup its parent's
 * child. Buttons and keys lead to EndPopup, which undoes this before a callback runs. A message
 * that cannot open its box becomes a message line, while a choice is simply not shown.
 */
#include "ui/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/button.h"
#include "ui/message.h"

namespace kvz {

namespace {

constexpr int kPopupTextSize = 128;

struct MessagePopup {
  Screen screen;
  AnswerCallback callback = nullptr;
  char text[kPopupTextSize] = {};
  char second[kPopupTextSize] = {};
  int value = 0, value2 = 0;
  int mode = 0;
  // The layer mode to return to, or -1 once EndPopup has run.
  int savedLayerMode = 0;
};
MessagePopup g_messageBox;

struct ChoicePopup {
  Screen screen;
  ChoiceCallback callback = nullptr;
  // Title and texts are kept as pointers, so they must stay valid until the box closes; the
  // message box copies its texts instead.
  const char* title = nullptr;
  const char* const* texts = nullptr;
  int count = 0;
  int value = 0;
  int highlighted = -1;
  int savedLayerMode = 0;
};
ChoicePopup g_choiceBox;

const ColourBytes* Col(int named) { return &MessageColours[named]; }

// A text of 128 characters or more is shown empty rather than cut.
void StoreText(char* out, const char* text) {
  if (!text || std::strlen(text) >= size_t(kPopupTextSize))
    out[0] = 0;
  else
    std::strcpy(out, text);
}

// A null page counts as covered, so the callers' fallback handles it as well.
bool Covered(Screen* screen) { return !screen || screen->child; }
// A popup is busy while it is open over some page.
bool Busy(const Screen& popup) { return popup.active && popup.parent && popup.parent->child == &popup; }

// Answer 0 is yes, and only that reaches the callback; a refusal just closes the box. The popup
// ends first, so the callback finds the record free and may open the next message box.
void Answer(Screen* owner, int a, intptr_t) {
  MessagePopup& m = g_messageBox;
  EndPopup(&m.screen, &m.savedLayerMode);
  if (a == 0 && m.callback) m.callback(m.screen.parent, m.value, m.value2);
}

Screen* UpdateMessageBox(Screen* s) {
  MessagePopup& m = g_messageBox;
  if (!s->active) {
    // Does nothing when a button or key has already ended the popup; it matters when the screen
    // was made inactive some other way.
    EndPopup(s, &m.savedLayerMode);
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  AddButton(nullptr, -0.42f, -0.47f, 0.42f, -0.19f, 0, "", 0, 0, 4, Col(kColGrey), nullptr);
  AddButton(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, m.text, -1, 0, 12, Col(kColBlack), nullptr);
  if (m.second[0]) {
    // Mode 1, used by ShowMessageTwoLines, draws the second text through the plain button
    // function. Mode 2 instead changes the labels of the two answers.
    if (m.mode == 1)
      AddButtonPlain(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, m.second, -1, 0, 12, Col(kColBlack), nullptr);
    else
      AddButton(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, m.second, -1, 0, 12, Col(kColBlack), nullptr);
  }
  if (m.callback) {
    AddButton(s, -0.35f, -0.29f, -0.15f, -0.21f, 0, Tx(m.mode == 2 ? "3a_cancelbt" : "3a_small_no"), 1, 0, 4,
              &g_uiColours.buttonRed, Answer);
    AddButton(s, 0.15f, -0.29f, 0.35f, -0.21f, 0, Tx(m.mode == 2 ? "3a_capitlok" : "3a_smallyes"), 0, 0, 4,
              &g_uiColours.buttonGreen, Answer);
  } else {
    // Without a callback there is nothing to confirm, so the single button passes 1 like a
    // refusal.
    AddButton(s, -0.13f, -0.29f, 0.13f, -0.21f, 0, Tx("3a_capitlok"), 1, 0, 4, &g_uiColours.buttonGreen, Answer);
  }
  return s;
}

// With a callback every key answers: Enter and Y mean yes, any other key no. Without one only
// Enter, Escape and Space close the box.
void MessageBoxKey(Screen* s, int key) {
  if (g_messageBox.callback) {
    Answer(s, key == 13 || key == 'Y' ? 0 : 1, 0);
  } else if (key == 13 || key == 27 || key == 32) {
    Answer(s, 1, 0);
  }
}

void CloseChoice(Screen*, int, intptr_t) { EndPopup(&g_choiceBox.screen, &g_choiceBox.savedLayerMode); }

// The record is released before the callback runs, as in Answer. Cancelling goes through
// CloseChoice and reports nothing.
void Choose(Screen*, int index, intptr_t) {
  ChoicePopup& c = g_choiceBox;
  EndPopup(&c.screen, &c.savedLayerMode);
  if (c.callback) c.callback(c.screen.parent, c.value, index);
}

Screen* UpdateChoiceBox(Screen* s) {
  ChoicePopup& c = g_choiceBox;
  if (!s->active) {
    EndPopup(s, &c.savedLayerMode);
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  // The panel grows by 0.06 for each row. With 3 choices the rows end at -0.17, the cancel button
  // spans -0.15 to -0.07, and the panel ends at -0.05.
  AddButton(nullptr, -0.42f, -0.47f, 0.42f, 0.06f * float(c.count) - 0.23f, 0, "", 0, 0, 4, Col(kColGrey), nullptr);
  AddButton(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, c.title, -1, 0, 12, &g_uiColours.textUnselected, nullptr);
  for (int i = 0; i < c.count; ++i) {
    float y = -0.35f + 0.06f * float(i);
    AddButton(s, -0.35f, y, 0.35f, y + 0.06f, i, c.texts[i], i, 0, 26,
              i == c.highlighted ? &g_uiColours.textSelected : &g_uiColours.textUnselected, Choose);
  }
  float y = -0.33f + 0.06f * float(c.count);
  AddButton(s, -0.13f, y, 0.13f, y + 0.08f, 0, Tx("3a_cancelbt"), 0, 0, 4, &g_uiColours.buttonRed, CloseChoice);
  return s;
}

// Any key cancels; a choice can only be made through its button.
void ChoiceBoxKey(Screen* s, int) { CloseChoice(s, 0, 0); }

}  // namespace

// The popup's parent must be set beforehand. Each call needs its EndPopup with the same saved
// value, or the layer mode stays at 2.
void BeginPopup(Screen* popup, int* savedLayerMode) {
  *savedLayerMode = g_layerMode;
  g_layerMode = 2;
  g_popupOpen = 1;
  SetFocusScreen(popup);
  OpenChildScreen(popup->parent, popup);
}

void EndPopup(Screen* popup, int* savedLayerMode) {
  // Makes a second call harmless: the handlers end the popup and the update function may do so
  // again. Without this test the second call would set the layer mode to -1.
  if (*savedLayerMode < 0) return;
  g_layerMode = *savedLayerMode;
  *savedLayerMode = -1;
  popup->active = 0;
  // If another screen has taken the parent's child slot it is left there, and only the focus
  // moves.
  if (popup->parent && popup->parent->child == popup)
    ReturnToScreen(popup->parent);
  else if (popup->parent)
    SetFocusScreen(popup->parent);
  // A popup under this one (layer mode 2) keeps its state.
  g_popupOpen = g_layerMode == 2 ? 1 : 0;
}

// Returns null while the interface is down, the given screen when the box could not open, and the
// box itself otherwise.
Screen* OpenMessageBox(Screen* screen, AnswerCallback callback, const char* text, const char* second, int value,
                       int value2, int mode) {
  if (!g_interfaceUp) {
    AddColourMessage(text ? text : "", &MessageColours[kColError]);
    return nullptr;
  }
  // A second request while a popup is open is not lost: it becomes a message line.
  if (Covered(screen) || Busy(g_messageBox.screen)) {
    if (text && *text) AddColourMessage(text, &MessageColours[kColError]);
    return screen;
  }
  MessagePopup& m = g_messageBox;
  InitScreen(&m.screen, screen, UpdateMessageBox, MessageBoxKey, HandleScreenMouse, nullptr, 1);
  m.callback = callback;
  StoreText(m.text, text);
  StoreText(m.second, second);
  m.value = value, m.value2 = value2;
  m.mode = mode;
  BeginPopup(&m.screen, &m.savedLayerMode);
  return &m.screen;
}

Screen* OpenChoiceBox(Screen* screen, ChoiceCallback callback, const char* title, const char* const* texts,
                      int count, int value, int highlighted) {
  if (!g_interfaceUp) return nullptr;
  if (Covered(screen) || Busy(g_choiceBox.screen)) return screen;
  ChoicePopup& c = g_choiceBox;
  InitScreen(&c.screen, screen, UpdateChoiceBox, ChoiceBoxKey, HandleScreenMouse, nullptr, 1);
  c.callback = callback;
  c.title = title;
  c.texts = texts;
  // Null texts count as no choices, so the drawing loop never reads through the pointer.
  c.count = texts ? count : 0;
  c.value = value;
  c.highlighted = highlighted;
  BeginPopup(&c.screen, &c.savedLayerMode);
  return &c.screen;
}

void ShowMessage(Screen* screen, const char* text) {
  if (Covered(screen) || Busy(g_messageBox.screen)) {
    AddColourMessage(text ? text : "", &MessageColours[kColError]);
    return;
  }
  OpenMessageBox(screen, nullptr, text, nullptr, 0, 0, 0);
}

void ShowMessagePair(Screen* screen, const char* text, const char* text2) {
  char line[kPopupTextSize];
  // The cut to 127 characters keeps the joined line within what StoreText accepts; a longer one
  // would show as empty.
  std::snprintf(line, sizeof line, "%s %s", text ? text : "", text2 ? text2 : "");
  ShowMessage(screen, line);
}

void ShowMessageFormat(Screen* screen, const char* format, ...) {
  char line[kPopupTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ShowMessage(screen, line);
}

void ShowMessageTwoLines(Screen* screen, const char* text, const char* second) {
  // The interface is tested here as well because the fallback in OpenMessageBox would report only
  // the first text; this line keeps both.
  if (Covered(screen) || Busy(g_messageBox.screen) || !g_interfaceUp) {
    AddMessageWithName(text ? text : "", second ? second : "", &MessageColours[kColError]);
    return;
  }
  OpenMessageBox(screen, nullptr, text, second, 0, 0, 1);
}

}  // namespace kvz
