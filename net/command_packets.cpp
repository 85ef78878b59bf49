// Command packets by type, each checked against its size rule first. A guest takes only what the
// host sends (and chat the host forwards); the host checks who asks before it grants anything.
#include "net/command_packets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/chat_guard.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/game_messages.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/codepage.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr int kVoteMs = 16000;
constexpr int kMostVotesNeeded = 8;
constexpr uint32_t kSkinRequestMs = 6000;
constexpr uint32_t kWindRequestMs = 1000;
constexpr int kCodePageCount = int(sizeof kCodePageLetters) - 1;

// Where a type is handled.
enum Handled : uint8_t { kNowhere = 0, kOnHost = 1, kOnGuests = 2, kEverywhere = 3 };

struct CommandRow {
  uint8_t minimum = 0, maximum = 0;
  uint8_t handled = kNowhere;
};

std::array<CommandRow, 256> MakeRows() {
  std::array<CommandRow, 256> t{};
  auto row = [&t](int type, int minimum, int maximum, uint8_t handled) {
    t[size_t(type)] = CommandRow{uint8_t(minimum), uint8_t(maximum), handled};
  };
  row(1, 8, 100, kEverywhere);    // chat
  row(3, 68, 68, kOnHost);        // join request
  row(10, 36, 36, kOnHost);       // track change request
  row(21, 4, 4, kEverywhere);     // vote; on a guest the end of a vote
  row(23, 1, 255, kOnHost);       // track loaded
  row(25, 4, 4, kEverywhere);     // goodbye
  row(34, 12, 12, kOnGuests);     // start information
  row(37, 56, 56, kOnGuests);     // vote state
  row(41, 1, 255, kOnHost);       // wind request
  row(42, 8, 255, kEverywhere);   // relayed button packets of outside programs
  row(43, 68, 68, kOnGuests);     // report text
  row(44, 1, 255, kOnHost);       // positions by TCP
  row(45, 12, 255, kEverywhere);
  row(46, 8, 255, kEverywhere);
  row(47, 8, 255, kEverywhere);
  row(48, 4, 4, kOnHost);         // report value for the master server
  row(59, 132, 132, kEverywhere); // race progress block
  row(61, 1, 255, kEverywhere);   // integrity challenge and answer
  row(62, 1, 255, kEverywhere);
  row(65, 24, 24, kEverywhere);   // skin request
  row(68, 4, 4, kEverywhere);     // race-control action notice
  row(80, 24, 24, kOnHost);       // car reset request
  row(83, 4, 4, kOnHost);         // administrator ban
  row(84, 12, 12, kOnGuests);     // message prefixes of the host's outside programs
  row(87, 8, 8, kOnGuests);       // host limits
  return t;
}

const std::array<CommandRow, 256> g_rows = MakeRows();

Player& Sender(int n) { return PlayerAt(n); }
std::string NameOf(const char* name) { return MakeNameText(std::string(name, strnlen(name, 24)).c_str()); }

void Line(const char* format, const std::string& a) {
  char line[160];
  std::snprintf(line, sizeof line, format, a.c_str());
  AddInfoMessage(line);
}

// A refusal of a request: a report packet to a guest, a message line for the host's own request.
void Refuse(int n, const char* text, const char* label) {
  if (n == 0) {
    AddInfoMessage(text);
    return;
  }
  const int c = FindClient(n, label);
  if (c >= 0) SendReportPacket(c, text, 0, g_currentCodePage);
}

// ---- 1: chat.

