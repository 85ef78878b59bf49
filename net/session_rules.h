#pragma once
// Small rules of an online session that the protocol handlers, the race and the screens share: the
// refusal shown while a guest connects, the kick and ban vote record, the participants' entry votes.
namespace kvz {

// "Can't %s - a guest is connecting" with the action's text (a UI text key), shown only when n is this
// computer; returns n.
int SayCantWhileGuestConnecting(const char* actionKey, int n);
// Zeroes the vote record and every Player's kick-vote flag.
void ClearVoteState();
// n is this computer and no multiplayer replay plays.
bool IsOwnLiveConnection(int n);
// The host ends a kick or ban vote that ran out of time: "Vote cancelled" here and on every guest.
void EndVoteOnTimeout();

}  // namespace kvz
