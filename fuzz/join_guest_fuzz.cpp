// The guest's side of joining fed with whatever a host or the master server sends, from every state
// that reads packets: the host's link is a UDP socket connected to a sink on loopback, so the guest's
// answers go out. The join must stay in a state it knows, with its texts terminated and its skin list
// within bounds.
//
// Input: [state choice][password flag], then packets [length][that many bytes].
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "core/crc32.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "fuzz/fields.h"
#include "fuzz/net_fuzz.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "platform/socket.h"

using namespace kvz;

namespace {

constexpr int kReadingStates[] = {kJsUserReply, kJsHostReply, kJsTrackInfo, kJsSkinInfo, kJsAsk, kJsWaitOk,
                                  kJsGuestInfo};

void CheckJoinState() {
  const int s = g_join.state;
  bool known = s == kJsForm || s == kJsCloseMaster || s == kJsUdp || s == kJsAdmitted || s == kJsAdmittedLight ||
               s == kJsLoadTrack || s == kJsChangeLight;
  for (int r : kReadingStates) known = known || s == r;
  if (!known || g_join.skinCount < 0 || g_join.skinCount > kMaxSkinEntries) __builtin_trap();
  if (!fuzz::Terminated(g_join.trackName, sizeof g_join.trackName) ||
      !fuzz::Terminated(g_join.hostName, sizeof g_join.hostName) ||
      !fuzz::Terminated(g_join.foundHost, sizeof g_join.foundHost) ||
      !fuzz::Terminated(g_join.welcome, sizeof g_join.welcome) ||
      !fuzz::Terminated(g_join.hostAddress, sizeof g_join.hostAddress) ||
      !fuzz::Terminated(g_join.message, sizeof g_join.message))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  g_join = JoinSequence{};
  g_join.state = kReadingStates[data[0] % (sizeof kReadingStates / sizeof kReadingStates[0])];
  std::snprintf(g_serverPass, sizeof g_serverPass, "%s", (data[1] & 1) ? "secret" : "");
  Connection& host = g_net.connections[0];
  Joiner(host, fuzz::g_sink.Connected(), {0x7F000001u, 53392});
  g_net.inUse.store(1);
  for (size_t at = 2; at < size;) {
    const int length = data[at];
    if (length == 0 || at + 1 + size_t(length) > size) break;
    JoinPacketHandler(0, length, data + at + 1);
    at += 1 + size_t(length);
    CheckJoinState();
  }
  fuzz::g_sink.Drain();
  CancelJoinSequence();
  ResetConnection(host, true);
  ClearConnection(host);
  g_net.inUse.store(0);
  return 0;
}
