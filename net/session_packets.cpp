// The session messages, executed on every computer at the same step: who is in the session, the
// track, the session settings and votes.
#include "net/session_packets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/chat_guard.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/net_messages.h"
#include "net/initial_state.h"
#include "net/master_link.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "race/grid_file.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/car_model.h"
#include "world/world.h"

namespace kvz {
namespace {

// Caps the lap count in HandleRaceLaps, which comes as one byte and could reach 255: a request for
// 200 laps becomes 190.
constexpr int kMostLapsWithoutQualifying = 190;

// strnlen stops at size, so a fixed-width field that fills all its bytes without a final 0 can be
// passed.
std::string Name(const char* text, size_t size) { return MakeNameText(std::string(text, strnlen(text, size)).c_str()); }

// A format with a single %s leaves b unused. Lines longer than 159 characters are cut.
void InfoLine(const char* format, const std::string& a, const std::string& b = std::string()) {
  char line[160];
  std::snprintf(line, sizeof line, format, a.c_str(), b.c_str());
  AddInfoMessage(line);
}

// The session's race-length word and the race state's, by the track's rules.
void SetRaceLengthCode(int code) {
  // ApplyRaceLength may change the code, so its result, not the request, is what the session
  // keeps. Without a race state, a track with a timing path but no lapped path gets code 1.
  if (g_raceState)
    code = ApplyRaceLength(*g_raceState, code);
  else if (g_trackWorld && g_trackWorld->timingPath && !g_trackWorld->lappedPath)
    code = 1;
  g_netSession.raceLengthCode = code;
}

// Keeps the session's copy and the race state's byte equal; with no race state only the session's
// copy is set.
void SetQualifyingMinutes(int minutes) {
  g_netSession.qualifyingMinutes = minutes;
  if (g_raceState) g_raceState->qualifyingMinutes = uint8_t(minutes);
}

}  // namespace

// Order matters: the old name is compared and put into the message text before the entrant and
// then the Player are overwritten.
void HandleNameChange(const uint8_t* m, int, int n) {
  // The 24-byte name (its last byte forced to 0), then the 8-byte plate, which need not end in 0.
  char full[33] = {};
  // One copy takes both fields. The 33rd byte of full stays 0, so an 8-character plate still ends
  // as a string.
  std::memcpy(full, m + 4, 32);
  full[23] = 0;
  const char* name = full;
  const char* plate = full + 24;
  RaceState* rs = g_raceState;
  Player& p = PlayerAt(n);
  // A taken name changes nothing on any computer. The one that asked also puts its own name and
  // plate settings back to what the Player record holds.
  if (rs && rs->IsNameTaken(name, n)) {
    if (IsOwnLiveConnection(n)) {
      AddErrorMessage(Tx("3a_nosharnm"));
      CopyText(g_plyName, p.driverName, sizeof g_plyName);
      std::memcpy(g_numberPlate, p.plate, sizeof g_numberPlate);
    }
    return;
  }
  const bool renamed = std::strncmp(name, p.driverName, 24) != 0;
  // All 8 bytes are compared because the plate may lack a final 0, so a difference behind an early
  // 0 counts as a change too.
  const bool replated = std::memcmp(plate, p.plate, 8) != 0;
  const std::string before = Name(p.driverName, 24), after = Name(name, 24);
  if (renamed) {
    // With m[1] set the text takes the new name first; a plain rename takes the old one first.
    if (m[1])
      InfoLine(Tx("3g_xtakovrx"), after, before);
    else
      InfoLine(Tx("3a_xrenamex"), before, after);
  }
  if (!renamed && !replated) return;
  DelaySyncCheck();
  g_sessionCallees.sendZiZuvDriverRenamed(n, full);
  if (RaceEntry* e = rs ? rs->FindByConnection(n) : nullptr) {
    // The entrant gets name and plate as one run of 32 bytes, the plate at offset 24, while the
    // Player keeps them in two fields.
    std::memcpy(e->driver.name, full, 32);
    // The model is rebuilt only for a new plate, and after the text is set, so that the build
    // finds the new plate.
    if (e->car && replated) {
      std::memcpy(e->car->plateText, plate, 8);
      e->car->plateText[8] = 0;
      FreeCarModel(*e->car);
      RebuildCarModel(*e->car);
    }
  }
  std::memcpy(p.driverName, name, 24);
  std::memcpy(p.plate, plate, 8);
  SortPlayersByName();
}

// Starts a change that HandleTrackLoaded ends. Until then changingTrack stays 1 and further track
// changes are ignored.
void HandleTrackChange(const uint8_t* m, int length, int) {
  if (g_net.messages.changingTrack) return;
  // Read into a local, so an unreadable message leaves the current choice alone and the old track
  // can still be compared with the new one below.
  TrackChoice choice;
  if (!ReadTrackChoice(m, length, &choice)) {
    NetLine("Track change to an unknown track ignored", true);
    return;
  }
  if (g_net.hosting) g_net.messages.trackChangePending = 1;
  DelaySyncCheck();
  // Needed even when the same track is chosen again: ApplyTrackChange then keeps the loaded world,
  // and its layout objects would stay.
  if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
  g_net.messages.changingTrack = 1;
  // Leaving the autocross area ends its fixed laps: the race length becomes 5 laps.
  if (FindTrackSite(g_trackChoice.name) == kAutocrossSite && FindTrackSite(choice.name) != kAutocrossSite &&
      !HotLapModeOn())
    SetRaceLengthCode(5);
  // Set only after the autocross test, which needs the old track, and before applyTrackChange,
  // which compares the loaded world with this choice.
  g_trackChoice = choice;
  g_sessionCallees.applyTrackChange();
  // When no load is running, because the world was kept or is already loaded, the host is told at
  // once with command 23.
  if (g_trackWorld && !g_trackWorld->IsLoading()) {
    const uint8_t loaded[4] = {23, 0, 0, 0};
    SendCommandToHost(loaded, sizeof loaded);
  }
  ClearPhaseFlags();
}

void HandleTrackLoaded(const uint8_t*, int, int) {
  if (g_netSession.multiplayer) AddInfoMessage(Tx("3a_trkloadd"));
  DelaySyncCheck();
  g_net.messages.trackChangePending = 0;
  // From here HandleTrackChange accepts a new track again.
  g_net.messages.changingTrack = 0;
  g_netSession.layoutTransfer = 0;
  if (g_gameMode == kModeNoSession && g_raceState) g_raceState->CheckStart();
}

void HandleSimulationDelay(const uint8_t* m, int, int) {
  // The lead stays as it is while a guest connects; otherwise it is held to 100, so 250 becomes
  // 100.
  if (!g_netSession.guestConnecting) g_stepLead = std::min<int>(m[1], 100);
}

void HandleAverageLag(const uint8_t* m, int, int n) { PlayerAt(n).averageLag = m[1]; }

void HandleEntryVote(const uint8_t* m, int, int n) {
  PlayerAt(n).entryVote = m[1];
  // The vote is stored in any case, but the start check waits while the vote lists are due;
  // HandleVoteLists then runs it for the votes gathered meanwhile.
  if (!g_net.messages.voteListPending) g_sessionCallees.checkAllReady();
  DelaySyncCheck();
}

void HandleQualifyingMinutes(const uint8_t* m, int, int) {
  if (HotLapModeOn()) return;
  StopSprRecording();
  DelaySyncCheck();
  SetQualifyingMinutes(m[1]);
}

void HandleRaceLength(const uint8_t* m, int, int) {
  if (!g_trackWorld || HotLapModeOn()) return;
  StopSprRecording();
  DelaySyncCheck();
  SetRaceLengthCode(GetLe16(m + 2));
}

void HandleWindSetting(const uint8_t* m, int, int) {
  if (HotLapModeOn()) return;
  StopSprRecording();
  DelaySyncCheck();
  // Values above 2 become 2, and the race state gets the limited value.
  g_netSession.wind = std::min<int>(m[1], 2);
  if (g_raceState) g_raceState->wind = uint8_t(g_netSession.wind);
}

// Sets a race by laps without qualifying: old results go, the qualifying minutes become 0, then
// the limited lap count passes through the track's rules.
void HandleRaceLaps(const uint8_t* m, int, int) {
  if (HotLapModeOn()) return;
  DelaySyncCheck();
  if (g_raceState) g_raceState->ClearResults();
  SetQualifyingMinutes(0);
  SetRaceLengthCode(std::min<int>(m[1], kMostLapsWithoutQualifying));
}

void HandleAllowedCars(const uint8_t* m, int, int n) {
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting("3b_cf_finfo", n);
    return;
  }
  // The new cars are applied with the options already in force; HandleHostOptions does the
  // reverse, so neither message undoes the other.
  SetGameCarsAndFlags(GetLe32(m + 4), g_netSession.hostOptions);
}

