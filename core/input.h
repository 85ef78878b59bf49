#pragma once
// Input state and the handling of window messages: keys, characters, mouse, quit, hand-over.
#include <cstdint>
#include <string>

#include "ui/screen.h"

namespace kvz::platform {
struct MouseMessage;
}

namespace kvz {

enum SpecialKey : int {
  kKeyUp = 256, kKeyDown = 257, kKeyRight = 258, kKeyLeft = 259, kKeyPageUp = 260, kKeyPageDown = 261,
  kKeyDelete = 262, kKeyCopy = 263, kKeyHome = 264, kKeyEnd = 265, kKeyPaste = 266,
  kKeyF1 = 267, kKeyF2 = 268, kKeyF3 = 269, kKeyInsert = 270,
};

inline constexpr int kKeyStateSize = 262;

extern Screen* g_focusScreen;
extern int g_quitFlag;
extern int g_quitState;   // 0 running, 1 leaving, 2 leaving a hosted online game
extern int g_quitReason;
extern uint8_t g_keyState[kKeyStateSize];
extern int g_shift, g_control, g_alt;
extern int g_arrowRepeat[4];
extern int g_mousePixelX, g_mousePixelY;
extern float g_mouseX, g_mouseY;
extern int g_mouseOverClient;
extern MouseRecord g_mouse;
extern int g_inKeyCallback;
extern int g_dropNextChar;
extern int g_inactive;
extern int g_pendingQuickText;
extern int g_resultsDisplayMode;

void SetFocusScreen(Screen* screen);
void SetQuitFlag();
void HandleKeyDown(int virtualKey);
void HandleKeyUp(int virtualKey);
void HandleCharacter(int code);
void HandleMouse(const platform::MouseMessage& m);
void HandleActivate(bool active);
void InjectKey(int control, int shift, int alt, int key);
// Moves the cursor to the centre of the main window and takes that point as the mouse position.
void CentreCursor();
std::string GetKeyName(int code);
int FindKeyCode(const char* word);
// Receiving side of the file hand-over: the answer sent back to the other instance.
int HandleFileRequest(int kind, const std::string& name);
bool CanStartReplay();
void RequestModePreset(int modeIndex);
// Hooks the window messages of the platform layer to the handlers above; returns false on quit.
bool PumpWindowMessages();

}  // namespace kvz
