// Requests of a computer to the host and the host's commands to all, and the small counts the
// requests and the command packets share.
#include "net/requests.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/connection_loss.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/entrants.h"
#include "race/race_state.h"
#include "race/session.h"
#include "net/bans.h"
#include "net/session_rules.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "vehicle/car.h"
#include "world/ai_names.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {

// The host hands its own requests to the command handler as if they came from connection 0.
void SendCommandToHost(const void* packet, int length) {
  if (!packet || length < 1) return;
  if (g_net.hosting)
    HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  else
    SendCommandPacket(0, packet, length);
}

// A guest that calls this does nothing. The host carries out the command itself first, as
// connection 0, and only then reads the number of connections, so the loop works with the state
// its own handling left behind.
void SendCommandToAll(const void* packet, int length) {
  if (!g_net.hosting || !packet || length < 1) return;
  HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) SendCommandPacket(i, packet, length);
}

// Each comparison adds 0 or 1. Without a race state the loop does not run and the result is 0.
int CountEntrantsOfConnection(int n) {
  const RaceState* rs = g_raceState;
  int count = 0;
  for (int i = 0; rs && i < rs->entrantCount; ++i) count += rs->entrants[i].driver.connection == n;
  return count;
}

// Clears every slot of the table, used or not. While a guest is in the table, AllGuestsReady then
// answers false until the flags are set again.
void ClearTrackLoadedFlags() {
  for (Player& p : g_net.players) p.trackLoaded = 0;
}

bool UdpPositions() { return !g_net.hosting && g_net.udpConfirmed; }

// The host sends this guest's positions by TCP from now on; the UDP keep-alive stops with the flag.
void RequestTcpPositions() {
  if (g_net.hosting) return;
  const uint8_t packet[4] = {kRequestTcpPositions, 0, 0, 0};
  SendCommandToHost(packet, sizeof packet);
  AddMessage(TranslateMessageText("Requested TCP for position updates"));
  g_net.udpConfirmed = 0;
}

// The wrong-way action on a guest: 1 kicks it, 2 bans its user name and removes it.
void ApplyPlayerAction(int connection, int action) {
  // Connection 0 is the host itself and can never be removed this way; numbers outside the table
  // are ignored too.
  if (connection <= 0 || connection >= PlayerCount()) return;
  Player& p = PlayerAt(connection);
  // The first reason stays: a guest already on its way out is neither banned nor given another
  // reason by a later action.
  if (p.leaving || p.removalReason) return;
  if (action == 1) {
    p.removalReason = kLeaveKicked;
  } else if (action == 2) {
    // Without a user name there is nothing to enter in the ban list, but the guest still gets its
    // removal reason.
    if (p.userName[0]) BanUser(p.userName, 1, 0, -1);
    p.removalReason = kLeaveBanned;
  }
}

// A guest that joined a running race has its cars: the host sends the wind and lifts the sync hold.
void SendJoinDone() {
  const uint8_t packet[4] = {41, 0, 0, 0};
  SendCommandToHost(packet, sizeof packet);
}