void HandleHostOptions(const uint8_t* m, int, int n) {
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting("3b_cf_finfo", n);
    return;
  }
  g_netSession.hostOptions = GetLe32(m + 4);
  SetGameCarsAndFlags(g_net.allowedCars, g_netSession.hostOptions);
}

void HandlePositionRate(const uint8_t* m, int, int) {
  if (g_netSession.guestConnecting) return;
  // Held to 3 to 12: a request for 1 gives 3, one for 20 gives 12. The line below shows the
  // limited rate.
  g_net.positionRate = std::clamp<int>(m[1], 3, 12);
  char line[64];
  std::snprintf(line, sizeof line, Tx("3a_packs_ps"), int(g_net.positionRate));
  AddInfoMessage(line);
}

void HandleSkinDownloadFlags(const uint8_t* m, int, int) { g_net.skinDownloadFlags = GetLe16(m + 2); }

void HandleWindState(const uint8_t* m, int, int) {
  World* w = g_trackWorld;
  if (!w) return;
  const float strength = GetLeFloat(m + 4), direction = GetLeFloat(m + 8);
  // The wind goes into every computer's physics: a value that is not a number is not taken.
  if (!std::isfinite(strength) || !std::isfinite(direction)) {
    NetLine("Wind state ignored : not a number", true);
    return;
  }
  w->SetWind(strength, direction);
  // Taken from the message before the start delay is drawn, so that the draw begins from the same
  // state on each computer.
  g_worldRandomState = GetLe16(m + 2);
  w->DrawStartDelay();
}

