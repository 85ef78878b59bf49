#pragma once
// What the host's and the guests' requests share (SendCommandToHost and SendCommandToAll are declared
// with the race's services in race/race_services.h).
#include <cstdint>
#include <string>

namespace kvz {

struct RaceEntry;

// Race entrants driven from the computer of connection number n.
int CountEntrantsOfConnection(int n);
// Every Player's track-loaded flag cleared (a track change begins).
void ClearTrackLoadedFlags();

// The local driver asks to enter the grid with a car (the host queues the driver and the car choice;
// a guest sends command 3 and its car choice once the host has granted it). False when refused here.
bool SendJoinRequest(const char* carName);
// A local AI driver of the AI name table (index) asks to enter the grid with a car.
bool SendAIJoinRequest(int nameIndex, const char* carName);
// The selected car becomes the default one when the session does not allow it; false when none is
// allowed at all.
bool CheckSelectedCarAllowed();
// Every guest has told the host it loaded the track.
bool AllGuestsReady();

constexpr uint32_t kVoteRequestMs = 4000;     // a guest's restart, start or qualify requests at most this often
constexpr int kJoinBlockHundredths = 1200;    // joining waits this long after a race start
constexpr int kDriverRequestBytes = 68;       // command 3
constexpr uint16_t kControlFlagMask = 0x22d8; // the player flags the control options set

bool IsMultiplayerHost();
bool IsHostNotReplaying();
// This computer's admin flag in a live online session, else 0.
int OwnAdminFlag();
// The track is changing or loading.
bool IsTrackBusy();
// The name (colour codes ignored) is that of a Player other than `except` (-1 none).
bool IsNameUsedByPlayer(const char* name, int except);
// Some car stands within 6 m (horizontally) of the autocross start.
bool IsStartBlocked();
// Just after a race start joining waits: "action (seconds left)" into out, true while it waits.
bool FormatStartBlockCountdown(const char* action, char* out, int size);

// The player-flag bits the control options set: replaced in the entrant's word, or sent (message 26)
// when they changed.
void UpdatePlayerFlags(RaceEntry& entry);
// Command 87 with the host's car and guest limits and the allowed cars, to every guest.
void SendHostLimits();
// Cars the race may hold: on a guest the host's limit once it has sent one, else the own setting.
int SessionMaxCars();

// Kick and ban votes: the running vote's line as this computer shows it (connection id ownConnId), at
// most 127 characters; the vote shown; the vote completed by a voter (a Player number).
std::string VoteMessageText(int ownConnId);
void ShowVoteMessage();
void CompleteVote(int voter);

// The host's check of a guest's frame (its chained messages): its restart, start, qualify and end
// requests at most one per kVoteRequestSteps steps of the host, so that a modified guest is held to
// the guests' own limit. The connection id's count starts again when a guest is admitted with it.
constexpr int32_t kVoteRequestSteps = 300;  // 3 s: the guests' 4 s less what the network may bunch
bool GuestRequestsWithinLimit(int connId, int32_t step, const uint8_t* messages, int length);
void ResetGuestRequestLimit(int connId);

}  // namespace kvz
