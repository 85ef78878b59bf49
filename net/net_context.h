#pragma once
// The state of the multiplayer network in one record: the connection table and its sockets, the
// player table with the step rings, the outgoing game frame, the guest clock and the UDP relay.
// The session words the race reads each step (the session clock, the step counter, the player count)
// stay the race's globals of race/race_services.h and are defined beside this record.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/socket.h"

namespace kvz {

constexpr int kConnectionSlots = 56;    // one always stays free: 55 in use or pending at most
constexpr int kUsableConnections = 55;
constexpr int kReceiveBytes = 2048;     // per connection
constexpr int kStoreLimit = 64;         // packets in a connection's emergency store
constexpr int kConnectThreadSlots = 8;
constexpr int kNetUsers = 5;
constexpr int kMaxPlayers = 48;         // connection numbers 0..47
constexpr int kRingBytes = 4096;
constexpr int kRecentIds = 64;
constexpr int kFrameHeaderBytes = 6;    // length, channel, time stamp, lag
constexpr int kMaxFrameLength = 252;    // a game frame's length byte
constexpr int kMaxGameMessage = 246;
constexpr int kPositionBytes = 68;
constexpr int kRelayEntries = 3;
constexpr int kFrameDelaySteps = 50;    // how far ahead the own ring is filled while online

// Users of the network layer; the sockets stay usable while any of them holds its slot.
enum NetUser : int { kNetUserGame, kNetUserVorUzi, kNetUserZazEdiva, kNetUserZiZuv, kNetUserSkinScreen };

// Join states of the host; the values between belong to admission (1 to 3).
enum JoinState : int32_t { JS_NONE = 0, JS_PROTECTED = 4, JS_ERROR = 5 };

// Channels of the packets between host and guests (the byte after the length).
enum NetChannel : uint8_t { kChannelFrame = 0, kChannelCommand = 1, kChannelForward = 2, kChannelPositions = 3 };

struct Connection {
  uint8_t sendPermitted = 0;  // TCPSend sends nothing while 0
  uint8_t number = 0;         // the Player number of the peer (0: the host, on a guest)
  uint8_t lost = 0;           // the socket was closed by a failure; the session removes the peer
  int socket = platform::kNoSocket;
  platform::NetAddress tcpPeer;
  platform::NetAddress udpPeer;  // from the peer's first datagram; zero until then
  char addressText[16] = {};
  int32_t lastError = 0;         // the socket error last reported, so a repeated one is shown once
  uint32_t challenge = 0;
  uint16_t guestVersion = 0;
  uint8_t admissionState = 0;    // 0..3
  uint8_t welcomeState = 0;
  uint8_t admissionStep = 0;
  uint8_t joinerId = 0;
  uint8_t udpStage = 0;          // 1 waiting for the joiner's datagram, 2 for its checksum reply, 0 done
  uint8_t tcpPositions = 0;      // the guest takes position packets by TCP
  uint8_t admin = 0;
  uint32_t masterUserId = 0;
  char userName[24] = {};
  uint32_t stateTime = 0;        // game clock ms: admission state last changed or peer last heard
  // Bytes that the socket has not taken yet, whole NetPackets in order: the first outSent bytes went
  // out already. While `stored` is set they are the emergency store (a send refused them); otherwise
  // they are this frame's batch, given to the socket at the end of the frame.
  std::vector<uint8_t> out;
  int outSent = 0;
  int outPackets = 0;
  uint8_t stored = 0;
  uint32_t serial = 0;           // changes whenever the slot takes another peer
  uint32_t udpHeardTime = 0;     // game clock ms of the last datagram from udpPeer
  uint64_t bytesIn = 0, bytesOut = 0, udpIn = 0, udpOut = 0;
  int received = 0;
  uint8_t buffer[kReceiveBytes] = {};
};

// The step records of one computer: each a length byte and that many bytes of game messages.
struct Player {
  uint8_t connId = 0;
  uint8_t removalReason = 0;
  uint8_t leaving = 0;
  uint8_t forwardCount = 0;
  uint8_t leaveReason = 0;
  uint8_t gameVote = 0;
  uint8_t averageLag = 0;
  uint8_t syncReplyDue = 0;
  uint8_t removeAfterStep = 0;
  uint8_t kickVoteCast = 0;
  uint8_t setupSent = 0;
  uint8_t entryVote = 0;
  uint8_t trackLoaded = 0;
  uint8_t admin = 0;
  uint32_t recordsReceived = 0;  // step index of the next record stored
  uint32_t readPosition = 0;
  uint32_t writePosition = 0;
  int32_t stepsAhead = 0;
  char driverName[24] = {};
  char plate[8] = {};            // not terminated
  char carSkinNoted[20] = {};
  char helmetSkinNoted[20] = {};
  const char* controlLabel = nullptr;
  int16_t lag = 0;               // own session clock minus the stamp of its last frame
  int16_t echoedLag = 0;         // what it measured for our frames
  uint16_t firstFrameTime = 0;
  uint8_t everInSync = 0;
  uint8_t resyncCount = 0;
  uint32_t masterUserId = 0;
  uint32_t masterReplyDeadline = 0;
  uint32_t lastSkinRequest = 0;
  char userName[24] = {};
  uint8_t integrityCheck[40] = {};
  uint8_t ring[kRingBytes] = {};
};

// The guest's following of the host's clock.
struct ClockFollow {
  int16_t early[5] = {}, late[5] = {};
  int16_t earlyCount = 0, lateCount = 0;
  int32_t minHostLag = 32767, minEchoedLag = 32767;
  int32_t frames = 0;             // 0..23
  uint32_t lastAdjustTime = 0;
  int32_t adjustments = 0;        // stops at 4
  int8_t trend[4] = {};
};

struct RelayEntry {
  uint32_t step = 0;
  uint8_t source = 0;             // connection index of the sender
  uint8_t packet[kPositionBytes] = {};
};

// A client-connect thread's report to the main thread (every byte read without a lock).
struct ThreadSlot {
  std::atomic<uint8_t> state{0};     // 0 free or finished, 1 running, 2 given up by the join
  std::atomic<uint8_t> progress{0};  // 1 connected and being placed, 2 placed and the first packet sent
  std::atomic<uint8_t> error{0};     // ClientConnectError
};

// A user the master server announced as joining this host, with the ticket it will show.
struct RecentJoiner {
  char userName[24] = {};
  uint32_t ticket = 0;
  uint16_t word1 = 0, word2 = 0;
};
constexpr int kRecentJoiners = 8;
constexpr int kAcceptedVersions = 16;
constexpr int kWelcomeBytes = 200;

// Join attempts of one address: a flood of connections is held off before admission reads them.
struct JoinAttempts {
  uint32_t ip = 0;
  uint32_t windowStart = 0;  // game clock ms
  uint32_t heldUntil = 0;
  uint16_t count = 0;
  uint8_t held = 0;
};
constexpr int kAttemptAddresses = 16;

// The host's admission of joiners beyond the connection records.
struct Admission {
  uint8_t masterMode = 0;        // of the session: 0 local only, 1 listed, 2 registered but hidden
  uint32_t masterFlags = 0;      // the master's flags for this host (bit 0: no skin downloads)
  uint16_t versions[kAcceptedVersions] = {};
  int versionCount = 0;          // 0: every version word is accepted
  RecentJoiner recent[kRecentJoiners];
  char welcome[kWelcomeBytes] = {};
  int32_t trackChange[2] = {};   // the session is changing track
  uint32_t lastJoinDone = 0;     // game clock ms a joiner last finished
  uint8_t joinDoneSeen = 0;
  JoinAttempts attempts[kAttemptAddresses];
};

// The kick or ban vote as it travels in command 37, kept by the host and the guests.
struct KickVote {
  uint8_t type = 0;        // 37
  uint8_t kind = 0;        // 1 kick, 2 ban, 0 no vote
  uint8_t target = 0;      // connection id
  uint8_t votes = 0;
  uint8_t needed = 0;
  uint8_t voter = 0;       // connection id of the latest voter
  uint8_t unused[2] = {};
  char userName[24] = {};
  char driverName[24] = {};
};
static_assert(sizeof(KickVote) == 56);

// What the session messages and command packets keep between steps; a new session clears it.
struct SessionMessagesState {
  int32_t voteListPending = 0;     // from message 32 until the next message 85
  int32_t voteListSent = 0;        // host: message 85 went out
  int32_t changingTrack = 0;       // from message 10 until message 23
  int32_t trackChangePending = 0;  // host: 1 after message 10, 2 while a layout follows
  int32_t syncHold = 0;            // a guest arrived in a race: no sync checks until the wind is sent
  uint32_t sessionStartStep = 0;   // replay times count from it
  uint32_t arrivalTime = 0;        // game clock ms of the last arrival
  uint8_t lastReportStatus = 0;
  char zizuvPrefixes[8] = {};      // message prefixes of the host's outside programs
  KickVote vote;
  int32_t voteTimer = 0;           // host: ms until the running vote lapses
  uint32_t windRequestTime[kMaxPlayers] = {};  // host: game clock ms of each computer's last wind request
};

// The admission handler of packets from pending joiners: the pending index (0 the first pending).
using JoinerPacketHandler = void (*)(int pending, int length, const uint8_t* bytes);

struct NetContext {
  uint8_t users[kNetUsers] = {};
  int32_t open = 0;
  int listenSocket = platform::kNoSocket;
  int udpSocket = platform::kNoSocket;
  platform::NetAddress tcpLocal, udpLocal;
  int32_t hosting = 1;            // hosting or alone; 0 on a guest
  int32_t joinState = JS_NONE;
  uint32_t joinerIdCounter = 0;
  uint8_t* splitBuffer = nullptr; // the receive buffer SplitNetPackets is working on
  uint32_t lastUdpSend = 0;       // guest
  int32_t udpConfirmed = 0;       // guest: the host's UDP check datagram arrived
  uint32_t allowedCars = 0, hostFlags = 0;
  int32_t hostMaxCars = 0, hostMaxGuests = 0;  // guest: the host's limits as it last sent them; 0 unknown
  uint32_t carCheckSeed = 0;       // on a guest: the host's seed of its car check values
  int32_t hostClosing = 0;        // a host restart or shutdown is pending: no joiner is accepted
  // Records in use at the front; a connect thread raises the count under the lock after filling the
  // record, so the count is read with acquire and stored with release.
  std::atomic<int> inUse{0};
  int pending = 0;                // joiners at the back, the first in the last record
  Connection connections[kConnectionSlots];
  std::atomic<uint32_t> nextSerial{1};  // a connect thread fills a record too
  ThreadSlot threadSlots[kConnectThreadSlots];
  Admission admission;
  JoinerPacketHandler joinerHandler = nullptr;  // none: admission's own
  int batching = 0;               // sends of this frame are gathered per connection
  RelayEntry relay[kRelayEntries];
  int relayCount = 0;

  // The session.
  Player players[kMaxPlayers];
  uint8_t playerOrder[kMaxPlayers] = {};
  uint8_t recentIds[kRecentIds] = {};
  uint32_t lastSentTime = 0;
  uint32_t frameCounter = 0;      // step index of the own ring's next record
  int32_t frameDelay = 0;
  uint8_t frame[kMaxFrameLength + 1] = {};
  int fill = kFrameHeaderBytes;
  int32_t frameDueStep = 0;       // alone: the step the frame's first message was queued for
  ClockFollow clock;
  int32_t endRequested = 0;       // the session must end
  int32_t connectionLoss = 0;     // the loss of every connection is pending
  int32_t sessionOver = 0;
  int32_t ownLeaveReason = 0;     // guest: 1 said goodbye, 2 initial sync failed, 3 sync lost
  uint8_t rejoinRetries = 0;
  uint8_t rejoinRequested = 0;
  SessionMessagesState messages;
  int32_t positionRate = 4;       // position packets per second, 3..12
  uint16_t skinDownloadFlags = 0; // from the master server through the host; bit 0 downloads off
};

extern NetContext g_net;
// Held by a connect thread while it adds its record, and by the main thread while it moves records.
extern std::mutex g_netLock;

}  // namespace kvz