// Every computer marks the join, which holds back several settings handlers until
// HandleNewParticipant or HandleGuestFailed clears it. Only a live host goes on to send the guest
// list, moving the join from state 2 to 3.
void HandleGuestConnecting(const uint8_t*, int, int) {
  AddInfoMessage(Tx("3a_newgconn"));
  g_netSession.guestConnecting = 1;
  g_net.messages.voteListPending = 1;
  DelaySyncCheck();
  if (!g_net.hosting || g_netSession.mprPlayback) return;
  if (g_net.joinState != 2) {
    NetLine("New guest but wrong state", true);
    return;
  }
  // The guest list: the host's name, the new guest's connection number and the track.
  const int newest = ConnectionsInUse() - 1;
  // Name in bytes 0 to 31, connection number in 32, three track bytes in 33 to 35, track name in
  // 36 to 67: 68 in all.
  uint8_t list[68] = {};
  CopyText(reinterpret_cast<char*>(list), g_gameName, 32);
  list[32] = uint8_t(newest);
  list[33] = g_trackChoice.configuration;
  list[34] = g_trackChoice.reversed;
  list[35] = g_trackChoice.lightScheme;
  CopyText(reinterpret_cast<char*>(list + 36), g_trackChoice.name, 32);
  Connection& c = g_net.connections[newest];
  // Send refuses a connection without this permission. It is taken back once the list is out, so
  // no other TCP packet reaches the joiner until HandleNewParticipant grants it again.
  c.sendPermitted = 1;
  // 0 also means the packet went only to the emergency store; the join is cancelled then too.
  const int sent = SendPacketTo(newest, list, sizeof list);
  if (!sent) {
    NetDebugFormat(true, "Removed joiner - error sending guest list");
    CancelJoin();
    return;
  }
  if (g_sessionCallees.isAnyGuestLeaving()) {
    NetDebugFormat(true, "Removed joiner - player disconnecting");
    CancelJoin();
    return;
  }
  g_net.joinState = 3;
  RestartTransfer();
  NetDebugFormat(false, "Sent guest list to new guest");
  c.sendPermitted = 0;
  c.stateTime = g_totalTime;
  static const uint8_t kUdpCheck[4] = {'K', 'V', 'Z', 0};
  // The guest takes any 4-byte datagram as proof that UDP works and starts its keep-alives from
  // then on.
  UDPSendTo(c, 1, kUdpCheck, sizeof kUdpCheck);
}

void HandleGuestFailed(const uint8_t*, int, int) {
  AddErrorMessage(Tx("3a_gfailcon"));
  g_net.joinState = JS_NONE;
  g_netSession.guestConnecting = 0;
  // No vote lists follow a failed join; left set, this flag would keep HandleEntryVote from
  // running the start check.
  g_net.messages.voteListPending = 0;
  DelaySyncCheck();
}

