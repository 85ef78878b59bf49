#pragma once
// Entrants joining and leaving: the driver and car-choice messages (types 4 and 5), the join rules,
// the car choices of humans and AI drivers and the entrants' synchronisation checksums.
#include <cstdint>

namespace kvz {

struct CarChoice;
struct DriverInfo;
struct RaceEntry;
struct RaceState;

constexpr uint8_t kMsgDriver = 4;      // 68 bytes: type, 3 unused, the driver record
constexpr uint8_t kMsgCarChoice = 5;   // 212 bytes: type, entrant id, 0, 0, check value, the car choice
constexpr int kDriverMessageBytes = 68;
constexpr int kCarChoiceMessageBytes = 212;

// The 128-bit setup key of an entrant and a car check value.
void MakeSetupKey(const DriverInfo& driver, uint32_t checkValue, uint32_t key[4]);
// The 120-byte setup of a car-choice message (at offset 92) enciphered or deciphered in place.
void EncipherChoiceSetup(uint8_t* message, const uint32_t key[4]);
void DecipherChoiceSetup(uint8_t* message, const uint32_t key[4]);

// An AI driver: player type 2, the given name and body model, strategy from the AI knowledge of the car
// when a track with a timing path is loaded. False (with the message) when that knowledge cannot be read.
bool FillAiDriverInfo(DriverInfo& info, const char* name, int bodyModel, const char* carName);
// The car choice of a local AI driver, leaving the player's pending choices as they were.
bool ChooseAiCarChoice(CarChoice& choice, int aiIndex, const char* carName);

// Message 5 for the entrant (human: the pending choices; AI: its own choice), queued and flushed.
// False when the car is not in the car table.
bool SendCarChoice(RaceEntry& entry, int aiIndex, const char* carName);
// Fills message 5 (check value already set by the caller) with the entrant's current choice.
void MakeCarChoiceMessage(const RaceEntry& entry, uint8_t* message);
void ClearCarChoice(RaceEntry& entry);
void SendPendingCarChoice();

// A driver joins through the message stream: the entrant id is chosen here, message 4 then message 5
// with the car choice go out, and every computer adds the entrant when it executes them.
bool QueueDriverJoin(DriverInfo info, const char* carName, int aiIndex);

// A joining guest learns its own connection only after the entrants have arrived: every other
// computer's drivers are then driven from there, and the selection is its own driver's.
void SettleEntrantsOwnership(RaceState& rs);

// Join rules on receipt of message 4; null when refused.
RaceEntry* JoinSinglePlayer(const DriverInfo& info);
RaceEntry* JoinMultiplayer(const DriverInfo& info);
bool UpdateHumanEntrant(const DriverInfo& info);
bool IsRaceFull(const RaceState& rs);
bool HasDuplicateDriver(const RaceState& rs, const DriverInfo& info);
// The lowest entrant id from 1 up used by no entrant and not among the recently used ids.
int NewEntrantId(const RaceState& rs);
// Remembers a freed entrant id so that it is not given again at once.
void NoteRecentEntrantId(int id);
void ClearRecentEntrantIds();

// Continues the three synchronisation checksums with one entrant.
void EntrantChecksums(const RaceEntry& entry, uint32_t* a, uint32_t* b, uint32_t* c);

// The handlers of messages 4, 5 and 56 (also what the network layer calls). Message 56 (8 bytes:
// type, entrant id, 0, 0, then fuel at the start and at a stop in % of the tank, the tyre limit in %
// and the strategy) sets an entrant's pit settings.
void HandleDriverMessage(const uint8_t* message, int length, int sender);
void HandleCarChoiceMessage(const uint8_t* message, int length, int sender);
void HandlePitSettingsMessage(const uint8_t* message, int length, int sender);
void RegisterEntrantMessages();

}  // namespace kvz
