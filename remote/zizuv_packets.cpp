// Every packet a ZiZuv guest sends passes HandleZiZuvPacket: the framing checks, the ZZI that must
// come first, and the handler of each type.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/adapters.h"
#include "render/display_mode.h"
#include "remote/commands.h"
#include "remote/telemetry.h"
#include "remote/zizuv.h"
#include "ui/message.h"

namespace kvz {

// Replays and screenshots finish after their handler has returned, so the guest and its ReqId are
// kept here for the later answer. There is room for one request of each kind, and a newer one
// replaces it. CloseZiZuvGuest takes the guest out when it leaves.
ZiZuvRequests g_zizuvRequests;

namespace {

constexpr uint32_t kMaxStepMsPerPacket = 1000;   // 100 hundredths
// The limit on steps not yet played. At a second per call of TakeZiZuvStepTime, a full store lasts
// 60 calls.
constexpr uint32_t kMaxStepMsPending = 60000;
constexpr uint32_t kMaxStepMsPerFrame = 1000;


// The interval of periodic packets: milliseconds to hundredths, 50 ms to 8 s.
int32_t IntervalFromMs(uint32_t ms) { return int32_t(std::clamp<uint32_t>(ms / 10, 5, 800)); }

// A text field as the handlers use it: the checks made sure it ends with a zero.
const char* Text(const uint8_t* field) { return reinterpret_cast<const char*>(field); }

// Directs what the send function produces to one guest. The earlier value is restored rather than
// cleared, so this can be used inside another answer.
void Answer(int guest, void (*send)(int), int reqId) {
  const int32_t was = g_zizuv.answering;
  g_zizuv.answering = guest;
  send(reqId);
  g_zizuv.answering = was;
}

// Fills a slot whose state HandleZiZuvPacket has just set. The password field is bytes 12 to 27
// and the name bytes 28 to 43. A refusal closes the guest, which also gives a newly claimed UDP
// slot back.
void HandleZiZuvInit(int guest, const uint8_t* p, const platform::NetAddress* from) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  // Both texts are checked for their terminators before anything is compared or stored.
  if (p[43] != 0) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv :", "guest name must end with zero");
    return;
  }
  if (p[27] != 0) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv :", "password must end with zero");
    return;
  }
  const char* password = ZiZuvPassword();
  // An empty password on this side lets any guest in. Otherwise the whole field is compared,
  // including where the text ends, so a matching beginning is not enough.
  if (*password && std::strncmp(password, Text(p + 12), 16) != 0) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv :", "password does not match your multiplayer admin password");
    return;
  }
  // Only datagrams carry an address; a TCP guest keeps the peer that AcceptGuests stored.
  if (from) g.peer = *from;
  g.udpPort = GetLe16(p + 4);
  g.flags = GetLe16(p + 6);
  g.prefix = char(p[9]);
  const uint16_t interval = GetLe16(p + 10);
  // Zero leaves the slot's default interval. Otherwise 1000 ms becomes 100 hundredths, while 20 ms
  // becomes 2 and is raised to 5.
  if (interval) g.interval = IntervalFromMs(interval);
  // The new prefixes are sent at the end of the frame by UpdateZiZuv, not from here.
  if (g.prefix) g_zizuv.prefixesChanged = 1;
  CopyText(g.name, p[28] ? Text(p + 28) : "UNNAMED", sizeof g.name);
  char line[48];
  const char* prefix = g.state == kGuestUdp ? "ZiZuv - UDP :" : "ZiZuv - TCP :";
  if (g.udpPort)
    std::snprintf(line, sizeof line, g.state == kGuestUdp ? "%s (port %d)" : "%s (UDP port %d)", g.name, g.udpPort);
  else
    CopyText(line, g.name, sizeof line);
  if (g.state != kGuestUdp && g.state != kGuestTcp) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv :", "ERROR");
    return;
  }
  ZiZuvMessage(prefix, line, true);
  // Both timers start now, so the first keep-alive comes one full period after the ZZI.
  g.lastReceive = g.lastKeepAlive = g_zizuv.now;
  // A ReqId in the ZZI asks for the version packet as confirmation; with 0 the guest gets none.
  if (p[2]) Answer(guest, SendZiZuvVersion, p[2]);
}

