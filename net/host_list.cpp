/*
 * Queries many hosts at once for a list of sessions to join and keeps that list sorted and
 * filtered. HostCheckStep is to be called again and again until it returns true: each call moves
 * every busy probe on through connect, name request and ping request, and gives free probes the
 * next hosts. Replies come through PollConnections to HostReplyHandler, which finds the running
 * check through g_activeCheck and only changes the host's status; the end of the same step acts on
 * that status. Finished hosts go into g_hostLists.all, and those that pass the filter also into
 * g_hostLists.shown, which RefilterHostList can rebuild without asking the hosts again.
 */
#include "net/host_list.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/bytes.h"
#include "core/config.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/client_connect.h"
#include "net/connections.h"
#include "net/join_packets.h"
#include "net/net_messages.h"
#include "platform/clock.h"
#include "ui/codepage.h"
#include "ui/message.h"

namespace kvz {

HostLists g_hostLists;
// Key 2 has no case of its own in CompareHosts: it takes the default, lowest ping first.
int g_hostSortKey = 2;

namespace {

// The reply callback gets only a connection number, so the running check is kept here. It is null
// once a check has ended or been abandoned, and HostReplyHandler then ignores what arrives.
HostCheck* g_activeCheck = nullptr;

// Probe i uses connection number i + 1 (0 would be a host's own number).
int ProbeOf(int number) { return number >= 1 && number <= kHostProbes ? number - 1 : -1; }

std::string PlainName(const char* name) { return StripColourCodes(name, 32); }

int CompareNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()); }

std::string Letters(uint16_t flags) {
  char l[9];
  FlagLetters(flags, l);
  return l;
}

// The probe's entry has ended one way or the other: its connection goes, the slot is free.
void FreeProbe(HostProbe& p) {
  // Only the probe's record is cleared here; a connection that was made has to be removed by the
  // caller.
  p.state = 0;
  p.slot = -1;
}

void NoReply(HostProbe& p) {
  ++g_hostLists.noReply;
  FreeProbe(p);
}

void CloseProbeConnection(int number) {
  int at = -1;
  {
    // The lock covers the lookup alone and is released before RemoveConnectionAt.
    std::lock_guard<std::mutex> lock(g_netLock);
    at = FindConnectionById(number);
  }
  if (at >= 0) RemoveConnectionAt(at);
}

// Bytes 0 and 1 are the site code, byte 2 the configuration as a digit from '1', byte 3 'R' for
// reversed. A '2' gives config 1, which is checked against the site's count, and ConfigurationName
// is then asked for number 2.
void TrackText(HostEntry& e, const uint8_t* p) {
  char code[3] = {char(p[0]), char(p[1]), 0};
  int site = -1;
  for (int i = 0; i < kTrackSiteCount; ++i)
    if (strcasecmp(g_trackSites[i].code, code) == 0) site = i;
  const int config = int(p[2]) - '1';
  if (site < 0 || config < 0 || config >= g_trackSites[site].configurationCount) {
    // An unknown track is shown as its four raw characters. They come from the network, so control
    // characters and '^', which would start a text code, become '?'; a zero stays and ends the
    // text.
    std::memcpy(e.track, p, 4);
    e.track[4] = 0;
    for (int i = 0; i < 4; ++i)
      if (uint8_t(e.track[i]) < 32 || e.track[i] == '^') e.track[i] = e.track[i] ? '?' : 0;
    return;
  }
  const int page = g_translationCodePage >= 0 && g_translationCodePage <= 9 ? g_translationCodePage : 0;
  const char* configName = ConfigurationName(site, config + 1);
  if (p[3] == 'R')
    std::snprintf(e.track, sizeof e.track, "^%c%s %s %s", kCodePageLetters[page], g_trackSites[site].name, configName,
                  Tx(kReversedKey));
  else
    std::snprintf(e.track, sizeof e.track, "^%c%s %s", kCodePageLetters[page], g_trackSites[site].name, configName);
}

}  // namespace