void Chat(int n, int length, const uint8_t* p) {
  if (length < 8) return;
  const int s = p[1];
  if (s < 8 || s > 100 || s % 4 != 0 || s > length || p[s - 1] != 0) return;
  const char* text = reinterpret_cast<const char*>(p + 4);
  const bool quiet = g_messageSuppression != 0;
  if (!g_net.hosting || g_netSession.mprPlayback) {
    if (!quiet) PlayUiSound(1);
    AddChatMessage(p, s, n);
    return;
  }
  // A modified guest is held to the sender's flood guard here too; its extra lines are dropped.
  if (n != 0 && !CheckGuestLine(Sender(n).connId, text)) return;
  if (text[0] == '/') {
    char reply[64] = {};
    const int result = g_sessionCallees.executeHostCommand(text, n, reply);
    if (result == 2) {
      const int c = FindClient(n, "CMD ERROR");
      reply[63] = 0;
      if (c >= 0) SendReportPacket(c, reply, 0, 0);
    }
    if (result != 0) return;
  }
  AddChatMessage(p, s, n);
  if (!quiet) PlayUiSound(1);
  if (IsZiZuvPrefix(text[0])) return;
  uint8_t forward[104];
  forward[0] = uint8_t(s + 3);
  forward[1] = kChannelForward;
  forward[2] = Sender(n).connId;
  forward[3] = kChannelCommand;
  std::memcpy(forward + 4, p, size_t(s));
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i)
    if (g_net.connections[i].number != n) TCPSend(i, forward, false);
}

// ---- 3: a driver asks for a place on the grid.

int StartLimit() { return g_trackWorld ? g_trackWorld->GetStartPositionCount() : 1; }

bool MidRaceJoinRefused(const RaceState& rs) {
  const World* w = g_trackWorld;
  int withCars = 0;
  for (int i = 0; i < rs.entrantCount; ++i) withCars += rs.entrants[i].car != nullptr;
  return !(g_netSession.hostOptions & 0x20) && g_racePhase == kPhaseRace && rs.raceLengthCode != 0 &&
         rs.raceOpen && !(w && w->routeStart.set) && w && w->startLightState == 4 && withCars > 1;
}

void JoinRequest(int n, const uint8_t* p) {
  RaceState* rs = g_raceState;
  if (p[27] != 0 || p[67] != 0) {
    RejectPacket(n, 3);
    return;
  }
  DriverInfo info;
  std::memcpy(&info, p + 4, sizeof info);
  const int entrants = rs ? rs->entrantCount : 0;
  if (!g_netSession.multiplayer) {
    if (entrants >= StartLimit()) return;
    if (rs && rs->IsNameTaken(info.name, n)) {
      AddInfoMessage(GetMessageText(34));
      return;
    }
  } else if (n == 0) {
    if (g_net.messages.changingTrack) {
      AddInfoMessage(Tx("3a_loadtrak"));
      return;
    }
    if (!g_trackWorld || entrants >= g_carsInRace || entrants >= StartLimit()) {
      AddInfoMessage(GetMessageText(35));
      return;
    }
    if (rs && rs->IsNameTaken(info.name, n)) {
      AddInfoMessage(GetMessageText(34));
      return;
    }
  } else {
    const int c = FindClient(n, "REQ JOIN");
    if (c < 0) return;
    char text[64] = {};
    if (g_net.messages.changingTrack) {
      CopyText(text, GetMessageDefault(1), sizeof text);
    } else if (rs && MidRaceJoinRefused(*rs)) {
      CopyText(text, GetMessageDefault(36), sizeof text);
    } else if (CountEntrantsOfConnection(n) >= g_carsPerGuest) {
      std::snprintf(text, sizeof text, Tx("3a_maxgcarx"), g_carsPerGuest);
      SendReportPacket(c, text, 0, g_currentCodePage);
      return;
    } else if (entrants >= g_carsInRace) {
      CopyText(text, GetMessageDefault(35), sizeof text);
    } else if (rs && rs->IsNameTaken(info.name, n)) {
      CopyText(text, GetMessageDefault(34), sizeof text);
    }
    if (text[0]) {
      SendReportPacket(c, text, 0, 0);
      return;
    }
  }
  if (g_netSession.multiplayer && g_netSession.guestConnecting) return;
  // The host says which computer the driver sits at: a guest names only its own drivers.
  info.connection = uint8_t(n);
  info.playerType = info.playerType == kLocalAi ? uint8_t(kLocalAi) : uint8_t(kLocalHuman);
  info.entrantId = uint8_t(AllocateId());
  uint8_t m[68] = {4, 0, 0, 0};
  std::memcpy(m + 4, &info, sizeof info);
  if (QueueGameMessageChecked(m, sizeof m)) FlushGameMessages(1);
}