void NoReqId(int guest, const char* name) {
  char line[64];
  std::snprintf(line, sizeof line, "%s with no ReqId - %s", name, g_zizuvGuests[guest].name);
  ZiZuvMessage("ZiZuv :", line);
}

// The subtypes in the switch are orders and work without a ReqId. Those in the table are requests,
// whose answer carries the ReqId back, so they are refused when it is 0.
void HandleTiny(int guest, const uint8_t* p) {
  struct Request {
    uint8_t subtype;
    const char* name;
    void (*send)(int reqId);
  };
  // Adding a simple request takes only a row here. Some rows send a packet for each player,
  // entrant or result, and so send nothing when the list is empty or there is no race.
  static const Request kRequests[] = {
      {ZT_VER, "ZT_VER", SendZiZuvVersion},
      {ZT_PING, "ZT_PING", [](int r) { SendZiZuvTiny(r, ZT_REPLY); }},
      {ZT_SCP, "ZT_SCP", SendZiZuvCameraPosition},
      {ZT_SST, "ZT_SST", SendZiZuvState},
      {ZT_GTH, "ZT_GTH", [](int r) { SendZiZuvSmall(r, ZS_RTP, g_raceState ? g_raceState->raceClock : 0); }},
      {ZT_ISM, "ZT_ISM", SendZiZuvMultiplayerStart},
      {ZT_NCN, "ZT_NCN",
       [](int r) {
         for (int c = 0; c < PlayerCount(); ++c) SendZiZuvNewConnection(r, c, PlayerCount());
       }},
      {ZT_NPL, "ZT_NPL",
       [](int r) {
         if (g_raceState)
           for (int i = 0; i < g_raceState->entrantCount; ++i) SendZiZuvNewPlayer(r, i);
       }},
      {ZT_RES, "ZT_RES",
       [](int r) {
         if (g_raceState)
           for (int k = 0; k < g_raceState->resultCount; ++k) SendZiZuvResultRow(r, k);
       }},
      {ZT_NLP, "ZT_NLP", SendZiZuvNodeLap},
      {ZT_MCI, "ZT_MCI", SendZiZuvCars},
      {ZT_REO, "ZT_REO", SendZiZuvGridOrder},
      {ZT_RST, "ZT_RST", SendZiZuvRaceStart},
      {ZT_AXI, "ZT_AXI", SendZiZuvLayoutInfo},
      {ZT_RIP, "ZT_RIP", [](int r) { SendZiZuvReplayReply(r, 0); }},
  };
  const int subtype = p[3], reqId = p[2];
  switch (subtype) {
    case ZT_NONE:
      return;
    case ZT_CLOSE:
      CloseZiZuvGuest(guest);
      // The guest is closed first and named from closedName, because g.name no longer exists by
      // then.
      ZiZuvMessage("ZiZuvClose :", g_zizuv.closedName, true);
      return;
    case ZT_VTC:
      // Only the host can cancel a vote, and only while one is running; in other cases the request
      // is dropped silently.
      if (IsOnlineHost() && !IsVoteIdle()) {
        const uint8_t cancel[4] = {17, 8, 0, 0};
        QueueGameMessage(cancel, sizeof cancel);
      }
      return;
    default:
      break;
  }
  for (const Request& r : kRequests) {
    if (r.subtype != subtype) continue;
    if (!reqId) return NoReqId(guest, r.name);
    Answer(guest, r.send, reqId);
    return;
  }
  ZiZuvMessage("ZiZuv :", "Unknown ZZ_TINY");
}