// Writes the letters in table order, so equal flags always give equal text for sorting; voting and
// cruise together give "VC". The buffer needs nine bytes: eight letters and the final zero.
void FlagLetters(uint16_t flags, char* out) {
  static const struct {
    uint16_t bit;
    char letter;
  } kLetters[] = {{kHostVoting, 'V'},        {kHostCarSelect, 'S'}, {kHostQualify, 'Q'},        {kHostMidRaceJoin, 'M'},
                  {kHostPitRequired, 'P'},   {kHostCanReset, 'R'},  {kHostForcedCockpit, 'F'}, {kHostCruise, 'C'}};
  int n = 0;
  for (const auto& l : kLetters)
    if (flags & l.bit) out[n++] = l.letter;
  out[n] = 0;
}

void HostAddressText(uint32_t address, char out[16]) {
  std::snprintf(out, 16, "%u.%u.%u.%u", address & 255, (address >> 8) & 255, (address >> 16) & 255, address >> 24);
}

void CreateHostLists(int count) {
  // Resets the entries, the counters and the saved filters of an earlier list before the present
  // filter settings are noted.
  FreeHostLists();
  g_hostLists.savedFilter = g_mpFilter;
  g_hostLists.savedRequired = g_carsY;
  g_hostLists.savedExcluded = g_carsN;
  g_hostLists.capacity = count > 0 ? count : 0;
  g_hostLists.all.reserve(size_t(g_hostLists.capacity));
  g_hostLists.shown.reserve(size_t(g_hostLists.capacity));
  g_hostLists.exist = true;
}

void FreeHostLists() {
  g_hostLists = HostLists{};
}

void FreeHostList() { FreeHostLists(); }

void AddToAllHosts(const HostEntry& entry) {
  if (int(g_hostLists.all.size()) < g_hostLists.capacity) g_hostLists.all.push_back(entry);
}

// True when a may stand before b, ties included, so a new host lands after its equals. Because
// ties give true both ways, this is no strict ordering and must not be handed to std::sort.
bool CompareHosts(const HostEntry& a, const HostEntry& b) {
  switch (g_hostSortKey) {
    case 0: return a.versionKey >= b.versionKey;
    case 1: return CompareNoCase(PlainName(a.name), PlainName(b.name)) <= 0;
    case 3: return CompareNoCase(a.track, b.track) <= 0;
    case 4: return CompareNoCase(Letters(a.flags), Letters(b.flags)) <= 0;
    case 5: return a.connections >= b.connections;
    default: return a.ping <= b.ping;
  }
}

// Returns the row taken, or -1 when the list is full. Wrong-version rows stay at the top, as the
// search steps over them whatever the sort key. With pings 40 and 60 shown, a new host with ping
// 40 goes between them.
int InsertSortedHost(const HostEntry& entry) {
  std::vector<HostEntry>& shown = g_hostLists.shown;
  if (int(shown.size()) >= g_hostLists.capacity) return -1;
  size_t at = 0;
  while (at < shown.size() && (shown[at].status != kHostComplete || CompareHosts(shown[at], entry))) ++at;
  shown.insert(shown.begin() + long(at), entry);
  ++g_hostLists.canJoin;
  return int(at);
}

// Hosts that refused with the same text share one row, whose port field serves as their count:
// three equal refusals leave one row with port 3. The entry is a copy, so the one in the full list
// keeps its own port and a refilter counts afresh from 1.
void AddWrongVersionHost(HostEntry entry) {
  ++g_hostLists.wrongVersion;
  std::vector<HostEntry>& shown = g_hostLists.shown;
  for (HostEntry& e : shown)
    if (e.status != kHostComplete && std::strncmp(e.name, entry.name, sizeof e.name) == 0) {
      ++e.port;
      return;
    }
  if (int(shown.size()) >= g_hostLists.capacity) return;
  entry.port = 1;
  shown.insert(shown.begin(), entry);
}

