#pragma once
// Popups opened as the child of the page that asks: the message box (a text, an optional second
// text, and "OK", yes/no or OK/cancel) and the choice box (a title over a column of choices).
#include "ui/screen.h"

namespace kvz {

using AnswerCallback = void (*)(Screen* parent, int value, int value2);
using ChoiceCallback = void (*)(Screen* parent, int value, int index);

// The box over the screen, or an error message line when there is no screen or it is covered.
void ShowMessage(Screen* screen, const char* text);
void ShowMessagePair(Screen* screen, const char* text, const char* text2);
void ShowMessageFormat(Screen* screen, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The second text is drawn in code page 0 (a name or a file name).
void ShowMessageTwoLines(Screen* screen, const char* text, const char* second);

// mode 0 yes/no, 1 yes/no with the second text in code page 0, 2 OK/cancel; without a callback one
// "OK". The callback runs only for yes (or OK). Returns the screen itself when it is already covered.
Screen* OpenMessageBox(Screen* screen, AnswerCallback callback, const char* text, const char* second, int value,
                       int value2, int mode);
// The callback gets the picked index; "cancel" and keys close without a call.
Screen* OpenChoiceBox(Screen* screen, ChoiceCallback callback, const char* title, const char* const* texts,
                      int count, int value, int highlighted);

// Shared by every popup: opening saves the layer mode and sets the popup state; closing restores them,
// deactivates the popup and hands the focus back to its parent.
void BeginPopup(Screen* popup, int* savedLayerMode);
// Runs once per opening (the saved mode is then marked used); later calls do nothing.
void EndPopup(Screen* popup, int* savedLayerMode);

}  // namespace kvz
