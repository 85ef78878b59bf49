// Whatever the master server sends a registered host while its session runs, as a byte stream on the
// master link split into its packets, to the session's handler of the master's packets: a host with
// guests, some of them known to the master. Afterwards every removal reason is one the session knows,
// the rings hold their bounds and no host command ran other than the few the master may give.
//
// Input: chunks [length][that many bytes] added to the link's buffer one at a time.
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "fuzz/net_session.h"
#include "net/master_link.h"
#include "net/master_link_session.h"
#include "net/session_callees.h"
#include "ui/message.h"

using namespace kvz;

namespace {

int HostCommand(const char* text, int, char*) {
  if (std::strncmp(text, "/kick ", 6) != 0 && std::strncmp(text, "/ban ", 5) != 0 && std::strncmp(text, "/msg ", 5) != 0)
    __builtin_trap();
  return 1;
}

void HandleMasterPacket(int, int length, const uint8_t* bytes) { MasterPacketHandler(length, bytes); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  g_messageSuppression = 2;
  g_sessionCallees.executeHostCommand = HostCommand;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzSession(true, 4, false);
  g_net.admission.masterMode = 1;
  for (int n = 0; n < 4; ++n) PlayerAt(n).masterUserId = uint32_t(1000 + n);
  Connection& link = g_masterLink;
  link.received = 0;
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    if (at + length > size) break;
    const int room = kReceiveBytes - link.received;
    const int take = int(length) < room ? int(length) : room;
    std::memcpy(link.buffer + link.received, data + at, size_t(take));
    link.received += take;
    at += length;
    SplitMasterPackets(HandleMasterPacket);
    if (link.received < 0 || link.received > kReceiveBytes) __builtin_trap();
    for (int n = 0; n < 4; ++n) {
      const Player& p = PlayerAt(n);
      if (p.removalReason > 4 || p.writePosition >= uint32_t(kRingBytes)) __builtin_trap();
    }
  }
  link.received = 0;
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
  return 0;
}
