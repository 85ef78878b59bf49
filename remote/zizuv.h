#pragma once
// ZiZuv: up to 8 outside programs watch and drive this program through small binary packets, by UDP
// (one packet a datagram) or by a TCP stream. This header holds the guest table, the packet checks
// and handlers, and the replies and state packets the program sends.
//
// ZiZuv listens on the loopback address unless the "ZiZuv IP " setting names another; another
// address is refused while no ZiZuv password is set ("ZiZuv Pass ", else the multiplayer admin
// password). The password travels in the clear: it keeps other programs of this computer's users
// out, not a listener on the network.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/socket.h"

namespace kvz {

struct Screen;

constexpr int kZiZuvGuests = 8;
constexpr int kZiZuvNoGuest = 8;
constexpr int kZiZuvBufferBytes = 2048;
constexpr int kZiZuvDatagramBytes = 256;
constexpr int kZiZuvMaxPacket = 252;
constexpr int kZiZuvPendingLimit = 64;
constexpr int kZiZuvStateBytes = 28;
constexpr uint32_t kZiZuvInitWaitMs = 5000;
constexpr uint32_t kZiZuvTimeoutMs = 70000;
constexpr uint32_t kZiZuvKeepAliveMs = 30000;
constexpr int kZiZuvVersion = 4;

enum ZiZuvGuestState : int32_t { kGuestFree = 0, kGuestUdp = 1, kGuestTcpWaiting = 2, kGuestTcp = 3 };

// ZZI flag bits the program reads.
enum ZiZuvInitFlag : uint16_t { kZziLocal = 4, kZziKeepColours = 8, kZziWantsNlp = 16, kZziWantsMci = 32 };

// Packet types.
enum ZiZuvType : uint8_t {
  ZZI = 1, ZZ_VER = 2, ZZ_TINY = 3, ZZ_SMALL = 4, ZZ_STA = 5, ZZ_SCH = 6, ZZ_SFP = 7, ZZ_SCC = 8, ZZ_CPP = 9,
  ZZ_ISM = 10, ZZ_MSO = 11, ZZ_ICT = 12, ZZ_MST = 13, ZZ_MTC = 14, ZZ_MOD = 15, ZZ_VOT = 16, ZZ_RST = 17,
  ZZ_NCN = 18, ZZ_CLV = 19, ZZ_REN = 20, ZZ_NPL = 21, ZZ_PTD = 22, ZZ_PLV = 23, ZZ_LTM = 24, ZZ_STM = 25,
  ZZ_PST = 26, ZZ_PSD = 27, ZZ_PLN = 28, ZZ_VIE = 29, ZZ_PNL = 30, ZZ_TKO = 31, ZZ_CFL = 32, ZZ_PFG = 33,
  ZZ_FNS = 34, ZZ_RES = 35, ZZ_REO = 36, ZZ_NLP = 37, ZZ_MCI = 38, ZZ_MSX = 39, ZZ_MSL = 40, ZZ_CRS = 41,
  ZZP_BFN = 42, ZZ_AXI = 43, ZZ_TPN = 44, ZZ_BTN = 45, ZZ_BCK = 46, ZZ_BTX = 47, ZZ_RIP = 48, ZZ_SSH = 49,
};

// Subtypes of ZZ_TINY and ZZ_SMALL.
enum ZiZuvTiny : uint8_t {
  ZT_NONE = 0, ZT_VER = 1, ZT_CLOSE = 2, ZT_PING = 3, ZT_REPLY = 4, ZT_VTC = 5, ZT_SCP = 6, ZT_SST = 7,
  ZT_GTH = 8, ZT_MPE = 9, ZT_ISM = 10, ZT_REN = 11, ZT_CLR = 12, ZT_NCN = 13, ZT_NPL = 14, ZT_RES = 15,
  ZT_NLP = 16, ZT_MCI = 17, ZT_REO = 18, ZT_RST = 19, ZT_AXI = 20, ZT_AXC = 21, ZT_RIP = 22,
};
enum ZiZuvSmall : uint8_t { ZS_NONE = 0, ZS_SSP = 1, ZS_SSG = 2, ZS_VTA = 3, ZS_TMS = 4, ZS_STP = 5, ZS_RTP = 6,
                            ZS_NLI = 7 };

struct ZiZuvGuest {
  int32_t state = kGuestFree;
  int socket = platform::kNoSocket;
  platform::NetAddress peer;
  uint16_t udpPort = 0;
  uint16_t flags = 0;
  std::deque<std::vector<uint8_t>> pending;  // TCP packets the socket has not taken yet
  int32_t lastError = 0;
  int32_t interval = 0;  // hundredths; 0 no periodic packets
  uint32_t lastReceive = 0;
  uint32_t lastKeepAlive = 0;
  char prefix = 0;
  char name[16] = {};
  int received = 0;
  uint8_t buffer[kZiZuvBufferBytes] = {};
};
// A guest whose link is up (either way it came in): the only ones sent to.
inline bool GuestReady(const ZiZuvGuest& g) { return g.state == kGuestUdp || g.state == kGuestTcp; }

struct ZiZuvState {
  int32_t open = 0;
  int tcpSocket = platform::kNoSocket;
  int udpSocket = platform::kNoSocket;
  uint32_t now = 0;
  int32_t answering = kZiZuvNoGuest;  // the guest being answered, 8 none
  int32_t replyFlag = 0;
  uint8_t lastState[kZiZuvStateBytes] = {};
  int32_t stateCountdown = 0;
  int32_t prefixesChanged = 0;
  char port[8] = {};       // decimal text; empty: not configured
  char closedName[16] = {};
  int32_t clockStopped = 0;       // ZS_TMS: the game clock stands
  uint32_t stepPendingMs = 0;     // ZS_STP: game time still to give while it stands
  int32_t mpSpeedupKept = -1;     // the "MP Speedup Opt " setting before the first ZZ_SFP change
  // Error lines of each source (a guest record, 8 for the rest) are limited, so that a flood of stray
  // datagrams cannot fill the lines.
  int32_t errorSource = kZiZuvNoGuest;
  uint32_t errorWindowStart[kZiZuvGuests + 1] = {};
  int32_t errorLinesInWindow[kZiZuvGuests + 1] = {};
  int32_t errorLinesDropped[kZiZuvGuests + 1] = {};
};

extern ZiZuvGuest g_zizuvGuests[kZiZuvGuests];
extern ZiZuvState g_zizuv;
// The multimedia clock ZiZuv reads once an update; tests move it.
extern uint32_t (*g_zizuvClock)();
// The replay and screenshot requests waiting for their answers (kZiZuvNoGuest none).
struct ZiZuvRequests {
  int32_t replayGuest = kZiZuvNoGuest;
  int32_t replayReqId = 0;
  int32_t replayTime = 0;   // hundredths from the replay's first step
  int32_t replayPaused = 0;
  int32_t replayOptions = 0;
  int32_t replayStartAsked = 0;
  int32_t shotGuest = kZiZuvNoGuest;
  int32_t shotReqId = 0;
  char shotName[32] = {};
};
extern ZiZuvRequests g_zizuvRequests;

// ---- Connections and guests.
// The port text comes from the command line or the "zizuv" command.
void SetZiZuvPort(int port);
int OpenZiZuv();
void CloseZiZuv();
bool IsZiZuvOpen();
void UpdateZiZuv();
// The port the sockets are bound to (0 when closed).
int ZiZuvBoundPort();
void PollZiZuvGuest(int guest);
// 0; -1 when the peer closed; -2 on a receive error or a zero size byte.
int ReceiveZiZuv(int guest);
// The packets held in a TCP guest's buffer, in order; a part packet stays for the next receive.
int ConsumeZiZuvStream(int guest);
void CloseZiZuvGuest(int guest);
void GuestSend(int guest, const uint8_t* packet, bool mayUseUdp);
void ShowZiZuvStatus();
// A message pair of ZiZuv in the error colour (normal: the message colour), never forwarded to
// guests; error lines are limited to a few a second.
void ZiZuvMessage(const char* prefix, const char* text, bool normal = false);
// The effective password: the ZiZuv password, else the multiplayer admin password; empty: none.
const char* ZiZuvPassword();

// ---- Incoming packets.
// size: the datagram's length (UDP) or the size byte (TCP); from: the UDP sender, null for TCP.
void HandleZiZuvPacket(int guest, int size, const uint8_t* packet, const platform::NetAddress* from);
bool CheckZiZuvSize(int size, int expected, const char* name);
bool CheckZiZuvText(const uint8_t* text, int length, const char* name);

// ---- Outgoing packets.
void InitZiZuvPacket(uint8_t* buffer, int size, int type, int reqId);
void SendZiZuv(const uint8_t* packet, bool mayUseUdp);
void SendZiZuvToGuest(const uint8_t* packet, int guest);
void SendZiZuvToLocal(const uint8_t* packet);
void SendZiZuvToNonLocal(const uint8_t* packet);
void SendZiZuvTiny(int reqId, int subtype);
void SendZiZuvSmall(int reqId, int subtype, int value);
bool IsZiZuvPrefix(char c);
// The 16-bit state flags of ZZ_STA and ZZ_CPP.
int ZiZuvStateFlags();
void BuildZiZuvState(uint8_t out[kZiZuvStateBytes]);
void SendZiZuvVersion(int reqId);
void SendZiZuvState(int reqId);
void SendZiZuvCameraPosition(int reqId);
void SendZiZuvMultiplayerStart(int reqId);
// A message line for the guests: user type 0 system, 1 typed, 2 with a guest's prefix, 3 the "o" command.
void SendZiZuvMessage(const char* text, int connId, int entrantId, int userType, int textStart);
void SendZiZuvRaceStart(int reqId);
void SendZiZuvNewConnection(int reqId, int connection, int total);
void SendZiZuvNewPlayer(int reqId, int index);
void SendZiZuvResultRow(int reqId, int row);
void SendZiZuvGridOrder(int reqId);
void SendZiZuvNodeLap(int reqId);
void SendZiZuvCars(int reqId);
void SendZiZuvLayoutInfo(int reqId);
void SendZiZuvReplayReply(int reqId, int code);
void SendZiZuvScreenshotReply(int code);
void SendZiZuvPeriodic();
// The fields of ZZ_RIP for the replay that plays now; false when none plays.
bool FillReplayInfo(uint8_t packet[80]);

// ---- Buttons of the outside programs. Record i (0-255) is host button ClickId i, 256 + i local
// button ClickId i.
constexpr int kZiZuvButtonRecords = 512;
constexpr int kZiZuvButtonTextBytes = 240;
constexpr int kZiZuvTypedTextBytes = 96;
struct ZiZuvButton {
  uint8_t storedSize = 0;  // 0: free
  uint8_t type = 0, reqId = 0, connId = 0, clickId = 0;
  uint8_t inst = 0;  // bits 0-2 the guest that placed it, 3 local, 7 always on
  uint8_t style = 0, entryLen = 0;
  uint8_t l = 0, t = 0, w = 0, h = 0;
  uint8_t hasText = 0;
  // Kept in the record so that this frame's button list never points at freed memory; zero-padded.
  char text[kZiZuvButtonTextBytes + 8] = {};
};
const ZiZuvButton& ZiZuvButtonRecord(int record);
// OR over the buttons in use: 1 any, 2 clickable, 4 over the left menu area, 8 always on.
uint32_t ZiZuvButtonState();
void RecomputeButtonState();
// An ZZ_BTN placed here (from a local program, or relayed by the host); false when refused.
bool StoreZiZuvButton(const uint8_t* packet, int length);
void DeleteZiZuvButton(const uint8_t* packet);
void ClearZiZuvButtons(int inst);
void ClearHostButtons();
void ClearLocalButtons();
void HandleZiZuvButtonFunction(int guest, const uint8_t* packet);
void HandleZiZuvButtonPacket(int guest, int size, const uint8_t* packet);
// A button packet that came in a command packet, back in the ZiZuv byte order.
void HandleRelayedButtonPacket(uint8_t* packet, int length, int connId);
void HandleZiZuvButtonClick(Screen* screen, int flags, int record);
void HandleZiZuvButtonText(Screen* screen, const char* text, int record);

}  // namespace kvz
