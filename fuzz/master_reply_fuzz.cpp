// Whatever the master server sends, as a byte stream on the master link split into its packets: to the
// host registration's reading of its reply, to a listed host's handling of join requests and login
// authorisations (with pending joiners waiting), or to the guest's host and user look-ups. The link's
// buffer must keep its count and the texts taken from the master must be terminated.
//
// Input: [reader], then chunks [length][that many bytes] added to the link's buffer one at a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/crc32.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "fuzz/net_fuzz.h"
#include "net/admission.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "net/master_link.h"

using namespace kvz;

namespace {

int g_reader = 0;
bool g_dedicated = false;

void Reply(int, int length, const uint8_t* bytes) {
  switch (g_reader) {
    case 0: HandleRegistrationReply(length, bytes, g_dedicated); break;
    case 1: HandleMasterJoinPacket(length, bytes); break;
    default: JoinPacketHandler(0, length, bytes); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_reader = data[0] % 4;
  g_dedicated = data[0] & 4;
  ResetAdmission();
  g_net.admission.masterMode = 1;
  g_join = JoinSequence{};
  g_join.state = g_reader == 2 ? kJsHostReply : kJsUserReply;
  // Two joiners waiting for the master's word on their logins.
  for (int i = 0; i < 2; ++i) {
    Connection& c = PendingJoiner(i);
    Joiner(c, fuzz::g_sink.Connected(), {0x7F000001u, uint16_t(40000 + i)});
    c.joinerId = uint8_t(1 + i);
    c.admissionState = 1;
  }
  g_net.pending = 2;
  fuzz::FeedMasterLink(g_masterLink, data, size, 1, Reply, [] {
    if (!std::memchr(g_registrationText, 0, 32)) __builtin_trap();
  });
  CancelJoinSequence();
  fuzz::g_sink.Drain();
  for (int i = 0; i < 2; ++i) {
    ResetConnection(PendingJoiner(i), true);
    ClearConnection(PendingJoiner(i));
  }
  g_net.pending = 0;
  return 0;
}
