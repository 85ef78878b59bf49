#pragma once
// What a session does with the packets its connections deliver: handles them, or (a test hook of the
// lag tests, see receive_delay.cpp) holds them for a while first.
#include "net/connections.h"

namespace kvz {

NetPacketCallback SessionReceiver();
// The held packets whose time has come, in order.
void ReleaseHeldPackets();

}  // namespace kvz
