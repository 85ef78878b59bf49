// Least multiplayer services until the network layer lands: never online.
#include "core/services.h"

namespace kvz {
void LoadBans() {}
void InitDownloadLocks() {}
void InitNetworkLock() {}
void ReadUpdateConfig() {}
void FreeHostList() {}
void SetDefaultTrack() {}
bool IsOnlineHost() { return false; }
void RemoveAllConnections() {}
bool CheckChatLine(const char*) { return true; }
bool UdpPositions() { return false; }
void RequestTcpPositions() {}
bool SkinDownloadFinished() { return false; }
void ApplyFinishedSkinDownload() {}
}  // namespace kvz
