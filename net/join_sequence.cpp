/*
 * Takes a guest from the join form to a running session as a state machine that UpdateJoin
 * advances a step per call. Packets read during a poll go to JoinPacketHandler, later to
 * InitialStatePacketHandler, and these change g_join.state or record an ending in g_end. Finish
 * carries a recorded ending out after the step, when no connection is being read. A join by
 * address connects directly with the login packet, while a join by name first asks the master
 * server for the address and ticket. Time limits are measured from g_join.stateTime, which
 * SetState restarts.
 */
#include "net/join_sequence.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/bytes.h"
#include "core/config.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/client_connect.h"
#include "net/connections.h"
#include "net/embedded_data.h"
#include "net/master_link.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/status_file.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "ui/message_box.h"
#include "world/world.h"

namespace kvz {

JoinSequence g_join;

namespace {

// What a packet handler decided, carried out after the poll that ran it (closing the network while
// the connections are being read would pull the records from under the poll).
enum class End { kNone, kToForm, kFail };
End g_end = End::kNone;
char g_endText[128];
char g_endSecond[64];

uint32_t Now() { return platform::TimeMs(); }

// State changes go through here so that the new state's time limit starts from zero.
void SetState(int state) {
  g_join.state = state;
  g_join.stateTime = Now();
}

void Note(const char* text) { std::snprintf(g_join.message, sizeof g_join.message, "%s", text); }

void EndLater(End kind, const char* text, const char* second = "") {
  // The first ending wins, so a general error found after the poll cannot replace the precise
  // reason a handler gave. The texts are copied because callers pass local buffers.
  if (g_end != End::kNone) return;
  g_end = kind;
  std::snprintf(g_endText, sizeof g_endText, "%s", text);
  std::snprintf(g_endSecond, sizeof g_endSecond, "%s", second);
}

// The form again (the user may try again), or the whole join torn down.
void Finish(Screen* screen) {
  const End kind = g_end;
  // Cleared before anything else, so one recorded ending is carried out once.
  g_end = End::kNone;
  if (kind == End::kNone) return;
  Note(g_endText);
  if (g_endSecond[0])
    ShowMessagePair(screen, g_endText, g_endSecond);
  else
    ShowMessage(screen, g_endText);
  // The connecting thread's slot is cancelled before the network closes under it.
  if (g_join.slot >= 0) CancelThreadSlot(g_join.slot);
  g_join.slot = -1;
  CloseNetwork();
  SetState(kJsForm);
  // A failure also discards the race state and makes this computer a host again; a return to the
  // form leaves both as they are.
  if (kind == End::kFail) {
    g_join.fail = 1;
    g_netSession.multiplayer = 0;
    delete g_raceState;
    g_raceState = nullptr;
    ResetSessionAsHost();
  }
}

// A text from the host or the master: in the states that wait for a reply it sends the user back to the
// form; elsewhere it is only shown.
void Unexpected(const char* text) {
  const int s = g_join.state;
  if (s == kJsUserReply || s == kJsHostReply || s == kJsTrackInfo || s == kJsWaitOk || s == kJsGuestInfo)
    EndLater(End::kToForm, text);
  else
    Note(text);
}

// Connection 0 is the link to the host. The count is tested first, so the record is read only when
// a connection is in use.
bool HostLost() {
  return ConnectionsInUse() < 1 || g_net.connections[0].lost || g_net.connections[0].socket == platform::kNoSocket;
}

void PollHost() {
  PollConnections(nullptr, JoinPacketHandler);
  // UDP is read only if the handlers of the TCP poll recorded no ending and the network is still
  // open.
  if (g_end == End::kNone && g_net.open) PollGameUdp();
}

void SendAliveIfDue(const char* stage) {
  if (Now() - g_join.stateTime <= kAliveMs) return;
  NetDebugFormat(false, "Sent alive packet - %s", stage);
  SendJoinPacket(kJoinAlive, 0);
  // Restarting the time spaces the packets by kAliveMs. In states that call this, stateTime is
  // therefore the last alive packet and not the entry into the state.
  g_join.stateTime = Now();
}

bool SendUdpCheck() {
  return platform::SendDatagram(g_net.udpSocket, kUdpCheckText, kUdpCheckBytes) == kUdpCheckBytes;
}

// The host's track is the loaded world (a world that failed or is still opening counts as none).
bool HostTrackLoaded() {
  const World* w = g_trackWorld;
  // The comparison ignores case, so a host that spells the track name differently in case still
  // matches.
  return w && !w->failed && strncasecmp(w->siteName, g_join.trackName, sizeof w->siteName) == 0;
}

// Stores the host's track and picks the next state from what differs here: load the track, change
// the lighting, ask for skins, or ask to join. After a load or a lighting change the host is asked
// again, so this can run several times in one join until track and lighting both match.
void TrackInfo(const uint8_t* b, int length) {
  g_join.trackFlags = b[0];
  g_join.configuration = b[1];
  g_join.reversed = b[2];
  g_join.lightScheme = b[3];
  g_join.hostMasterFlags = GetLe32(b + 4);
  std::memcpy(g_join.trackName, b + 12, 31);
  g_join.trackName[31] = 0;
  // No pause by default. The first welcome text moves the end kWelcomePauseMs ahead; when the
  // information comes again after a track load, the text is already held and the end is simply the
  // arrival time, so the pause is not repeated.
  g_join.welcomeEnd = Now();
  if (length == kTrackInfoWelcomeBytes && !g_join.welcome[0]) {
    std::memcpy(g_join.welcome, b + kTrackInfoBytes, sizeof g_join.welcome - 1);
    g_join.welcome[sizeof g_join.welcome - 1] = 0;
    if (g_join.welcome[0]) g_join.welcomeEnd += kWelcomePauseMs;
  }
  // The choice is stored before the state changes, so it already names the host's track when
  // kJsLoadingTrack calls LoadTrackWorld.
  CopyText(g_trackChoice.name, g_join.trackName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = g_join.configuration;
  g_trackChoice.reversed = g_join.reversed;
  g_trackChoice.lightScheme = g_join.lightScheme;
  if (!HostTrackLoaded()) {
    SetState(kJsLoadTrack);
    return;
  }
  if (g_trackWorld->lightScheme != g_join.lightScheme) {
    SetState(kJsChangeLight);
    return;
  }
  // Bit 0 of the flags decides whether the skin lists are fetched; without it the guest goes
  // straight on to asking for admission.
  if (!(g_join.trackFlags & 1)) {
    SetState(kJsAsk);
    return;
  }
  // The lists are appended packet by packet, so the count has to start at zero before the request.
  g_join.skinCount = 0;
  const uint8_t request[kSkinRequestBytes] = {1, 0, 0, 0};
  if (SendToHost(request, sizeof request))
    SetState(kJsSkinInfo);
  else
    EndLater(End::kFail, Tx("3a_errrhost"));
}

// Answers the host's seed with checksums of the embedded blocks computed under it. The state stays
// kJsGuestInfo, since the start information is still to come, and its time limit keeps running.
void UdpSeed(const uint8_t* b) {
  if (b[8] == 0) {
    EndLater(End::kFail, Tx("3a_unexsrvr"));
    return;
  }
  SetGameCarsAndFlags(GetLe32(b), GetLe32(b + 4));
  g_join.sessionStart = b[10];
  // Stops UpdateJoin from repeating the UDP check datagram.
  g_join.seedReceived = 1;
  uint32_t sums[kEmbeddedBlocks];
  g_net.carCheckSeed = GetLe32(b + 12);
  ChecksumEmbeddedBlocks(g_net.carCheckSeed, sums);
  uint8_t reply[kChecksumReplyBytes] = {};
  // Each sum takes 4 bytes of the 16-byte reply, so kEmbeddedBlocks must not exceed 4.
  for (int i = 0; i < kEmbeddedBlocks; ++i) PutLe32(reply + 4 * i, sums[i]);
  if (!SendToHost(reply, sizeof reply)) EndLater(End::kFail, Tx("3a_errrhost"));
}

// The last packet before admission. Configuration, direction and lighting may have changed since
// the track information and are taken over here, but a different track ends the join, because the
// world is already loaded.
void StartInfo(const uint8_t* b) {
  if (b[32] > kMaxPlayers) {
    EndLater(End::kFail, Tx("3a_numg_oob"));
    return;
  }
  std::memcpy(g_join.hostName, b, 31);
  g_join.hostName[31] = 0;
  // The byte is one less than the count kept here: 5 in the packet gives hostGuests 6, which
  // BeginSession passes to ResetSession.
  g_join.hostGuests = uint8_t(b[32] + 1);
  g_join.configuration = b[33];
  g_join.reversed = b[34];
  g_join.lightScheme = b[35];
  char track[32];
  std::memcpy(track, b + 36, 31);
  track[31] = 0;
  World* w = g_trackWorld;
  if (!w) {
    EndLater(End::kFail, "Unknown track error");
    return;
  }
  if (strncasecmp(w->siteName, track, sizeof w->siteName) != 0) {
    EndLater(End::kFail, "Unexpected track change");
    return;
  }
  std::memcpy(g_join.trackName, track, sizeof track);
  // The world is set up again only when configuration or direction really differs.
  if (w->configuration != g_join.configuration || w->reversed != g_join.reversed)
    w->SelectConfiguration(g_join.configuration, g_join.reversed);
  g_trackChoice.configuration = g_join.configuration;
  g_trackChoice.reversed = g_join.reversed;
  g_trackChoice.lightScheme = g_join.lightScheme;
  // Differing lighting takes the state that selects the scheme before the session begins.
  SetState(w->lightScheme == g_join.lightScheme ? kJsAdmitted : kJsAdmittedLight);
}

// Command [22, 0, 0, 0]: the next blocks of the session's state, please.
bool SendConnectionResult() {
  if (ConnectionsInUse() < 1) return false;
  // Set and left set, unlike in SendShortJoinPacket, which puts the old value back.
  g_net.connections[0].sendPermitted = 1;
  const uint8_t next[4] = {kRequestNextState, 0, 0, 0};
  SendCommandPacket(0, next, sizeof next);
  // The outcome of the send is read from the connection's lost flag.
  if (!g_net.connections[0].lost) return true;
  EndLater(End::kFail, Tx("3a_errconrs"));
  return false;
}

// Command 24: this computer asks to become a Player with the id the host offered.
void SendOwnDriverInfo(int connId) {
  // The two given bytes are followed by zeros; the name then takes bytes 4 to 27 and the plate 28
  // to 35.
  uint8_t packet[36] = {kRequestNewUser, uint8_t(connId)};
  std::memcpy(packet + 4, g_plyName, 24);
  std::memcpy(packet + 28, g_numberPlate, 8);
  SendCommandPacket(0, packet, sizeof packet);
  // Without a confirmed UDP path the host is asked for positions over TCP.
  if (!g_net.udpConfirmed) RequestTcpPositions();
}

// The session as the host has it: a new race state, the Players to come in blocks.
void BeginSession() {
  // The old race state goes first and the new one must exist before the first block is requested,
  // since the blocks describe the session it holds.
  delete g_raceState;
  g_raceState = new RaceState();
  CopyText(g_raceState->trackName, g_join.trackName, sizeof g_raceState->trackName);
  g_raceState->configuration = g_join.configuration;
  g_raceState->reversed = g_join.reversed;
  ResetSession(g_join.hostGuests, 0);
  BeginInitialState();
  g_net.frameDelay = kFrameDelaySteps;
}

// True when every other Player has sent more records than the processed step: at step 10 each
// needs at least 11. This computer's own entry is skipped, and with no other Player the answer is
// true at once.
bool OthersAhead() {
  for (int n = 0; n < PlayerCount(); ++n)
    if (n != OwnConnection() && g_net.players[n].recordsReceived <= uint32_t(g_processedStep)) return false;
  return true;
}

void HostAddress(const uint8_t* b) {
  // The port is little-endian: bytes 57 and 48 give 57 + 48 * 256 = 12345.
  std::snprintf(g_join.hostPort, sizeof g_join.hostPort, "%u", unsigned(GetLe16(b + 2)));
  std::snprintf(g_join.hostAddress, sizeof g_join.hostAddress, "%u.%u.%u.%u", b[4], b[5], b[6], b[7]);
  g_joinTicket.value = GetLe32(b + 8);
  g_joinTicket.word1 = GetLe16(b + 12);
  g_joinTicket.word2 = GetLe16(b + 14);
  // The master connection is closed in the next state, because this runs inside ReceiveFromMaster,
  // which is still reading it.
  SetState(kJsCloseMaster);
}

void UserFound(const uint8_t* b) {
  std::memcpy(g_join.foundHost, b, 31);
  g_join.foundHost[31] = 0;
  char text[128];
  // The translated text serves as the format and has to take exactly one string.
  std::snprintf(text, sizeof text, Tx("3a_userisat"), g_join.foundHost);
  // Whether to join the user's host is the screen's question; the look-up itself is over.
  EndLater(End::kToForm, text);
}

// Clears what an earlier attempt left. An old welcome text would keep TrackInfo from storing the
// new one, and an old slot number would be cancelled by Finish.
bool Begin(Screen* screen) {
  g_join.fail = 0;
  g_join.queuePosition = 0;
  g_join.seedReceived = 0;
  g_join.welcome[0] = 0;
  g_join.message[0] = 0;
  g_join.slot = -1;
  g_end = End::kNone;
  if (InitNetwork(0, screen)) return true;
  Note("Init : WSAStartup failed");
  return false;
}

}  // namespace

void JoinPacketHandler(int, int length, const uint8_t* b) {
  // Once an ending is recorded, the remaining packets of the same poll are ignored.
  if (g_end != End::kNone) return;
  // The length says what a packet is and the state says whether it is expected now. A known length
  // at the wrong time goes to Unexpected, while an unknown length ends the whole join.
  const int s = g_join.state;
  switch (length) {
    case kJoinOkBytes:
      if (s == kJsWaitOk) {
        g_join.masterMode = b[0];
        g_join.queuePosition = b[1];
        // Position 0 means admitted. With 3, for example, the state stays kJsWaitOk and UpdateJoin
        // repeats the request every kQueueRepeatMs.
        if (b[1] == 0) SetState(kJsUdp);
      } else if (s == kJsGuestInfo) {
        // The host's last-second delay: back in the queue.
        g_join.queuePosition = 1;
        // A position of 1 makes kJsWaitOk ask again instead of running into its reply limit, and
        // the cleared flag lets the UDP check repeat on the next pass.
        g_join.seedReceived = 0;
        SetState(kJsWaitOk);
      } else {
        Unexpected("Unexpected OK packet");
      }
      return;
    case kChallengeBytes: {
      if (s != kJsTrackInfo) {
        Unexpected("Unexpected request");
        return;
      }
      const uint32_t challenge = GetLe32(b);
      // The lowest bit of the challenge says that a password is needed. With none entered the user
      // goes back to the form; otherwise the whole challenge, that bit included, goes into the
      // answer.
      if ((challenge & 1) && !g_serverPass[0]) {
        EndLater(End::kToForm, GetMessageText(18));
        return;
      }
      if (!SendJoinPacket(kJoinAnswer, PasswordAnswer(challenge, g_serverPass))) EndLater(End::kFail, Tx("3a_errrhost"));
      // The state and its time stay unchanged: the track information must still arrive within the
      // limit that began before the challenge.
      return;
    }
    case kUdpSeedBytes:
      if (s == kJsGuestInfo)
        UdpSeed(b);
      else
        Unexpected(Tx("3a_unexgest"));
      return;
    case kHostAddressBytes:
      if (s == kJsHostReply)
        HostAddress(b);
      else
        Unexpected(Tx("3a_unexsrvr"));
      return;
    case kRejectionBytes: {
      char text[kRejectionBytes];
      RejectionText(b, text);
      Unexpected(TranslateMessageText(text));
      return;
    }
    case kUserFoundBytes:
      if (s == kJsUserReply)
        UserFound(b);
      else
        Unexpected(Tx("3a_unexpack"));
      return;
    case kTrackInfoBytes:
    case kTrackInfoWelcomeBytes:
      if (s == kJsTrackInfo)
        TrackInfo(b, length);
      else
        Unexpected("Unexpected track packet");
      return;
    case kStartInfoBytes:
      if (s == kJsGuestInfo)
        StartInfo(b);
      else
        Unexpected(Tx("3a_unexgest"));
      return;
    case kSkinListBytes:
      if (s != kJsSkinInfo) {
        Unexpected(Tx("3a_unexpack"));
        return;
      }
      // A list whose first byte is not zero is skipped without ending the wait.
      if (b[0] != 0) return;
      // Up to 8 entries follow the 4-byte head; the last one takes bytes 172 to 195, which fills
      // the 196-byte packet. The count check keeps further packets inside the skins array.
      for (int e = 0; e < kSkinsPerPacket && g_join.skinCount < kMaxSkinEntries; ++e)
        std::memcpy(g_join.skins[g_join.skinCount++], b + 4 + kSkinEntryBytes * e, kSkinEntryBytes);
      // A nonzero second byte marks the final list.
      if (b[1]) SetState(kJsAsk);
      return;
    default:
      NetDebugFormat(true, "Unexpected packet of %d bytes (state %d, first byte %d)", length, s, int(b[0]));
      EndLater(End::kFail, Tx("3a_unexpack"));
      return;
  }
}

void InitialStatePacketHandler(int, int length, const uint8_t* b) {
  if (g_end != End::kNone || g_join.state != kJsInitialState || length < 1) return;
  // Each packet restarts the time, so the limit applies to the silence between packets and not to
  // the whole transfer.
  g_join.stateTime = Now();
  // A refusal comes as a command: its text ends the join.
  if (b[0] == kChannelCommand && length == 1 + 68 && b[1] == 43) {
    char text[64];
    // The text begins after the channel byte, the command byte and three more bytes. Of its 64
    // bytes 63 are copied, leaving room for the terminator.
    std::memcpy(text, b + 5, 63);
    text[63] = 0;
    EndLater(End::kFail, TranslateMessageText(text));
    return;
  }
  int connId = 0;
  switch (ApplyInitialBlock(b, length, &connId, g_join.progress, sizeof g_join.progress)) {
    case BlockResult::kRefused: {
      char text[48];
      std::snprintf(text, sizeof text, "UNEXPECTED PACKET (%d)", int(b[0]));
      EndLater(End::kFail, text);
      return;
    }
    case BlockResult::kOwnRecord:
      // The host offers an id with this block. The guest answers with its name and plate, and the
      // state change ends the block phase.
      g_join.connId = connId;
      SendOwnDriverInfo(connId);
      SetState(kJsFirstMessages);
      return;
    case BlockResult::kTaken:
      // The guest sets the pace by asking for more after a layout or entrant block, and after a
      // result block only if its second byte is not zero. The other blocks are taken without a
      // request.
      if (b[0] == kBlockEntrant || b[0] == kBlockLayout || (b[0] == kBlockResult && b[1])) SendConnectionResult();
      return;
  }
}

// Lets other code end a running join. The ending is only recorded here; the next UpdateJoin shows
// the text and closes the network. False means that no join was running.
bool FailJoin(const char* text) {
  if (g_join.state == kJsForm || g_join.state == kJsInSession) return false;
  EndLater(End::kFail, text);
  return true;
}

// The settings may be the texts themselves (the join screen's form): copied by way of a buffer.
template <size_t N>
void SetSetting(char (&setting)[N], const char* text) {
  const std::string copy = text;
  // A text longer than the setting is cut to N - 1 characters.
  std::snprintf(setting, N, "%s", copy.c_str());
}

bool StartJoinToAddress(Screen* screen, const char* ip, const char* port, const char* password) {
  SetSetting(g_serverIp, ip);
  SetSetting(g_serverPort, port);
  SetSetting(g_serverPass, password);
  // The settings above are already stored at this point, so the entered values remain even when
  // the address is refused and no join starts.
  if (!IsPrivateAddress(g_serverIp)) {
    Note("You must enter a valid local network IP address");
    ShowMessage(screen, g_join.message);
    return false;
  }
  if (!Begin(screen)) return false;
  std::snprintf(g_join.hostAddress, sizeof g_join.hostAddress, "%s", g_serverIp);
  std::snprintf(g_join.hostPort, sizeof g_join.hostPort, "%s", g_serverPort);
  SetState(kJsLocal);
  return true;
}

bool StartJoinByName(Screen* screen, const char* hostName, const char* password) {
  SetSetting(g_serverName, hostName);
  SetSetting(g_serverPass, password);
  if (!Begin(screen)) return false;
  // The search leads through the master server to HostAddress, which supplies the address and
  // ticket for the connection.
  g_join.userSearch = 0;
  SetState(kJsFindHost);
  return true;
}

bool StartUserSearch(Screen* screen, const char* userName) {
  SetSetting(g_findUser, userName);
  if (!Begin(screen)) return false;
  g_join.userSearch = 1;
  SetState(kJsFindUser);
  return true;
}

// Ends the join without a message: a recorded ending is dropped first, then the slot is cancelled
// and the network closed, in the same order as in Finish. The race state is left alone.
void CancelJoinSequence() {
  g_end = End::kNone;
  if (g_join.slot >= 0) CancelThreadSlot(g_join.slot);
  g_join.slot = -1;
  CloseNetwork();
  SetState(kJsForm);
}

int UpdateJoin(Screen* screen) {
  // Taken once at entry. A handler may change the state during the poll, so the cases check that
  // the state is still theirs before they compare this age with a limit.
  const uint32_t age = Now() - g_join.stateTime;
  switch (g_join.state) {
    case kJsFindUser:
    case kJsFindHost:
      if (!StartMasterLookup(g_join.state == kJsFindUser ? kMasterFindUser : kMasterFindHost)) {
        EndLater(End::kToForm, Tx("3a_errmthrd"));
        break;
      }
      // Relies on each wait state directly following its find state in the enumeration; a state
      // inserted between them would break this step.
      SetState(g_join.state + 1);
      break;
    case kJsFindUserWait:
    case kJsFindHostWait:
      // No connection is being polled here, so the error is shown and the network closed at once
      // instead of through EndLater.
      if (g_masterError.load(std::memory_order_acquire) != kMasterNoError) {
        ReportMasterConnectError(screen);
        Note(MasterErrorText(g_masterError.load()));
        CloseNetwork();
        SetState(kJsForm);
      } else if (g_masterConnected.load(std::memory_order_acquire) && !MasterWorkerBusy()) {
        // The reply is read only when the connection stands and the worker has finished.
        SetState(g_join.state == kJsFindUserWait ? kJsUserReply : kJsHostReply);
      }
      break;
    case kJsUserReply:
    case kJsHostReply: {
      const int before = g_join.state;
      if (!ReceiveFromMaster(JoinPacketHandler)) {
        // A master that closes right after its reply is no error: HostAddress has changed the
        // state by then, and after UserFound this ending is dropped because one is already
        // recorded.
        if (g_join.state == before) EndLater(End::kToForm, Tx("3a_masterro"));
      } else if (g_join.state == before && age > kMasterLookupMs) {
        EndLater(End::kToForm, Tx("3a_mnoreply"));
      }
      break;
    }
    case kJsLocal:
      SetState(kJsConnect);
      break;
    case kJsCloseMaster:
      CloseMasterConnection();
      SetState(kJsConnectTicket);
      break;
    case kJsConnect:
    case kJsConnectTicket: {
      // A host given by address gets the login; one found through the master gets the ticket.
      const int type = g_join.state == kJsConnect ? kJoinLogin : kJoinAnswer;
      if (!InitNetwork(0, screen)) {
        EndLater(End::kToForm, "Init : WSAStartup failed");
        break;
      }
      g_join.slot = AllocThreadSlot();
      if (g_join.slot < 0 || !StartClientConnect(g_join.slot, g_join.hostAddress, g_join.hostPort, 0, 1, type)) {
        // Without a started thread there is nothing to cancel, so Finish must not see a slot
        // number.
        g_join.slot = -1;
        EndLater(End::kToForm, Tx("3a_noconnsl"));
        break;
      }
      SetState(kJsConnecting);
      break;
    }
    case kJsConnecting: {
      const ThreadSlot& slot = g_net.threadSlots[g_join.slot];
      // Progress 2 means connected. The slot is given up here and on an error, so Finish does not
      // cancel a thread that is done. If the cancel on timeout returns false, the state stays and
      // the next call looks at the slot again.
      if (slot.progress.load(std::memory_order_acquire) == 2) {
        g_join.slot = -1;
        SetState(kJsTrackInfo);
      } else if (const int error = slot.error.load(std::memory_order_acquire)) {
        g_join.slot = -1;
        EndLater(End::kToForm, ClientConnectErrorText(error));
      } else if (age > kJoinConnectLimitMs && CancelThreadSlot(g_join.slot)) {
        // Given up under the lock: a connection that comes later is closed by its thread.
        g_join.slot = -1;
        EndLater(End::kToForm, Tx("3a_connecto"));
      }
      break;
    }
    case kJsTrackInfo:
      PollHost();
      if (g_join.state == kJsTrackInfo && (HostLost() || age > kJoinReplyMs)) EndLater(End::kToForm, Tx("3a_notrakpk"));
      break;
    case kJsSkinInfo:
      PollHost();
      if (g_join.state == kJsSkinInfo && (HostLost() || age > kJoinReplyMs)) EndLater(End::kToForm, Tx("3h_norcvskn"));
      break;
    case kJsAsk:
      PollHost();
      if (g_end != End::kNone) break;
      // The signed difference survives a wrap of the millisecond clock: with an end of 0x10 and a
      // time of 0xFFFFFFF0 it is -32, so 32 ms remain.
      if (int32_t(Now() - g_join.welcomeEnd) >= 0) {
        if (SendJoinPacket(kJoinConnect, 0))
          SetState(kJsWaitOk);
        else
          EndLater(End::kToForm, Tx("3a_nookpack"));
      } else {
        SendAliveIfDue("welcome pause");
      }
      break;
    case kJsWaitOk:
      PollHost();
      if (g_join.state != kJsWaitOk || g_end != End::kNone) break;
      // The reply limit holds only while no queue position is known. In the queue there is no
      // limit, and the request is repeated instead.
      if (HostLost() || (g_join.queuePosition == 0 && age > kJoinReplyMs)) {
        EndLater(End::kToForm, Tx("3a_nookpack"));
      } else if (g_join.queuePosition > 0 && age > kQueueRepeatMs) {
        SendJoinPacket(kJoinConnect, 0);
        g_join.stateTime = Now();
      }
      break;
    case kJsUdp:
      if (!UDPConnect(g_join.hostAddress, g_join.hostPort)) {
        EndLater(End::kToForm, Tx("3a_nocrtudp"));
      } else if (!SendUdpCheck()) {
        EndLater(End::kToForm, Tx("3a_nosndudp"));
      } else {
        NetDebugFormat(false, "UDP : Send");
        g_join.lastUdpSend = Now();
        SetState(kJsGuestInfo);
      }
      break;
    case kJsGuestInfo:
      PollHost();
      if (g_join.state != kJsGuestInfo || g_end != End::kNone) break;
      if (HostLost()) {
        EndLater(End::kFail, Tx("3a_norcvgst"), Tx("3a_losthost"));
      } else if (age > kJoinReplyMs) {
        EndLater(End::kFail, Tx("3a_norcvgst"));
      } else if (!g_join.seedReceived && Now() - g_join.lastUdpSend > kUdpRepeatMs) {
        // A datagram can get lost, so the check is repeated every kUdpRepeatMs until the host's
        // seed arrives.
        NetDebugFormat(false, "UDP : Send Again");
        SendUdpCheck();
        g_join.lastUdpSend = Now();
      }
      break;
    case kJsChangeLight:
      // This state only passes on, so JoinProgressText can report the lighting change before the
      // scheme is selected in the next call.
      SetState(kJsSelectLight);
      break;
    case kJsSelectLight:
      if (g_trackWorld) g_trackWorld->SelectLightScheme(g_join.lightScheme);
      // A new scheme can leave load steps to do; the loading state works them off and then asks
      // for the track information again.
      SetState(kJsLoadingTrack);
      break;
    case kJsLoadTrack:
      SetState(kJsLoadingTrack);
      break;
    case kJsLoadingTrack: {
      PollHost();
      if (g_end != End::kNone) break;
      // A load starts only if the host's track is not there and no load is running; otherwise each
      // call would start it anew.
      if (!HostTrackLoaded() && !(g_trackWorld && g_trackWorld->IsLoading())) {
        LoadTrackWorld();
        if (!g_trackWorld) {
          EndLater(End::kFail, Tx("3a_noldtrck"));
          break;
        }
      }
      World* w = g_trackWorld;
      if (w->failed) {
        EndLater(End::kFail, Tx("3a_noldtrck"));
      } else if (w->loadStage != 0) {
        // One step per call keeps the caller running. The state has no time limit of its own, and
        // the alive packets go to the host meanwhile.
        w->LoadStep();
        SendAliveIfDue("loading track");
      } else {
        // Loaded: the host sends its track information again.
        if (SendJoinPacket(kJoinAnswer, 0))
          SetState(kJsTrackInfo);
        else
          EndLater(End::kFail, Tx("3a_errrhost"));
      }
      break;
    }
    case kJsAdmittedLight:
    case kJsAdmitted:
      if (g_join.state == kJsAdmittedLight && g_trackWorld) g_trackWorld->SelectLightScheme(g_join.lightScheme);
      // The race state and session must be fresh before the request below brings the first blocks.
      BeginSession();
      if (SendConnectionResult()) SetState(kJsDriverInfo);
      break;
    case kJsDriverInfo:
      SetState(kJsInitialState);
      break;
    case kJsInitialState:
      // From here on the packets are told apart by their first byte, so another handler reads
      // them.
      PollConnections(nullptr, InitialStatePacketHandler);
      if (g_join.state != kJsInitialState || g_end != End::kNone) break;
      if (HostLost())
        EndLater(End::kFail, Tx("3a_norcvply"), Tx("3a_losthost"));
      else if (age > kJoinReplyMs)
        EndLater(End::kFail, Tx("3a_norcvply"));
      break;
    case kJsFirstMessages:
      // The lighting chosen at admission may still need load steps, which run alongside the first
      // messages.
      if (g_trackWorld && g_trackWorld->loadStage != 0) g_trackWorld->LoadStep();
      PollConnections(nullptr, ReceiveGameData);
      if (g_end != End::kNone) break;
      if (HostLost()) {
        EndLater(End::kFail, Tx("3a_norvcall"), Tx("3a_losthost"));
      } else if (OthersAhead()) {
        NetDebugFormat(false, "Ready...");
        SetState(kJsInSession);
        WriteStatusFile();
      } else if (age > kFirstMessagesMs) {
        EndLater(End::kFail, Tx("3a_norvcall"));
      }
      break;
    default:
      break;
  }
  // Outside the switch no connection is being read, so a recorded ending can now close the
  // network. The state returned below already includes its effect.
  Finish(screen);
  return g_join.state;
}

bool JoinInProgress() { return g_join.state != kJsForm && g_join.state != kJsInSession; }

// The result may point into a static buffer or into g_join, so it holds only until the next call
// or state change. The form, kJsAsk and the running session give an empty text.
const char* JoinProgressText() {
  static char text[32];
  switch (g_join.state) {
    case kJsFindUser: case kJsFindUserWait: case kJsFindHost: case kJsFindHostWait:
      return Tx("3a_connmast");
    case kJsUserReply: case kJsHostReply:
      return "Waiting for host info";
    case kJsLocal: case kJsConnect: case kJsCloseMaster: case kJsConnectTicket: case kJsConnecting:
      return "Connecting to host";
    case kJsTrackInfo:
      return Tx("3a_waittrak");
    case kJsSkinInfo:
      return "Waiting for skin info";
    case kJsWaitOk:
      if (g_join.queuePosition == 0) return Tx("3a_waitfook");
      std::snprintf(text, sizeof text, "Queue position : %d", g_join.queuePosition);
      return text;
    case kJsUdp:
      return "Making UDP connection";
    case kJsGuestInfo:
      return Tx("3a_waitginf");
    case kJsChangeLight: case kJsSelectLight: case kJsAdmittedLight: case kJsAdmitted:
      return "Changing lighting";
    case kJsLoadTrack:
      return "Loading track";
    case kJsLoadingTrack:
      return g_join.trackName;
    case kJsDriverInfo:
      return "Waiting for driver info";
    case kJsInitialState:
      return g_join.progress;
    case kJsFirstMessages:
      return "Waiting for first messages";
    default:
      return "";
  }
}

}  // namespace kvz
