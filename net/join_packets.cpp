/*
 * Fills the fixed-size packets a guest sends while joining and passes them to a numbered
 * connection or to the host. The request, ticket and login layouts start with the same 12-byte
 * head, which the ticket and login builders extend. SendJoinPacket picks the layout from the type
 * and sends nothing while connection 0 has no socket. Ticket packets read the shared g_joinTicket,
 * so it has to be filled before a join that relies on it.
 */
#include "net/join_packets.h"

#include <cstring>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "net/connections.h"
#include "net/net_messages.h"
#include "platform/random.h"

namespace kvz {

// HostAddress in the join sequence fills this from the master server's reply.
JoinTicket g_joinTicket;

void WriteVersionHeader(uint8_t* out) { std::memcpy(out, kVersionHeader, 4); }

uint32_t PasswordAnswer(uint32_t challenge, const char* password) { return Crc32AddString(challenge, password); }

uint32_t LoginDigest(uint16_t salt, const char* password) {
  if (!password[0]) return 0;
  // The salt is the starting register, so the same password gives different digests under
  // different salts.
  uint32_t reg = salt;
  for (const char* p = password; *p; ++p) reg = Crc32AddByte(reg, uint8_t(*p));
  return reg;
}

namespace {
void WriteRequestHead(uint8_t* out, int type) {
  WriteVersionHeader(out);
  out[4] = kJoinMark;
  out[5] = uint8_t(type);
  PutLe16(out + 6, kJoinProtocol);
  // Bytes 8 to 11 stay zero in a plain request; BuildTicketPacket writes the answer over them.
  PutLe32(out + 8, 0);
}
}  // namespace

void BuildRequestPacket(uint8_t* out, int type) { WriteRequestHead(out, type); }

void BuildTicketPacket(uint8_t* out, int type, uint32_t answer, const JoinTicket& ticket) {
  WriteRequestHead(out, type);
  PutLe32(out + 8, type == kJoinAnswer ? answer : 0);
  PutLe32(out + 12, ticket.value);
  PutLe16(out + 16, ticket.word1);
  PutLe16(out + 18, ticket.word2);
}

void BuildLoginPacket(uint8_t* out, const char* userName, const char* password) {
  // The head covers bytes 0 to 11 only, so clearing first keeps stray stack bytes out of the gaps
  // between the later fields.
  std::memset(out, 0, kLoginBytes);
  WriteRequestHead(out, kJoinLogin);
  PutTextField(out + 12, userName, 24);
  // A salt from the system's generator: an onlooker cannot steer which digest a later login shows.
  const uint16_t salt = password[0] ? platform::SecureRandom16() : 0;
  PutLe16(out + 46, salt);
  PutLe32(out + 48, LoginDigest(salt, password));
}

int SendShortJoinPacket(int n, int type) {
  if (n < 0 || n >= ConnectionsInUse()) return 0;
  uint8_t p[kRequestBytes];
  BuildRequestPacket(p, type);
  Connection& c = g_net.connections[n];
  const uint8_t permitted = c.sendPermitted;
  // The raised permission lasts for this one send. The old value goes back only if the record
  // still has a socket afterwards.
  c.sendPermitted = 1;
  const int sent = SendPacketTo(n, p, sizeof p);
  if (c.socket != platform::kNoSocket) c.sendPermitted = permitted;
  return sent > 0;
}

int SendNameRequest(int n) {
  const int sent = SendShortJoinPacket(n, kJoinName);
  if (sent) NetDebugFormat(false, "Sent name request");
  return sent;
}

int SendPingRequest(int n) {
  const int sent = SendShortJoinPacket(n, kJoinPing);
  if (sent) NetDebugFormat(false, "Sent ping request");
  return sent;
}

int SendJoinTicket(int type, uint32_t answer) {
  uint8_t p[kTicketBytes];
  BuildTicketPacket(p, type, answer, g_joinTicket);
  return SendToHost(p, sizeof p);
}

int SendJoinPacket(int type, uint32_t value) {
  if (g_net.connections[0].socket == platform::kNoSocket) return 0;
  switch (type) {
    case kJoinConnect:
    case kJoinAnswer:
      return SendJoinTicket(type, value);
    case kJoinLogin: {
      uint8_t p[kLoginBytes];
      BuildLoginPacket(p, g_userName, g_onlinePassword.c_str());
      return SendToHost(p, sizeof p);
    }
    default: {
      uint8_t p[kRequestBytes];
      BuildRequestPacket(p, type);
      return SendToHost(p, sizeof p);
    }
  }
}

void RejectionText(const uint8_t* packet, char out[kRejectionBytes]) {
  // Copies 31 bytes and terminates at index 31, so a text that fills the packet loses its last
  // byte.
  std::memcpy(out, packet, kRejectionBytes - 1);
  out[kRejectionBytes - 1] = 0;
}

}  // namespace kvz
