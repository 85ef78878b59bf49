// Least multiplayer services until their parts land: the position path's TCP switch, the join's last
// steps and the host's wrong-way action.
#include "core/services.h"
#include "race/race_services.h"

namespace kvz {
bool UdpPositions() { return false; }
void RequestTcpPositions() {}

void ApplyPlayerAction(int, int) {}

void ClearPlayerStatusBytes() {}
void SendJoinDone() {}
}  // namespace kvz
