/*
 * Takes a joiner from its first TCP packet to a place among the host's connections, or refuses it.
 * HandleJoinerPacket sorts packets by length, CommonChecks tests version and protocol, and
 * SendTrackInfo settles room and passwords before SendJoinOk gives a queue position. Position 0
 * opens the last part: a UDP datagram reaches HandleJoinerUdp, which sends a checksum seed, and a
 * matching ChecksumReply leads to AcceptJoiner. Progress is kept on the Connection in
 * admissionStep, admissionState and udpStage, and no joiner gets position 0 unless g_net.joinState
 * is JS_NONE. In masterMode the joiner's identity comes by way of the master server.
 */
#include "net/admission.h"

#include <algorithm>

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/embedded_data.h"
#include "net/join_packets.h"
#include "net/master_link.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "platform/random.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "world/world.h"

namespace kvz {
namespace {

// Messages of the table that admission sends.
enum : int {
  kMsgHostFull = 0, kMsgLoadingTrack = 1, kMsgUnauthorised = 5, kMsgNameOnline = 6, kMsgNameNotFound = 8,
  kMsgGamePassword = 9, kMsgUnknownError = 13, kMsgCarsDiffer = 14, kMsgDoubleJoin = 15, kMsgMasterLost = 16,
  kMsgWrongPassword = 17, kMsgRefused = 25, kMsgOtherVersion = 26, kMsgNoUdp = 57,
};
constexpr uint32_t kJoinGapMs = 2000;

Admission& A() { return g_net.admission; }
bool Dedicated() { return g_dedicatedMode != kDedicatedNo; }

// A reply to a joiner. When it went and state is 0 or more, the joiner's admission state becomes that
// from now; when it did not, the failure is logged and the joiner closed (false).
bool Answer(Connection& c, const uint8_t* p, int size, int state, const char* failure) {
  c.sendPermitted = 1;
  if (!SendNetPacket(c, p, size)) {
    NetDebugFormat(true, "%s", failure);
    CloseConnection(c);
    return false;
  }
  // A state of -1 leaves admissionState and stateTime as they were, for replies that do not move
  // the joiner on or whose caller sets both itself.
  if (state >= 0) {
    c.admissionState = uint8_t(state);
    c.stateTime = g_totalTime;
  }
  return true;
}

void UnknownProtocol(Connection& c) {
  NetDebugFormat(true, "Unknown protocol : %s", c.addressText);
  CloseConnection(c);
}

// The refusal goes out with state 2, so the connection stays open for the text to arrive while
// HandleJoinerPacket ignores what the joiner still sends.
void Reject(Connection& c, int message) { RejectJoinerText(c, GetMessageDefault(message)); }

// "Can't add guest -" before the refusal, as the debug log shows it.
void RejectLogged(Connection& c, int message) {
  NetDebugFormat(true, "Can't add guest - %s", GetMessageDefault(message));
  Reject(c, message);
}

// The challenge of the password answer and the checksum seed: unpredictable bits high, the frame
// clock low.
uint32_t NewChallenge() { return uint32_t(platform::SecureRandom16()) << 16 | (g_totalTime & 0xFFFF); }

bool AnyGuestLeavingOrLost() {
  // Player 0 is the host itself, so the search for leaving guests starts at 1.
  for (int n = 1; n < PlayerCount(); ++n)
    if (PlayerAt(n).leaving) return true;
  for (int i = 0; i < ConnectionsInUse(); ++i)
    if (g_net.connections[i].lost) return true;
  return false;
}

bool SameUserAsPlayer(const char* name) {
  // On a dedicated host player 0 is not someone playing, so its name does not block a joiner.
  // Names are compared without regard to case.
  for (int n = Dedicated() ? 1 : 0; n < PlayerCount(); ++n)
    if (strncasecmp(PlayerAt(n).userName, name, 24) == 0) return true;
  return false;
}

bool VersionAccepted(uint16_t version) {
  // An empty list accepts every version; the first AddAcceptedVersion narrows the host to the
  // listed ones.
  if (A().versionCount == 0) return true;
  for (int i = 0; i < A().versionCount; ++i)
    if (A().versions[i] == version) return true;
  return false;
}

void CopyName(char* to, const uint8_t* from) {
  std::memcpy(to, from, 24);
  to[23] = 0;
}

// Types 0 and 3: the joiner's identity, then the OK (0) or the track information (3).
void JoinOrAnswer(int pending, int type, const uint8_t* ticket, const uint8_t* login) {
  Connection& c = PendingJoiner(pending);
  // A plain request carries neither ticket nor login, so it cannot connect or ask for the track
  // and gets the version text.
  if (!ticket && !login) {
    RejectJoinerText(c, VersionRejectionText());
    return;
  }
  // In master mode the first identity must be a ticket sent with kJoinAnswer. Once masterUserId is
  // set, later packets of the same connection pass this block, which they must, since the matching
  // entry is gone by then.
  if (A().masterMode && c.masterUserId == 0) {
    if (!ticket || type != kJoinAnswer) {
      UnknownProtocol(c);
      return;
    }
    const int r = FindRecentJoiner(ticket);
    if (r < 0) {
      Reject(c, kMsgUnauthorised);
      return;
    }
    RecentJoiner& e = A().recent[r];
    std::memcpy(c.userName, e.userName, sizeof c.userName);
    c.masterUserId = GetLe32(ticket + 12);
    // The entry is emptied once used, so a ticket admits one connection only. The name has to be
    // copied out before this, as e refers to the entry itself.
    e = RecentJoiner{};
  } else if (!A().masterMode && login) {
    CopyName(c.userName, login + 12);
  }
  if (type == kJoinConnect)
    SendJoinOk(pending);
  else
    SendTrackInfo(pending, ticket ? GetLe32(ticket + 8) : 0);
}

// The login of a user of the online service to a listed host: the master server is asked.
void MasterLogin(Connection& c, const uint8_t* login) {
  char name[24];
  CopyName(name, login + 12);
  if (SameUserAsPlayer(name)) {
    Reject(c, kMsgDoubleJoin);
    return;
  }
  if (!g_masterConnected.load(std::memory_order_acquire)) {
    Reject(c, kMsgMasterLost);
    return;
  }
  std::memcpy(c.userName, name, sizeof c.userName);
  // Id 0 is skipped when the counter wraps, because MasterAuthorisation never matches a joiner
  // whose id is 0.
  if (++g_net.joinerIdCounter == 0) g_net.joinerIdCounter = 1;
  c.joinerId = uint8_t(g_net.joinerIdCounter);
  uint8_t jra[kJraBytes] = {'J', 'R', 'A', 0};
  std::memcpy(jra + 4, name, 24);
  jra[28] = c.joinerId;
  std::memcpy(jra + 30, login + 46, 6);  // salt and digest, only ever passed on to the master
  // The joiner gets no answer here. It waits until the master's reply brings back joinerId, and
  // MasterAuthorisation then sends the track information or a refusal.
  SendMasterPacket(jra, sizeof jra);
}

void CommonChecks(int pending, const uint8_t* p, const uint8_t* ticket, const uint8_t* login) {
  Connection& c = PendingJoiner(pending);
  // The header is tested before any other field is read, as the rest of the layout means nothing
  // without it. Version comes next, so that a joiner with another version gets a readable text
  // instead of being closed for its protocol number.
  if (p[0] != kVersionHeader[0] || p[1] != kVersionHeader[1]) {
    Reject(c, kMsgOtherVersion);
    return;
  }
  c.guestVersion = GetLe16(p + 2);
  if (!VersionAccepted(c.guestVersion)) {
    RejectJoinerText(c, VersionRejectionText());
    return;
  }
  if (GetLe16(p + 6) != kJoinProtocol) {
    NetDebugFormat(true, "Wrong game code : %s", c.addressText);
    CloseConnection(c);
    return;
  }
  if (p[4] != kJoinMark) {
    NetDebugFormat(true, "Can't add guest - %s", VersionRejectionText());
    RejectJoinerText(c, VersionRejectionText());
    return;
  }
  // welcomeState goes from 0 to 1 here if there is a text, and SendTrackInfo moves it to 2 when it
  // adds the text, so a joiner is given it once.
  if (c.welcomeState == 0 && A().welcome[0]) c.welcomeState = 1;
  int type = p[5];
  if (type == kJoinLogin) {
    // Logins come from the local network only.
    if (!IsPrivateAddress(c.addressText)) {
      CloseConnection(c);
      return;
    }
    if (A().masterMode) {
      if (login)
        MasterLogin(c, login);
      else
        UnknownProtocol(c);
      return;
    }
    // Without the master server a local login is handled as a request for the track, with the name
    // taken from the login itself.
    type = kJoinAnswer;
  }
  switch (type) {
    case kJoinName:
      SendHostInfo(c);
      break;
    case kJoinPing:
      SendPingReply(c);
      break;
    case kJoinAlive:
      NetDebugFormat(false, "Connecting guest still alive");
      c.stateTime = g_totalTime;
      break;
    case kJoinConnect:
    case kJoinAnswer:
      JoinOrAnswer(pending, type, ticket, login);
      break;
    default:
      break;
  }
}

void ChecksumReply(int pending, const uint8_t* p) {
  Connection& c = PendingJoiner(pending);
  uint32_t sums[kEmbeddedBlocks];
  // The sums are computed from this joiner's own challenge, set in HandleJoinerUdp, so sums worked
  // out for another seed do not match.
  ChecksumEmbeddedBlocks(c.challenge, sums);
  for (int i = 0; i < kEmbeddedBlocks; ++i)
    if (GetLe32(p + 4 * i) != sums[i]) {
      RejectLogged(c, kMsgCarsDiffer);
      return;
    }
  c.stateTime = g_totalTime;
  c.udpStage = 0;
  // Conditions may have changed since SendJoinOk gave position 0, so they are tested again just
  // before the joiner is admitted.
  if (AnyGuestLeavingOrLost() || IsWorldLoading()) {
    // The last-second delay: the joiner waits in the queue and asks again.
    c.admissionState = 3;
    // HandleJoinerUdp ignores a joiner whose udpPeer is already set, so the address is cleared for
    // the next try. Setting joinState back to JS_NONE lets SendJoinOk give position 0 again.
    c.udpPeer = {};
    g_net.joinState = JS_NONE;
    const uint8_t delay[kJoinOkBytes] = {0, 1};
    if (Answer(c, delay, sizeof delay, -1, "Send delay failed")) NetDebugFormat(false, "Last second delay");
    return;
  }
  // Master mode needs both a user id and a name; otherwise the master is told with result 2 and
  // the joiner is closed.
  if (!A().masterMode || (c.masterUserId && c.userName[0])) {
    UDPSendTo(c, 0, kUdpCheckText, kUdpCheckBytes);
    AcceptJoiner(pending);
    return;
  }
  SendJoinerResultToMaster(c, 2);
  NetDebugFormat(true, "Could not accept incomplete guest : %s", c.addressText);
  CloseConnection(c);
}

}  // namespace

// ---- The host's session of admission.

void ResetAdmission() {
  // The welcome text is kept. lastJoinDone is not cleared either, but with joinDoneSeen at 0
  // SendJoinOk does not look at it.
  Admission& a = A();
  for (RecentJoiner& r : a.recent) r = RecentJoiner{};
  for (JoinAttempts& j : a.attempts) j = JoinAttempts{};
  a.versionCount = 0;
  a.masterMode = 0;
  a.masterFlags = 0;
  a.trackChange[0] = a.trackChange[1] = 0;
  a.joinDoneSeen = 0;
}

void FreeVersionList() {
  A().versionCount = 0;
  std::memset(A().versions, 0, sizeof A().versions);
}

void AddAcceptedVersion(uint16_t version) {
  // Versions beyond kAcceptedVersions are dropped without a message.
  if (A().versionCount < kAcceptedVersions) A().versions[A().versionCount++] = version;
}

namespace {
// The entry of an address, else a free one, else the oldest that is not holding an address off,
// else the hold that ends first.
JoinAttempts& AttemptsOf(uint32_t ip, uint32_t now) {
  JoinAttempts* best = nullptr;
  auto rank = [now](const JoinAttempts& j) -> uint64_t {
    // The highest rank is replaced. A free entry has the largest value; a counting one has 2^33
    // plus its age, so 500 ms old beats 200 ms old, and both beat any hold, whose rank stays below
    // 2^32. A hold that ended 300 ms ago ranks 300 and one still running ranks 0. Equal ranks keep
    // the earlier entry.
    if (!j.count && !j.held) return ~uint64_t(0);
    if (!j.held) return uint64_t(1) << 33 | (now - j.windowStart);
    return uint64_t(uint32_t(int32_t(now - j.heldUntil) > 0 ? int32_t(now - j.heldUntil) : 0));
  };
  for (JoinAttempts& j : A().attempts) {
    if ((j.count || j.held) && j.ip == ip) return j;
    if (!best || rank(j) > rank(*best)) best = &j;
  }
  *best = JoinAttempts{};
  best->ip = ip;
  best->windowStart = now;
  return *best;
}
}  // namespace

bool JoinAttemptsHeld(uint32_t ip, uint32_t now) {
  for (JoinAttempts& j : A().attempts) {
    if (!j.held || j.ip != ip) continue;
    // The signed difference stays right when the clock wraps: with now 0xFFFFFFF6 and heldUntil 10
    // it is -20, so the hold still runs. A hold that has ended is cleared here, and the address
    // starts afresh.
    if (int32_t(now - j.heldUntil) < 0) return true;
    j = JoinAttempts{};
  }
  return false;
}

void NoteFailedJoinAttempt(uint32_t ip, uint32_t now) {
  JoinAttempts& j = AttemptsOf(ip, now);
  // Failures during a hold neither count nor lengthen it. The mark goes away in JoinAttemptsHeld,
  // or when another address takes the entry.
  if (j.held) return;
  // The window starts at a failure and lasts 1000 ms; it does not slide. The hold begins with the
  // first failure above kAttemptsPerSecond inside one window.
  if (now - j.windowStart >= 1000) {
    j.windowStart = now;
    j.count = 0;
  }
  if (++j.count <= kAttemptsPerSecond) return;
  j.held = 1;
  j.heldUntil = now + kAttemptHoldMs;
  char text[16];
  platform::FormatIpv4(ip, text);
  NetLineFormat(true, "Too many join attempts : %s", text);
}

const char* VersionRejectionText() {
  // The buffer is shared by all calls, so the text must be used or copied before the next one. A
  // long version text is cut to fit.
  static char text[kRejectionBytes];
  std::snprintf(text, sizeof text, "Host is running KVZ %s", g_versionText.c_str());
  return text;
}

bool ReadWelcomeText(const char* fileName) {
  // The old text is cleared first, so a refused name or a file that does not open leaves no
  // welcome text. No name at all counts as success.
  std::memset(A().welcome, 0, sizeof A().welcome);
  if (!fileName || !fileName[0]) return true;
  if (!IsPlainFileName(fileName)) return false;
  std::FILE* f = std::fopen(ResolvePath(fileName).c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(A().welcome, 1, kWelcomeBytes - 1, f);
  std::fclose(f);
  A().welcome[n] = 0;
  return true;
}

// ---- Packets of pending joiners.

void HandleJoinerPacket(int pending, int length, const uint8_t* bytes) {
  if (pending < 0 || pending >= g_net.pending) return;
  Connection& c = PendingJoiner(pending);
  // A rejected joiner's text is on its way: whatever it sends now is not read, so one challenge
  // cannot be tried with several answers.
  if (c.admissionState == 2 || c.socket == platform::kNoSocket) return;
  // The length alone tells the packet's kind, so the fixed sizes must differ from each other; any
  // other length closes the joiner.
  switch (length) {
    case kSkinRequestBytes:
      if (bytes[0] == 1) SendSkinInfo(c);
      return;
    case kRequestBytes:
      // Name and ping requests skip CheckJoinType and so are not logged. For the others a non-zero
      // result means the joiner is already closed, and nothing more may be done with it.
      if (bytes[5] != kJoinName && bytes[5] != kJoinPing && CheckJoinType(c, bytes[5])) return;
      CommonChecks(pending, bytes, nullptr, nullptr);
      return;
    case kChecksumReplyBytes:
      if (c.udpStage != 2) {
        NetDebugFormat(true, "Unexpected reply");
        CloseConnection(c);
        return;
      }
      ChecksumReply(pending, bytes);
      return;
    case kTicketBytes:
      if (CheckJoinType(c, bytes[5])) return;
      CommonChecks(pending, bytes, bytes, nullptr);
      return;
    case kLoginBytes: {
      if (CheckJoinType(c, bytes[5])) return;
      // Byte 35 is the last of the 24 name bytes that start at 12, so a name that fills the field
      // without a terminator is refused.
      if (bytes[35] != 0) {
        UnknownProtocol(c);
        return;
      }
      char name[24];
      CopyName(name, bytes + 12);
      if (IsBanned(name)) {
        Reject(c, kMsgRefused);
        return;
      }
      CommonChecks(pending, bytes, nullptr, bytes);
      return;
    }
    default:
      UnknownProtocol(c);
      return;
  }
}

int CheckJoinType(Connection& c, int type) {
  static const char* const kNames[] = {"Connect :", "Send Name :", "Send Ping :", "Send Track :", "Alive :", "Host Auth :"};
  // The type indexes kNames, so the table needs a name for every type up to kJoinLogin.
  if (type >= 0 && type <= kJoinLogin) {
    if (Dedicated())
      NetLineFormat(false, "%s %s", kNames[type], c.addressText);
    else
      NetDebugFormat(false, "%s %s", kNames[type], c.addressText);
    return 0;
  }
  UnknownProtocol(c);
  return 1;
}

void RejectJoinerText(Connection& c, const char* text) {
  uint8_t p[kRejectionBytes];
  PutTextField(p, text, sizeof p);
  Answer(c, p, sizeof p, 2, "Send rejection packet failed");
}

void RejectJoiner(int pending, int message) {
  if (pending >= 0 && pending < g_net.pending) Reject(PendingJoiner(pending), message);
}

void SendSkinInfo(Connection& c) {
  SkinListEntry list[kSkinListEntries] = {};
  const int count = g_raceState ? g_raceState->BuildSkinList(list) : 0;
  // Rounds up, and an empty list still makes one packet, so the joiner always gets one with the
  // end mark in p[1]. If a packet held 10 entries, 21 would give 20 / 10 + 1 = 3 packets.
  const int packets = count == 0 ? 1 : (count - 1) / kSkinsPerPacket + 1;
  for (int k = 0; k < packets; ++k) {
    uint8_t p[kSkinListBytes] = {};
    p[1] = k == packets - 1;
    for (int e = 0; e < kSkinsPerPacket; ++e) {
      const int i = k * kSkinsPerPacket + e;
      if (i >= count) break;
      uint8_t* entry = p + 4 + kSkinEntryBytes * e;
      PutLe32(entry, list[i].time);
      std::memcpy(entry + 4, list[i].name, 20);
    }
    if (!Answer(c, p, sizeof p, -1, "Send skin info failed")) return;
  }
}

void SendHostInfo(Connection& c) {
  uint8_t p[kHostInfoBytes] = {};
  // A dedicated host takes no place itself. With 3 connections and g_maxConns 16 an ordinary host
  // reports 4 of 16, a dedicated one 3 of 15.
  const int less = Dedicated() ? 1 : 0;
  p[0] = uint8_t(ConnectionsInUse() + 1 - less);
  p[1] = uint8_t(g_maxConns - less);
  uint32_t flags = g_net.hostFlags & 0xFFFF;
  if (g_raceState && g_raceState->qualifyingMinutes > 0) flags |= 4;
  if (g_gamePass[0]) flags |= 8;
  PutLe16(p + 2, flags);
  PutTextField(p + 4, g_gameName, 32);
  Answer(c, p, sizeof p, 1, "Send name failed");
}

void SendPingReply(Connection& c) {
  uint8_t p[kPingReplyBytes] = {};
  char code[4] = {};
  MakeTrackCode(g_trackChoice.name, code);
  std::memcpy(p, code, 2);
  // The configuration as its digit, and whether it is driven reversed.
  p[2] = uint8_t('0' + std::clamp(int(g_trackChoice.configuration), 1, 9));
  p[3] = g_trackChoice.reversed ? 'R' : 0;
  p[4] = 90;
  p[5] = 18;
  int admins = 0;
  for (int i = 0; i < ConnectionsInUse(); ++i) admins += g_net.connections[i].admin;
  // Admin places still free, never below 0: 2 slots with 3 admins connected give 0.
  p[6] = uint8_t(g_adminSlots > admins ? g_adminSlots - admins : 0);
  PutLe32(p + 8, g_net.allowedCars);
  Answer(c, p, sizeof p, 1, "Send ping failed");
}

void SendTrackInfo(int pending, uint32_t answer) {
  Connection& c = PendingJoiner(pending);
  c.stateTime = g_totalTime;
  c.sendPermitted = 1;
  // Room and passwords are settled once. From step 2 on a repeated request just gets the track
  // information again.
  if (c.admissionStep < 2) {
    if (CountGuestsAndJoiners() >= g_maxConns) {
      Reject(c, kMsgHostFull);
      return;
    }
    if (g_gamePass[0] || g_gameAdmin[0]) {
      if (answer == 0) {
        // A zero answer asks for the challenge, which is given once; asking again without an
        // answer closes the joiner.
        if (c.admissionStep != 0) {
          CloseConnection(c);
          return;
        }
        // Bit 0 carries whether a game password is set, the other bits stay as drawn: 0x12345679
        // becomes 0x12345678 with only an admin password and returns to 0x12345679 with a game
        // password.
        c.challenge = NewChallenge() & ~1u;
        if (g_gamePass[0]) c.challenge |= 1;
        uint8_t p[kChallengeBytes];
        PutLe32(p, c.challenge);
        if (Answer(c, p, sizeof p, -1, "Send request failed")) c.admissionStep = 1;
        return;
      }
      if (c.challenge == 0) {
        UnknownProtocol(c);
        return;
      }
      // The admin password is tried first, because an admin needs neither the game password nor an
      // unreserved place.
      if (g_gameAdmin[0] && answer == PasswordAnswer(c.challenge, g_gameAdmin)) c.admin = 1;
      if (!c.admin) {
        if (g_adminSlots > 0) {
          int count = ConnectionsInUse();
          for (int i = 0; i < g_net.pending; ++i)
            count += PendingJoiner(i).admissionState > 1 && !PendingJoiner(i).admin;
          // Keeps the admin places free: with g_maxConns 16 and 2 admin slots, a joiner who is not
          // an admin is refused from a count of 13 on. The count takes in pending joiners past
          // state 1 that are not admins.
          if (count >= g_maxConns - g_adminSlots - 1) {
            Reject(c, kMsgHostFull);
            return;
          }
        }
        if (g_gamePass[0] && answer != PasswordAnswer(c.challenge, g_gamePass)) {
          RejectLogged(c, kMsgWrongPassword);
          return;
        }
      }
    }
  }
  uint8_t p[kTrackInfoWelcomeBytes] = {};
  const bool exists = g_raceState != nullptr;
  p[0] = uint8_t(!exists ? 0 : (A().masterMode && !(A().masterFlags & 1)) ? 3 : 1);
  p[1] = g_trackChoice.configuration;
  p[2] = g_trackChoice.reversed;
  p[3] = g_trackChoice.lightScheme;
  PutLe32(p + 4, A().masterFlags);
  PutLe32(p + 8, g_net.hostFlags);
  PutTextField(p + 12, g_trackChoice.name, 32);
  int size = kTrackInfoBytes;
  if (c.welcomeState == 1) {
    PutTextField(p + kTrackInfoBytes, A().welcome, kWelcomeBytes);
    size = kTrackInfoWelcomeBytes;
    c.welcomeState = 2;
  }
  // Step 2 is reached only when the packet went out, and SendJoinOk closes joiners below it.
  if (Answer(c, p, size, 3, "Send track failed")) c.admissionStep = 2;
}

void SendJoinOk(int pending) {
  Connection& c = PendingJoiner(pending);
  if (c.admissionStep < 2) {
    NetDebugFormat(true, "Rejected unverified guest");
    CloseConnection(c);
    return;
  }
  if (A().masterMode && (!c.masterUserId || !c.userName[0])) {
    SendJoinerResultToMaster(c, 1);
    NetDebugFormat(true, "Rejected incomplete guest : %s", c.addressText);
    CloseConnection(c);
    return;
  }
  if (A().trackChange[0] || A().trackChange[1]) {
    RejectLogged(c, kMsgLoadingTrack);
    return;
  }
  c.stateTime = g_totalTime;
  c.admissionStep = 3;
  int position = 1;
  bool aheadHasOk = false;
  for (int i = 0; i < pending; ++i) {
    const Connection& ahead = PendingJoiner(i);
    // The place counts joiners ahead that have the track information: with one ahead at step 2 and
    // one at step 3 it is 3. A joiner ahead at step 3 has already asked to connect and keeps this
    // one from getting 0.
    position += ahead.admissionStep >= 2;
    aheadHasOk = aheadHasOk || ahead.admissionStep == 3;
  }
  // More than 2000 ms must pass since the last finished join, unless none has been seen yet.
  const bool gapPassed = !A().joinDoneSeen || g_totalTime - A().lastJoinDone > kJoinGapMs;
  if (!aheadHasOk && g_net.joinState == JS_NONE && !g_netSession.guestConnecting && gapPassed &&
      !AnyGuestLeavingOrLost() && !IsWorldLoading())
    position = 0;
  const uint8_t p[kJoinOkBytes] = {A().masterMode, uint8_t(position)};
  if (!Answer(c, p, sizeof p, -1, "Send OK failed")) return;
  // A waiting joiner stays at step 3 and must send its connect request again to learn its new
  // place.
  if (position > 0) {
    NetDebugFormat(false, "Queue position %d", position);
    return;
  }
  NetDebugFormat(false, "Sent OK to new guest");
  // Only position 0 gets here. joinState 1 stops others from being let in, and udpStage 1 makes
  // HandleJoinerUdp look for this joiner's datagram.
  c.admissionState = 1;
  g_net.joinState = 1;
  c.udpStage = 1;
}

void HandleJoinerUdp(const uint8_t* data, int size, const platform::NetAddress& from) {
  if (size != kUdpCheckBytes) return;
  int found = -1;
  for (int i = 0; i < g_net.pending; ++i)
    if (PendingJoiner(i).udpStage == 1 && PendingJoiner(i).socket != platform::kNoSocket) found = i;
  if (found < 0) return;
  Connection& c = PendingJoiner(found);
  // The datagram names no joiner, so it must come from the IP address of the TCP connection. Only
  // the first one counts, as a set udpPeer ends the search for an address.
  if (c.udpPeer.ip != 0 || from.ip != c.tcpPeer.ip) return;
  c.udpPeer = from;
  c.udpHeardTime = g_totalTime;
  // Replaces the password challenge; from here on the value is the checksum seed.
  c.challenge = NewChallenge();
  uint8_t p[kUdpSeedBytes] = {};
  PutLe32(p, g_net.allowedCars);
  PutLe32(p + 4, g_net.hostFlags);
  p[8] = 1;
  p[10] = uint8_t(g_netSession.hostRaceSetup);
  PutLe32(p + 12, c.challenge);
  if (!Answer(c, p, sizeof p, -1, "Send scrutineering packet failed")) return;
  NetDebugFormat(false, "Sent scrutineering packet");
  c.stateTime = g_totalTime;
  // Stage 2 is set only after the seed went out, as HandleJoinerPacket closes a joiner whose
  // checksums come at any other stage.
  c.udpStage = 2;
  UDPSendTo(c, 0, kUdpCheckText, kUdpCheckBytes);
}

void AcceptJoiner(int pending) {
  Connection& c = PendingJoiner(pending);
  c.admissionState = 1;
  c.stateTime = g_totalTime;
  const int number = ConnectionsInUse() + 1;
  if (!g_net.hosting) return;
  g_net.joinState = 2;
  // The message about the new guest is queued only after this succeeds; on failure joinState is
  // released so that the next joiner can go on.
  if (AdmitPendingJoiner(pending, number) < 0) {
    g_net.joinState = JS_NONE;
    CloseConnection(c);
    return;
  }
  const uint8_t newGuest[4] = {32, 0, 0, 0};
  QueueGameMessage(newGuest, sizeof newGuest);
  NetDebugFormat(false, "Told guests about new guest");
}

void CancelJoin() {
  const uint8_t failed[4] = {33, 0, 0, 0};
  QueueGameMessage(failed, sizeof failed);
  NetDebugFormat(true, "Cancelled join");
  const int inUse = ConnectionsInUse();
  // The guest being joined is taken to be the last connection, the place AcceptJoiner asks for
  // with ConnectionsInUse() + 1.
  if (inUse > 0) RemoveConnectionAt(inUse - 1);
  g_net.joinState = JS_NONE;
}

// ---- The master server's part.

int CheckMasterJoinRequest(const RecentJoiner& entry) {
  // Works on a terminated copy of the name, which is also what the list stores. Returns 0 when the
  // entry is kept, 1 for a banned name and 2 for a full host.
  char name[24];
  std::memcpy(name, entry.userName, 24);
  name[23] = 0;
  if (IsBanned(name)) return 1;
  if (CountGuestsAndJoiners() >= g_maxConns) return 2;
  RecentJoiner* list = A().recent;
  // The list runs from oldest to newest: each new entry pushes out the first, even if that joiner
  // has not come yet.
  std::memmove(list, list + 1, sizeof(RecentJoiner) * (kRecentJoiners - 1));
  list[kRecentJoiners - 1] = entry;
  std::memcpy(list[kRecentJoiners - 1].userName, name, 24);
  return 0;
}

void MasterAuthorisation(const uint8_t* reply) {
  int found = -1;
  for (int i = 0; i < g_net.pending; ++i) {
    const Connection& c = PendingJoiner(i);
    // Rejected and closed joiners are passed over, so a late reply from the master cannot bring
    // them back.
    if (c.joinerId == reply[0] && c.joinerId != 0 && c.socket != platform::kNoSocket && c.admissionState != 2)
      found = i;
  }
  if (found < 0) {
    NetDebugFormat(true, "Master authorisation : joiner not found");
    return;
  }
  Connection& c = PendingJoiner(found);
  switch (reply[1]) {
    case 0:
      c.masterUserId = GetLe32(reply + 4);
      // The answer 0 means no password has been given yet, so a host with passwords sends its
      // challenge first and the track information later.
      SendTrackInfo(found, 0);
      return;
    case 1: RejectLogged(c, kMsgNameOnline); return;
    case 2: RejectLogged(c, kMsgGamePassword); return;
    case 3: RejectLogged(c, kMsgNameNotFound); return;
    default: RejectLogged(c, kMsgUnknownError); return;
  }
}

int FindRecentJoiner(const uint8_t* ticketPacket) {
  const uint32_t value = GetLe32(ticketPacket + 12);
  const uint16_t w1 = GetLe16(ticketPacket + 16), w2 = GetLe16(ticketPacket + 18);
  for (int i = 0; i < kRecentJoiners; ++i) {
    const RecentJoiner& e = A().recent[i];
    // Used and empty entries have ticket 0, which must not match a packet filled with zeros.
    if (e.ticket != 0 && e.ticket == value && e.word1 == w1 && e.word2 == w2) return i;
  }
  return -1;
}

}  // namespace kvz
