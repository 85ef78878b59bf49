// Least command services until the interpreter lands: typed lines are logged, nothing runs.
#include <cstdio>

#include "core/log.h"
#include "core/services.h"

namespace kvz {
void PrepareHostConsole() {}
void PaintHostWindow() {}
void UpdateHostConsole() {}
void HostConsoleKey(int) {}
void ExecuteCommand(Screen*, const char* text, int) {
  if (text && *text) WriteLogFormat("command not available yet : %s", text);
}
void CloseZiZuv() {}
bool ZiZuvClockStop() { return false; }
namespace {
int g_zizuvButtonsVisible = 0;
}
int GetZiZuvButtonsVisible() { return g_zizuvButtonsVisible; }
void SetZiZuvButtonsVisible(int visible) { g_zizuvButtonsVisible = visible; }
int ZiZuvScreenshotClient() { return 8; }
const char* ZiZuvScreenshotName() { return ""; }
void ReplyScreenshot(int, const char*) {}
}  // namespace kvz