namespace {

// The last restart, start or qualify request of this guest (frame-loop ms); 0 none yet.
uint32_t g_lastVoteRequest = 0;
// Tells whether g_lastVoteRequest holds a time at all, so the first request passes whatever the
// clock reads.
bool g_voteRequested = false;
// "start race" on an autocross start sent the local driver to the pits; the next join clears it.
int g_startRequested = 0;

// Queues a four-byte game message and flushes at once, so the request does not wait for other
// messages to join it.
void QueueRequest(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t m[4] = {a, b, c, 0};
  QueueGameMessageRecorded(m, 4, 0);
  FlushGameMessages(0);
}

// A guest sends a restart, start or qualify request at most once in 4 s; false when held back.
bool GuestMayRequest() {
  if (!g_netSession.multiplayer || g_net.hosting) return true;
  // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to 0x100
  // it gives 512. A request held back leaves the stored time alone, so repeated tries do not
  // lengthen the wait.
  if (g_voteRequested && g_timeNow - g_lastVoteRequest < kVoteRequestMs) return false;
  g_voteRequested = true;
  g_lastVoteRequest = g_timeNow;
  return true;
}

// True means the action must stop, and the player has already been told why; callers just return.
bool GuestConnecting(const char* actionKey) {
  if (!g_netSession.guestConnecting) return false;
  SayCantWhileGuestConnecting(actionKey, OwnConnection());
  return true;
}

// The limits every join request meets: the host's own cars, the track's start positions and the room
// left in the own ring. The message says why not.
bool JoinLimitsAllow(int startPositions) {
  // Used without a null test: both join requests check g_raceState before they call this.
  const RaceState* rs = g_raceState;
  if (IsMultiplayerHost() && CountEntrantsOfConnection(0) >= g_carsPerHost) {
    char line[64];
    std::snprintf(line, sizeof line, Tx("3a_maxhcarx"), g_carsPerHost);
    AddInfoMessage(line);
    return false;
  }
  if (rs->entrantCount >= startPositions) {
    AddInfoMessage(TranslateMessageText("Race is full"));
    return false;
  }
  if (IsSendBufferLow(kDriverRequestBytes)) {
    AddInfoMessage(Tx("3h_waitbuff"));
    return false;
  }
  return true;
}

// True means the join was queued or sent, not that the driver is in the race. A guest's packet
// carries neither the car name nor aiIndex; on the host both go straight to QueueDriverJoin.
bool SendDriver(DriverInfo& info, const char* carName, int aiIndex) {
  if (!g_raceState || FindCarName(carName) < 0) return false;
  if (g_net.hosting) return QueueDriverJoin(info, carName, aiIndex);
  // The host names the entrant and the computer; the car choice follows once the entrant exists.
  uint8_t packet[kDriverRequestBytes] = {3, 0, 0, 0};
  std::memcpy(packet + 4, &info, sizeof info);
  // These zeros must follow the copy, so that they win over whatever info put at those two places.
  packet[27] = 0;
  packet[67] = 0;
  SendCommandPacket(0, packet, sizeof packet);
  return true;
}

RaceEntry* LocalEntrant() { return g_raceState ? g_raceState->FindLocalDriver() : nullptr; }

}  // namespace

bool SendJoinRequest(const char* carName) {
  if (!g_raceState || !g_trackWorld) return false;
  if (!JoinLimitsAllow(g_trackWorld->GetStartPositionCount())) return false;
  DriverInfo info;
  FillLocalDriverInfo(info, nullptr);
  return SendDriver(info, carName, -1);
}

bool SendAIJoinRequest(int nameIndex, const char* carName) {
  if (nameIndex < 0 || nameIndex >= kAiNameCount || !g_raceState) return false;
  // With no track world one start position is assumed, so an AI driver then fits only into an
  // empty race.
  if (!JoinLimitsAllow(g_trackWorld ? g_trackWorld->GetStartPositionCount() : 1)) return false;
  const AiName& name = g_aiNames[nameIndex];
  char text[25] = {};
  std::memcpy(text, name.name, 24);
  // Only this computer's own driver name is compared here, without regard to case.
  if (strncasecmp(text, PlayerAt(OwnConnection()).driverName, 24) == 0) {
    AddInfoMessage(TranslateMessageText("Name is already used"));
    return false;
  }
  if (g_trackWorld && g_trackWorld->CheckRallycross() && !CanAiDriveRallycross(carName)) {
    char line[128];
    std::snprintf(line, sizeof line, Tx("3h_ainoxral"), carName);
    AddErrorMessage(line);
    return false;
  }
  DriverInfo info;
  if (!FillAiDriverInfo(info, text, name.woman ? 33 : 32, carName)) return false;
  // The text handed to FillAiDriverInfo ends after the 24 name bytes, so the plate is copied
  // separately into the 8 bytes behind them.
  std::memcpy(info.name + 24, name.plate, 8);
  return SendDriver(info, carName, nameIndex);
}

// May change g_selectedCar: when the chosen car is unknown or not allowed, the first allowed car
// of the table replaces it. With allowedCars 0b0110 and car 0 selected, bit 0 is clear and car 1
// is taken. False means no car is allowed, and the selection is left as it was.
bool CheckSelectedCarAllowed() {
  const int index = FindCarName(g_selectedCar);
  if (index >= 0 && (g_net.allowedCars >> index & 1)) return true;
  for (int i = 0; i < kCarCount; ++i)
    if (g_net.allowedCars >> i & 1) {
      CopyText(g_selectedCar, g_cars[i].longName, sizeof g_selectedCar);
      return true;
    }
  return false;
}

