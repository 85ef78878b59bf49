#pragma once
// IPv4 TCP and UDP sockets for the game protocol: every socket is non-blocking, sends never raise
// SIGPIPE, and nothing here waits. Errors are kept per thread as a SocketError of our own.
#include <cstdint>

namespace kvz::platform {

// An IPv4 address and port, both in host order; ip 0x7F000001 is 127.0.0.1.
struct NetAddress {
  uint32_t ip = 0;
  uint16_t port = 0;
};
inline bool operator==(const NetAddress& a, const NetAddress& b) { return a.ip == b.ip && a.port == b.port; }

enum class SocketError : uint8_t {
  kNone,
  kInterrupted,
  kAccess,
  kFault,
  kInvalid,
  kWouldBlock,
  kInProgress,
  kNotSocket,
  kMessageSize,
  kNotSupported,
  kNetDown,
  kNetReset,
  kConnAborted,
  kConnReset,
  kNoBuffers,
  kNotConnected,
  kShutdown,
  kTimedOut,
  kHostUnreachable,
  kConnRefused,
  kAddressInUse,
  kOther,
};
// The error of the last call of this thread that failed.
SocketError LastSocketError();

constexpr int kNoSocket = -1;

// Each returns kNoSocket or false on failure (LastSocketError tells why).
int OpenTcpSocket();
int OpenUdpSocket();
// SO_REUSEADDR is set on TCP sockets first, so that a restarted host gets its port back at once.
bool BindSocket(int socket, const NetAddress& local);
bool ListenSocket(int socket, int backlog);
// The socket's own address (the port a bind to port 0 was given).
bool LocalAddress(int socket, NetAddress* out);
bool SetSendBuffer(int socket, int bytes);
bool SetReceiveBuffer(int socket, int bytes);
bool SetNoDelay(int socket);
// A UDP socket's default destination (its sends then go there and only that peer's datagrams come).
bool ConnectUdp(int socket, const NetAddress& peer);
// A new connection on a listening socket (non-blocking, no delay left to the caller), or kNoSocket
// when none is waiting.
int AcceptSocket(int listener, NetAddress* peer);
// Starts a TCP connection without waiting; ConnectFinished then says 1 connected, 0 still going,
// -1 failed. A receive buffer size above 0 is set before the connection is made.
int StartTcpConnect(const NetAddress& peer, int receiveBuffer = 0);
// The same on a socket of OpenTcpSocket; false when the connection failed at once.
bool StartConnect(int socket, const NetAddress& peer);
int ConnectFinished(int socket);
// ConnectFinished after waiting at most timeoutMs for the connection to finish either way.
int WaitConnect(int socket, int timeoutMs);
void CloseSocket(int socket);

// Bytes given to the socket (maybe fewer than asked), or -1. Never blocks.
int SendBytes(int socket, const void* data, int size);
// Bytes received; 0 when the peer closed; -1 with kWouldBlock when nothing is waiting.
int ReceiveBytes(int socket, void* buffer, int size);
int SendDatagram(int socket, const void* data, int size);
int SendDatagramTo(int socket, const NetAddress& to, const void* data, int size);
// One datagram (cut to size) and its sender; -1 with kWouldBlock when none is waiting.
int ReceiveDatagram(int socket, void* buffer, int size, NetAddress* from);

// Several datagrams in one call: the same bytes to each address, or up to count datagrams received.
// Sending returns how many went, receiving how many came (0 when none waited, -1 on an error).
int SendDatagramToMany(int socket, const NetAddress* to, int count, const void* data, int size);
struct Datagram {
  uint8_t* buffer;
  int capacity;
  int size;  // filled in
  NetAddress from;
};
int ReceiveDatagrams(int socket, Datagram* datagrams, int count);

// One look at many sockets, never waiting: bits of what each can do now.
enum : uint8_t { kSocketReadable = 1, kSocketFailed = 2 };
struct SocketPoll {
  int socket;
  uint8_t ready;  // filled in
};
// False when the look itself failed.
bool PollSockets(SocketPoll* sockets, int count);

// A host name (or dotted address) to its first IPv4 address through the system's resolver; false when
// it has none. Blocks while the resolver works: worker threads only.
bool ResolveIpv4(const char* name, uint32_t* ip);

// "a.b.c.d" to an address in host order; false for anything else.
bool ParseIpv4(const char* text, uint32_t* ip);
// Writes "a.b.c.d" (at most 16 bytes with the terminator).
void FormatIpv4(uint32_t ip, char out[16]);

}  // namespace kvz::platform