bool PassesHostFilter(const HostEntry& e) {
  const int f = g_mpFilter;
  const bool isPrivate = e.masterByte & kMasterPrivate;
  if ((f & kHidePrivate) && isPrivate) return false;
  if ((f & kHidePublic) && !isPrivate) return false;
  if ((f & kHideEmpty) && e.connections == 0) return false;
  if ((f & kHideCanReset) && (e.flags & kHostCanReset)) return false;
  if ((f & kHideCruise) && (e.flags & kHostCruise)) return false;
  // Each bit is a car. With required 0b011, a host allowing 0b111 passes and one allowing 0b001
  // does not; a single excluded car is enough to hide a host, and zero masks hide none.
  const uint32_t required = uint32_t(g_carsY), excluded = uint32_t(g_carsN);
  return (e.allowedCars & required) == required && (e.allowedCars & excluded) == 0;
}

// Rows are placed by the sort key in force when they are inserted, so a new key or filter reaches
// those already shown only through this rebuild. The noReply count stays, since hosts that never
// answered are not in the full list.
void RefilterHostList() {
  g_hostLists.shown.clear();
  g_hostLists.canJoin = g_hostLists.wrongVersion = 0;
  for (const HostEntry& e : g_hostLists.all) {
    if (e.status == kHostComplete) {
      if (PassesHostFilter(e)) InsertSortedHost(e);
    } else {
      AddWrongVersionHost(e);
    }
  }
}

// The packet's length tells the three replies apart. The name reply must come first and the ping
// reply second; either one out of turn fails the host, while a rejection is taken at any stage. An
// unknown length is reported and leaves the status as it was.
int HandleHostReply(HostEntry& host, int length, const uint8_t* p, uint32_t now) {
  switch (length) {
    case kHostInfoBytes:
      if (host.status != kHostNameRequested) {
        NetDebugFormat(true, "Unexpected NameReply");
        return host.status = kHostFailed;
      }
      // Byte 35 is the last of the 32 name bytes copied below, so requiring zero there guarantees
      // that the name ends within its field.
      if (p[35] != 0 || p[0] > 48 || p[1] < 1 || p[1] > 48) {
        NetDebugFormat(false, "Corrupted NameReply");
        return host.status = kHostFailed;
      }
      std::memcpy(host.name, p + 4, 32);
      host.connections = p[0];
      host.maxGuests = p[1];
      host.flags = GetLe16(p + 2);
      host.ping = uint16_t(now - host.probeTime);
      // The clock restarts here, so the second ping measures only the ping request's own round
      // trip.
      host.probeTime = now;
      NetDebugFormat(false, "Got first ping %d", int(host.ping));
      return host.status = kHostNameReceived;
    case kPingReplyBytes: {
      if (host.status != kHostNameReceived) {
        NetDebugFormat(false, "Unexpected PingReply");
        return host.status = kHostFailed;
      }
      // The version text has room for a letter and two digits.
      if (p[5] > 99) {
        NetDebugFormat(false, "Corrupted PingReply");
        return host.status = kHostFailed;
      }
      const uint16_t d = uint16_t(now - host.probeTime);
      host.probeTime = now;
      NetDebugFormat(false, "Got second ping %d", int(d));
      const char letter = p[4] >= 'A' && p[4] <= 'Z' ? char(p[4]) : '?';
      if (p[5])
        std::snprintf(host.version, sizeof host.version, "%c%u", letter, unsigned(p[5] % 100));
      else
        std::snprintf(host.version, sizeof host.version, "%c", letter);
      // The letter weighs more than the number, so versions sort properly as integers: 'B' with 5
      // gives 66 * 256 + 5 = 16901, above any 'A'.
      host.versionKey = uint16_t(p[4] * 256 + p[5]);
      host.freeAdmins = p[6];
      TrackText(host, p);
      host.allowedCars = GetLe32(p + 8);
      // The better of the two round trips counts: 80 then 45 gives 45.
      if (d < host.ping) host.ping = d;
      return host.status = kHostComplete;
    }
    case kRejectionBytes: {
      const HostEntry kept = host;
      // Whatever was learnt so far is dropped except the address and the master byte; the name
      // field then carries the refusal text.
      host = HostEntry{};
      host.address = kept.address;
      host.masterByte = kept.masterByte;
      std::memcpy(host.name, p, 31);
      host.name[31] = 0;
      return host.status = kHostWrongVersion;
    }
    default:
      AddErrorMessage(Tx("3a_unexpack"));
      return host.status;
  }
}