// Starts at 1 because this computer's host record is not a guest; with no guests the answer is
// true.
bool AllGuestsReady() {
  for (int n = 1; n < PlayerCount(); ++n)
    if (!g_net.players[n].trackLoaded) return false;
  return true;
}

// A guest goes by the host's limit once it is known. ClearSession sets hostMaxCars to 0, and until
// it is filled the local setting g_carsInRace applies.
int SessionMaxCars() { return !g_net.hosting && g_net.hostMaxCars > 0 ? g_net.hostMaxCars : g_carsInRace; }

bool IsMultiplayerHost() { return g_netSession.multiplayer && g_net.hosting; }
bool IsHostNotReplaying() { return g_net.hosting && !g_netSession.mprPlayback; }
// ClearSession gives Player 0 the admin flag even when alone, so without the multiplayer test a
// lone computer would report itself as admin.
int OwnAdminFlag() {
  return g_netSession.multiplayer && !g_netSession.mprPlayback ? PlayerAt(OwnConnection()).admin : 0;
}

bool IsTrackBusy() {
  return g_net.messages.changingTrack || g_net.messages.trackChangePending || (g_trackWorld && g_trackWorld->IsLoading());
}

// Names that differ only in their colour codes count as the same. The player numbered except is
// skipped, so that a driver does not collide with its own name.
bool IsNameUsedByPlayer(const char* name, int except) {
  const std::string wanted = StripColourCodes(name, 24);
  for (int n = 0; n < PlayerCount(); ++n)
    if (n != except && StripColourCodes(PlayerAt(n).driverName, 24) == wanted) return true;
  return false;
}

bool IsStartBlocked() {
  const World* w = g_trackWorld;
  const RaceState* rs = g_raceState;
  if (!w || !rs || !w->routeStart.set) return false;
  // Positions and limit share the scale of 16 fraction bits, so 6 is 393216, whose square needs 64
  // bits. A car 3 and 4 away on the two axes is at distance 5 and blocks; one at exactly 6 does
  // not. Height plays no part.
  const int64_t limit = int64_t(6) << 16;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* car = rs->entrants[i].car;
    if (!car) continue;
    const int64_t dx = int64_t(car->position.x) - w->routeStart.position.x;
    const int64_t dy = int64_t(car->position.y) - w->routeStart.position.y;
    if (dx * dx + dy * dy < limit * limit) return true;
  }
  return false;
}

// Writes out only when it returns true. It covers tracks without a set route start; where one is
// set, IsStartBlocked decides by the cars' positions instead.
bool FormatStartBlockCountdown(const char* action, char* out, int size) {
  const RaceState* rs = g_raceState;
  if (!rs || !g_gameSession || g_gameMode != kModeRunning || (g_trackWorld && g_trackWorld->routeStart.set) ||
      !IsRaceSession() || !g_netSession.multiplayer || g_netSession.mprPlayback)
    return false;
  const int32_t elapsed = rs->raceClock - int32_t(rs->startDelay) * 100;
  if (elapsed >= kJoinBlockHundredths) return false;
  // Time before the start counts as 0: an elapsed time of -50 shows 12, and 350 shows 12 - 3 = 9.
  std::snprintf(out, size_t(size), "%s (%d)", action, 12 - (elapsed > 0 ? elapsed : 0) / 100);
  return true;
}

// ---- Requests.

int RequestEndRace() {
  if (!g_raceState) return 0;
  // In a replay there is no session to ask, so ending the race means going back to single player.
  if (g_netSession.mprPlayback || g_gameMode == kModeSprPlayback) {
    ReturnToSinglePlayer();
    return 1;
  }
  // Returns 1 even when the request was held back; 0 only means that there is no race.
  if (!GuestMayRequest()) return 1;
  QueueRequest(17, 0, 0);
  return 1;
}

