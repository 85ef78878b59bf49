#pragma once
// The link to the master server of the online service: one TCP connection at a time, opened by a
// worker thread with its hello packet; the framing of what goes to the master; the reading of what
// comes back; the look-up of a host or a user; and the registration of a new host. The master's host
// name is a setting that is empty by default: nothing is ever sent out unless it is set.
#include <atomic>
#include <cstdint>

#include "net/connections.h"

namespace kvz {

struct Screen;

// Request types of the hello.
enum MasterRequest : int {
  kMasterHostList = 0, kMasterFindHost = 1, kMasterRegister = 2, kMasterFindUser = 4, kMasterLobby = 5,
  kMasterUpdateCheck = 6,
};
// Why the last ConnectToMaster failed (0 none).
enum MasterError : int32_t {
  kMasterNoError = 0, kMasterNotResolved = 1, kMasterNoSocket = 2, kMasterNoConnect = 3, kMasterSelectFailed = 4,
  kMasterSendFailed = 5, kMasterBindFailed = 6,
};
// How a registration ended (0 while it runs).
enum RegistrationOutcome : int32_t {
  kRegistrationRunning = 0, kRegistrationReadFailed = 1, kRegistrationNameUsed = 2, kRegistrationUnexpected = 3,
  kRegistrationText = 4, kRegistrationBadSize = 5, kRegistrationNoReply = 6,
};

constexpr int kHelloBytes = 76;
constexpr int kJoinRequestBytes = 32;  // the master's announcement of a user joining this host
constexpr int kJraBytes = 36;
constexpr int kHostAddressBytes = 20;  // the master's answer to a host look-up
constexpr int kUserFoundBytes = 40;
constexpr uint32_t kRegistrationReplyMs = 12000;
constexpr uint32_t kMasterReplyMs = 240000;

extern Connection g_masterLink;
// Written by the workers after the link record; read by the main thread every frame.
extern std::atomic<int32_t> g_masterConnected;
extern std::atomic<int32_t> g_masterError;
extern std::atomic<int32_t> g_registrationBusy;
extern std::atomic<int32_t> g_registered;
extern std::atomic<int32_t> g_registrationOutcome;
// The master's own text of outcome 4, terminated.
extern char g_registrationText[32];
extern uint8_t g_lobbyState;
// Set while the start-host screen runs the first registration: the session has no players to list.
extern int g_startHostScreenOpen;

// Opens the link and sends the hello of the request type; 1 when connected. Runs on worker threads.
int ConnectToMaster(int requestType, int bindToGameIp);
int SendMasterHello(int requestType);
// [size + 5]["TGW"][0][type][body]; with player 0 or above that player's master reply is due within
// 240 s. Failure closes the link.
int SendToMaster(const void* body, int type, int size, int player);
// [size][body] on the link; failure closes it.
int SendMasterPacket(const void* body, int size);
// [1][value]: the keep-alive.
int SendMasterByte(int value);
// Reads the link: every packet to the callback (number 0). 0 when the link is closed or has failed
// (it is then closed).
int ReceiveFromMaster(NetPacketCallback callback);
// The whole packets in the link's buffer to the callback (the reading half of ReceiveFromMaster); a
// zero length byte closes the link. 0 when the link is closed afterwards.
int SplitMasterPackets(NetPacketCallback callback);
// Ends the worker that may be using the link and closes it.
void CloseMasterConnection();
void ResetMasterLink();

// The join screen's and the host lists' look-up: the link opened on a worker with a hello of the
// request type. False when the thread could not start.
bool StartMasterLookup(int requestType);
// True while a worker owns the link (a look-up being opened, a registration waiting for its reply).
bool MasterWorkerBusy();
void ReportMasterConnectError(Screen* screen);
const char* MasterErrorText(int error);

// Host: the joiner's result (1 rejected before the OK, 2 refused after the UDP check).
void SendJoinerResultToMaster(const Connection& c, int result);
// Host: the registration on a worker; false while one runs or when the thread could not start.
bool StartHostRegistration();
void ReportRegistrationError(Screen* screen);
const char* RegistrationOutcomeText(int outcome);
// The registration worker's reading of one reply (exposed for the fuzzers): the outcome it gives, 0
// when registered.
int HandleRegistrationReply(int length, const uint8_t* bytes, bool dedicated);
// The master's reports of a banned user of this host (type 3).
void ReportBan(const char* name);

// Host: the master's packets of joining while the session runs (a user asking to join, the answer to
// a login's authorisation request); the rest belongs to the session's master link.
void HandleMasterJoinPacket(int length, const uint8_t* bytes);

}  // namespace kvz
