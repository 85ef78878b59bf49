#pragma once
// Window events translated into the program's input: Windows virtual-key codes for keys,
// code-page characters, mouse messages. SDL stays inside platform/.
#include <cstdint>

namespace kvz::platform {

enum class MouseEvent { Move, LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp, Wheel };

struct MouseMessage {
  MouseEvent event;
  int x, y;          // client pixels
  bool left, right;  // buttons held after the event
  int wheel;         // > 0 up, < 0 down
};

struct EventHandlers {
  void (*keyDown)(int virtualKey) = nullptr;
  void (*keyUp)(int virtualKey) = nullptr;
  void (*character)(int code) = nullptr;   // code-page byte, or a code above 255 when none fits
  void (*mouse)(const MouseMessage& m) = nullptr;
  void (*close)() = nullptr;
  void (*resized)(int width, int height) = nullptr;
  void (*activate)(bool active) = nullptr;
};

// Takes every waiting event and dispatches it. Returns false when the window system asked to quit.
bool PumpEvents(const EventHandlers& handlers);

// SDL key code to Windows virtual-key code; 0 when the key has none.
int VirtualKeyFromSdl(int32_t sdlKey);

// Characters arrive as UTF-8; this turns one code point into a byte of the text code page
// (Windows-1252 until the code-page tables replace it), or returns the code point when none fits.
using CharacterMapper = int (*)(uint32_t codePoint);
void SetCharacterMapper(CharacterMapper mapper);
int MapCharacter(uint32_t codePoint);

// Input made by a test or a tool: a key (its SDL key code, which is the character for letters,
// digits and the space) or a mouse move goes into the event queue, which is opened when needed, and
// PumpEvents delivers it like a real one. False when the queue cannot take it.
bool PostKeyEvent(int32_t sdlKey, bool down);
bool PostMouseMotion(int x, int y);

// SIGINT and SIGTERM ask for an orderly quit instead of killing the process.
void InstallQuitSignals();
bool QuitSignalled();

}  // namespace kvz::platform
