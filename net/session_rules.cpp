/*
 * Decides and announces what a multiplayer session allows, reports it to the master server, and
 * runs the clock of a vote. Refusals become info lines on the computer that asked, with the player
 * number handed back. Lap times, splits and results go out only while IsHostOnMaster holds, so a
 * guest or a playback reports none. Text-tagged packets leave through SendMasterPacket, while
 * SendToMaster takes a body and a type number. The last host info sent is kept here, so an
 * unchanged one is not repeated; the vote itself lives in g_net.messages.
 */
#include "net/session_rules.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/program.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "display/skins.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/master_link.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/race_timing.h"
#include "world/layout.h"
#include "world/world.h"
#include "ui/message.h"

namespace kvz {

namespace {

// Message handlers run on every computer, so the line appears only where n is the own connection:
// a refusal for Player 3 is shown on that computer alone. The text behind formatKey serves as the
// format and must take exactly one string. Returns n unchanged in either case.
int SayCant(const char* formatKey, const char* actionKey, int n) {
  if (n != OwnConnection()) return n;
  char line[128];
  std::snprintf(line, sizeof line, Tx(formatKey), Tx(actionKey));
  AddInfoMessage(line);
  return n;
}

// The last "HIP" that went to the master; all zero (never a real one: byte 0 is 'H') until then.
uint8_t g_lastHostInfo[20];

}  // namespace

int SayCantWhileGuestConnecting(const char* actionKey, int n) { return SayCant("3a_no_x_plc", actionKey, n); }
int SayCantWhileChangingTrack(const char* actionKey, int n) { return SayCant("3a_no_x_cht", actionKey, n); }
int SayCantWhileCarOnTrack(const char* actionKey, int n) { return SayCant("3g_no_x_car", actionKey, n); }
// Passing the own connection makes the test in SayCant succeed, so the line is always shown here.
// reasonKey is itself a text key.
void SayCantQualify(const char* reasonKey) { SayCant("3a_noqual_x", reasonKey, OwnConnection()); }

void PlaySoundIfOwn(int n, int sound) {
  if (n == OwnConnection() && !g_netSession.mprPlayback && g_gameMode != kModeSprPlayback) PlayUiSound(sound);
}

// A race length code of 0 rules qualifying out even with minutes set, and so does a track without
// a timing path.
bool IsQualifyingEnabled() {
  const RaceState* rs = g_raceState;
  return rs && rs->qualifyingMinutes != 0 && rs->raceLengthCode != 0 && g_trackWorld && g_trackWorld->timingPath;
}

// False while a registration is still running, even if the connection is already up. Both flags
// are atomics because the registration worker runs beside this code.
bool IsHostOnMaster() {
  return g_netSession.multiplayer && g_net.hosting && !g_netSession.mprPlayback &&
         g_masterConnected.load(std::memory_order_acquire) && !g_registrationBusy.load(std::memory_order_acquire);
}

void SendJoinedToMaster(uint32_t masterUserId) {
  if (!IsHostOnMaster()) return;
  uint8_t p[8] = {'J', 'O', 'J', 0};
  PutLe32(p + 4, masterUserId);
  SendMasterPacket(p, sizeof p);
}

void SendLeftToMaster(uint32_t masterUserId) {
  if (!IsHostOnMaster()) return;
  uint8_t p[12] = {'J', 'O', 'L', 0};
  PutLe32(p + 4, masterUserId);
  SendMasterPacket(p, sizeof p);
}

// The whole packet is cleared first because SendHostInfoToMaster compares all 20 bytes: stray
// values in the unused ones would look like a change. Without a world or a known site, bytes 4 to
// 6 stay zero.
void BuildHostInfo(uint8_t p[20]) {
  std::memset(p, 0, 20);
  std::memcpy(p, "HIP", 4);
  const World* w = g_trackWorld;
  const int site = w ? FindTrackSite(w->siteName) : -1;
  if (site >= 0) {
    p[4] = uint8_t(site);
    // Configurations count from 1 in the world and from 0 in the packet.
    p[5] = uint8_t(w->configuration - 1);
    p[6] = uint8_t(w->reversed != 0);
  }
  p[7] = uint8_t(g_maxConns - (g_dedicatedMode != kDedicatedNo ? 1 : 0));
  PutLe32(p + 8, uint32_t(g_mpRules));
  // The two bits are added, not ORed, so g_mpFlags must hold neither of them itself. Flags of 1
  // with qualifying and a game pass give 1 + 4 + 8 = 13.
  PutLe32(p + 12, uint32_t(g_mpFlags) + (IsQualifyingEnabled() ? 4 : 0) + (g_gamePass[0] ? 8 : 0));
  p[16] = uint8_t(w && w->dynamicObjectCount > 0 ? 1 : 0);
  p[17] = uint8_t(g_carsInRace);
}

void SendHostInfoToMaster() {
  // Also from the registration worker, before the session counts as on the master.
  if (!g_masterConnected.load(std::memory_order_acquire)) return;
  uint8_t p[20];
  BuildHostInfo(p);
  if (std::memcmp(p, g_lastHostInfo, sizeof p) == 0) return;
  // Remembered only after a successful send, so a failed one is tried again at the next call.
  if (SendMasterPacket(p, sizeof p)) std::memcpy(g_lastHostInfo, p, sizeof p);
}

// The next SendHostInfoToMaster then finds a difference and sends, even if nothing has changed.
void ForgetHostInfo() { std::memset(g_lastHostInfo, 0, sizeof g_lastHostInfo); }

// "HRS": a race (code, 0) or a qualifying session (0, minutes) starts.
void SendRaceSettingsToMaster(int code, int minutes) {
  if (!IsHostOnMaster()) return;
  const uint8_t p[8] = {'H', 'R', 'S', 0, uint8_t(code), uint8_t(minutes), 0, 0};
  SendMasterPacket(p, sizeof p);
}

// Makes no check of the master link; ReportPlayerToMaster is the variant that does. The range is
// that of the table, not PlayerCount, so a slot beyond the current count can still be reported.
void SendUserIdToMaster(int n, int type) {
  if (n < 0 || n >= kMaxPlayers) return;
  uint8_t id[4];
  PutLe32(id, PlayerAt(n).masterUserId);
  SendToMaster(id, type, 4, n);
}

void ReportPlayerToMaster(int n, int type) {
  if (IsHostOnMaster()) SendUserIdToMaster(n, type);
}

namespace {

// "SK2" with a skin's file name, once per skin the participant shows.
void NoteSkinToMaster(char noted[20], const char* code, const char* skin) {
  // The noted buffer holds just the latest name. The same skin again is silent, but A, B, A sends
  // three packets. A default skin returns before touching it, so A, default, A sends one.
  if (IsDefaultSkin(skin)) return;
  char name[20] = {};
  if (!MakeSkinName(name, sizeof name, code, skin) || std::strncmp(name, noted, 20) == 0) return;
  std::memcpy(noted, name, 20);
  uint8_t p[24] = {'S', 'K', '2', 0};
  std::memcpy(p + 4, name, 20);
  SendMasterPacket(p, sizeof p);
}

}  // namespace

// An unknown car stops everything, skins included. Skins are noted for human drivers only, and
// before the car packet; an AI driver's car still goes out, under the user id of Player n.
void ReportCarChoiceToMaster(int n, const RaceEntry& e) {
  const int car = FindCarName(e.choice.carName);
  if (!IsHostOnMaster() || n < 0 || n >= PlayerCount() || car < 0) return;
  Player& p = PlayerAt(n);
  if (e.driver.playerType == kLocalHuman || e.driver.playerType == kRemoteHuman) {
    // One byte longer than the stored names, so a name that fills all 16 bytes still ends in a
    // zero.
    char skin[17] = {};
    std::memcpy(skin, e.choice.colours.name, 16);
    NoteSkinToMaster(p.carSkinNoted, g_cars[car].code, skin);
    std::memcpy(skin, e.driver.helmetSkin, 16);
    NoteSkinToMaster(p.helmetSkinNoted, kHelmetCode, skin);
  }
  uint8_t b[8] = {};
  PutLe32(b, p.masterUserId);
  b[4] = uint8_t(car);
  SendToMaster(b, 19, sizeof b, n);
}

void ReportGridClearedToMaster() {
  if (!IsHostOnMaster()) return;
  const uint8_t p[8] = {'H', 'C', 'L', 0};
  SendMasterPacket(p, sizeof p);
}

void ReportTakeOverToMaster(int newConnection, int oldConnection) {
  if (!IsHostOnMaster()) return;
  uint8_t b[8] = {};
  if (newConnection >= 0 && newConnection < kMaxPlayers) PutLe32(b, PlayerAt(newConnection).masterUserId);
  if (oldConnection >= 0 && oldConnection < kMaxPlayers) PutLe32(b + 4, PlayerAt(oldConnection).masterUserId);
  SendToMaster(b, 31, sizeof b, -1);
}

bool IsChangingTrack() { return g_net.messages.changingTrack != 0; }

// Times are in hundredths of a second: 8345 becomes 1, 23, 45. The cap of 360000 gives 60, 0, 0,
// and a negative time cast to unsigned by a caller ends there too.
void PackLapTime(uint32_t t, uint8_t out[4]) {
  t = t > 360000 ? 360000 : t;
  out[0] = uint8_t(t / 6000);
  out[1] = uint8_t(t % 6000 / 100);
  out[2] = uint8_t(t % 100);
  out[3] = 0;
}

// Adds an hours byte and has no cap: 754321 becomes 2, 5, 43, 21.
void PackLongTime(uint32_t t, uint8_t out[5]) {
  out[0] = uint8_t(t / 360000);
  out[1] = uint8_t(t % 360000 / 6000);
  out[2] = uint8_t(t % 6000 / 100);
  out[3] = uint8_t(t % 100);
  out[4] = 0;
}

namespace {

// The site of the race's track when the master keeps its times (no autocross route); -1 otherwise.
int ReportedSite() {
  // Includes the IsHostOnMaster test, so the split and lap reports need none of their own. Site 3
  // is a special case: configuration 3 counts even if the site is not marked as reported,
  // configuration 2 does not.
  const World* w = g_trackWorld;
  if (!IsHostOnMaster() || !w || g_layoutRoute.routeCount != 0) return -1;
  int reported = 0;
  const int site = FindTrackSite(w->siteName, &reported);
  return site >= 0 && (reported || (site == 3 && w->configuration > 2)) ? site : -1;
}

// The computer of a human entrant, as a Player number; -1 for an AI driver or a computer gone.
int HumanConnection(const RaceEntry& e) {
  const int n = e.driver.connection;
  const bool human = e.driver.playerType == kLocalHuman || e.driver.playerType == kRemoteHuman;
  return human && n >= 0 && n < PlayerCount() ? n : -1;
}

}  // namespace

void ReportSplitToMaster(const RaceEntry& e, int split, int32_t time) {
  const int n = HumanConnection(e);
  if (n < 0 || ReportedSite() < 0 || FindCarName(e.choice.carName) < 0) return;
  uint8_t b[8] = {};
  PutLe32(b, PlayerAt(n).masterUserId);
  PackLapTime(uint32_t(time), b + 4);
  // The type is split + 10 held to 13 to 15: split 4 goes as 14, 3 or less as 13, 5 or more as 15.
  SendToMaster(b, std::clamp(split + 10, 13, 15), sizeof b, n);
}

void ReportLapToMaster(const RaceEntry& e, int32_t lapTime) {
  const int n = HumanConnection(e), site = ReportedSite(), car = FindCarName(e.choice.carName);
  if (n < 0 || site < 0 || car < 0) return;
  // Cannot be null here, since ReportedSite gives -1 without a world.
  const World* w = g_trackWorld;
  uint8_t b[12] = {};
  PutLe32(b, PlayerAt(n).masterUserId);
  b[4] = uint8_t(site);
  b[5] = uint8_t(w->configuration - 1);
  b[6] = uint8_t(w->reversed != 0);
  b[7] = uint8_t(car);
  PackLapTime(uint32_t(lapTime), b + 8);
  SendToMaster(b, 1, sizeof b, -1);
}

// A final result of a race with no autocross route, on a site whose times the master keeps.
void ReportResultToMaster(const ResultRow& row, int position) {
  // Works from the result row alone, user id included, so the driver's computer need not be
  // connected any more.
  const World* w = g_trackWorld;
  const RaceState* rs = g_raceState;
  if (!IsHostOnMaster() || !w || !rs || g_layoutRoute.routeCount != 0) return;
  int reported = 0;
  const int site = FindTrackSite(w->siteName, &reported);
  if (site < 0 || !(reported || (site == 3 && w->configuration > 2))) return;
  char code[4] = {};
  std::memcpy(code, row.carCode, 3);
  const int car = FindCarCode(code);
  if (car < 0) return;
  uint8_t p[32] = {};
  PutLe32(p, row.userId);
  p[4] = uint8_t(site);
  // Places are sent from 1, which leaves 0 to mean disqualified.
  p[5] = uint8_t(w->configuration - 1);
  p[6] = uint8_t(w->reversed != 0);
  p[7] = uint8_t(car);
  p[8] = uint8_t((row.resultFlags & kResultDisqualified) != 0 ? 0 : position + 1);
  p[9] = uint8_t(rs->entrantCount);
  p[10] = rs->raceLengthCode;
  PackLongTime(row.totalTime, p + 11);
  PutLe16(p + 16, row.laps);
  p[18] = row.resultFlags;
  p[19] = row.pitStops;
  SendToMaster(p, 20, sizeof p, -1);
}

// A restart during qualifying ends it: the rows not yet final go to the master as its results (row
// number from 1 and the field's size) and are final from then on.
void ReportQualifyingToMaster(int outcome) {
  RaceState* rs = g_raceState;
  if (outcome != 2 || g_racePhase != kPhaseQualifying || !rs || !IsQualifyingEnabled() || !IsHostOnMaster())
    return;
  // Drivers without a row still count: 5 rows and 8 entrants give a field of 8.
  const int field = std::max<int>(rs->resultCount, rs->entrantCount);
  for (int i = 0; i < rs->resultCount; ++i) {
    ResultRow& row = rs->results[i];
    // A final row is skipped but keeps its place, so the rows after it are not renumbered.
    if (row.resultFlags & kResultFinal) continue;
    uint8_t p[8] = {};
    PutLe32(p, row.userId);
    p[4] = uint8_t(i + 1);
    p[5] = uint8_t(field);
    SendToMaster(p, 6, sizeof p, -1);
    // Marking the row final keeps a second call from sending it again.
    row.resultFlags = static_cast<uint8_t>((row.resultFlags & ~kResultAnnounced) | kResultFinal);
  }
}

void ClearVoteState() {
  // The vote and the players' ballots go together; a ballot left behind would carry over into the
  // next vote. voteTimer may keep its value, as ServiceVoteTimer ignores it while kind is 0.
  g_net.messages.vote = KickVote{};
  for (Player& p : g_net.players) p.kickVoteCast = 0;
}

void ClearPhaseFlags() {
  for (Player& p : g_net.players) p.entryVote = 0;
}

bool IsOwnLiveConnection(int n) { return n == OwnConnection() && !g_netSession.mprPlayback; }

// Acts on the host only: a guest returns with its vote state untouched. The host tells each guest
// first and then clears its own state.
void EndVoteOnTimeout() {
  if (!IsOnlineHost() || g_net.messages.vote.kind == 0) return;
  AddInfoMessage(Tx("3a_votecanc"));
  const uint8_t cancelled[4] = {21, 0, 0, 0};
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) SendCommandPacket(i, cancelled, sizeof cancelled);
  ClearVoteState();
}

