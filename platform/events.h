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
  // The input method's composition: UTF-8 text (empty when it ends), the cursor and the length of the
  // selected part, both in characters.
  void (*composition)(const char* utf8, int cursor, int length) = nullptr;
};

// Takes every waiting event and dispatches it. Returns false when the window system asked to quit.
bool PumpEvents(const EventHandlers& handlers);

// SDL key code to Windows virtual-key code; 0 when the key has none.
int VirtualKeyFromSdl(int32_t sdlKey);

// Characters arrive as UTF-8; a mapper turns one code point into the bytes of the keyboard's code
// page (a lead and a trail byte for the two-byte pages) and returns their count, 0 when none fits (the
// code point is then delivered as it is). Windows-1252 until the interface installs its own.
using CharacterMapper = int (*)(uint32_t codePoint, uint8_t out[2]);
void SetCharacterMapper(CharacterMapper mapper);
int MapCharacter(uint32_t codePoint, uint8_t out[2]);

// Input made by a test or a tool: a key (its SDL key code, which is the character for letters,
// digits and the space) or a mouse move goes into the event queue, which is opened when needed, and
// PumpEvents delivers it like a real one. False when the queue cannot take it.
bool PostKeyEvent(int32_t sdlKey, bool down);
bool PostMouseMotion(int x, int y);

// SIGINT and SIGTERM ask for an orderly quit instead of killing the process.
void InstallQuitSignals();
bool QuitSignalled();

}  // namespace kvz::platform
