/*
 * Routes sound messages to the interface through optional hooks, falling back to a plain message
 * line when no message box is set.
 */
#include "devices/sound_hooks.h"

#include <cstdio>

#include "core/log.h"
#include "core/services.h"
#include "devices/sound.h"

namespace kvz {

namespace {
constexpr int kMessageError = 9;  // the error entry of the named message colours
}  // namespace

SoundHooks g_soundHooks;

void ReportSoundProblem(Screen* screen, const char* text, const char* detail) {
  if (g_soundHooks.showMessageTwoLines) {
    g_soundHooks.showMessageTwoLines(screen, text, detail);
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s ^L%s", text, detail);
  SoundErrorLine(line);
}

// The text is added even with sound off, when PlayUiSound returns without playing.
void SoundErrorLine(const char* text) {
  AddMessage(text, kMessageError);
  PlayUiSound(kSampleError);
}

void SoundInfoLine(const char* text) {
  AddMessage(text, 0);
  PlayUiSound(kSampleSysMessage);
}

}  // namespace kvz