void ServiceVoteTimer(int frameMs) {
  SessionMessagesState& s = g_net.messages;
  if (s.vote.kind == 0 || s.voteTimer <= 0) return;
  // The timer may pass below zero: 30 left and a frame of 50 give -20, which ends the vote. The
  // test above then stops further counting.
  s.voteTimer -= frameMs;
  if (s.voteTimer <= 0) EndVoteOnTimeout();
}


// True means refused with the line already shown, so the caller only has to stop.
bool RefuseDuringTrackChange(const char* actionKey) {
  if (!g_net.messages.changingTrack) return false;
  char line[128];
  std::snprintf(line, sizeof line, Tx("3a_no_x_cht"), Tx(actionKey));
  AddInfoMessage(line);
  return true;
}

bool RefuseDuringJoinOrTrackChange(const char* actionKey) {
  // Tested first, so that just one line appears when a guest is connecting during a track change.
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting(actionKey, OwnConnection());
    return true;
  }
  return RefuseDuringTrackChange(actionKey);
}

void LeaveMultiplayer() {
  if (!g_netSession.multiplayer) return;
  // Closed before the fields are reset, while they still describe the session. Afterwards they
  // describe a single computer with connection 0, and a second call does nothing.
  CloseNetwork();
  g_netSession.multiplayer = 0;
  g_netSession.connectionCount = 1;
  g_netSession.ownConnection = 0;
}

}  // namespace kvz
