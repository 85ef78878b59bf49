#pragma once
// The packets of joining: NetPackets without a channel byte that the receiver tells apart by their
// length, from a guest to a host (requests, the ticket, the login, the checksum reply) and back (the
// OK or queue position, the password challenge, the UDP check seed, a rejection, host and track
// information, skins and the start information). Numbers are little-endian.
#include <cstdint>

namespace kvz {

constexpr uint8_t kVersionHeader[4] = {2, 5, 75, 3};
constexpr uint16_t kGuestVersion = 75 + 3 * 256;  // bytes 2 and 3 of the header
constexpr uint8_t kJoinMark = 29;                   // byte 4 of every request
constexpr uint16_t kJoinProtocol = 31407;           // bytes 6-7

// Request types (byte 5).
enum JoinType : uint8_t {
  kJoinConnect = 0, kJoinName = 1, kJoinPing = 2, kJoinAnswer = 3, kJoinAlive = 4, kJoinLogin = 5,
};

// Guest to host.
constexpr int kRequestBytes = 12;
constexpr int kTicketBytes = 20;
constexpr int kLoginBytes = 52;
constexpr int kChecksumReplyBytes = 16;
constexpr int kSkinRequestBytes = 4;
// Host to guest.
constexpr int kJoinOkBytes = 2;
constexpr int kChallengeBytes = 4;
constexpr int kUdpSeedBytes = 16;
constexpr int kRejectionBytes = 32;
constexpr int kHostInfoBytes = 36;
constexpr int kPingReplyBytes = 12;
constexpr int kTrackInfoBytes = 44;
constexpr int kTrackInfoWelcomeBytes = 244;
constexpr int kSkinListBytes = 196;
constexpr int kSkinEntryBytes = 24;
constexpr int kSkinsPerPacket = 8;
constexpr int kStartInfoBytes = 68;
// The datagram of the UDP check, and the text it carries.
constexpr int kUdpCheckBytes = 4;
constexpr uint8_t kUdpCheckText[kUdpCheckBytes] = {'K', 'V', 'Z', 0};

// The join ticket the master server gave this user (value and two words, in the master's order).
struct JoinTicket {
  uint32_t value = 0;
  uint16_t word1 = 0, word2 = 0;
};
extern JoinTicket g_joinTicket;

void WriteVersionHeader(uint8_t* out);
// The answer to a host's password challenge: the CRC register from the challenge through the password.
uint32_t PasswordAnswer(uint32_t challenge, const char* password);
// The login digest of the online password under a salt; 0 for an empty password.
uint32_t LoginDigest(uint16_t salt, const char* password);

// The packets' layouts, filled into out (which must hold the packet's size).
void BuildRequestPacket(uint8_t* out, int type);
void BuildTicketPacket(uint8_t* out, int type, uint32_t answer, const JoinTicket& ticket);
// The user name and online password of the settings; a fresh salt unless the password is empty.
void BuildLoginPacket(uint8_t* out, const char* userName, const char* password);

// The 12-byte request of a type to connection index n (a host list's queries), the send permission
// raised around the send; 1 when it went.
int SendShortJoinPacket(int n, int type);
int SendNameRequest(int n);
int SendPingRequest(int n);
// The 20-byte ticket packet to the host.
int SendJoinTicket(int type, uint32_t answer);
// Guest: a join packet to the host: types 0 and 3 the ticket, 5 the login, 1, 2 and 4 the request;
// value is the password answer of type 3. 0 while there is no link to the host.
int SendJoinPacket(int type, uint32_t value);

// The host's rejection text of a 32-byte packet, terminated (31 characters at most).
void RejectionText(const uint8_t* packet, char out[kRejectionBytes]);

}  // namespace kvz
