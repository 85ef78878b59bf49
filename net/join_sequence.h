#pragma once
// The guest's side of joining, run once per frame by the join screen: a host found through the master
// server (by its name, with a join ticket) or given by its local-network address, the connection made
// on a client-connect thread, the password challenge answered, the join asked for (waiting in the
// host's queue), the UDP path proved and the car data checked, until the host has admitted this guest
// and its session state is due. Loading the host's track and fetching its skins belong to the screen.
// The states keep the join screen's numbers.
#include <cstdint>

#include "net/join_packets.h"

namespace kvz {

struct Screen;

enum JoinSequenceState : int {
  kJsForm = 0,
  kJsFindUser = 1, kJsFindUserWait = 2,
  kJsFindHost = 3, kJsFindHostWait = 4,
  kJsUserReply = 5, kJsHostReply = 6,
  kJsLocal = 7, kJsConnect = 8, kJsCloseMaster = 9, kJsConnectTicket = 10,
  kJsTrackInfo = 11,
  kJsSkinInfo = 16,
  kJsAsk = 19, kJsWaitOk = 20, kJsUdp = 21, kJsConnecting = 22, kJsGuestInfo = 23,
  // The host's start information has come: the session's state follows (the screen's part).
  kJsAdmitted = 24,
};

constexpr uint32_t kJoinReplyMs = 8000;
constexpr uint32_t kMasterLookupMs = 20000;
constexpr uint32_t kQueueRepeatMs = 3000;
constexpr uint32_t kUdpRepeatMs = 200;
constexpr uint32_t kAliveMs = 4000;
constexpr uint32_t kWelcomePauseMs = 4000;
constexpr int kMaxSkinEntries = 64;

struct JoinSequence {
  int state = kJsForm;
  uint8_t userSearch = 0;       // the master look-up was for a user
  uint8_t fail = 0;             // the join was torn down (not only sent back to the form)
  uint8_t queuePosition = 0;
  uint8_t seedReceived = 0;
  uint8_t masterMode = 0;       // the host's, from its OK
  uint8_t trackFlags = 0;       // bit 0: the host sends a skin list; bit 1: skin downloads allowed
  uint8_t sessionStart = 0;     // byte 10 of the UDP check seed
  uint8_t hostGuests = 0;       // from the start information, the host included
  int slot = -1;                // the client-connect thread slot
  uint32_t stateTime = 0;       // ms of the platform clock
  uint32_t lastUdpSend = 0;
  uint32_t welcomeEnd = 0;
  char hostAddress[16] = {};
  char hostPort[8] = {};
  char hostName[32] = {};       // from the start information
  char foundHost[32] = {};      // a user search's answer
  char trackName[32] = {};
  uint8_t configuration = 0, reversed = 0, lightScheme = 0;
  uint32_t hostMasterFlags = 0;
  char welcome[kTrackInfoWelcomeBytes - kTrackInfoBytes] = {};
  uint8_t skins[kMaxSkinEntries][kSkinEntryBytes] = {};
  int skinCount = 0;
  char message[128] = {};       // the text last shown to the user
};
extern JoinSequence g_join;

// A local-network host by address and port, with the password typed for it ("Server IP ", "Server
// Port ", "Server Pass "); refused before any network activity unless the address is private.
bool StartJoinToAddress(Screen* screen, const char* ip, const char* port, const char* password);
// A host by name through the master server ("Server Name "), with a join ticket.
bool StartJoinByName(Screen* screen, const char* hostName, const char* password);
// Where a user is, through the master server ("Find User ").
bool StartUserSearch(Screen* screen, const char* userName);
// One frame of the join; the state afterwards.
int UpdateJoin(Screen* screen);
// The cancel and back buttons: the join ends and the network closes.
void CancelJoinSequence();
const char* JoinProgressText();

// The guest's packets of joining, from the host and from the master server (exposed for the fuzzers).
void JoinPacketHandler(int number, int length, const uint8_t* bytes);

}  // namespace kvz
