#pragma once
// The socket layer of the multiplayer game: the users of the network, the connection table, the
// host's listening and UDP sockets, the per-frame poll that accepts joiners and reads every
// connection, the splitting of TCP streams into NetPackets, and everything that sends.
#include <cstdint>

#include "net/net_context.h"

namespace kvz {

struct Screen;

// ---- Users of the network layer (the game, VorUzi, ZazEdiva, ZiZuv, the replay skins screen).
bool AcquireWinsock(int slot);
void ReleaseWinsock(int slot);
bool WinsockInUse();

// ---- Opening and closing.
// Opens the layer (nothing when open); a host opens its listening and UDP sockets on the game port
// ("Game Port "; 0 takes a free one, the UDP socket then the same number). 1 when open.
int InitNetwork(int asHost, Screen* screen);
void CloseNetwork();
int OpenHostSockets(Screen* screen);
// Guest: the UDP socket towards the host's game port.
int UDPConnect(const char* ipText, const char* portText);
void SetGameCarsAndFlags(uint32_t mask, uint32_t flags);

// ---- The connection table: records in use at the front, pending joiners at the back.
void ClearConnection(Connection& c);
void Joiner(Connection& c, int socket, const platform::NetAddress& peer);
void CloseConnection(Connection& c);
void ResetConnection(Connection& c, bool freeStore);
void RemoveConnectionAt(int n);
// Moves a pending joiner (0 the first) into the records in use as connection number `number`;
// returns its index, -1 when there is no such joiner.
int AdmitPendingJoiner(int pending, int number);
inline int ConnectionsInUse() { return g_net.inUse.load(std::memory_order_acquire); }
inline Connection& PendingJoiner(int i) { return g_net.connections[kConnectionSlots - 1 - i]; }
int FindConnectionById(int number);
int GuestCount();
int CountGuestsAndJoiners();

// ---- Receiving.
// The packet callback: the connection's number, the packet's length and its bytes after the length.
using NetPacketCallback = void (*)(int number, int length, const uint8_t* bytes);
// Adds newBytes to the buffer's count and hands on every whole packet. 1 when a zero length byte ends
// the stream (the caller closes the connection), else 0; stops at once when the callback reset or
// moved the record whose buffer this is.
int SplitNetPackets(uint8_t* buffer, int* received, int number, int newBytes, NetPacketCallback callback);
// Once per frame on a host and a guest: accepts joiners, reads every record in use (packets to the
// callback) and every pending joiner (packets to admission), and times joiners out.
void PollConnections(Screen* screen, NetPacketCallback callback);
// Shows a socket error with a prefix; 1 when the error is fatal. The slot keeps the last error so that
// a repeated non-fatal one is shown once.
int ReportSocketError(int result, int32_t* lastErrorSlot, bool neverFatal, const char* prefix);
bool IsPrivateAddress(const char* text);
const char* SocketErrorName(platform::SocketError error);

// ---- Sending. A whole NetPacket (length byte first) to connection index n; the byte count given to
// the socket or kept for it, 0 when nothing can go. Packets the socket does not take wait in the
// connection's emergency store and go first next time; 64 waiting packets end the connection.
int TCPSend(int n, const uint8_t* packet, bool noStore);
// [size+1][3][body]: position packets for a guest that takes them by TCP.
int SendRelayPacket(int n, const void* body, int size);
// [size][body] to connection n.
int SendPacketTo(int n, const void* body, int size);
// Guest: [size][body] to the host; 1 when it went.
int SendToHost(const void* body, int size);
// One direct send on a record, no store (admission replies, the master link).
int SendNetPacket(Connection& c, const void* body, int size);
// While set, packets to a connection with nothing waiting are gathered and given to its socket by
// SendGathered in one call (the frame's sends, relays and forwards).
void GatherSends();
void SendGathered();
// Gives the waiting bytes of one connection to its socket; false when the connection failed.
bool SendWaiting(int n);

// ---- The game UDP path.
void UDPSendTo(Connection& c, int tag, const void* data, int size);
void SendUdpToHost(const void* data, int size);
// Once per frame after PollConnections: the host relays guests' positions, a guest takes the host's.
void PollGameUdp();
void RelayPositions();
// One datagram arriving at the host (exposed for the tests and the fuzzers).
void HandleHostDatagram(const uint8_t* data, int size, const platform::NetAddress& from);
void HandleGuestDatagram(const uint8_t* data, int size);

// ---- Later parts of the protocol that this layer calls (admission, the master link, positions).
void HandleJoinerPacket(int pending, int length, const uint8_t* bytes);
void HandleJoinerUdp(const uint8_t* data, int size, const platform::NetAddress& from);
void RejectJoiner(int pending, int message);
void CancelJoin();
void ResetMasterLink();
void CloseMasterConnection();
void FreeVersionList();
// A position packet: 1 when taken (the host then relays it).
int PosPacket(const uint8_t* packet, uint32_t step, int connection, const char* label);

}  // namespace kvz
