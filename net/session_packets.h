#pragma once
// The session messages: participants arriving (20, 32, 33) and leaving (63), the track (10, 23), the
// session settings (12, 27, 28, 29, 42, 52, 53, 54, 72), the wind (40), votes (14, 85) and the
// participants' own notices (6, 13, 35, 64). Every computer executes them at the same step through
// the game message table; each handler takes the message, its length and the sender's Player number.
#include <cstdint>

namespace kvz {

struct Player;

void HandleNameChange(const uint8_t* m, int length, int n);
void HandleTrackChange(const uint8_t* m, int length, int n);
void HandleTrackLoaded(const uint8_t* m, int length, int n);
void HandleSimulationDelay(const uint8_t* m, int length, int n);
void HandleAverageLag(const uint8_t* m, int length, int n);
void HandleEntryVote(const uint8_t* m, int length, int n);
void HandleQualifyingMinutes(const uint8_t* m, int length, int n);
void HandleRaceLength(const uint8_t* m, int length, int n);
void HandleWindSetting(const uint8_t* m, int length, int n);
void HandleRaceLaps(const uint8_t* m, int length, int n);
void HandleAllowedCars(const uint8_t* m, int length, int n);
void HandleHostOptions(const uint8_t* m, int length, int n);
void HandlePositionRate(const uint8_t* m, int length, int n);
void HandleSkinDownloadFlags(const uint8_t* m, int length, int n);
void HandleWindState(const uint8_t* m, int length, int n);
void HandleGuestConnecting(const uint8_t* m, int length, int n);
void HandleGuestFailed(const uint8_t* m, int length, int n);
void HandleNewParticipant(const uint8_t* m, int length, int n);
void HandleVoteLists(const uint8_t* m, int length, int n);
void HandleSetupSent(const uint8_t* m, int length, int n);
void HandleParticipantLeaves(const uint8_t* m, int length, int n);
void HandleMessageBlocking(const uint8_t* m, int length, int n);

// The host's list of votes for a guest that arrives (message 85): entry votes in setup, the game
// votes with the running vote in the race. Queued and flushed.
void SendVoteLists();

}  // namespace kvz