// ---- 10: a track change.

// The code of a track list line: two letters, the configuration and "R" when reversed.
std::string TrackCode(const char* name, int configuration, int reversed) {
  char code[16];
  const bool shortName = std::strlen(name) < 2;
  const char a = shortName ? 'X' : char(std::toupper(static_cast<unsigned char>(name[0])));
  const char b = shortName ? 'X' : char(std::toupper(static_cast<unsigned char>(name[1])));
  std::snprintf(code, sizeof code, "%c%c%d%s", a, b, configuration, reversed ? "R" : "");
  return code;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The host's track list: "" when the request is admitted (its configuration may change to the first
// listed one of that track), else the code to name in the refusal.
std::string CheckTrackList(uint8_t* request) {
  if (g_tracksFile.empty()) return "";
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(g_tracksFile, bytes)) return "";
  const char* name = reinterpret_cast<const char*>(request + 4);
  const std::string code = TrackCode(name, request[1], request[2]);
  const bool current = strncasecmp(name, g_trackChoice.name, 32) == 0;
  std::string kept;
  std::string line;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const char c = i < bytes.size() ? char(bytes[i]) : '\n';
    if (c != '\n' && c != '\r') {
      if (line.size() < 8) line += c;
      continue;
    }
    if (SameNoCase(line, code)) return "";
    if (!current && kept.empty() && line.size() >= 3 && SameNoCase(line.substr(0, 2), code.substr(0, 2))) kept = line;
    line.clear();
  }
  if (current) return code;
  if (kept.empty() || kept[2] < '0' || kept[2] > '9') return name;
  request[1] = uint8_t(kept[2] - '0');
  request[2] = kept.size() > 3 ? 1 : 0;
  return "";
}

void TrackChangeRequest(int n, const uint8_t* p) {
  if (p[35] != 0) {
    RejectPacket(n, 10);
    return;
  }
  if (n != 0 && !(g_netSession.hostOptions & 2)) return;
  char refusal[64] = {};
  uint8_t request[36];
  std::memcpy(request, p, sizeof request);
  const char* name = reinterpret_cast<const char*>(request + 4);
  if (!g_netSession.multiplayer) {
    if (g_net.messages.changingTrack) CopyText(refusal, Tx("3a_chgtrack"), sizeof refusal);
  } else if (g_gameMode == kModeRunning) {
    CopyText(refusal, Tx("3a_nochrace"), sizeof refusal);
  } else if (g_net.messages.changingTrack) {
    CopyText(refusal, Tx("3a_chgtrack"), sizeof refusal);
  } else if (GetTrackSiteIndex(name) < 0) {
    std::snprintf(refusal, sizeof refusal, Tx("3g_trnoallo"), name);
  }
  if (!refusal[0]) {
    const std::string named = CheckTrackList(request);
    if (!named.empty()) std::snprintf(refusal, sizeof refusal, Tx("3g_trnoallo"), named.c_str());
  }
  // What every computer will load must be a configuration the site has.
  TrackChoice choice;
  if (!refusal[0] && !ReadTrackChoice(request, sizeof request, &choice))
    std::snprintf(refusal, sizeof refusal, Tx("3g_trnoallo"), name);
  if (refusal[0]) {
    Refuse(n, refusal, "TRACK ERROR");
    return;
  }
  if (QueueGameMessageChecked(request, sizeof request)) FlushGameMessages(1);
  ClearTrackLoadedFlags();
}

// ---- 21 and 37: kick and ban votes.

void GuestVoteEnded(const uint8_t* p) {
  if (p[1] == 0) {
    AddInfoMessage(Tx("3a_votecanc"));
  } else if (const Player* voter = FindGuestByConnId(p[3])) {
    Line(Tx("3a_xcomplvt"), NameOf(voter->driverName));
  }
  ClearVoteState();
}

