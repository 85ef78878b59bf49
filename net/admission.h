#pragma once
// The host's admission of joiners: every pending joiner passes the version and protocol check, its
// identity (the master server's ticket or authorisation, or the user name of a local-network login),
// the ban list, the host's capacity and admin slots, the passwords, the queue, a UDP round trip and a
// check of its car data before it moves into the session's connection table. The packet handler of
// pending joiners (HandleJoinerPacket), the UDP check (HandleJoinerUdp), RejectJoiner and CancelJoin
// are declared with the connection table.
#include <cstdint>

#include "net/net_context.h"

namespace kvz {

// Join attempts that end without an admission (a refusal, a wrong answer, a connection closed in
// admission): this many from one address within a second are allowed; the next one holds the address
// off for kAttemptHoldMs, in which its new connections are closed unread. Joiners that pass are not
// counted, so many guests behind one address can still join at once.
constexpr int kAttemptsPerSecond = 8;
constexpr uint32_t kAttemptHoldMs = 10000;

// A new host session: the recent joiners, the attempt counts and the accepted versions forgotten.
void ResetAdmission();
// True while an address is held off: the host closes its connections at once.
bool JoinAttemptsHeld(uint32_t ip, uint32_t now);
// A pending joiner from the address left admission without being admitted.
void NoteFailedJoinAttempt(uint32_t ip, uint32_t now);

// Sends the 32-byte rejection; the joiner is then read no more and closed after 2 s. When it cannot be
// sent the joiner is closed at once.
void RejectJoinerText(Connection& c, const char* text);
// Moves the joiner into the session's table as its newest connection and tells the guests.
void AcceptJoiner(int pending);
void SendSkinInfo(Connection& c);
void SendHostInfo(Connection& c);
void SendPingReply(Connection& c);
void SendTrackInfo(int pending, uint32_t answer);
void SendJoinOk(int pending);
// 1 (and the joiner closed) for an unknown request type.
int CheckJoinType(Connection& c, int type);

// The master server's announcement of a user joining: 1 banned, 2 the host is full, 0 kept in the
// recent joiners (the oldest dropping out).
int CheckMasterJoinRequest(const RecentJoiner& entry);
// The master's answer to a login's authorisation request: [joiner id][result][..][user id (4)].
void MasterAuthorisation(const uint8_t* reply);
// The recent joiner whose ticket the 20-byte packet shows, or -1.
int FindRecentJoiner(const uint8_t* ticketPacket);
void AddAcceptedVersion(uint16_t version);
// The welcome text for joiners: at most 199 characters of a plain-named file in the program folder.
bool ReadWelcomeText(const char* fileName);

// The text a joiner of another version is refused with (names this program's version).
const char* VersionRejectionText();

}  // namespace kvz
