// Packets of a session's connections through the receive channels (game frames, command packets,
// packets the host forwards, positions by TCP) on a host or a guest, with the lock-step steps run
// between them. After every packet each Player's ring must hold exactly the records its count says
// (unless it overflowed, which drops the sender); malformed frames end the sender's connection.
//
// Input: a flags byte (bit 0 host, bits 1-2 computers - 2, bit 3 a guest being admitted), then records
// [Player number][length][that many bytes]; a length of 0 moves the session clock on and runs the
// steps that are due.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/log.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/game_messages.h"
#include "net/loopback_rig.h"
#include "fuzz/net_session.h"
#include "net/players.h"
#include "race/race_services.h"

using namespace kvz;

namespace {

uint32_t g_overflowed = 0;  // bit n: Player n's ring overflowed
int g_executed = 0;

void Note(const char* text, int) {
  if (!std::strstr(text, "OVERFLOW")) return;
  for (int n = 0; n < PlayerCount(); ++n) {
    char name[25] = {};
    std::memcpy(name, PlayerAt(n).driverName, 24);
    if (std::strncmp(text, name, std::strlen(name)) == 0 && text[std::strlen(name)] == ' ') g_overflowed |= 1u << n;
  }
}

void Count(const uint8_t*, int length, int) {
  if (length < 1 || length > kMaxGameMessage) __builtin_trap();
  ++g_executed;
}

// The records between the read and the write position, or -1 when their lengths do not end there.
int StoredRecords(const Player& p) {
  int records = 0;
  for (uint32_t at = p.readPosition; at != p.writePosition; ++records) {
    const uint32_t length = p.ring[at];
    const uint32_t left = (p.writePosition - at) & (kRingBytes - 1);
    if (length + 1 > left) return -1;
    at = (at + length + 1) & (kRingBytes - 1);
  }
  return records;
}

void CheckRings() {
  for (int n = 0; n < PlayerCount(); ++n) {
    const Player& p = PlayerAt(n);
    if (g_overflowed >> n & 1) continue;
    const int64_t due = int64_t(p.recordsReceived) - g_processedStep;
    if (StoredRecords(p) != (due > 0 ? due : 0)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink(Note);
  for (int t = 0; t < 200; ++t)
    if (GameMessageRowOf(t).size) SetGameMessageHandler(t, Count);
  for (int t = 200; t < 256; ++t) SetRigMessageHandler(t, Count);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool host = data[0] & 1;
  const int count = 2 + ((data[0] >> 1) & 3);
  StartFuzzSession(host, count, (data[0] & 8) != 0);
  g_overflowed = 0;
  for (int n = 0; n < count; ++n) PlayerAt(n).recordsReceived = 1;
  g_processedStep = 1;
  g_net.frameCounter = 1;
  g_targetStep = 1;
  for (size_t at = 1; at + 2 <= size;) {
    const int n = data[at] % (count + 2);
    const int length = data[at + 1];
    at += 2;
    if (length == 0) {
      g_targetStep += 1 + n * 7;
      FlushGameMessages(0);
      for (int k = 0; k < 200 && g_processedStep < g_targetStep && AllConnectionsAhead(); ++k) MultiplayerStep();
    } else {
      if (at + size_t(length) > size) break;
      ReceiveGameData(n, length, data + at);
      at += size_t(length);
    }
    CheckRings();
  }
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
  return 0;
}