// Runs on every computer, so each adds the same Player at the same step. Name, plate and user name
// lie at bytes 4, 28 and 36.
void HandleNewParticipant(const uint8_t* m, int, int) {
  char name[33] = {}, user[25] = {};
  std::memcpy(name, m + 4, 32);
  std::memcpy(user, m + 36, 24);
  name[23] = 0;
  InfoLine(Tx("3a_x_conn_x"), Name(name, 24), Name(user, 24));
  const int index = PlayerCount();
  if (index >= kMaxPlayers) {
    NetLine("No room for another participant", true);
    return;
  }
  Player& p = PlayerAt(index);
  // Clears whatever an earlier Player left in this slot.
  p = Player{};
  p.connId = m[1];
  p.admin = m[2] ? 1 : 0;
  p.forwardCount = uint8_t(ConnectionsInUse());
  std::memcpy(p.driverName, name, sizeof p.driverName);
  std::memcpy(p.plate, m + 28, sizeof p.plate);
  std::memcpy(p.userName, user, sizeof p.userName);
  // On the host the joiner being admitted owns the connection of the next Player number.
  const int joiner = g_net.hosting ? FindConnectionById(index) : -1;
  if (g_net.joinState != JS_NONE && joiner >= 0) {
    Connection& c = g_net.connections[joiner];
    c.sendPermitted = 1;
    p.masterUserId = c.masterUserId;
    p.masterReplyDeadline = g_totalTime + kMasterReplyMs;
  }
  // The same step goes to the joiner in command 34, so both sides count frames from one point:
  // after step 1000 both begin at 1001.
  p.recordsReceived = uint32_t(g_processedStep) + 1;
  if (!g_netSession.mprPlayback) {
    // An empty frame starts the new computer's ring of this one at the right step.
    const uint16_t time = uint16_t(g_net.lastSentTime);
    // The first byte counts those after it: 5, so TCPSend sends 6 bytes.
    const uint8_t empty[6] = {5, kChannelFrame, uint8_t(time), uint8_t(time >> 8), 0, 0};
    if (!g_net.hosting) {
      NetDebugFormat(false, "New User ConnId %d", int(p.connId));
      SendViaHost(p.connId, empty);
    } else {
      // A joiner lacking a master user id or name is only marked for removal here; it is still
      // added below, as on the guests.
      if (IsHostOnMaster() && (!p.masterUserId || !p.userName[0])) {
        if (joiner >= 0) g_sessionCallees.sendJoinerResultToMaster(g_net.connections[joiner], 4);
        p.removalReason = 5;
      }
      // These cases skip only the start packets. The Player is still counted below, which keeps
      // the Player numbers equal on all computers.
      if (g_net.joinState == JS_ERROR) {
        NetDebugFormat(false, "JS_P_ERROR - won't try to send start info");
      } else if (joiner >= 0 && g_net.connections[joiner].lost) {
        NetDebugFormat(false, "Won't send start info to guest with fatal error");
      } else if (joiner >= 0) {
        // The start step goes out before the empty frame that relies on it.
        uint8_t start[12] = {34};
        PutLe32(start + 4, uint32_t(g_processedStep) + 1);
        PutLe32(start + 8, g_net.messages.sessionStartStep);
        SendCommandPacket(joiner, start, sizeof start);
        char prefixes[8];
        LocalZiZuvPrefixes(prefixes);
        if (IsZiZuvOpen() && std::any_of(prefixes, prefixes + 8, [](char c) { return c != 0; })) {
          uint8_t packet[12] = {84};
          std::memcpy(packet + 4, prefixes, 8);
          SendCommandPacket(joiner, packet, sizeof packet);
        }
        TCPSend(joiner, empty, false);
        g_sessionCallees.resetIntegrityCheck(p);
        if (g_gameMode == kModeRunning) g_net.messages.syncHold = 1;
      }
    }
  }
  // A connection id can be used again, so the counts of its former user must not hold back the new
  // one.
  ResetGuestLineGuard(PlayerAt(index).connId);
  ResetGuestRequestLimit(PlayerAt(index).connId);
  g_sessionCallees.sendZiZuvNewConnection(index);
  // Raised only once the record is filled, and before the sort, which must include the new Player.
  SetPlayerCount(index + 1);
  SortPlayersByName();
  g_sessionCallees.sendJoinedToMaster(p.masterUserId);
  WriteStatusFile();
  g_net.messages.arrivalTime = g_totalTime;
  g_net.joinState = JS_NONE;
  g_netSession.guestConnecting = 0;
  DelaySyncCheck();
  if (IsOnlineHost()) SendVoteLists();
}