// VorUzi (ZS_SSP) and ZazEdiva (ZS_SSG) started or stopped for a guest.
void StartTelemetry(int guest, bool motion, int32_t value) {
  const char* prefix = motion ? "VorUzi :" : "ZazEdiva :";
  int& mode = motion ? g_vorUziMode : g_zazEdivaMode;
  int& delay = motion ? g_vorUziDelay : g_zazEdivaDelay;
  char* ip = motion ? g_vorUziIp : g_zazEdivaIp;
  char* port = motion ? g_vorUziPort : g_zazEdivaPort;
  const bool open = motion ? VorUziOpen() : ZazEdivaOpen();
  // A stream from the configuration can be neither redirected nor stopped by a guest.
  if (mode == 1 || mode == 2) {
    ZiZuvMessage(prefix, "already enabled by cfg.txt");
    return;
  }
  if (g_dedicatedMode != kDedicatedNo || value == 0) {
    ZiZuvMessage(prefix, "closed", true);
    // Only this stream: the other may serve the configuration or another program.
    if (motion) VorUzi::Close();
    else ZazEdiva::Close();
    mode = 0;
    return;
  }
  const ZiZuvGuest& g = g_zizuvGuests[guest];
  // The stream goes to the guest's address at the port given in its ZZI, so without a port there
  // is nowhere to send it.
  if (!g.udpPort) {
    ZiZuvMessage(prefix, "UDPPort was not specified");
    return;
  }
  ZiZuvMessage(prefix, "enabled", true);
  // Zero was handled as a stop above. A negative value becomes 1, and 250 becomes 100.
  delay = std::clamp(value, 1, 100);
  // For a stream that is already open only the delay changes; its address and port stay as they
  // were.
  if (open) return;
  platform::FormatIpv4(g.peer.ip, ip);
  // Eight bytes are enough, as the largest port has five digits.
  std::snprintf(port, 8, "%d", g.udpPort);
  if (mode == 0) mode = 3;
  // In other game modes only the settings are stored here and no link is opened.
  if (GameMode() == 2 || GameMode() == 3) OpenTelemetryLinks(motion, !motion);
}

void HandleSmall(int guest, const uint8_t* p) {
  const uint32_t value = GetLe32(p + 4);
  switch (p[3]) {
    case ZS_NONE:
      return;
    case ZS_SSP:
    case ZS_SSG:
      StartTelemetry(guest, p[3] == ZS_SSP, int32_t(value));
      return;
    case ZS_TMS:
      // Stopping the clock is refused silently in live multiplayer, where other players share the
      // race. Multiplayer replays are allowed.
      if (!g_netSession.multiplayer || g_netSession.mprPlayback) {
        g_zizuv.clockStopped = value != 0;
        // Steps left over when the clock runs again are dropped, so they cannot appear at the next
        // stop.
        if (!value) g_zizuv.stepPendingMs = 0;
      }
      return;
    case ZS_STP:
      // A step is bounded per packet and in all, so that one packet cannot ask for hours of physics.
      if (g_zizuv.clockStopped) {
        // The value is in hundredths, so 50 gives 500 ms, while 250 gives 2500 and is cut to 1000.
        // The product is formed in 64 bits because a large value times ten would overflow 32.
        const uint64_t ms = std::min<uint64_t>(uint64_t(value) * 10u, kMaxStepMsPerPacket);
        g_zizuv.stepPendingMs = uint32_t(std::min<uint64_t>(g_zizuv.stepPendingMs + ms, kMaxStepMsPending));
      }
      return;
    case ZS_NLI:
      // Zero turns the periodic packets off, unlike in the ZZI, where it keeps the default.
      g_zizuvGuests[guest].interval = value ? IntervalFromMs(value) : 0;
      return;
    default:
      ZiZuvMessage("ZiZuv :", "Unknown ZZ_SMALL");
  }
}

