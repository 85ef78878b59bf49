#pragma once
// What the layout code asks of the session above it: the game-message stream every computer executes
// in order, the session's race length, and the race's results, drivers and outside programs. The race
// session answers (race/layout_services.cpp).
#include <cstdint>

namespace kvz {

bool QueueLayoutMessage(const void* message, int length);
void FlushLayoutMessages();
// The connection number of this computer.
int LayoutOwnConnection();
// The session's race-length code (and the race state's copy).
int SessionRaceLengthCode();
void SetSessionRaceLength(int code);
// No qualifying: the session's qualifying minutes and the race state's copy become 0.
void ClearSessionQualifying();
void ClearRaceResults();
// 2 while this computer sends a layout, else 0.
void SetLayoutTransferByte(int value);
int LayoutTransferByte();
// Every player's track-loaded flag (guests that must wait for the layout).
void ClearTrackLoadedFlags();
// Outside programs: the layout information, or that the layout was cleared.
void ReportLayoutToOutside(bool cleared);
// 0 when no training lesson runs.
int LessonPhase();

}  // namespace kvz