void HostVote(int n, const uint8_t* p) {
  const int kind = p[1];
  if (kind != 1 && kind != 2) return;
  if (n != 0 && !(g_netSession.hostOptions & 1)) return;
  KickVote& v = g_net.messages.vote;
  const int count = PlayerCount();
  const int needed = std::min((count + 1) / 2, kMostVotesNeeded);
  Player& voter = Sender(n);
  if (v.kind == 0) {
    const Player* target = FindGuestByConnId(p[2]);
    if (!target || target->admin) return;
    voter.kickVoteCast = 1;
    g_net.messages.voteTimer = kVoteMs;
    v = KickVote{};
    v.type = 37;
    v.kind = uint8_t(kind);
    v.target = p[2];
    v.votes = 1;
    v.needed = uint8_t(needed);
    v.voter = voter.connId;
    std::memcpy(v.userName, target->userName, sizeof v.userName);
    std::memcpy(v.driverName, target->driverName, sizeof v.driverName);
  } else {
    if (v.kind != kind || v.target != p[2] || voter.kickVoteCast) return;
    voter.kickVoteCast = 1;
    int votes = 0;
    for (int i = 1; i < count; ++i) votes += PlayerAt(i).kickVoteCast;
    if (votes >= needed) {
      g_sessionCallees.completeVote(n);
      return;
    }
    g_net.messages.voteTimer = kVoteMs;
    v.votes = uint8_t(votes);
    v.needed = uint8_t(needed);
    v.voter = voter.connId;
  }
  g_sessionCallees.showVoteMessage();
  uint8_t record[56];
  std::memcpy(record, &v, sizeof record);
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) SendCommandPacket(i, record, sizeof record);
}

// ---- 25: goodbye.

void Goodbye(int n, const uint8_t* p) {
  if (g_net.hosting) {
    Sender(n).removalReason = 1;
    return;
  }
  Player* gone = FindGuestByConnId(p[1]);
  if (!gone) {
    NetDebugFormat(true, "Can't say bye - Unknown!");
    return;
  }
  if (gone->leaving) return;
  g_sessionCallees.showRemovalMessage(*gone, p[2]);
  gone->leaving = 1;
}

// ---- 34: a joined guest starts at the host's step.

// The ring's records start d steps later (d > 0: d empty steps in front) or earlier (d < 0: the first
// -d steps dropped). False when the ring has no room for it or holds fewer steps than it must drop.
bool ShiftRing(Player& p, int d) {
  uint8_t* ring = p.ring;
  const int used = int(p.writePosition);
  if (p.readPosition != 0) return false;
  if (d > 0) {
    if (used + d > kRingBytes - 1) return false;
    std::memmove(ring + d, ring, size_t(used));
    std::memset(ring, 0, size_t(d));
    p.writePosition = uint32_t(used + d);
    return true;
  }
  int at = 0;
  for (int k = 0; k < -d; ++k) {
    if (at >= used) return false;
    at += 1 + ring[at];
  }
  if (at > used) return false;
  std::memmove(ring, ring + at, size_t(used - at));
  p.writePosition = uint32_t(used - at);
  return true;
}

void FailInitialSync() {
  AddErrorMessage(Tx("3g_notisync"));
  if (ConnectionsInUse() < 1) return;
  ResetConnection(g_net.connections[0], false);
  g_net.connections[0].lost = 1;
}

