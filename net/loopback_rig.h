#pragma once
// A session of one host and several guests on loopback, for the tests and the network bench, in place
// of the join handshake: each guest connects and says which computer it is, and when all are in, the
// host names a start moment; every computer then seeds the same player table and runs its frames.
// The program's own path never calls this.
#include <cstdint>

#include "race/race_services.h"

namespace kvz {

struct RigFrameStats {
  int steps = 0;        // multiplayer steps executed in this frame
};

// Host: opens the game sockets on a free port (returned, 0 on failure).
int RigOpenHost();
// Host: waits (bounded) for `guests` guests, admits them, tells them the start and seeds the session.
bool RigAdmitGuests(int guests, uint32_t timeoutMs);
// Guest `number` (1..): connects to the host's port, says hello and waits (bounded) for the start.
// receiveBuffer > 0 shrinks the guest's socket buffer (a guest that stops reading fills it sooner).
bool RigJoin(uint16_t port, int number, uint32_t timeoutMs, int receiveBuffer);
// One frame: the game clock moves to now (with the clock-rate correction), the session clock and the
// multiplayer service run, then every step that is due and whose records are all in (none once a guest's
// session ended with its host). With receive false the guest neither reads its connection nor executes
// steps (it still sends its frames).
RigFrameStats RigFrame(bool receive);
// Connection numbers of the host's guests whose connection was lost since the last call (bit n).
uint64_t RigNewlyLost();
// A handler for the rig's test messages, types 200 and above (not game messages): any size up to a
// whole message, from anyone. Null takes the type away again.
void SetRigMessageHandler(int type, GameMessageHandler handler);

}  // namespace kvz