void HostReplyHandler(int number, int length, const uint8_t* bytes) {
  HostCheck* check = g_activeCheck;
  const int probe = ProbeOf(number);
  if (!check || probe < 0 || check->probes[probe].state != 2) return;
  HostEntry& host = check->hosts[check->probes[probe].host];
  const uint8_t before = host.status;
  HandleHostReply(host, length, bytes, platform::TimeMs());
  // The ping request goes out only on the change from requested to received, thus once per host. A
  // failure is just marked, and step 6 of HostCheckStep removes the connection.
  if (before == kHostNameRequested && host.status == kHostNameReceived) {
    std::lock_guard<std::mutex> lock(g_netLock);
    const int at = FindConnectionById(number);
    if (at < 0) {
      NetDebugFormat(true, "Could not find host (1)");
      host.status = kHostFailed;
    } else if (!SendPingRequest(at)) {
      host.status = kHostFailed;
    }
  }
}

int BusyProbes(const HostCheck& check) {
  int busy = 0;
  for (const HostProbe& p : check.probes) busy += p.state != 0;
  return busy;
}

bool HostCheckStep(HostCheck& check) {
  g_activeCheck = &check;
  const uint32_t now = platform::TimeMs();
  // 1. Connecting probes.
  for (int i = 0; i < kHostProbes; ++i) {
    HostProbe& p = check.probes[i];
    if (p.state != 1) continue;
    HostEntry& host = check.hosts[p.host];
    host.previousStatus = host.status;
    bool give = false;
    {
      std::lock_guard<std::mutex> lock(g_netLock);
      ThreadSlot& slot = g_net.threadSlots[p.slot];
      // State 0 means that the connect thread has finished, and progress 2 that it succeeded;
      // state 0 with any other progress counts as no reply.
      if (slot.state.load(std::memory_order_acquire) == 0 && slot.progress.load() == 2) {
        const int at = FindConnectionById(i + 1);
        if (at < 0) {
          NetDebugFormat(true, "Could not find host (2)");
          host.status = kHostNone;
          ++g_hostLists.noReply;
          FreeProbe(p);
          continue;
        }
        if (SendNameRequest(at)) {
          host.probeTime = now;
          host.status = kHostNameRequested;
        } else {
          // The probe still goes to state 2, so that step 6 finds the failed status and removes
          // the connection.
          host.status = kHostFailed;
        }
        p.state = 2;
      } else if (slot.state.load(std::memory_order_acquire) == 0) {
        NoReply(p);
      } else if (uint16_t(uint16_t(now) - uint16_t(host.probeTime)) > kProbeLimitMs) {
        give = true;
      }
    }
    // Done after the locked block, because CloseProbeConnection takes g_netLock itself and would
    // deadlock inside it.
    if (give) {
      NetDebugFormat(false, "%s", Tx("3a_connecto"));
      if (!CancelThreadSlot(p.slot)) CloseProbeConnection(i + 1);
      NoReply(p);
    }
  }
  // 2.
  for (HostProbe& p : check.probes)
    if (p.state == 2) check.hosts[p.host].previousStatus = check.hosts[p.host].status;
  // 3. The end of the check.
  if (BusyProbes(check) == 0 && (check.nextHost >= check.hostCount || check.stop)) {
    g_activeCheck = nullptr;
    return true;
  }
  // 4.
  PollConnections(nullptr, HostReplyHandler);
  // 5. New probes.
  check.allBusy = false;
  // A stop only keeps new hosts from being started; probes already under way run to their end.
  for (int i = 0; i < kHostProbes && check.nextHost < check.hostCount && !check.stop; ++i) {
    HostProbe& p = check.probes[i];
    if (p.state != 0) continue;
    int slot = -1;
    for (int s = 0; s < kConnectThreadSlots && slot < 0; ++s) {
      if (g_net.threadSlots[s].state.load(std::memory_order_acquire) != 0) continue;
      bool used = false;
      // A slot whose thread has finished may still hold a result that its probe has not read, so
      // it counts as taken until that probe is freed.
      for (const HostProbe& o : check.probes) used |= o.state != 0 && o.slot == s;
      if (!used) slot = s;
    }
    if (slot < 0) {
      check.allBusy = true;
      break;
    }
    HostEntry& host = check.hosts[check.nextHost];
    char ip[16], port[8];
    HostAddressText(host.address, ip);
    std::snprintf(port, sizeof port, "%u", unsigned(host.port));
    // Cleared before the start, so that a 2 left by an earlier connect cannot pass for this one's
    // success.
    g_net.threadSlots[slot].progress.store(0);
    g_net.threadSlots[slot].error.store(0);
    if (StartClientConnect(slot, ip, port, i + 1, 0, 0)) {
      host.probeTime = now;
      host.status = kHostConnecting;
      p.state = 1;
      p.slot = int8_t(slot);
      p.host = uint16_t(check.nextHost);
    } else {
      ++g_hostLists.noReply;
    }
    // Moves on even when the connect could not be started, so no host is tried twice.
    ++check.nextHost;
  }
  // 6. Querying probes.
  for (int i = 0; i < kHostProbes; ++i) {
    HostProbe& p = check.probes[i];
    if (p.state != 2) continue;
    HostEntry& host = check.hosts[p.host];
    int at = -1;
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(g_netLock);
      at = FindConnectionById(i + 1);
      if (at >= 0) closed = g_net.connections[at].socket == platform::kNoSocket;
    }
    if (at < 0) {
      NetDebugFormat(true, "Could not find host (3)");
      host.status = kHostNone;
      NoReply(p);
      continue;
    }
    switch (host.status) {
      case kHostComplete: {
        RemoveConnectionAt(at);
        AddToAllHosts(host);
        if (PassesHostFilter(host)) {
          const int row = InsertSortedHost(host);
          // A row inserted above the first visible one moves the scroll position along, so the
          // rows on screen stay put.
          if (check.listScroll && row >= 0 && row < *check.listScroll) ++*check.listScroll;
        }
        FreeProbe(p);
        break;
      }
      case kHostWrongVersion:
        RemoveConnectionAt(at);
        host.status = kHostNone;
        host.previousStatus = kHostWrongVersion;
        AddToAllHosts(host);
        g_hostLists.all.back().status = kHostWrongVersion;
        AddWrongVersionHost(g_hostLists.all.back());
        FreeProbe(p);
        break;
      case kHostNameRequested:
      case kHostNameReceived:
        // A status that changed during this step's poll is exempt from the time limit: its
        // probeTime may be later than now, which was read before the poll, and the unsigned
        // difference would wrap to a huge value. A closed socket matters only in these waiting
        // states; a host that has already answered in full is still listed.
        if (!closed && !(host.status == host.previousStatus && now - host.probeTime > kProbeLimitMs)) break;
        [[fallthrough]];
      default:
        RemoveConnectionAt(at);
        host.status = kHostNone;
        NoReply(p);
        break;
    }
  }
  return false;
}

// Ends a check at once, without counting the unfinished hosts as noReply. Each probe is freed
// last, since its state and slot decide what has to be closed. With stop set and no probe busy, a
// further HostCheckStep would simply return true.
void AbandonHostCheck(HostCheck& check) {
  for (int i = 0; i < kHostProbes; ++i) {
    HostProbe& p = check.probes[i];
    if (p.state == 1 && !CancelThreadSlot(p.slot)) CloseProbeConnection(i + 1);
    if (p.state == 2) CloseProbeConnection(i + 1);
    FreeProbe(p);
  }
  check.stop = true;
  if (g_activeCheck == &check) g_activeCheck = nullptr;
}

}  // namespace kvz
