// Button packets of outside programs, as a local program sends them and as they arrive relayed in
// command packets from a host, mixed with clicks, typed texts, user toggles and the per-frame button
// list. No socket is open: whatever goes back fails to send as on a broken link. After every step the
// button table, its state word and the button list must be what they can hold.
//
// Input: records [kind][length][that many bytes]; kind bits 0-2 the guest, bits 3-5 what happens.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "fuzz/zizuv_harness.h"
#include "core/services.h"
#include "net/net_context.h"
#include "race/race_services.h"
#include "remote/zizuv.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/screen.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietZiZuvStart();
  return 0;
}

namespace {

void CheckButtons() {
  uint32_t state = 0;
  for (int i = 0; i < kZiZuvButtonRecords; ++i) {
    const ZiZuvButton& b = ZiZuvButtonRecord(i);
    if (!b.storedSize) continue;
    if (b.clickId > 239 || b.clickId != i % 256 || ((b.inst & 8) != 0) != (i >= 256)) __builtin_trap();
    if (b.text[sizeof b.text - 1] != 0) __builtin_trap();
    state |= 1;
  }
  if ((ZiZuvButtonState() & 1) != state) __builtin_trap();
  if (g_buttonCount < 0 || g_buttonCount > kMaxButtons) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_zizuv = ZiZuvState{};
  g_zizuv.open = 1;
  g_zizuv.udpSocket = g_zizuv.tcpSocket = -1;
  g_net.hosting = 0;
  for (ZiZuvGuest& g : g_zizuvGuests) g = ZiZuvGuest{};
  for (int i = 0; i < kZiZuvGuests; ++i) {
    ZiZuvGuest& g = g_zizuvGuests[i];
    g.state = kGuestTcp;
    g.flags = (i & 1) ? kZziLocal : 0;
    std::strcpy(g.name, "fuzz");
  }
  Screen screen{};
  g_buttonCount = 0;
  for (size_t at = 0; at + 2 <= size;) {
    const int kind = data[at];
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    uint8_t packet[kZiZuvMaxPacket + 4] = {};
    const size_t n = length < kZiZuvMaxPacket ? length : kZiZuvMaxPacket;
    std::memcpy(packet, data + at, n);
    at += length;
    const int guest = kind & 7;
    switch ((kind >> 3) & 7) {
      case 0:
        if (n >= 12) HandleZiZuvButtonPacket(guest, int(n), packet);
        break;
      case 1:
        if (n >= 8) HandleZiZuvButtonFunction(guest, packet);
        break;
      case 2: HandleRelayedButtonPacket(packet, int(n), packet[n > 0 ? n - 1 : 0]); break;
      case 3: HandleZiZuvButtonClick(&screen, packet[0], packet[1] | (packet[2] & 1) << 8); break;
      case 4:
        packet[n] = 0;
        HandleZiZuvButtonText(&screen, reinterpret_cast<const char*>(packet + 2), packet[0] | (packet[1] & 1) << 8);
        break;
      case 5:
        g_buttonCount = n > 0 ? packet[0] * 4 : 0;
        AddZiZuvButtons(&screen, kind >> 6 & 1);
        for (int b = 0; b < g_buttonCount; ++b)
          if (g_buttons[b].text.p && !std::memchr(g_buttons[b].text.p, 0, kZiZuvButtonTextBytes + 8)) __builtin_trap();
        break;
      case 6:
        if (kind & 64) ToggleLocalButtons();
        else ToggleHostButtons();
        break;
      default: CloseZiZuvGuest(guest); break;
    }
    CheckButtons();
  }
  ClearHostButtons();
  ClearLocalButtons();
  g_buttonCount = 0;
  g_zizuv = ZiZuvState{};
  return 0;
}