void SendVoteLists() {
  uint8_t m[52] = {85};
  const int count = std::min(PlayerCount(), kMaxPlayers);
  if (g_gameMode == kModeRunning) {
    m[1] = 1;
    m[2] = uint8_t(g_pendingOutcome);
    // The delay travels in hundreds, rounded up past the next one to fit a byte: 250 is sent as 3
    // and read back as 300. An outcome that is pending thus never arrives with 0.
    m[3] = g_pendingOutcome ? uint8_t(std::clamp(g_outcomeDelay / 100 + 1, 0, 255)) : 0;
    for (int i = 0; i < count; ++i) m[4 + i] = PlayerAt(i).gameVote;
  } else {
    for (int i = 0; i < count; ++i) m[4 + i] = PlayerAt(i).entryVote;
  }
  QueueGameMessage(m, sizeof m);
  FlushGameMessages(1);
  // Stays set until the message comes back to this computer through HandleVoteLists.
  g_net.messages.voteListSent = 1;
}

void HandleVoteLists(const uint8_t* m, int, int) {
  // Cleared before the mode checks, so lists that arrive in the wrong mode do not block the start
  // check for good.
  g_net.messages.voteListPending = 0;
  g_net.messages.voteListSent = 0;
  const int count = std::min(PlayerCount(), kMaxPlayers);
  if (m[1] == 0) {
    if (g_gameMode != kModeNoSession) {
      NetLine("Received entry screen votes in wrong mode", true);
      return;
    }
    for (int i = 0; i < count; ++i) PlayerAt(i).entryVote = m[4 + i];
    g_sessionCallees.checkAllReady();
    return;
  }
  if (g_gameMode != kModeRunning) {
    NetLine("Received game vote packets in wrong mode", true);
    return;
  }
  g_pendingOutcome = m[2];
  g_outcomeDelay = m[3] * 100;
  for (int i = 0; i < count; ++i) PlayerAt(i).gameVote = m[4 + i];
}

void HandleSetupSent(const uint8_t* m, int, int n) {
  // Only the computer the setup was sent to shows the line and sets the mark.
  if (m[1] != OwnConnection()) return;
  const RaceEntry* e = g_raceState ? g_raceState->FindByConnection(n) : nullptr;
  if (!e || !e->car) return;
  static const char* const kKeys[3] = {"3a_xss_male", "3a_xss_fmal", "3a_xss_unkn"};
  const int gender = BodyModelGender(e->driver.bodyModel);
  // A gender outside 0 to 2 takes the third text.
  InfoLine(Tx(kKeys[gender >= 0 && gender <= 2 ? gender : 2]), Name(PlayerAt(n).driverName, 24));
  PlayerAt(n).setupSent = 1;
}

void HandleParticipantLeaves(const uint8_t* m, int, int) {
  Player* p = FindGuestByConnId(m[1]);
  if (!p) {
    NetLine("Can't remove - Unknown!", true);
    return;
  }
  if (g_networkDebug) {
    char line[96];
    std::snprintf(line, sizeof line, "Leave @ %d : %s", int(g_processedStep), Name(p->driverName, 24).c_str());
    AddDebugMessage(line, nullptr);
  }
  // Only a mark: the Player keeps its place while this handler runs. The departure line below is
  // shown here only in a replay.
  p->removeAfterStep = 1;
  if (!g_netSession.mprPlayback) return;
  if (m[2] == 5) {
    char line[96];
    std::snprintf(line, sizeof line, "%c %s^1 : OOS / CP", char(0x9b), Name(p->driverName, 24).c_str());
    AddRawMessage(line, nullptr);
  } else {
    g_sessionCallees.showRemovalMessage(*p, m[2]);
  }
}

void HandleMessageBlocking(const uint8_t* m, int, int n) {
  char line[128];
  std::snprintf(line, sizeof line, Tx(m[1] ? "3g_x_blkmsg" : "3g_x_unblkm"), Name(PlayerAt(n).driverName, 24).c_str());
  // The own computer's line shows even while messages are suppressed.
  const int suppression = g_messageSuppression;
  if (n == OwnConnection()) g_messageSuppression = 0;
  AddInfoMessage(line);
  // Restored at once, so the exception covers this one line.
  g_messageSuppression = suppression;
}

}  // namespace kvz
