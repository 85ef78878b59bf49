// Least command services until the interpreter lands: typed lines are logged, nothing runs; no
// outside program is connected and no telemetry link is open.
#include <cstdio>

#include "core/log.h"
#include "core/services.h"
#include "race/race_services.h"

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

bool IsZiZuvOpen() { return false; }
void SendZiZuvCarInfo() {}
void SendZiZuvTiny(int, int) {}
void SendZiZuvPitStop(const RaceEntry&, const uint8_t*, uint32_t) {}
void SendZiZuvPitStopTime(const RaceEntry&, int32_t) {}
void SendZiZuvPitLane(const RaceEntry&, int) {}
void SendZiZuvSmall(int, int, int) {}
void SendZiZuvRaceStart() {}
void SendZiZuvGridOrder() {}
void SendZiZuvFinished(const ResultRow&, const RaceEntry&) {}
void SendZiZuvResult(const ResultRow&, int) {}
void SendZiZuvPenalty(const RaceEntry&, int, int, int) {}
void SendZiZuvCarFlags(const RaceEntry&, int, int, int) {}
void SendZiZuvTimePenalty(const RaceEntry&) {}
void SendZiZuvLayoutInfo(int) {}
bool TakeZiZuvReplayRequest(int*, int*, int*) { return false; }
void SendZiZuvReplayInfo(int) {}
bool ZiZuvButtonsWantMouse() { return false; }
void SendZiZuvEntrantLeft(int) {}
void SendZiZuvPlayerFlags(const RaceEntry&) {}
void SendZiZuvVote(int, int) {}
void ToggleLocalButtons() {}
void ToggleHostButtons() {}
void RunCarScript(const char*) {}
void OpenTelemetryLinks(int, int) {}
void CloseTelemetryLinks() {}
bool VorUziOpen() { return false; }
bool ZazEdivaOpen() { return false; }
void SendVorUzi(const Car&) {}
void SendZazEdiva(const Car&) {}
namespace {
int g_zizuvButtonsVisible = 0;
}
int GetZiZuvButtonsVisible() { return g_zizuvButtonsVisible; }
void SetZiZuvButtonsVisible(int visible) { g_zizuvButtonsVisible = visible; }
int ZiZuvScreenshotClient() { return 8; }
void UpdateZiZuv() {}
bool ZiZuvButtonsExist() { return false; }
void AddZiZuvButtons(Screen*, int) {}
int ZiZuvReplayClient() { return 8; }
void RunScript(const char*) {}
const char* ZiZuvScreenshotName() { return ""; }
void ReplyScreenshot(int, const char*) {}
}  // namespace kvz