// Delivers one character as a key press, to the host console on a dedicated host and otherwise to
// the screen that has the focus. With no such screen, or no key handler on it, the key is lost.
void HandleCharacter(const uint8_t* p) {
  const int c = p[4], flags = p[5];
  MarkOutsideKeys();
  // The real shift and control states are kept and put back afterwards, since the packet's two
  // flag bits should hold for this one key only.
  const int shift = g_shift, control = g_control;
  g_shift = flags & 1;
  g_control = (flags >> 1) & 1;
  if (g_dedicatedMode != kDedicatedNo) HostConsoleKey(c);
  else if (g_focusScreen && g_focusScreen->onKey) g_focusScreen->onKey(g_focusScreen, c);
  g_shift = shift;
  g_control = control;
}

void HandleFlags(const uint8_t* p) {
  const int on = p[6] != 0;
  // The word is compared as a whole, so a packet changes one option. A sum such as 96 for 32 and
  // 64 together is reported as unknown.
  switch (GetLe16(p + 4)) {
    case 32:
      g_screenFlags = on ? (g_screenFlags | 0x400) : (g_screenFlags & ~0x400);
      return;
    case 64:
      g_screenFlags = on ? (g_screenFlags | 8) : (g_screenFlags & ~8);
      return;
    case 128:
      g_hideText = p[6] & 1;
      return;
    case 1024:
      // The user's own setting is saved before the first change only. A negative value means
      // nothing is saved yet; without this test a second packet would overwrite the setting with
      // the guest's choice.
      if (g_zizuv.mpSpeedupKept < 0) g_zizuv.mpSpeedupKept = g_mpSpeedupOpt;
      g_mpSpeedupOpt = p[6] & 1;
      return;
    case 4096:
      // Sound is started or stopped only when its present state differs, so a repeated packet does
      // nothing.
      if (on && SoundOn()) ShutdownSound();
      else if (!on && !SoundOn()) InitSound();
      return;
    default:
      ZiZuvMessage("ZiZuv :", "Unknown ZZ_SFP");
  }
}

// In both arguments 255 means leave as it is. View modes from 5 to 254 are ignored.
void ViewChoice(int entrantId, int viewMode) {
  if (!g_gameSession || !g_raceState) return;
  if (entrantId != 255) g_gameSession->ViewById(entrantId);
  if (viewMode != 255 && viewMode <= 4) g_gameSession->SetViewMode(viewMode);
}

// Chooses the car and view first, then sets or resets the look target. The result of the view
// choice decides the rest, so that call must stay ahead of the tests on g_viewMode.
void HandleCamera(const uint8_t* p) {
  if (g_dedicatedMode != kDedicatedNo || !g_gameSession) return;
  const int before = g_viewMode;
  ViewChoice(p[22], p[23]);
  const uint16_t flags = GetLe16(p + 30);
  int ms = GetLe16(p + 28);
  // When a car was named and the view mode did not change, the camera jumps there at once instead
  // of moving over the given time.
  if (g_viewMode == before && p[22] != 255) ms = 0;
  // The look target applies only to view modes from 3 up; in the others the packet ends with the
  // view choice.
  if (g_viewMode < 3) return;
  if (!(flags & 0x2000)) {
    g_gameSession->ResetLookAngles();
    return;
  }
  constexpr float kTurn = 3.14159265f / 32768.0f;
  // Positions are fixed point with 65536 to the unit, so 131072 is 2.0. Angles are signed 16-bit
  // values where 32768 stands for half a turn, so 16384 is 90 degrees. The casts to signed types
  // must come before the division or the scaling, or negative values would turn into large
  // positive ones.
  g_gameSession->SetLookTarget(float(int32_t(GetLe32(p + 4))) / 65536.0f, float(int32_t(GetLe32(p + 8))) / 65536.0f,
                               float(int32_t(GetLe32(p + 12))) / 65536.0f, float(int16_t(GetLe16(p + 16))) * kTurn,
                               float(int16_t(GetLe16(p + 18))) * kTurn, float(int16_t(GetLe16(p + 20))) * kTurn, ms);
}

