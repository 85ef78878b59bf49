// Least services of the outside-program interfaces still to come: the host console prints to the
// terminal only, the telemetry links stay closed, and
// the host commands know only this computer's restart and qualify (any other word but "me" is an
// unknown command).
#include "core/services.h"
#include "core/textutil.h"
#include "net/chat_guard.h"
#include "race/race_services.h"
#include "remote/commands.h"

namespace kvz {
void PrepareHostConsole() {}
void PaintHostWindow() {}
void UpdateHostConsole() {}
void HostConsoleKey(int) {}

void OpenTelemetryLinks(int, int) {}
void CloseTelemetryLinks() {}
bool VorUziOpen() { return false; }
bool ZazEdivaOpen() { return false; }
void SendVorUzi(const Car&) {}
void SendZazEdiva(const Car&) {}

int ExecuteHostCommand(const char* line, int) {
  char word[16];
  SplitCommandWord(sizeof word, word, line);
  if (EqualsNoCase(word, "me")) return 0;
  // This computer may restart the race or start qualifying; the other host words come with their part.
  if (EqualsNoCase(word, "restart")) {
    RequestStartRace();
    return 1;
  }
  if (EqualsNoCase(word, "qualify")) {
    RequestQualify();
    return 1;
  }
  CopyText(g_hostReply, "Unknown command", sizeof g_hostReply);
  return 2;
}
}  // namespace kvz
