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


// Refusals of the lobby's settings and grid actions, shown with the action's text (a UI text key):
// while the track changes, and (the first) also while a guest connects. True when refused.
bool RefuseDuringTrackChange(const char* actionKey);
bool RefuseDuringJoinOrTrackChange(const char* actionKey);
// This computer leaves the online session (the host ends it): the network closes and the session is
// single player again. Nothing when no online session runs.
void LeaveMultiplayer();

}  // namespace kvz