// ZZ_MST and ZZ_MSX: a line as if typed here, but from outside.
void TypedLine(const char* text) {
  if (CheckChatLine(text)) ExecuteCommandLine(text, 0, kOutsideLine);
}

void HandleMessageTo(const uint8_t* p) {
  if (!IsOnlineHost()) {
    ZiZuvMessage("ZZ_MTC", "- only for multiplayer hosts");
    return;
  }
  if (!CheckZiZuvText(p + 8, 64, "ZZ_MTC")) return;
  int target = -1;
  // An entrant id, if given, is used instead of the connection id. If the race has no such entrant
  // the message fails; it does not fall back to the connection.
  if (p[5] && g_raceState) {
    if (const RaceEntry* e = g_raceState->FindById(p[5])) target = e->driver.connection;
  } else {
    for (int c = 0; c < PlayerCount(); ++c)
      if (PlayerAt(c).connId == p[4]) target = c;
  }
  if (target < 0 || target >= PlayerCount()) {
    ZiZuvMessage("ZZ_MTC", "- could not find destination");
    return;
  }
  // Place 0 is the host itself, so the text is shown here and no packet is sent.
  if (target == 0) {
    AddInfoMessage(Text(p + 8));
    return;
  }
  uint8_t packet[68] = {43};
  std::memcpy(packet + 4, p + 8, 64);
  SendCommandPacket(FindClient(target, "ZZ_MTC"), packet, sizeof packet);
}

// Asks for a window or a full-screen mode by setting a pending value; the mode itself is not
// changed in this function.
void HandleScreenMode(const uint8_t* p) {
  if (IsWorldLoading()) return;
  const int is16 = int(GetLe32(p + 4)), refresh = int(GetLe32(p + 8));
  const int width = int(GetLe32(p + 12)), height = int(GetLe32(p + 16));
  if (width == 0 && height == 0) {
    if (!IsWindowed()) g_pendingWindowed = 1;
    return;
  }
  const AdapterInfo* a = GetCurrentAdapter();
  int found = -1;
  for (int i = 0; a && i < a->modeCount; ++i) {
    const DisplayMode& m = a->modes[size_t(i)];
    // The loop has no break, so the last fitting mode wins. If 75 is asked for and the list has
    // 60, 70 and 85 in that order, the choice is 70. With 0 only a mode whose own refresh is 0
    // fits.
    if (!m.reserved && m.width == width && m.height == height && m.is16Bit == (is16 ? 1 : 0) &&
        (refresh == 0 ? m.refresh == 0 : m.refresh <= refresh))
      found = i;
  }
  if (found < 0) {
    ZiZuvMessage("ZiZuv :", "unavailable screen mode");
    return;
  }
  // Nothing is requested when the program is already in full screen with this mode, which avoids a
  // needless switch.
  if (IsWindowed() || found != a->chosenMode) g_pendingFullScreenMode = found;
}

// Turns a guest's list into a complete order with each entrant once. With entrants 1, 2, 3 and 4,
// a request for 3, 9, 3, 1 becomes 3, 1, 2, 4: the unknown 9 and the second 3 are dropped, and the
// missing ones follow in their present order.
void HandleGridOrder(const uint8_t* p) {
  // The host (or a computer alone) has the admin flag; a guest only when the host gave it.
  if (!g_net.hosting && !PlayerAt(OwnConnection()).admin) {
    ZiZuvMessage("ZZ_REO", "- only for hosts and admins");
    return;
  }
  RaceState* rs = g_raceState;
  if (!rs || ReplayPlaying() || g_netSession.mprPlayback || rs->entrantCount < 2) return;
  const int count = p[3];
  if (count == 0 || count > kMaxEntrants) return;
  uint8_t message[36] = {15};
  int n = 0;
  // Looks only at the part filled so far, so the zero bytes after it do not count as ids.
  auto listed = [&](int id) { return std::find(message + 4, message + 4 + n, uint8_t(id)) != message + 4 + n; };
  for (int i = 0; i < count; ++i) {
    const int id = p[4 + i];
    if (id && rs->FindById(id) && !listed(id)) message[4 + n++] = uint8_t(id);
  }
  for (int i = 0; i < rs->entrantCount; ++i) {
    const int id = rs->entrants[i].driver.entrantId;
    if (!listed(id)) message[4 + n++] = uint8_t(id);
  }
  message[1] = uint8_t(n);
  QueueGameMessage(message, sizeof message);
  FlushGameMessages(1);
}

