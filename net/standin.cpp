// Least multiplayer services until the network layer lands: never online.
#include "core/services.h"
#include "platform/clock.h"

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
bool CheckMessageRate() {
  static uint32_t last = 0;
  static bool any = false;
  uint32_t now = platform::TimeMs();
  if (any && now - last <= 500u) {
    PlayUiSound(3);
    return false;
  }
  any = true;
  last = now;
  return true;
}
bool UdpPositions() { return false; }
void RequestTcpPositions() {}
bool SkinDownloadFinished() { return false; }
void ApplyFinishedSkinDownload() {}
}  // namespace kvz
