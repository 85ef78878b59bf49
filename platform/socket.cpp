/*
 * Wraps the Linux socket calls so that callers see plain descriptors, NetAddress values in host
 * order and SocketError codes. Addresses change byte order in ToSockaddr on the way to the kernel
 * and in FromSockaddr on the way back. A failed socket call leaves its translated errno in a
 * thread-local, to be read through LastSocketError on the same thread before another call fails
 * there. A TCP client starts a connection, asks ConnectFinished until the answer is no longer 0,
 * and only then sends and receives.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvz::platform {
namespace {

// Only failures write this; a success leaves the old value standing, so it has a meaning only
// after a call that reported failure.
thread_local SocketError t_lastError = SocketError::kNone;

// Values that callers need not tell apart share a code: a send on a connection the peer has
// dropped may give EPIPE or ECONNRESET, and both become kConnReset.
SocketError FromErrno(int e) {
  switch (e) {
    case EINTR: return SocketError::kInterrupted;
    case EACCES:
    case EPERM: return SocketError::kAccess;
    case EFAULT: return SocketError::kFault;
    case EINVAL: return SocketError::kInvalid;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same number, as on Linux, a second case label for it would not
    // compile.
    case EWOULDBLOCK:
#endif
      return SocketError::kWouldBlock;
    case EINPROGRESS:
    case EALREADY: return SocketError::kInProgress;
    case ENOTSOCK:
    case EBADF: return SocketError::kNotSocket;
    case EMSGSIZE: return SocketError::kMessageSize;
    case EOPNOTSUPP: return SocketError::kNotSupported;
    case ENETDOWN: return SocketError::kNetDown;
    case ENETRESET: return SocketError::kNetReset;
    case ECONNABORTED: return SocketError::kConnAborted;
    case ECONNRESET:
    case EPIPE: return SocketError::kConnReset;
    case ENOBUFS:
    case ENOMEM: return SocketError::kNoBuffers;
    case ENOTCONN: return SocketError::kNotConnected;
    case ESHUTDOWN: return SocketError::kShutdown;
    case ETIMEDOUT: return SocketError::kTimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH: return SocketError::kHostUnreachable;
    case ECONNREFUSED: return SocketError::kConnRefused;
    case EADDRINUSE: return SocketError::kAddressInUse;
    default: return SocketError::kOther;
  }
}

// Must run straight after the failed call, since another library call in between may change errno.
// The -1 equals kNoSocket, so methods that return a descriptor or a byte count can pass it on
// directly.
int Fail() {
  t_lastError = FromErrno(errno);
  return -1;
}

// Port 80 (0x0050) is stored as the bytes 00 50, and ip 0x7F000001 as 7F 00 00 01, whatever the
// byte order of the machine.
sockaddr_in ToSockaddr(const NetAddress& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  s.sin_addr.s_addr = htonl(a.ip);
  return s;
}

NetAddress FromSockaddr(const sockaddr_in& s) { return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

bool SetInt(int socket, int level, int name, int value) {
  if (setsockopt(socket, level, name, &value, sizeof value) == 0) return true;
  Fail();
  return false;
}

}  // namespace

SocketError LastSocketError() { return t_lastError; }

int OpenTcpSocket() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return Fail();
  if (!SetInt(s, SOL_SOCKET, SO_REUSEADDR, 1)) {
    // SetInt has already recorded its error, so the close cannot disturb it; without the close the
    // descriptor would leak.
    close(s);
    return -1;
  }
  return s;
}

int OpenUdpSocket() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return s < 0 ? Fail() : s;
}

bool BindSocket(int socket, const NetAddress& local) {
  const sockaddr_in a = ToSockaddr(local);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
  Fail();
  return false;
}

bool ListenSocket(int socket, int backlog) {
  if (listen(socket, backlog) == 0) return true;
  Fail();
  return false;
}

bool LocalAddress(int socket, NetAddress* out) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    Fail();
    return false;
  }
  *out = FromSockaddr(a);
  return true;
}

bool SetSendBuffer(int socket, int bytes) { return SetInt(socket, SOL_SOCKET, SO_SNDBUF, bytes); }
bool SetReceiveBuffer(int socket, int bytes) { return SetInt(socket, SOL_SOCKET, SO_RCVBUF, bytes); }
bool SetNoDelay(int socket) { return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

bool ConnectUdp(int socket, const NetAddress& peer) {
  const sockaddr_in a = ToSockaddr(peer);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
  Fail();
  return false;
}

int AcceptSocket(int listener, NetAddress* peer) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  // An accepted socket does not inherit the listener's non-blocking flag on Linux, so both flags
  // are asked for again here.
  const int s = accept4(listener, reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return Fail();
  if (peer) *peer = FromSockaddr(a);
  return s;
}

int StartTcpConnect(const NetAddress& peer, int receiveBuffer) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return Fail();
  // TCP settles its window scaling in the opening handshake, so a larger buffer has to be in place
  // before connect. If the size is refused, the connection still goes ahead with the buffer it
  // has.
  if (receiveBuffer > 0) SetReceiveBuffer(s, receiveBuffer);
  const sockaddr_in a = ToSockaddr(peer);
  // A non-blocking connect usually answers EINPROGRESS, which means under way rather than failed.
  // On a real failure the error is recorded before close, which could change errno.
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    Fail();
    close(s);
    return -1;
  }
  return s;
}

bool StartConnect(int socket, const NetAddress& peer) {
  const sockaddr_in a = ToSockaddr(peer);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) return true;
  Fail();
  return false;
}

// The zero timeout makes this a single look: a socket that is not yet writable is still
// connecting, which gives 0.
int ConnectFinished(int socket) {
  pollfd p{socket, POLLOUT, 0};
  const int r = poll(&p, 1, 0);
  if (r < 0) return Fail();
  if (r == 0) return 0;
  int error = 0;
  socklen_t n = sizeof error;
  // A socket becomes writable when its connection fails as well as when it succeeds, and SO_ERROR
  // tells the two apart. Reading it also clears it, so a caller must remember a -1 instead of
  // asking again.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &n) != 0) return Fail();
  if (error != 0) {
    t_lastError = FromErrno(error);
    return -1;
  }
  return 1;
}

int WaitConnect(int socket, int timeoutMs) {
  pollfd p{socket, POLLOUT, 0};
  // A negative timeout would make poll wait for ever, so it becomes 0. A signal ends the wait
  // early without counting as a failure; ConnectFinished then reports the state as it is, perhaps
  // still 0.
  if (poll(&p, 1, timeoutMs > 0 ? timeoutMs : 0) < 0 && errno != EINTR) return Fail();
  return ConnectFinished(socket);
}

bool ResolveIpv4(const char* name, uint32_t* ip) {
  if (!name || !name[0]) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The resolver reports through its own codes, so a false from here leaves LastSocketError as it
  // was.
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (const addrinfo* a = found; a && !ok; a = a->ai_next)
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      ok = true;
    }
  freeaddrinfo(found);
  return ok;
}

void CloseSocket(int socket) {
  if (socket >= 0) close(socket);
}

int SendBytes(int socket, const void* data, int size) {
  // MSG_NOSIGNAL turns the SIGPIPE of a closed connection, which would end the process by default,
  // into an EPIPE result.
  const ssize_t r = send(socket, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  return r < 0 ? Fail() : int(r);
}

int ReceiveBytes(int socket, void* buffer, int size) {
  const ssize_t r = recv(socket, buffer, size_t(size), MSG_DONTWAIT);
  return r < 0 ? Fail() : int(r);
}

int SendDatagram(int socket, const void* data, int size) {
  const ssize_t r = send(socket, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  return r < 0 ? Fail() : int(r);
}

int SendDatagramTo(int socket, const NetAddress& to, const void* data, int size) {
  const sockaddr_in a = ToSockaddr(to);
  const ssize_t r =
      sendto(socket, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return r < 0 ? Fail() : int(r);
}

// A result of 0 is an empty datagram here, not a closed peer as in ReceiveBytes. The sender is
// skipped when from is null.
int ReceiveDatagram(int socket, void* buffer, int size, NetAddress* from) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const ssize_t r = recvfrom(socket, buffer, size_t(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &n);
  if (r < 0) return Fail();
  if (from) *from = FromSockaddr(a);
  return int(r);
}

int SendDatagramToMany(int socket, const NetAddress* to, int count, const void* data, int size) {
  constexpr int kBatch = 64;
  sockaddr_in names[kBatch];
  // All messages share this one buffer record; sending only reads the bytes, which is why the
  // const can be cast away.
  iovec io{const_cast<void*>(data), size_t(size)};
  mmsghdr messages[kBatch];
  int sent = 0, went = 0;
  while (sent < count) {
    const int n = count - sent < kBatch ? count - sent : kBatch;
    for (int i = 0; i < n; ++i) {
      names[i] = ToSockaddr(to[sent + i]);
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &names[i];
      messages[i].msg_hdr.msg_namelen = sizeof names[i];
      messages[i].msg_hdr.msg_iov = &io;
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // The call gives -1 only when the first message of the batch fails; a later failure just
    // shortens the count, and the next round begins at the failing address. With three addresses
    // of which the second refuses, the rounds give 1, -1 and 1: sent goes 1, 2, 3 and went ends at
    // 2.
    const int r = sendmmsg(socket, messages, unsigned(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0) {
      Fail();
      // One destination that refuses must not stop the others: step over it.
      ++sent;
      continue;
    }
    went += r;
    sent += r == 0 ? 1 : r;
  }
  return went;
}

int ReceiveDatagrams(int socket, Datagram* datagrams, int count) {
  constexpr int kBatch = 64;
  // One call takes at most 64 datagrams whatever count says, so a caller with more waiting has to
  // call again.
  if (count > kBatch) count = kBatch;
  sockaddr_in names[kBatch];
  iovec io[kBatch];
  mmsghdr messages[kBatch];
  for (int i = 0; i < count; ++i) {
    io[i] = {datagrams[i].buffer, size_t(datagrams[i].capacity)};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = &names[i];
    messages[i].msg_hdr.msg_namelen = sizeof names[i];
    messages[i].msg_hdr.msg_iov = &io[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int r = recvmmsg(socket, messages, unsigned(count), MSG_DONTWAIT, nullptr);
  if (r < 0) {
    Fail();
    // Fail has just set t_lastError from this call, so an empty queue can be told from a real
    // error and reported as 0.
    return t_lastError == SocketError::kWouldBlock ? 0 : -1;
  }
  for (int i = 0; i < r; ++i) {
    datagrams[i].size = int(messages[i].msg_len);
    datagrams[i].from = FromSockaddr(names[i]);
  }
  return r;
}

bool PollSockets(SocketPoll* sockets, int count) {
  constexpr size_t kMost = 128;
  pollfd p[kMost];
  const size_t total = count > 0 ? size_t(count) : 0;
  // Works in groups that fit the array on the stack: 300 sockets are looked at as 128, 128 and 44.
  // If a look fails, the entries of earlier groups are already filled in and the rest keep their
  // old ready bits.
  for (size_t done = 0; done < total;) {
    const size_t n = total - done < kMost ? total - done : kMost;
    for (size_t i = 0; i < n; ++i) p[i] = {sockets[done + i].socket, POLLIN, 0};
    if (poll(p, nfds_t(n), 0) < 0) {
      Fail();
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      uint8_t ready = 0;
      if (p[i].revents & POLLIN) ready |= kSocketReadable;
      // poll reports these two without being asked for them; POLLNVAL means that the descriptor is
      // not open.
      if (p[i].revents & (POLLERR | POLLNVAL)) ready |= kSocketFailed;
      // A hang-up without data: the next receive says 0.
      if ((p[i].revents & POLLHUP) && !(p[i].revents & POLLIN)) ready |= kSocketReadable;
      sockets[done + i].ready = ready;
    }
    done += n;
  }
  return true;
}

bool ParseIpv4(const char* text, uint32_t* ip) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  *ip = ntohl(a.s_addr);
  return true;
}

void FormatIpv4(uint32_t ip, char out[16]) {
  in_addr a{};
  a.s_addr = htonl(ip);
  if (!inet_ntop(AF_INET, &a, out, 16)) out[0] = 0;
}

}  // namespace kvz::platform
