#pragma once
// How computers leave an online session: the host notices a guest that went quiet, broke its link,
// was kicked or banned, tells the others and puts the departure into the step stream so that every
// computer removes it at the same step; a guest notices the loss of its host and ends its session.
#include <cstdint>

namespace kvz {

struct Player;

enum LeaveReason : uint8_t {
  kLeaveDisconnected = 0, kLeaveTimedOut = 1, kLeaveLostConnection = 2, kLeaveKicked = 3, kLeaveBanned = 4,
  kLeaveSilent = 5,
};

// Steps without data after which the host drops a guest, and a guest its host.
constexpr int32_t kGuestQuietSteps = 1000;
constexpr int32_t kHostQuietSteps = 2000;

// The departure line for a reason, kept as the Player's leave reason.
void ShowRemovalMessage(Player& p, int reason);
// A guest has a removal reason or is on its way out, or a connection was lost.
bool IsAnyGuestLeaving();
// A world exists and has not finished loading.
bool IsWorldStarting();
// Host, once per flush: lost, quiet and removed guests leave the session on every computer.
void CheckGuestConnections();
// Guest: the command that says goodbye to the host.
void SendByeToHost();

}  // namespace kvz
