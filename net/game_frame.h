#pragma once
// The outgoing game frame and the per-frame multiplayer service, the receive channels of a session,
// the guest clock that follows the host's, and the lock-step multiplayer step. The race's side of it
// (QueueGameMessage, FlushGameMessages, UpdateMultiplayer, MultiplayerStep, AllConnectionsAhead) is
// declared in race/race_services.h.
#include <cstdint>

#include "net/net_context.h"

namespace kvz {

// 0 during a multiplayer replay; 0 with "Avoiding buffer overflow" when the own ring is low; else 1.
int QueueGameMessageChecked(const void* data, int length);
bool IsSendBufferLow(int length);

// The packet callback of every session connection: n the Player number of the connection.
void ReceiveGameData(int n, int length, const uint8_t* packet);
// Host: [length+2][2][connection id][bytes] to connection index `connection`.
void ForwardToConnection(int connection, int connId, int length, const uint8_t* bytes);
// Guest: the same to the host, for the host to hand to the computer with that connection id.
void SendViaHost(int connId, const uint8_t* lengthPrefixed);

// Guest clock: rate corrections are counted only from the fifth one on.
bool CountClockAdjustment();
void PushClockTrend(int direction);
void FollowHostClock(int16_t hostLag, int16_t echoedLag);

// One frame of an online session while no race runs (the menus): the session clock, the multiplayer
// service, then every step that is due and whose records are all in, up to a step that started a race
// (`stopped` says so: the race's session must begin at that step on every computer). Returns the steps
// executed.
int RunMenuSession(bool (*stopped)() = nullptr);

// The next steps of the session's later parts.
void HandleCommandPacket(int n, int length, const uint8_t* bytes);
void HandleNewGuestPacket(int length, const uint8_t* bytes);
void RunGuestChecks();
void ServiceConnectionLoss(int endFlag);
void CheckLostHost();
void RemoveConn(int n);
void ServiceSkinDownloads();
void PollMasterLink();
void ServiceVoteTimer(int frameMs);

}  // namespace kvz
