// A master server for tests and for people who run their own hosts on a local network: it speaks the
// server side of what the program sends to the master (the hello of each request, the framed and
// tagged packets) over loopback. Hosts register under a unique name and get a join ticket; a guest's
// look-up of a host by name is announced to that host with a ticket, and the host's answer decides
// whether the guest gets the host's address and the ticket or a refusal; a user search names the host
// a user is on; a host's login authorisation request is checked against the accounts given with
// --user; a keep-alive is answered with a one-byte packet. The list of hosts goes out in chunks of 16
// to whoever asks; the meeting room relays its users' chat, names their ids, announces who goes to
// which host and lists a host's users. It keeps everything in memory and prints one line per event
// ("registered NAME", "lookup NAME", "jok RESULT", "room NAME", "chat NAME: TEXT", ...). Not part of
// the game.
//
//   kvz-testmaster [--port P] [--user NAME:PASSWORD]... [--silent] [--deadline-ms MS]
// prints "port P" once it listens; --silent never answers a registration.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc32.h"
#include "core/uitext.h"
#include "net/join_packets.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/socket.h"

using namespace kvz;

namespace {

struct Link {
  int socket = platform::kNoSocket;
  platform::NetAddress peer;
  uint8_t buffer[4096];
  int received = 0;
  bool host = false;        // a registered host
  std::string hostName;     // registered name
  std::string userName;     // from the hello
  uint16_t gamePort = 0;
  uint32_t userId = 0;
  uint8_t masterByte = 0;  // bit 0 password, bit 2 modified
  bool hidden = false;
  bool inRoom = false;
  size_t listAt = 0;       // hosts of the list already sent to this link
};

struct Lookup {
  size_t guest;             // index of the guest's link
  size_t host;
  std::string userName;
  uint32_t ticket;
  uint16_t word1, word2;
};

struct Account {
  std::string name, password;
};

std::vector<Link> g_links;
std::vector<Lookup> g_lookups;
std::vector<Account> g_accounts;
bool g_silent = false;
uint32_t g_nextUserId = 1000;

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Field(const uint8_t* p, size_t size) {
  std::string s(reinterpret_cast<const char*>(p), size);
  return s.substr(0, s.find('\0'));
}

void Send(Link& l, const void* body, int size) {
  uint8_t p[256];
  p[0] = uint8_t(size);
  std::memcpy(p + 1, body, size_t(size));
  if (platform::SendBytes(l.socket, p, size + 1) != size + 1) std::printf("send failed\n");
}

void SendText(Link& l, const char* text) {
  uint8_t p[32];
  PutTextField(p, text, sizeof p);
  Send(l, p, sizeof p);
}

uint32_t NonZeroRandom() {
  uint32_t v = 0;
  while (v == 0) platform::SecureRandomBytes(&v, sizeof v);
  return v;
}

Link* FindHost(const std::string& name) {
  for (Link& l : g_links)
    if (l.host && l.socket != platform::kNoSocket && SameName(l.hostName, name)) return &l;
  return nullptr;
}

void Register(Link& l, const uint8_t* h) {
  const std::string name = Field(h + 8, 32);
  const bool dedicated = h[64] == 27;
  if (name.empty() || FindHost(name)) {
    const uint8_t used[4] = {1, 0, 0, 0};
    Send(l, used, sizeof used);
    std::printf("name in use %s\n", name.c_str());
    return;
  }
  l.host = true;
  l.hostName = name;
  l.gamePort = GetLe16(h + 72);
  l.userId = g_nextUserId++;
  l.hidden = h[7] & 0x80;
  l.masterByte = uint8_t(h[7] & 5);
  std::printf("registered %s port %u hidden %d password %d\n", name.c_str(), unsigned(l.gamePort), (h[7] & 0x80) ? 1 : 0,
              h[7] & 1);
  if (g_silent) return;
  if (dedicated) {
    const uint8_t ok[4] = {0, 0, 0, 0};
    Send(l, ok, sizeof ok);
  } else {
    uint8_t ok[8] = {};
    PutLe32(ok + 4, NonZeroRandom());
    Send(l, ok, sizeof ok);
  }
}

void FindHostFor(size_t guest, const uint8_t* h) {
  const std::string name = Field(h + 8, 32);
  std::printf("lookup %s by %s\n", name.c_str(), Field(h + 40, 24).c_str());
  Link* host = FindHost(name);
  if (!host) {
    SendText(g_links[guest], GetMessageDefault(33));
    return;
  }
  Lookup k{guest, size_t(host - g_links.data()), Field(h + 40, 24), NonZeroRandom(), 0, 0};
  platform::SecureRandomBytes(&k.word1, 2);
  platform::SecureRandomBytes(&k.word2, 2);
  g_lookups.push_back(k);
  uint8_t request[32] = {};
  PutTextField(request, k.userName.c_str(), 24);
  PutLe32(request + 24, k.ticket);
  PutLe16(request + 28, k.word1);
  PutLe16(request + 30, k.word2);
  Send(*host, request, sizeof request);
}

void FindUser(Link& l, const uint8_t* h) {
  const std::string name = Field(h + 8, 32);
  std::printf("find user %s\n", name.c_str());
  for (const Link& host : g_links)
    if (host.host && host.socket != platform::kNoSocket && SameName(host.userName, name)) {
      uint8_t found[40] = {};
      PutTextField(found, host.hostName.c_str(), 32);
      Send(l, found, sizeof found);
      return;
    }
  SendText(l, GetMessageDefault(20));
}

void JoinAnswer(Link& host, const uint8_t* p) {
  const uint32_t ticket = GetLe32(p + 4);
  const int result = GetLe16(p + 8);
  std::printf("jok %d\n", result);
  for (size_t i = 0; i < g_lookups.size(); ++i) {
    Lookup k = g_lookups[i];
    if (k.ticket != ticket || &g_links[k.host] != &host) continue;
    g_lookups.erase(g_lookups.begin() + long(i));
    Link& guest = g_links[k.guest];
    if (guest.socket == platform::kNoSocket) return;
    if (result != 0) {
      SendText(guest, GetMessageDefault(result == 1 ? 7 : result == 2 ? 0 : 13));
      return;
    }
    uint8_t address[20] = {};
    PutLe16(address + 2, host.gamePort);
    for (int b = 0; b < 4; ++b) address[4 + b] = uint8_t(host.peer.ip >> (24 - 8 * b));
    PutLe32(address + 8, k.ticket);
    PutLe16(address + 12, k.word1);
    PutLe16(address + 14, k.word2);
    Send(guest, address, sizeof address);
    return;
  }
}

void Authorise(Link& host, const uint8_t* p) {
  const std::string name = Field(p + 4, 24);
  int result = 3;
  for (const Account& a : g_accounts)
    if (SameName(a.name, name)) result = LoginDigest(GetLe16(p + 30), a.password.c_str()) == GetLe32(p + 32) ? 0 : 2;
  std::printf("authorise %s %d\n", name.c_str(), result);
  uint8_t reply[8] = {p[28], uint8_t(result), 0, 0};
  PutLe32(reply + 4, result == 0 ? g_nextUserId++ : 0);
  Send(host, reply, sizeof reply);
}


uint32_t WireAddress(const Link& l) {
  uint32_t a = 0;
  for (int b = 0; b < 4; ++b) a |= ((l.peer.ip >> (24 - 8 * b)) & 255u) << (8 * b);
  return a;
}

int RoomCount() {
  int n = 0;
  for (const Link& l : g_links) n += l.socket != platform::kNoSocket && l.inRoom;
  return n;
}

void ToRoom(const void* body, int size, const Link* except) {
  for (Link& l : g_links)
    if (l.socket != platform::kNoSocket && l.inRoom && &l != except) Send(l, body, size);
}

// The next chunk of the listed hosts (hidden ones are not listed).
void SendHostList(Link& l) {
  std::vector<const Link*> hosts;
  for (const Link& h : g_links)
    if (h.host && !h.hidden && h.socket != platform::kNoSocket) hosts.push_back(&h);
  if (l.listAt >= hosts.size()) l.listAt = 0;
  const size_t left = hosts.size() - l.listAt;
  uint8_t c[116] = {};
  PutLe16(c, uint16_t(left));
  c[2] = uint8_t(RoomCount());
  for (size_t i = 0; i < 16 && l.listAt + i < hosts.size(); ++i) {
    const Link& h = *hosts[l.listAt + i];
    c[4 + i] = h.masterByte;
    PutLe32(c + 20 + 4 * i, WireAddress(h));
    PutLe16(c + 84 + 2 * i, h.gamePort);
  }
  l.listAt = left <= 16 ? 0 : l.listAt + 16;
  std::printf("host list %zu\n", left);
  Send(l, c, sizeof c);
}

void EnterRoom(Link& l) {
  std::printf("room %s\n", l.userName.c_str());
  uint8_t entered[8] = {3, 0, 0, 0};
  PutLe32(entered + 4, l.userId);
  ToRoom(entered, sizeof entered, &l);
  l.inRoom = true;
  uint8_t users[132] = {};
  int n = 0;
  for (const Link& o : g_links)
    if (o.socket != platform::kNoSocket && o.inRoom && n < 32) PutLe32(users + 4 + 4 * n++, o.userId);
  Send(l, users, sizeof users);
  const uint8_t done[4] = {10, 0, 0, 0};
  Send(l, done, sizeof done);
}

void LeaveRoom(Link& l) {
  if (!l.inRoom) return;
  l.inRoom = false;
  uint8_t left[8] = {2, 0, 0, 0};
  PutLe32(left + 4, l.userId);
  ToRoom(left, sizeof left, &l);
}

const Link* ByUserId(uint32_t id) {
  for (const Link& o : g_links)
    if (o.userId == id) return &o;
  return nullptr;
}

const Link* HostAt(uint16_t port, uint32_t address) {
  for (const Link& h : g_links)
    if (h.host && h.socket != platform::kNoSocket && h.gamePort == port && WireAddress(h) == address) return &h;
  return nullptr;
}

// What a link in the room sends: chat, name requests, where it goes, a host's users, keep-alives.
bool RoomPacket(Link& l, const uint8_t* p, int length) {
  if ((length == 28 || length == 68 || length == 100) && GetLe32(p) == 0) {
    const std::string text = Field(p + 4, size_t(length - 4));
    std::printf("chat %s: %s\n", l.userName.c_str(), text.c_str());
    uint8_t out[100];
    std::memcpy(out, p, size_t(length));
    PutLe32(out, l.userId);
    ToRoom(out, length, nullptr);
    return true;
  }
  if (length == 8 && p[0] == 1) {
    const Link* o = ByUserId(GetLe32(p + 4));
    uint8_t name[32] = {7, 0, 0, 0};
    std::memcpy(name + 4, p + 4, 4);
    if (o) PutTextField(name + 8, o->userName.c_str(), 24);
    Send(l, name, sizeof name);
    return true;
  }
  if (length == 8 && p[0] == 5) {
    const Link* h = HostAt(GetLe16(p + 2), GetLe32(p + 4));
    std::printf("goes to %s\n", h ? h->hostName.c_str() : "?");
    uint8_t out[12] = {6, p[1]};
    std::memcpy(out + 2, p + 2, 6);
    PutLe32(out + 8, l.userId);
    l.inRoom = false;
    ToRoom(out, sizeof out, nullptr);
    // The room is left: the link goes.
    platform::CloseSocket(l.socket);
    l.socket = platform::kNoSocket;
    return true;
  }
  if (length == 8 && p[0] == 8) {
    const Link* h = HostAt(GetLe16(p + 2), GetLe32(p + 4));
    std::printf("details %s\n", h ? h->hostName.c_str() : "?");
    uint8_t d[196] = {9};
    if (h) {
      PutLe32(d + 4, h->userId);
      d[8] = 255;
    }
    Send(l, d, sizeof d);
    return true;
  }
  if (length == 4 && p[0] == 11) return true;
  return false;
}

void Packet(size_t at, const uint8_t* p, int length) {
  Link& l = g_links[at];
  if (length == 76 && std::memcmp(p, "KVZ", 4) == 0) {
    l.userName = Field(p + 40, 24);
    if (l.userId == 0) l.userId = g_nextUserId++;
    switch (p[6] & 15) {
      case 0: SendHostList(l); return;
      case 5: EnterRoom(l); return;
      case 2: Register(l, p); return;
      case 1: FindHostFor(at, p); return;
      case 4: FindUser(l, p); return;
      default: std::printf("hello %d\n", p[6] & 15); return;
    }
  }
  if (length == 12 && std::memcmp(p, "JOK", 4) == 0) return JoinAnswer(l, p);
  if (l.inRoom && RoomPacket(l, p, length)) return;
  if (length == 36 && std::memcmp(p, "JRA", 4) == 0) return Authorise(l, p);
  if (length >= 5 && std::memcmp(p, "TGW", 4) == 0) {
    std::printf("tgw %d size %d\n", p[4], length - 5);
    // A record-times request: the user, the track configuration, the car and a text.
    if ((p[4] & 0x7F) == 20 && length == 5 + 72)
      std::printf("records user %u site %d config %d reversed %d car %d text %s\n", unsigned(GetLe32(p + 5)), p[9],
                  p[10], p[11], p[12], Field(p + 13, 64).c_str());
    return;
  }
  if (length == 72 && std::memcmp(p, "UMP", 4) == 0) {
    std::printf("user message from %u: %s\n", unsigned(GetLe32(p + 4)), Field(p + 8, 64).c_str());
    return;
  }
  if (length == 8 && std::memcmp(p, "HUF", 4) == 0) {
    std::printf("host flags %d\n", p[4]);
    return;
  }
  if (length == 1) {
    // Answered, so that a registered host's link does not fall silent.
    std::printf("keep-alive\n");
    const uint8_t answer = 0;
    Send(l, &answer, 1);
    return;
  }
  if (length >= 4 && p[3] == 0 && p[0] >= 'A' && p[0] <= 'Z') {
    std::printf("got %.3s size %d\n", reinterpret_cast<const char*>(p), length);
    return;
  }
  std::printf("unknown packet of %d bytes\n", length);
}

void Read(size_t at) {
  Link& l = g_links[at];
  const int room = int(sizeof l.buffer) - l.received;
  const int r = platform::ReceiveBytes(l.socket, l.buffer + l.received, room);
  if (r < 0 && platform::LastSocketError() == platform::SocketError::kWouldBlock) return;
  if (r <= 0) {
    if (l.host) std::printf("host left %s\n", l.hostName.c_str());
    platform::CloseSocket(l.socket);
    l.socket = platform::kNoSocket;
    LeaveRoom(l);
    return;
  }
  l.received += r;
  while (l.received >= 1 && g_links[at].socket != platform::kNoSocket) {
    const int length = g_links[at].buffer[0];
    if (length + 1 > g_links[at].received) break;
    uint8_t p[256];
    std::memcpy(p, g_links[at].buffer + 1, size_t(length));
    g_links[at].received -= length + 1;
    std::memmove(g_links[at].buffer, g_links[at].buffer + length + 1, size_t(g_links[at].received));
    if (length > 0) Packet(at, p, length);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, deadlineMs = 600000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--silent") {
      g_silent = true;
    } else if (i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--port") port = std::atoi(v.c_str());
      else if (a == "--deadline-ms") deadlineMs = std::atoi(v.c_str());
      else if (a == "--user" && v.find(':') != std::string::npos)
        g_accounts.push_back({v.substr(0, v.find(':')), v.substr(v.find(':') + 1)});
    }
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  BuildCrcTable();
  const int listener = platform::OpenTcpSocket();
  platform::NetAddress local{0x7F000001u, uint16_t(port)};
  if (!platform::BindSocket(listener, local) || !platform::ListenSocket(listener, 16) ||
      !platform::LocalAddress(listener, &local)) {
    std::printf("could not listen\n");
    return 3;
  }
  std::printf("port %u\n", unsigned(local.port));
  const uint32_t begin = platform::TimeMs();
  while (platform::TimeMs() - begin < uint32_t(deadlineMs)) {
    platform::NetAddress peer;
    for (int s; (s = platform::AcceptSocket(listener, &peer)) != platform::kNoSocket;) {
      Link l;
      l.socket = s;
      l.peer = peer;
      g_links.push_back(l);
    }
    for (size_t i = 0; i < g_links.size(); ++i)
      if (g_links[i].socket != platform::kNoSocket) Read(i);
    platform::SleepMs(2);
  }
  return 0;
}