void StartInformation(const uint8_t* p) {
  if (g_processedStep != 0) return;
  const uint32_t start = GetLe32(p + 4);
  std::memset(g_net.messages.zizuvPrefixes, 0, sizeof g_net.messages.zizuvPrefixes);
  NetDebugFormat(false, "RXPacket %d", int(start));
  const uint64_t atLeast = (uint64_t(start) + 800) * 10;
  if (g_totalTime < atLeast && atLeast <= 0xFFFFFFFFu) g_totalTime = uint32_t(atLeast);
  g_sessionStartTime = g_totalTime - start * 10;
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n) {
    Player& pl = PlayerAt(n);
    if (pl.recordsReceived == 0) {
      pl.recordsReceived = start;
      continue;
    }
    const int d = int(pl.firstFrameTime) - int(uint16_t(start));
    NetDebugFormat(false, "Difference %d", d);
    if (d != 0 && !ShiftRing(pl, d)) {
      FailInitialSync();
      return;
    }
    NetDebugFormat(false, "USE Deduct %d", int(pl.firstFrameTime));
    pl.recordsReceived += (start - pl.firstFrameTime) + uint32_t(d);
  }
  g_targetStep = int32_t(start);
  g_net.frameCounter = start;
  g_processedStep = int32_t(start);
  g_net.messages.sessionStartStep = GetLe32(p + 8);
}

// ---- 41: the wind for a guest that joined a running race.

void WindRequest(int n) {
  World* w = g_trackWorld;
  if (!w || g_gameMode != kModeRunning || !g_net.hosting) return;
  // Each request costs every computer a message: one a second from each computer.
  uint32_t& last = g_net.messages.windRequestTime[n];
  if (last && g_totalTime - last < kWindRequestMs) return;
  last = g_totalTime ? g_totalTime : 1;
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  uint8_t m[12] = {40, 0};
  PutLe16(m + 2, uint32_t(g_randomState));
  PutLeFloat(m + 4, w->wind.strength);
  PutLeFloat(m + 8, w->wind.direction);
  QueueGameMessage(m, sizeof m);
  FlushGameMessages(1);
  g_net.messages.syncHold = 0;
  DelaySyncCheck();
}

// ---- 42, 45, 46, 47: button packets of outside programs, relayed with type and size swapped.

void RelayedButton(int n, int length, const uint8_t* p) {
  uint8_t packet[256];
  std::memcpy(packet, p, size_t(length));
  const uint8_t id = Sender(n).connId;
  if (packet[0] == 42) packet[4] = id;
  if (packet[0] == 46 || packet[0] == 47) packet[3] = id;
  std::swap(packet[0], packet[1]);
  g_sessionCallees.relayedButtonPacket(packet, length, id);
}

// ---- 87: the host's car and guest limits and its allowed cars, sent when its admin changes them.

void HostLimits(const uint8_t* p) {
  g_net.hostMaxCars = std::clamp<int>(p[1], 1, 32);
  g_net.hostMaxGuests = p[2];
  SetGameCarsAndFlags(GetLe32(p + 4), g_net.hostFlags);
}

// ---- 43: a report from the host.

void Report(const uint8_t* p) {
  char text[64];
  std::memcpy(text, p + 4, sizeof text);
  text[63] = 0;
  g_net.messages.lastReportStatus = p[1];
  // The host drops this computer after the line: out of sync (3) or failed to get in sync (2).
  if (!g_net.hosting && (p[2] == 2 || p[2] == 3)) g_net.ownLeaveReason = p[2];
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first == ':' || first == 0x9b || first == 0x8b) {
    AddRawMessage(text, nullptr);
    return;
  }
  bool found = false;
  const char* translated = TranslateMessage(text, &found);
  if (p[2] && g_sessionCallees.failJoin(found ? translated : text)) return;
  if (found) {
    AddInfoMessage(translated);
  } else if (p[3] >= 1 && p[3] < kCodePageCount) {
    char line[80];
    std::snprintf(line, sizeof line, "^%c%s", kCodePageLetters[p[3]], text);
    AddRawMessage(line, nullptr);
  } else {
    AddRawMessage(text, nullptr);
  }
  PlayUiSound(2);
}

// ---- 44: positions by TCP.

void UseTcp(int n) {
  const int c = FindClient(n, "USE TCP");
  if (c < 0 || g_net.connections[c].tcpPositions) return;
  g_net.connections[c].tcpPositions = 1;
  Line("Using TCP to %s", NameOf(Sender(n).driverName));
}

