/*
 * Keeps a hosting session registered with the master server, driven by one poll per frame. While
 * the link is down the poll starts registrations at randomised intervals that grow with the number
 * of attempts. While it is up the poll reads packets, adds up the silence, sends one keep-alive
 * byte and closes a link that stays silent. The packet handler and the poll share g_masterSession:
 * the handler zeroes the silence that the poll counts. Every loss found here goes through
 * ResetReconnectTimer, so the next attempt waits for a later poll.
 */
#include "net/master_link_session.h"

#include <cstring>

#include "core/bytes.h"
#include "core/frame.h"
#include "core/services.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/master_link.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "race/race_services.h"
#include "ui/message.h"

namespace kvz {

MasterSessionLink g_masterSession;
int g_masterClosedByButton = 0;

namespace {

constexpr const char* kLost = "Lost connection to master server";

void Debug(const char* where) { NetDebugFormat(true, "%s %s", where, kLost); }

// The frame loop's generator moved on once: 32768..98303.
uint32_t NextBackOffFactor() {
  // The mask keeps the state within 16 bits. From state 100 it becomes 501 and the factor 33269,
  // so a base of 60000 gives 30458 ms.
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  return uint32_t(g_randomState) + 32768u;
}

// Base x factor / 65536 overflows 32 bits from a base of 60000 on.
uint32_t BackOff(uint32_t base) { return uint32_t(uint64_t(base) * NextBackOffFactor() / 65536u); }

// The tags have three letters, so the fourth byte compared is the literal's terminating zero and
// the packet must hold a zero there too.
bool Tagged(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// Only these host commands may come from the master: whatever else it sends is refused.
bool MasterMayRun(const char* text) {
  // The trailing space is part of the match: "/kick" run together with other letters is refused.
  // The comparison is case-sensitive and starts at the first character.
  static const char* const kAllowed[] = {"/kick ", "/ban ", "/msg "};
  for (const char* word : kAllowed)
    if (std::strncmp(text, word, std::strlen(word)) == 0) return true;
  return false;
}

// The packet is a four-byte target and 64 bytes of text. Target -1 runs a host command, 0 goes to
// all, and any other value is a master user id: player 0's is shown here, the rest are forwarded.
// As 0 is tested before the ids, players without an id are not matched by it.
void MasterText(const uint8_t* bytes) {
  const int32_t target = int32_t(GetLe32(bytes));
  char text[64];
  std::memcpy(text, bytes + 4, 64);
  // The 64 bytes may arrive without a terminator, and the string functions below need one.
  text[63] = 0;
  uint8_t packet[68] = {43, 0, 0, 0};
  std::memcpy(packet + 4, text, 64);
  if (target == -1) {
    if (!MasterMayRun(text)) {
      NetDebugFormat(true, "Master command refused : %s", text);
      return;
    }
    char reply[64] = {};
    g_sessionCallees.executeHostCommand(text, 0, reply);
  } else if (target == 0) {
    SendCommandToAll(packet, sizeof packet);
  } else if (uint32_t(target) == PlayerAt(0).masterUserId) {
    bool found = false;
    const char* shown = text[0] == ':' ? text : TranslateMessage(text, &found);
    // Text that starts with a colon is shown untranslated; other text falls back to itself when no
    // translation is found.
    AddInfoMessage(text[0] == ':' || !found ? text : shown);
    PlayUiSound(2);
  } else {
    for (int n = 1; n < PlayerCount(); ++n) {
      if (PlayerAt(n).masterUserId != uint32_t(target)) continue;
      const int c = FindClient(n, "MTU");
      if (c >= 0) SendCommandPacket(c, packet, sizeof packet);
    }
  }
}

// Every Player the master expects to hear of again: its id is reported, or the report waits while the
// host is not on the master.
void ReportGuests() {
  for (int n = 0; n < PlayerCount(); ++n) {
    Player& p = PlayerAt(n);
    // The signed difference keeps the test right when the clock wraps: time 5 against deadline
    // 0xFFFFFFFB gives 10, which is due.
    if (!p.masterUserId || int32_t(g_totalTime - p.masterReplyDeadline) < 0) continue;
    if (IsHostOnMaster())
      SendUserIdToMaster(n, 8);
    else
      p.masterReplyDeadline = g_totalTime + kMasterReplyMs;
  }
}

}  // namespace

void ScheduleReconnect(uint32_t base) {
  MasterSessionLink& m = g_masterSession;
  StartHostRegistration();
  m.nextReconnect = g_timeNow + BackOff(base);
  ++m.reconnections;
  NetDebugFormat(false, "Auto reconnection to master");
}

void ResetReconnectTimer() {
  g_masterSession.reconnections = 0;
  g_masterSession.nextReconnect = g_timeNow + BackOff(60000);
}

void MasterPacketHandler(int length, const uint8_t* bytes) {
  // Done before the packet is examined, so even an unexpected one proves the link alive and
  // re-arms the keep-alive.
  g_masterSession.silentMs = 0;
  g_masterSession.keepAliveSent = 0;
  // The length selects the packet kind, and a tag or a byte is checked where that is not enough. A
  // return means handled; a break leads to the unexpected-packet message at the end.
  switch (length) {
    case 1:
      NetDebugFormat(false, "Got master packet");
      return;
    case 4: {
      const uint32_t id = GetLe32(bytes);
      NetDebugFormat(false, "Guest must be kicked");
      // Id 0 must stop the loop, since it would match every guest without a master id. Player 0 is
      // never marked.
      for (int n = 1; n < PlayerCount() && id; ++n)
        if (PlayerAt(n).masterUserId == id) PlayerAt(n).removalReason = 3;
      return;
    }
    case 8:
      if (Tagged(bytes, "MGS")) {
        g_net.admission.masterFlags = GetLe32(bytes + 4);
        if (GuestCount() > 0) {
          // Guests get only the low 16 bits of the flags; the host keeps all 32.
          const uint8_t m[4] = {72, 0, bytes[4], bytes[5]};
          if (QueueGameMessageChecked(m, sizeof m)) FlushGameMessages(1);
        }
      } else if (Tagged(bytes, "VIR")) {
        // Guest program checks: recognised, not run.
      } else if (bytes[2] == 0) {
        // Byte 2 is a letter in both tags above, so a zero there cannot be confused with them.
        HandleMasterJoinPacket(length, bytes);
      } else {
        break;
      }
      return;
    case kJoinRequestBytes:
      HandleMasterJoinPacket(length, bytes);
      return;
    case 36:
      if (!Tagged(bytes, "HAV")) break;
      FreeVersionList();
      return;
    case 60: {
      if (!Tagged(bytes, "MHC")) break;
      uint8_t m[60] = {78, 0, 0, 0};
      std::memcpy(m + 4, bytes + 4, 56);
      if (QueueGameMessageChecked(m, sizeof m)) FlushGameMessages(1);
      return;
    }
    case 68:
      MasterText(bytes);
      return;
    case 104:
      if (!Tagged(bytes, "MCP")) break;
      return;
    default:
      break;
  }
  AddInfoMessage(Tx("3a_unexmstr"));
}

void PollMasterLink() {
  if (!g_net.hosting || !g_netSession.multiplayer || g_net.admission.masterMode == 0 || g_masterClosedByButton)
    return;
  MasterSessionLink& m = g_masterSession;
  const bool registering = g_registrationBusy.load(std::memory_order_acquire) != 0;
  if (registering) {
    m.silentMs = 0;
    m.keepAliveSent = 0;
  }
  if (!g_masterConnected.load(std::memory_order_acquire)) {
    if (registering || int32_t(g_timeNow - m.nextReconnect) < 0) return;
    // Attempts 0 to 9 use a base of one minute, 10 to 19 five minutes, 20 to 59 twenty minutes and
    // 60 to 399 an hour.
    if (m.reconnections < 10) {
      ScheduleReconnect(60000);
    } else if (m.reconnections < 20) {
      ScheduleReconnect(300000);
    } else if (m.reconnections < 60) {
      ScheduleReconnect(1200000);
    } else if (m.reconnections < kMostReconnections) {
      ScheduleReconnect(3600000);
    } else {
      // The count no longer rises here, so the error returns hourly and no registration is
      // started.
      m.nextReconnect = g_timeNow + 3600000;
      AddErrorMessage(Tx("3a_lostmast"));
    }
    return;
  }
  if (!registering) {
    if (!ReceiveFromMaster([](int, int length, const uint8_t* bytes) { MasterPacketHandler(length, bytes); })) {
      Debug("Listen :");
      ResetReconnectTimer();
      return;
    }
    // A negative frame time must count as 0: converted to unsigned it would be huge and time the
    // link out at once.
    m.silentMs += uint32_t(g_frameTime > 0 ? g_frameTime : 0);
    if (m.silentMs >= kMasterSilenceMs) {
      CloseMasterConnection();
      Debug("Time out :");
      ResetReconnectTimer();
      return;
    }
    // Sent at 80000 ms, this leaves the master 40000 ms to answer before the time-out. The flag
    // prevents a repeat every frame.
    if (m.silentMs >= kMasterKeepAliveMs && !m.keepAliveSent) {
      if (SendMasterByte(0)) {
        m.keepAliveSent = 1;
      } else {
        Debug("Send :");
        ResetReconnectTimer();
        return;
      }
    } else {
      SendHostInfoToMaster();
    }
  }
  ReportGuests();
}

void BanAndReport(const char* userName) {
  // A null name is ignored like an empty one.
  if (!userName || !userName[0]) return;
  AddBan(userName, 0);
  ReportBan(userName);
}

}  // namespace kvz