// Shows the text on this computer only. Sounds 1 to 4 are played with it; any other number is
// silent.
void HandleRawMessage(const uint8_t* p) {
  if (!CheckZiZuvText(p + 4, 128, "ZZ_MSL")) return;
  AddRawMessage(Text(p + 4), &MessageColours[kColInfo]);
  if (p[3] >= 1 && p[3] <= 4) PlayUiSound(p[3]);
}

// Refusals are answered at once with a code. An accepted request is stored in g_zizuvRequests
// instead and gets no answer here. Each way out has to restore g_zizuv.answering, which the reply
// helper does for the refusals.
void HandleReplayRequest(int guest, const uint8_t* p) {
  const int reqId = p[2];
  if (!reqId) return NoReqId(guest, "ZZ_RIP");
  const int32_t was = g_zizuv.answering;
  g_zizuv.answering = guest;
  auto reply = [&](int code) {
    SendZiZuvReplayReply(reqId, code);
    g_zizuv.answering = was;
  };
  if (g_dedicatedMode != kDedicatedNo) return reply(2);
  uint8_t current[80] = {};
  const bool playing = FillReplayInfo(current);
  const uint8_t* name = p + 16;
  int multiplayer = p[4];
  if (name[63] != 0 || p[4] > 1 || p[5] > 1 || p[7] != 0) return reply(5);
  char wanted[64];
  // An empty name means the replay now playing, so it is an error if there is none. The
  // multiplayer byte is then taken from that replay and not from the packet.
  if (!name[0]) {
    if (!playing) return reply(4);
    CopyText(wanted, Text(current + 16), sizeof wanted);
    multiplayer = current[4];
  } else {
    CopyText(wanted, Text(name), sizeof wanted);
    // Replays are named inside their own folders only.
    if (!IsPlainFileName(wanted)) return reply(5);
  }
  const int32_t time = int32_t(GetLe32(p + 8));
  // If the wanted replay is already playing it is not loaded again; only the position is changed
  // further down.
  const bool same = playing && current[4] == multiplayer && EqualsNoCase(wanted, Text(current + 16));
  if (!same) {
    if (!CanStartReplay()) return reply(3);
    if (multiplayer) return reply(6);  // multiplayer replays are not read here yet
    ReplayInfo info{};
    const int code = ReadSprInfo(wanted, &info);
    // A file that cannot be read gives its own code, which goes to the guest unchanged.
    if (code != 0) return reply(code);
    if (time > info.length) return reply(8);
    // The request is stored before the file is opened, so it is complete by the time the loading
    // code runs.
    g_zizuvRequests.replayGuest = guest;
    g_zizuvRequests.replayReqId = reqId;
    g_zizuvRequests.replayTime = time;
    g_zizuvRequests.replayPaused = p[5];
    g_zizuvRequests.replayOptions = p[6];
    g_zizuvRequests.replayStartAsked = time != 0;
    HandleFileRequest(1, wanted);
    g_zizuv.answering = was;
    return;
  }
  int32_t first = 0, length = 0;
  GetReplayRange(&first, &length);
  if (time > length) return reply(8);
  g_zizuvRequests.replayGuest = guest;
  g_zizuvRequests.replayReqId = reqId;
  g_zizuv.answering = was;
  // The guest counts from the start of the replay, while SeekReplay takes a time that includes the
  // first one. If the replay begins at 500, a request for 200 seeks to 700.
  SeekReplay(first + time, p[5]);
}