// ---- 48: a guest's report value for the master server.

void MasterReport(int n, const uint8_t* p) {
  if (!IsHostOnMaster()) return;
  uint32_t v = GetLe16(p + 2);
  if (v > 0x800 && v != 0xffff && v != 0xfffe) v = 0xfffd;
  uint8_t body[8] = {};
  PutLe32(body, Sender(n).masterUserId);
  PutLe16(body + 4, v);
  body[6] = p[1];
  g_sessionCallees.sendToMaster(body, 7, sizeof body, n);
}

// ---- 65: skin requests.

bool IsCarCodeText(const char* code) {
  if (std::strcmp(code, "HEL") == 0) return true;
  if (std::strlen(code) != 3) return false;
  return std::all_of(code, code + 3, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

void SkinRequest(const uint8_t* p) {
  char code[4], skin[16];
  std::memcpy(code, p + 4, sizeof code);
  std::memcpy(skin, p + 8, sizeof skin);
  code[3] = 0;
  skin[15] = 0;
  // Both become parts of file names and download requests.
  if (!IsCarCodeText(code) || !IsPlainFileName(std::string(skin))) return;
  if (!g_net.hosting) {
    g_sessionCallees.queueSkinDownload(code, skin, 1, 0, 1);
    return;
  }
  RaceState* rs = g_raceState;
  const int count = PlayerCount();
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    const int c = e.driver.connection;
    if (!e.car || c >= count) continue;
    const bool helmet = std::strcmp(code, "HEL") == 0;
    const bool match = helmet ? strncasecmp(e.car->helmetSkin, skin, 16) == 0
                              : strncasecmp(e.car->shortName, code, 4) == 0 &&
                                    strncasecmp(e.choice.colours.name, skin, 16) == 0;
    Player& owner = PlayerAt(c);
    if (!match || (owner.lastSkinRequest && g_totalTime - owner.lastSkinRequest <= kSkinRequestMs)) continue;
    if (c == 0) {
      g_sessionCallees.queueSkinDownload(code, skin, 1, 0, 1);
    } else {
      const int link = FindClient(c, "SKIN");
      if (link >= 0) SendCommandPacket(link, p, 24);
    }
    owner.lastSkinRequest = g_totalTime ? g_totalTime : 1;
  }
}

// ---- 68: a race-control action notice.

const char* ActionReasonText(int reason) {
  static const char* const kKeys[7] = {"3h_pe_unknw", "3h_pe_admin", "3a_wrngwcap", "3h_falsesta",
                                       "3h_pe_speed", "3h_pe_short", "3h_pe_mustp"};
  return Tx(kKeys[reason >= 0 && reason <= 6 ? reason : 0]);
}

void ActionNotice(const uint8_t* p) {
  RaceState* rs = g_raceState;
  RaceEntry* e = rs ? rs->FindById(p[1]) : nullptr;
  if (!e) return;
  if (e->driver.connection == OwnConnection() && e->car) {
    std::memcpy(e->car->actionNotice, p, sizeof e->car->actionNotice);
    if (p[3] == 2) {
      e->car->wrongWayNotice = 1;
      e->car->wrongWayAction = p[2];
    }
    PlayUiSound(4);
  }
  const int action = p[2];
  if (action < 1 || action > 3) return;
  static const char* const kActions[4] = {"", "3g_caps_kik", "3g_caps_ban", "3g_caps_spe"};
  char line[160];
  std::snprintf(line, sizeof line, "%s^8 - %s - %s", NameOf(e->driver.name).c_str(), ActionReasonText(p[3]),
                Tx(kActions[action]));
  AddInfoMessage(line);
}

// ---- 80: a car reset request.

void CarResetRequest(int n, const uint8_t* p) {
  RaceState* rs = g_raceState;
  RaceEntry* e = rs ? rs->FindById(p[1]) : nullptr;
  // A computer asks only for its own cars.
  if (!e || !e->car || e->driver.connection != n || !(g_netSession.hostOptions & 0x80)) return;
  uint8_t m[24];
  std::memcpy(m, p, sizeof m);
  const int result = TestResetSafety(*e->car, m, e);
  if (result == 0) {
    if (QueueGameMessage(m, sizeof m)) FlushGameMessages(1);
  } else if (result <= 3) {
    const uint8_t refused[4] = {79, p[1], uint8_t(result), 0};
    if (QueueGameMessage(refused, sizeof refused)) FlushGameMessages(1);
  }
}

// ---- 83: an administrator's kick or ban.

void AdminBan(int n, const uint8_t* p) {
  if (!Sender(n).admin) return;
  const int target = FindGuestIndexByConnId(p[1]);
  if (target <= 0) return;
  const int c = FindClient(target, "ADMIN BAN");
  if (c < 0) return;
  g_sessionCallees.banUser(PlayerAt(target).userName, p[2], p[3], c);
}

// A packet that passed its row: the host's and the guests' handling of each type (a type is handled
// only where its row says).
void Act(int n, int length, const uint8_t* p) {
  switch (p[0]) {
    case 1: Chat(n, length, p); break;
    case 3: JoinRequest(n, p); break;
    case 10: TrackChangeRequest(n, p); break;
    case 21:
      if (g_net.hosting)
        HostVote(n, p);
      else
        GuestVoteEnded(p);
      break;
    case 23:
      if (g_trackWorld) Sender(n).trackLoaded = 1;
      break;
    case 25: Goodbye(n, p); break;
    case 34: StartInformation(p); break;
    case 37:
      std::memcpy(&g_net.messages.vote, p, sizeof g_net.messages.vote);
      g_sessionCallees.showVoteMessage();
      break;
    case 41: WindRequest(n); break;
    case 42: case 45: case 46: case 47: RelayedButton(n, length, p); break;
    case 43: Report(p); break;
    case 44: UseTcp(n); break;
    case 48: MasterReport(n, p); break;
    case 59:
      NetDebugFormat(false, "Resync RES (%d)", (p[1] >> 3) + 1);
      g_sessionCallees.applyRaceProgress(p, length);
      break;
    case 61: case 62: g_sessionCallees.integrityPacket(n, p, length); break;
    case 65: SkinRequest(p); break;
    case 68:
      // Only the host gives race-control notices.
      if (n == 0) ActionNotice(p);
      break;
    case 80: CarResetRequest(n, p); break;
    case 83: AdminBan(n, p); break;
    case 84: std::memcpy(g_net.messages.zizuvPrefixes, p + 4, 8); break;
    case 87: HostLimits(p); break;
    default: break;
  }
}

}  // namespace