void RequestStartRace() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  // With a route start and other entrants present, a restart would hit everyone, so only the own
  // entrant is asked to leave, by the same message RequestSpectate sends. Without an own entrant
  // nothing is sent. A lone entrant falls through to the normal start request.
  if (g_netSession.multiplayer && g_trackWorld && g_trackWorld->routeStart.set && rs->entrantCount > 1) {
    if (GuestConnecting("3a_crestart")) return;
    if (RaceEntry* e = LocalEntrant()) {
      QueueRequest(17, 7, e->driver.entrantId);
      g_startRequested = 1;
    }
    return;
  }
  if (GuestMayRequest()) QueueRequest(17, 1, 0);
}

// The restart key and menu ask for what "start race" asks: a new start of the session.
void RequestRestart() { RequestStartRace(); }

void RequestQualify() {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  if (g_layoutRoute.routeCount != 0) return SayCantQualify("3g_cfg_auto");
  if (rs->raceLengthCode == 0) return SayCantQualify("3a_qulfprac");
  if (!IsQualifyingEnabled()) return SayCantQualify("3a_qulfnote");
  if (GuestMayRequest()) QueueRequest(17, 2, 0);
}

void RequestJoinRace() {
  g_startRequested = 0;
  RaceState* rs = g_raceState;
  if (!rs) return;
  if (rs->HasLocalDriver()) {
    AddInfoMessage(Tx("3g_drv_alrd"));
    return;
  }
  // Must come before the join is sent, because it may replace g_selectedCar with an allowed car.
  // With none allowed or selected, the driver goes to the pits instead.
  if (!CheckSelectedCarAllowed() || !g_selectedCar[0]) {
    RequestEnterPits();
    return;
  }
  if (IsStartBlocked()) {
    AddInfoMessage(Tx("3a_autojblk"));
    return;
  }
  if (GuestConnecting("3g_join_btn")) return;
  if (g_netSession.falseStart) {
    AddInfoMessage(Tx("3h_falsesta"));
    return;
  }
  // This is the session's limit on cars; JoinLimitsAllow later tests the track's start positions
  // as well.
  if (rs->entrantCount >= SessionMaxCars()) {
    AddInfoMessage(TranslateMessageText("Race is full"));
    return;
  }
  char countdown[64];
  // Only the yes or no counts here; the formatted text is dropped.
  if (FormatStartBlockCountdown("", countdown, sizeof countdown)) return;
  SendJoinRequest(g_selectedCar);
}

void RequestSpectate() {
  if (!g_raceState || GuestConnecting("3a_cspectat")) return;
  if (RaceEntry* e = LocalEntrant()) QueueRequest(17, 7, e->driver.entrantId);
}

void RequestEnterPits() {
  if (!g_raceState || GuestConnecting("3a_cntrpits")) return;
  RaceEntry* e = LocalEntrant();
  // A new number plate needs a new entrant: this one leaves and the driver joins again in the pits.
  if (e && e->car && std::memcmp(e->driver.name + 24, g_numberPlate, 8) != 0)
    QueueRequest(17, 7, e->driver.entrantId);
  else
    QueueRequest(18, 0, 0);
}

// Sends one message for each driver setting that differs from the old values passed in. Returns 0
// when a connecting guest or a name in use stops it, before anything is queued, and 1 otherwise,
// even if nothing had changed.
int SendDriverName(Screen* screen, const char* oldName, int callerByte, int oldBody, int skinChanged, int oldOption) {
  if (g_netSession.guestConnecting) {
    AddInfoMessage(Tx("3g_waitplyc"));
    return 0;
  }
  // Name and plate form one block of 24 + 8 bytes, padded with zeros. oldName must be laid out the
  // same way for the comparison, and a new plate alone counts as a change.
  char now[32] = {};
  std::strncpy(now, g_plyName, 24);
  std::memcpy(now + 24, g_numberPlate, 8);
  const int own = OwnConnection();
  if (std::memcmp(now, oldName, 32) != 0) {
    if ((g_raceState && g_raceState->IsNameTaken(now, own)) || IsNameUsedByPlayer(now, own)) {
      if (screen) ShowMessage(screen, Tx("3a_nosharnm"));
      else AddErrorMessage(Tx("3a_nosharnm"));
      return 0;
    }
    uint8_t m[36] = {6, uint8_t(callerByte), 0, 0};
    std::memcpy(m + 4, now, 32);
    QueueGameMessageRecorded(m, sizeof m, 0);
  }
  if (RaceEntry* e = LocalEntrant()) {
    const uint8_t id = e->driver.entrantId;
    if (oldBody != g_driverBodyModel) {
      const uint8_t m[4] = {8, id, uint8_t(g_driverBodyModel), 0};
      QueueGameMessageRecorded(m, 4, 0);
    }
    if (skinChanged) {
      // Layout: 4 header bytes, the skin's file time in 4, then 15 bytes of its name; the last
      // byte stays 0 and ends the name.
      uint8_t m[24] = {55, id, 0, 0};
      PutLe32(m + 4, SkinFileTime(kHelmetCode, g_driverSkin));
      std::memcpy(m + 8, g_driverSkin, 15);
      QueueGameMessageRecorded(m, sizeof m, 0);
    }
    if (oldOption != g_driverPosition) {
      const uint8_t m[4] = {9, g_driverPosition, 0, 0};
      QueueGameMessageRecorded(m, 4, 0);
    }
    SendPlayerFlagsIfChanged(*e);
  }
  // One flush after all the messages, so they are queued together.
  FlushGameMessages(0);
  return 1;
}

