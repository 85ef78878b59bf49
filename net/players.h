#pragma once
// The player table: one Player per computer of the session (connection numbers 0..count-1, dense),
// each with the step ring that holds that computer's game messages, one record per 10 ms step, until
// every computer executes them at the same step.
#include <cstdint>

#include "net/net_context.h"

namespace kvz {

// Players in use and this computer's own number (the race's session words).
int PlayerCount();
// The count changes as computers arrive and leave; the message lines name chat by it.
void SetPlayerCount(int count);
inline Player& PlayerAt(int n) { return g_net.players[n]; }

int StepRingFree(const Player& p);
// A record for the step records-received names; one for a step already executed is only counted.
void StepRingAddEmpty(Player& p, int n);
void StepRingAddRecord(Player& p, const uint8_t* bytes, int length, int n);
// Takes the next record and executes its messages.
void TakeStepMessages(Player& p, int n);
// Executes one record's messages in order. The messages' length bytes must chain exactly to the end
// (each 1..246 bytes); false, and nothing executed, when they do not.
bool DispatchStepMessages(Player& p, int n, int length, const uint8_t* bytes);
bool MessagesChain(const uint8_t* bytes, int length);
// "%s : OVERFLOW - %s": the computer whose ring overflowed is dropped.
void OverflowKick(const char* reason, int n);

// A new session: count Players, this computer number own.
void ResetSession(int count, int own);
void ResetSessionAsHost();
int SortPlayersByName();
int FindGuestIndexByConnId(int id);
Player* FindGuestByConnId(int id);
Player* FindPlayerByConnId(int id);
int AllocateId();
void RememberId(int id);

// One game message of a step record, checked against its row of the table (net/game_messages.h) and
// given to its handler; false when it was refused (its sender is then dropped).
bool HandleGamePacket(Player& p, int n, const uint8_t* message, int length);

}  // namespace kvz