CommandSize CommandSizeOf(int type) {
  const CommandRow& r = g_rows[size_t(type & 0xFF)];
  return CommandSize{r.minimum, r.maximum};
}

void SendReportPacket(int connection, const char* text, int joinEnds, int codePage) {
  uint8_t packet[68] = {43, 0, uint8_t(joinEnds), uint8_t(codePage)};
  CopyText(reinterpret_cast<char*>(packet + 4), text, 64);
  SendCommandPacket(connection, packet, sizeof packet);
}

void HandleCommandPacket(int n, int length, const uint8_t* bytes) {
  if (!bytes || length < 1 || n < 0 || n >= kMaxPlayers) return;
  MprStashPacket(n, bytes, length);
  const int type = bytes[0];
  const CommandRow& row = g_rows[size_t(type)];
  if (g_net.hosting) {
    if (!(row.handled & kOnHost)) return;
    // Chat has rules of its own; every other type outside its size drops the sender.
    if (type != 1 && (length < row.minimum || length > row.maximum)) {
      RejectPacket(n, type);
      return;
    }
    Act(n, length, bytes);
    return;
  }
  // A guest takes what the host sends, and the chat the host forwards.
  if (!(row.handled & kOnGuests) || length < row.minimum || (n != 0 && type != 1)) return;
  Act(n, length, bytes);
}

}  // namespace kvz
