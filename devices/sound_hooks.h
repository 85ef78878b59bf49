#pragma once
// What sound and music need of the interface and the session, which sit on higher floors. Each fills
// its entries when it starts; an empty entry gives the plain behaviour noted beside it.
namespace kvz {

struct Screen;

struct SoundHooks {
  // A message box over the screen with a text and its detail; empty: the message line "%s ^L%s".
  void (*showMessageTwoLines)(Screen* screen, const char* text, const char* detail) = nullptr;
  // True while interface sounds are skipped (a replay seek, the interface display mode 2).
  bool (*interfaceSoundsSkipped)() = nullptr;
  // The message suppression level (0 all lines, 1 no player lines, 2 none); empty: 0.
  int (*messageSuppression)() = nullptr;
};

extern SoundHooks g_soundHooks;

// The error line of sound, music and WAV files: the text and its detail, in the error colour.
void ReportSoundProblem(Screen* screen, const char* text, const char* detail);
// Message lines with the interface sound of their kind: the error sound, or the system-message sound.
void SoundErrorLine(const char* text);
void SoundInfoLine(const char* text);

}  // namespace kvz