// Checks the request and asks for a screenshot by a flag. Refusals are answered here with a code;
// for an accepted one the guest, ReqId and name are kept in g_zizuvRequests.
void HandleScreenshot(int guest, const uint8_t* p) {
  const int reqId = p[2];
  const int32_t was = g_zizuv.answering;
  g_zizuv.answering = guest;
  auto reply = [&](int code) {
    uint8_t packet[40];
    InitZiZuvPacket(packet, 40, ZZ_SSH, reqId);
    packet[3] = uint8_t(code);
    SendZiZuv(packet, false);
    g_zizuv.answering = was;
  };
  if (!reqId) {
    g_zizuv.answering = was;
    return NoReqId(guest, "ZZ_SSH");
  }
  // Byte 39 ends the name field, so this test makes it a proper text before it is checked and
  // copied below.
  if (GetLe32(p + 4) != 0 || p[39] != 0) return reply(2);
  if (g_dedicatedMode != kDedicatedNo) return reply(1);
  // The writer checks the name again and writes only into the shots folder.
  if (p[8] && !IsPlainFileName(Text(p + 8))) return reply(2);
  g_zizuvRequests.shotGuest = guest;
  g_zizuvRequests.shotReqId = reqId;
  std::memcpy(g_zizuvRequests.shotName, p + 8, 32);
  g_screenshotRequested = 1;
  g_zizuv.answering = was;
}

}  // namespace

bool CheckZiZuvSize(int size, int expected, const char* name) {
  if (size == expected) return true;
  ZiZuvMessage(name, "- wrong size");
  return false;
}


// The text must not be empty and must end within its field. Handlers may treat it as a C string
// only after this has returned true.
bool CheckZiZuvText(const uint8_t* text, int length, const char* name) {
  if (text[0] == 0) {
    ZiZuvMessage(name, "- first byte must not be zero");
    return false;
  }
  if (text[length - 1] != 0) {
    ZiZuvMessage(name, "- last byte must be zero");
    return false;
  }
  return true;
}

