#pragma once
#include <cstdint>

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

// "Can't qualify - %s", "Can't %s - changing track" and "Can't %s - car is on the track" with the
// action's text (a UI text key), each only when n is this computer; they return n.
void SayCantQualify(const char* reasonKey);
int SayCantWhileChangingTrack(const char* actionKey, int n);
int SayCantWhileCarOnTrack(const char* actionKey, int n);
// UI sound of that number when n is this computer and no replay plays.
void PlaySoundIfOwn(int n, int sound);
// Qualifying minutes are set (those of the replay while one plays), the race is not practice and the
// track has a timing path.
bool IsQualifyingEnabled();

// ---- Notices to the master server, sent only while the host is registered there.
// "JOJ": a participant with that master user id arrived; "JOL": one left.
void SendJoinedToMaster(uint32_t masterUserId);
void SendLeftToMaster(uint32_t masterUserId);
// "HIP": the track, limits and rules of this host, sent only when they changed since the last one.
void SendHostInfoToMaster();
// The 20 bytes of "HIP" as they stand now.
void BuildHostInfo(uint8_t out[20]);
// The last "HIP" sent is forgotten (a new registration sends it again).
void ForgetHostInfo();
// The master user id of Player n as a master packet of that type.
void SendUserIdToMaster(int n, int type);
// 1/100 s in at most 60 minutes: minutes, seconds, hundredths, 0.
void PackLapTime(uint32_t t, uint8_t out[4]);
// 1/100 s: hours, minutes, seconds, hundredths, 0.
void PackLongTime(uint32_t t, uint8_t out[5]);

}  // namespace kvz
