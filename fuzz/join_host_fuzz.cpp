// A host's admission fed with whatever joiners send: packets of pending joiners in any state, UDP
// check datagrams, the master server's join requests and authorisations, and the clock moving on (the
// joiners' time-outs). Each joiner's socket is a UDP socket connected to a sink on loopback, so that the
// host's replies go out and admission goes on as far as the packets take it. After every step the
// table must hold its counts and every joiner a state admission knows.
//
// Input: [flags][max guests][joiners], per joiner [admission state][step][UDP stage][challenge (4)],
// then records [kind][length][that many bytes]: kind 0 a joiner's packet (first byte picks the joiner),
// 1 a datagram (first byte: from the joiner's address or another), 2 a master packet, 3 the clock.
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "fuzz/net_fuzz.h"
#include "net/admission.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "net/players.h"
#include "platform/socket.h"
#include "race/race_services.h"

using namespace kvz;

namespace {

void Ignore(int, int, const uint8_t*) {}

void CheckPendingJoiners() {
  if (g_net.pending < 0 || g_net.pending > kUsableConnections || ConnectionsInUse() < 0 ||
      ConnectionsInUse() + g_net.pending > kUsableConnections)
    __builtin_trap();
  for (int i = 0; i < g_net.pending; ++i) {
    const Connection& c = PendingJoiner(i);
    if (c.admissionState > 3 || c.admissionStep > 3 || c.udpStage > 2 || c.userName[23] != 0) __builtin_trap();
  }
  if (g_net.joinState < 0 || g_net.joinState > 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  g_networkDebug = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  std::snprintf(g_gamePass, sizeof g_gamePass, "%s", (flags & 1) ? "game" : "");
  std::snprintf(g_gameAdmin, sizeof g_gameAdmin, "%s", (flags & 2) ? "admin" : "");
  g_maxConns = 2 + data[1] % 47;
  g_adminSlots = (flags >> 4) & 3;
  ResetAdmission();
  g_net.admission.masterMode = (flags & 4) ? 1 : 0;
  g_masterConnected.store((flags & 8) ? 1 : 0);
  std::snprintf(g_net.admission.welcome, sizeof g_net.admission.welcome, "%s", (flags & 64) ? "Welcome" : "");
  g_net.hosting = 1;
  g_net.joinState = JS_NONE;
  ResetSessionAsHost();
  const int joiners = 1 + data[2] % 3;
  size_t at = 3;
  for (int i = 0; i < joiners && at + 7 <= size; ++i, at += 7) {
    Connection& c = PendingJoiner(i);
    Joiner(c, fuzz::g_sink.Connected(), {0x7F000001u, uint16_t(40000 + i)});
    c.admissionState = data[at] & 3;
    c.admissionStep = data[at + 1] & 3;
    c.udpStage = data[at + 2] % 3;
    c.challenge = GetLe32(data + at + 3);
    c.stateTime = g_totalTime;
    g_net.pending = i + 1;
  }
  while (at + 2 <= size) {
    const int kind = data[at] & 3;
    const int length = data[at + 1];
    at += 2;
    if (kind == 3) {
      g_totalTime += uint32_t(length) * 100;
      PollConnections(nullptr, Ignore);
    } else {
      if (length == 0 || at + size_t(length) > size) break;
      const uint8_t* p = data + at;
      at += size_t(length);
      if (kind == 0 && g_net.pending > 0) {
        HandleJoinerPacket(p[0] % g_net.pending, length - 1, p + 1);
      } else if (kind == 1) {
        HandleJoinerUdp(p + 1, length - 1, {(p[0] & 1) ? 0x0A000001u : 0x7F000001u, 5000});
      } else if (kind == 2) {
        HandleMasterJoinPacket(length, p);
      }
    }
    CheckPendingJoiners();
    fuzz::g_sink.Drain();
  }
  for (Connection& c : g_net.connections) {
    ResetConnection(c, true);
    ClearConnection(c);
  }
  g_net.inUse.store(0);
  g_net.pending = 0;
  g_net.joinState = JS_NONE;
  ResetSession(1, 0);
  return 0;
}
