// The race's game messages (laps, splits, pit stops and pit lane, penalties, time penalties, flags)
// as every computer handles them, with ZiZuv open and one UDP guest on loopback: each event packet the
// program sends must be whole (its size byte the datagram's length, a multiple of 4), carry no ReqId
// and be one of the event types; the race state stays within its tables.
//
// Input: a first byte (bit 0: qualifying), then records [length][that many bytes], each a game message.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/race_fuzz.h"
#include "fuzz/zizuv_harness.h"
#include "platform/socket.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "remote/zizuv.h"

using namespace kvz;

namespace {
int g_listener = -1;
uint16_t g_listenerPort = 0;
int g_sender = -1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietZiZuvStart();
  RegisterProgressMessages();
  RegisterRuleMessages();
  RegisterLayoutMessages();
  RegisterFlagMessages();
  RegisterPitMessages();
  g_listener = platform::OpenUdpSocket();
  g_sender = platform::OpenUdpSocket();
  platform::NetAddress bound;
  if (g_listener < 0 || g_sender < 0 || !platform::BindSocket(g_listener, {0x7F000001u, 0}) ||
      !platform::BindSocket(g_sender, {0x7F000001u, 0}) || !platform::LocalAddress(g_listener, &bound))
    std::abort();
  g_listenerPort = bound.port;
  return 0;
}

namespace {

bool IsEventType(int type) {
  switch (type) {
    case ZZ_LTM: case ZZ_STM: case ZZ_PST: case ZZ_PSD: case ZZ_PLN: case ZZ_PNL: case ZZ_CFL: case ZZ_TPN:
    case ZZ_FNS: case ZZ_RES: case ZZ_PFG: case ZZ_PLV:
      return true;
    default:
      return false;
  }
}

void CheckSent() {
  uint8_t d[512];
  platform::NetAddress from;
  for (int n = platform::ReceiveDatagram(g_listener, d, sizeof d, &from); n > 0;
       n = platform::ReceiveDatagram(g_listener, d, sizeof d, &from)) {
    if (d[0] != n || n % 4 != 0 || d[2] != 0 || !IsEventType(d[1])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_zizuv = ZiZuvState{};
  g_zizuv.open = 1;
  g_zizuv.tcpSocket = -1;
  g_zizuv.udpSocket = g_sender;
  for (ZiZuvGuest& g : g_zizuvGuests) g = ZiZuvGuest{};
  ZiZuvGuest& guest = g_zizuvGuests[0];
  guest.state = kGuestUdp;
  guest.peer = {0x7F000001u, g_listenerPort};
  std::strcpy(guest.name, "fuzz");

  fuzz::RunRaceMessages(data, size, CheckSent);
  g_zizuv.udpSocket = -1;
  g_zizuv = ZiZuvState{};
  return 0;
}
