// Least services of the outside-program interfaces still to come: race event packets and buttons are
// not sent.
#include "core/services.h"
#include "race/race_services.h"

namespace kvz {

// Parameters stay unnamed because nothing reads them; a call returns at once and leaves race state
// untouched.
void SendZiZuvPitStop(const RaceEntry&, const uint8_t*, uint32_t) {}
void SendZiZuvPitStopTime(const RaceEntry&, int32_t) {}
void SendZiZuvPitLane(const RaceEntry&, int) {}
void SendZiZuvFinished(const ResultRow&, const RaceEntry&) {}
void SendZiZuvPenalty(const RaceEntry&, int, int, int) {}
void SendZiZuvCarFlags(const RaceEntry&, int, int, int) {}
void SendZiZuvTimePenalty(const RaceEntry&) {}
void SendZiZuvEntrantLeft(int) {}
void SendZiZuvPlayerFlags(const RaceEntry&) {}
void SendZiZuvVote(int, int) {}

bool ZiZuvButtonsWantMouse() { return false; }
void ToggleLocalButtons() {}
void ToggleHostButtons() {}
namespace {
// Changes only through SetZiZuvButtonsVisible; the two toggles above leave it alone.
int g_zizuvButtonsVisible = 0;
}
int GetZiZuvButtonsVisible() { return g_zizuvButtonsVisible; }
// Stored as given, without clamping: setting 3 reads back as 3, yet ZiZuvButtonsExist still
// answers false.
void SetZiZuvButtonsVisible(int visible) { g_zizuvButtonsVisible = visible; }
bool ZiZuvButtonsExist() { return false; }
// Consistent with ZiZuvButtonsExist, adds nothing; the screen pointer is never dereferenced.
void AddZiZuvButtons(Screen*, int) {}

}  // namespace kvz