namespace {

// Before the driver has a car, the gearbox of the selected car stands in for it.
uint16_t ControlBits(const RaceEntry& e) {
  const int gearbox = e.car ? e.car->driveKind : GetCarGearboxType(g_selectedCar);
  return uint16_t(GetControlFlags(gearbox, false) & kControlFlagMask);
}

}  // namespace

void UpdatePlayerFlags(RaceEntry& e) {
  e.driver.playerFlags = uint16_t((e.driver.playerFlags & ~kControlFlagMask) | ControlBits(e));
}

// Compares and sends only; playerFlags is not written here, so calls go on sending until something
// such as UpdatePlayerFlags stores the new bits. The bits travel low byte first: 0x0123 goes as
// 0x23, 0x01.
void SendPlayerFlagsIfChanged(RaceEntry& e) {
  const uint16_t bits = ControlBits(e);
  if (bits == (e.driver.playerFlags & kControlFlagMask)) return;
  const uint8_t m[4] = {26, e.driver.entrantId, uint8_t(bits), uint8_t(bits >> 8)};
  QueueGameMessageRecorded(m, 4, 0);
}

void SendHostLimits() {
  uint8_t packet[8] = {87, uint8_t(g_carsInRace), uint8_t(g_maxConns), 0};
  PutLe32(packet + 4, uint32_t(g_mpRules));
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) SendCommandPacket(i, packet, sizeof packet);
}

void SetControlLabel(RaceEntry& e) {
  const int n = e.driver.connection;
  // AI drivers are left out, since they share their computer's connection number and would
  // overwrite the label of its human driver.
  if (e.driver.playerType >= kLocalAi || n >= PlayerCount()) return;
  const uint16_t f = e.driver.playerFlags;
  // The first flag that is set wins, in the order mouse, keyboard, keyboard help; W is what
  // remains.
  PlayerAt(n).controlLabel = (f & kPlayerMouse) ? "M" : (f & kPlayerKeyboard) ? "Kn" : (f & kPlayerKeyboardHelp) ? "Ks" : "W";
}

// ---- Kick and ban votes.

bool KickVoteRunning() { return g_net.messages.vote.kind != 0; }

void CancelKickVote() { EndVoteOnTimeout(); }

std::string VoteMessageText(int ownConnId) {
  const KickVote& v = g_net.messages.vote;
  const Player* voter = FindPlayerByConnId(v.voter);
  // The stored names may fill all 24 bytes, so each buffer has one more that stays 0. The question
  // mark remains when the voter is no longer in the table.
  char voterName[25] = "?", target[25] = {}, user[25] = {};
  if (voter) std::memcpy(voterName, voter->driverName, 24);
  std::memcpy(target, v.driverName, 24);
  std::memcpy(user, v.userName, 24);
  char line[512];
  int at = std::snprintf(line, sizeof line, Tx(v.kind == 2 ? "3h_vote_ban" : "3h_vote_kic"), voterName, target, user,
                         int(v.votes), int(v.needed));
  // The extra hint is only for those who can still join in, not for the target or the voter.
  // snprintf returns the length it wanted, so at is tested against the buffer before it is used as
  // an offset.
  if (at >= 0 && ownConnId != v.target && ownConnId != v.voter && at < int(sizeof line))
    std::snprintf(line + at, sizeof line - size_t(at), "%s", Tx("3a_spcpres1"));
  // Cuts the message to at most 127 characters.
  line[127] = 0;
  return line;
}