// The order of the checks matters: framing first, then the ZZI, then whether the guest is known,
// and only then the packet's type and exact size. The handlers rely on this and read fixed offsets
// without checking the size again. The from argument is null for TCP.
void HandleZiZuvPacket(int guest, int size, const uint8_t* p, const platform::NetAddress* from) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  if (size <= 0) {
    ZiZuvMessage("ZiZuv :", "received a packet with zero size");
    return;
  }
  if (size % 4 != 0) {
    ZiZuvMessage("ZiZuv :", "received a packet with invalid size");
    return;
  }
  // For TCP the size was taken from this same byte, so the test matters for datagrams, whose
  // length comes from the socket.
  if (size != p[0]) {
    ZiZuvMessage("ZiZuv :", "first byte in packet does not match size");
    return;
  }
  // A ZZI of another size is not recognised here. From a new guest it then counts as a packet sent
  // too early, and the guest is closed.
  if (size == 44 && p[1] == ZZI) {
    switch (g.state) {
      case kGuestFree:
        // Here the slot number from ReadDatagrams becomes a real guest. HandleZiZuvInit may still
        // refuse it and free the slot.
        g = ZiZuvGuest{};
        g.state = kGuestUdp;
        break;
      case kGuestTcpWaiting:
        g.state = kGuestTcp;
        break;
      case kGuestUdp:
        ZiZuvMessage("ZiZuv - UDP :", "already received ZZI");
        return;
      default:
        ZiZuvMessage("ZiZuv - TCP :", "already received ZZI");
        return;
    }
    HandleZiZuvInit(guest, p, from);
    return;
  }
  if (!GuestReady(g)) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv :", "packet received before ZZI packet");
    return;
  }
  // Only the address is compared, not the port.
  if (from && from->ip != g.peer.ip) {
    ZiZuvMessage("ZiZuv - UDP :", "packet from unauthorised IP address");
    return;
  }
  // This comes before the type is known, so even an unknown packet keeps the guest from timing
  // out.
  g.lastReceive = g_zizuv.now;
  struct Kind {
    uint8_t type;
    uint8_t size;  // 0: 12 or more
    const char* name;
  };
  static const Kind kKinds[] = {
      {ZZ_TINY, 4, "ZZ_TINY"}, {ZZ_SMALL, 8, "ZZ_SMALL"}, {ZZ_SCH, 8, "ZZ_SCH"},   {ZZ_SFP, 8, "ZZ_SFP"},
      {ZZ_SCC, 8, "ZZ_SCC"},   {ZZ_CPP, 32, "ZZ_CPP"},    {ZZ_MST, 68, "ZZ_MST"},  {ZZ_MTC, 72, "ZZ_MTC"},
      {ZZ_MOD, 20, "ZZ_MOD"},  {ZZ_REO, 36, "ZZ_REO"},    {ZZ_MSX, 100, "ZZ_MSX"}, {ZZ_MSL, 132, "ZZ_MSL"},
      {ZZP_BFN, 8, "ZZP_BFN"}, {ZZ_BTN, 0, "ZZ_BTN"},     {ZZ_RIP, 80, "ZZ_RIP"},  {ZZ_SSH, 40, "ZZ_SSH"},
  };
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (k.type == p[1]) kind = &k;
  if (!kind) {
    char line[64];
    std::snprintf(line, sizeof line, "unknown packet (%d bytes) - %s", size, g.name);
    ZiZuvMessage("ZiZuv :", line);
    return;
  }
  // Fixed types must match their size exactly. The button packet varies in length, and because
  // sizes are multiples of four it can be 12, 16 and so on.
  if (kind->size ? !CheckZiZuvSize(size, kind->size, kind->name) : size < 12) {
    if (!kind->size) ZiZuvMessage(kind->name, "- wrong size");
    return;
  }
  switch (p[1]) {
    case ZZ_TINY: return HandleTiny(guest, p);
    case ZZ_SMALL: return HandleSmall(guest, p);
    case ZZ_SCH: return HandleCharacter(p);
    case ZZ_SFP: return HandleFlags(p);
    case ZZ_SCC: return ViewChoice(p[4], p[5]);
    case ZZ_CPP: return HandleCamera(p);
    case ZZ_MST:
      if (CheckZiZuvText(p + 4, 64, "ZZ_MST")) TypedLine(Text(p + 4));
      return;
    case ZZ_MSX:
      if (!CheckZiZuvText(p + 4, 96, "ZZ_MSX")) return;
      // Commands are turned away here because this packet is meant for longer chat lines; ZZ_MST
      // accepts both.
      if (p[4] == '/') return ZiZuvMessage("ZZ_MSX", "- for commands use ZZ_MST");
      return TypedLine(Text(p + 4));
    case ZZ_MTC: return HandleMessageTo(p);
    case ZZ_MOD: return HandleScreenMode(p);
    case ZZ_REO: return HandleGridOrder(p);
    case ZZ_MSL: return HandleRawMessage(p);
    case ZZ_RIP: return HandleReplayRequest(guest, p);
    case ZZ_SSH: return HandleScreenshot(guest, p);
    case ZZP_BFN: return HandleZiZuvButtonFunction(guest, p);
    case ZZ_BTN: return HandleZiZuvButtonPacket(guest, size, p);
    default: return;
  }
}

// The open flag is tested too, so a stopped clock has no effect once ZiZuv is closed.
bool ZiZuvClockStop() { return g_zizuv.open && g_zizuv.clockStopped; }

// Takes the next part of the pending step time and removes it from the store. With 2500 ms
// pending, three calls return 1000, 1000 and 500, and later ones 0, so a large step is spread out
// rather than run in one go.
int TakeZiZuvStepTime() {
  const uint32_t ms = std::min(g_zizuv.stepPendingMs, kMaxStepMsPerFrame);
  g_zizuv.stepPendingMs -= ms;
  return int(ms);
}

}  // namespace kvz