void ShowVoteMessage() { AddInfoMessage(VoteMessageText(PlayerAt(OwnConnection()).connId).c_str()); }

void CompleteVote(int voterN) {
  // A copy, not a reference: the kind is still needed for the packet after BanUser has run,
  // whatever happens to the shared vote state meanwhile.
  const KickVote v = g_net.messages.vote;
  if (v.kind == 0) return;
  char user[25] = {};
  std::memcpy(user, v.userName, 24);
  const int target = FindGuestIndexByConnId(v.target);
  // FindGuestIndexByConnId gives 0 for a target that has left; -1 then stands for no client, and
  // the user name alone identifies it.
  BanUser(user, v.kind == 2, 0, target > 0 ? FindClient(target, nullptr) : -1);
  char voterName[25] = "?";
  const Player* voter = voterN >= 0 && voterN < PlayerCount() ? &PlayerAt(voterN) : nullptr;
  if (voter) std::memcpy(voterName, voter->driverName, 24);
  char line[128];
  std::snprintf(line, sizeof line, Tx("3a_xcomplvt"), voterName);
  AddInfoMessage(line);
  // Byte 3 names the voter here, whereas the vote a guest sends in JoinKickBanVote carries the
  // target in byte 2 and 0 in byte 3.
  const uint8_t done[4] = {21, v.kind, 0, voter ? voter->connId : uint8_t(0)};
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) SendCommandPacket(i, done, sizeof done);
  ClearVoteState();
}

void JoinKickBanVote() {
  const KickVote& v = g_net.messages.vote;
  if (v.kind == 0) {
    AddInfoMessage(Tx("3a_novotepg"));
    return;
  }
  // The host's own vote completes the running vote at once, without regard to the votes counted so
  // far. A guest only sends its vote and changes nothing locally.
  if (g_net.hosting) {
    CompleteVote(0);
    return;
  }
  const uint8_t packet[4] = {21, v.kind, v.target, 0};
  SendCommandPacket(0, packet, sizeof packet);
}

// ---- The host's own check of its guests' requests.

namespace {

// Per connection id: the host's step when that guest's last restart, start, qualify or end request
// arrived; -1 none.
int32_t g_guestRequestStep[256];
// Decides whether the stored step counts; the steps start as 0, which could otherwise pass for a
// request made at step 0.
bool g_guestRequestSeen[256];

}  // namespace

// False when a limited request comes too soon after that guest's last one. Ids outside 1..255 are
// not tracked and pass. The length bytes must chain to the record's end as MessagesChain demands,
// because the walk relies on them.
bool GuestRequestsWithinLimit(int connId, int32_t step, const uint8_t* messages, int length) {
  if (connId <= 0 || connId > 255) return true;
  for (int at = 0; at + 1 < length; at += 1 + messages[at]) {
    const uint8_t* m = messages + at + 1;
    // Only kinds 0, 1 and 2 of message 17 are limited, so leaving as a spectator (kind 7) passes
    // freely. In a record 4, 17, 1, 0, 0 the length 4 leads the walk from 0 to 5.
    if (messages[at] != 4 || m[0] != 17 || m[1] > 2) continue;
    // Two such requests in one record are 0 steps apart, so the second is refused. A refusal does
    // not move the stored step.
    if (g_guestRequestSeen[connId] && step - g_guestRequestStep[connId] < kVoteRequestSteps) return false;
    g_guestRequestSeen[connId] = true;
    g_guestRequestStep[connId] = step;
  }
  return true;
}

// AllocateId hands ids out again, so without this a new guest could inherit the wait of the one
// that had its id before. Clearing the flag is enough; the old step is then not read.
void ResetGuestRequestLimit(int connId) {
  if (connId > 0 && connId <= 255) g_guestRequestSeen[connId] = false;
}

}  // namespace kvz
