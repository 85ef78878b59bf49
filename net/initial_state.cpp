/*
 * Hands the state of a running session to a joining guest, or to a replay, as typed blocks of
 * fixed size. On the host, each request for the next state sends one portion and moves g_transfer
 * on: layout objects, entrants, results, then Players with progress and settings. The guest calls
 * BeginInitialState and feeds the blocks to ApplyInitialBlock, which relies on that order, until
 * the settings block gives it its own Player record. The guest then asks to be let in under the id
 * offered there, and the host accepts or refuses.
 */
#include "net/initial_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/connection_loss.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/master_link.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "race/entrants.h"
#include "race/grid_order.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/repair.h"
#include "vehicle/sync_checks.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {

// One position serves the whole program, so only one transfer can be under way at a time. The
// meaning of count depends on the stage: the next layout object in stage 0, the next entrant in
// stage 1.
TransferPosition g_transfer;

// These structs are copied byte for byte behind a 4-byte header, so a changed field changes the
// block itself, and sender and receiver must agree on the layout.
static_assert(sizeof(ResultRow) == kResultBlockBytes - 4, "a results row travels whole");
static_assert(sizeof(DriverInfo) == kEntrantBlockBytes - 4, "a driver record travels whole");

namespace {

// The id offered in the last settings block: the only one the guest may then ask for.
int g_offeredConnId = 0;
// Guest: Players received so far, and race progress kept for entrants without a car.
int g_blockPlayers = 0;
uint8_t g_keptProgress[kMaxEntrants][kRaceStateRecordBytes];

// A negative destination means the replay, which lets the same stage functions serve both a guest
// and a recording.
void SendBlock(int destination, const uint8_t* block, int size) {
  if (destination < 0) {
    MprWriteBlock(block, size);
    return;
  }
  SendPacketTo(destination, block, size);
}

// The joiner is the connection whose id equals the number of Players: with 3 Players, id 3.
// Callers take a negative result as nobody joining.
int JoinerConnection() { return FindConnectionById(PlayerCount()); }

int LayoutObjectsToSend() { return g_trackWorld ? LayoutObjectCount() : 0; }

void SendLayoutBlock(int destination) {
  const int total = LayoutObjectsToSend();
  // With 40 objects, three calls send 16, 16 and 8, and the third sets the last-block mark and
  // moves to stage 1. The lower bound covers a count that has shrunk below what was already sent.
  const int n = std::clamp(total - g_transfer.count, 0, 16);
  uint8_t block[kLayoutBlockBytes] = {kBlockLayout, uint8_t(n)};
  for (int i = 0; i < n; ++i) {
    LayoutObject o;
    // An index without a model still fills its 8 bytes, so the objects after it keep their places.
    if (ModelInstance* m = LayoutObjectAt(g_transfer.count + i)) PackLayoutObject(o, *m);
    o.Write(block + 4 + 8 * i);
  }
  g_transfer.count += n;
  if (g_transfer.count >= total) {
    block[2] = 1;
    g_transfer.count = 0;
    g_transfer.stage = 1;
  }
  SendBlock(destination, block, sizeof block);
}

// Sends one entrant per call, in up to three blocks. The driver record must go first, because the
// guest looks the entrant up by id when the car choice and the condition arrive.
void SendEntrantBlocks(int destination) {
  RaceState* rs = g_raceState;
  if (rs && g_transfer.count < rs->entrantCount) {
    const RaceEntry& e = rs->entrants[g_transfer.count];
    uint8_t driver[kEntrantBlockBytes] = {kBlockEntrant};
    std::memcpy(driver + 4, &e.driver, sizeof e.driver);
    SendBlock(destination, driver, sizeof driver);
    if (e.choice.carName[0]) {
      uint8_t choice[kCarChoiceMessageBytes] = {};
      // The random state goes in the high half of the word and the step's low 16 bits in the low
      // half. From state 1 at step 70000 that is 6 and 4464. The word is in place before
      // MakeCarChoiceMessage gets the buffer.
      g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
      PutLe32(choice + 4, uint32_t(g_randomState) << 16 | (uint32_t(g_processedStep) & 0xFFFF));
      MakeCarChoiceMessage(e, choice);
      SendBlock(destination, choice, sizeof choice);
    }
    if (e.car) {
      CarCondition condition;
      FillCarCondition(*e.car, condition, e.driver.entrantId);
      SendBlock(destination, condition.bytes, sizeof condition.bytes);
    }
    ++g_transfer.count;
  }
  // Checked after the increment, so the call that sends the last entrant also leaves the stage,
  // and the next request is not spent on an empty one.
  if (!rs || g_transfer.count >= rs->entrantCount) {
    g_transfer.count = 0;
    g_transfer.stage = rs && rs->resultCount > 0 ? 2 : 3;
  }
}

// Unlike the two stages before it, this one sends all its rows in a single call, with byte 1 set
// to 1 on the last.
void SendResultBlocks(int destination) {
  const RaceState* rs = g_raceState;
  const int rows = rs ? std::min<int>(rs->resultCount, kMaxResultRows) : 0;
  for (int i = 0; i < rows; ++i) {
    uint8_t block[kResultBlockBytes] = {kBlockResult, uint8_t(i == rows - 1)};
    std::memcpy(block + 4, &rs->results[i], sizeof rs->results[i]);
    SendBlock(destination, block, sizeof block);
  }
  g_transfer.stage = 3;
}

// The lowest id that no entrant, no Player and no recently freed id holds.
int OfferConnectionId() { return AllocateId(); }

// The settings block must come last: on arrival the guest takes the place after the Players it has
// counted so far, so a Player sent later would be missing from its list.
void SendPlayersAndSettings(int destination) {
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n) {
    const Player& p = g_net.players[n];
    uint8_t block[kPlayerBlockBytes] = {kBlockPlayer, p.connId, p.admin};
    std::memcpy(block + 4, p.driverName, 24);
    std::memcpy(block + 28, p.plate, 8);
    std::memcpy(block + 36, p.userName, 24);
    SendBlock(destination, block, sizeof block);
  }
  SendRaceProgress(destination, false);
  uint8_t block[kSettingsBlockBytes] = {kBlockSettings};
  const int offered = OfferConnectionId();
  // A replay's settings block offers nobody an id: the guest being admitted keeps the one it was given.
  if (destination >= 0) g_offeredConnId = offered;
  block[1] = uint8_t(offered);
  block[3] = uint8_t(g_netSession.qualifyingMinutes);
  block[4] = uint8_t(g_netSession.raceLengthCode);
  block[5] = uint8_t(g_netSession.wind);
  block[6] = uint8_t(g_racePhase);
  block[7] = uint8_t(g_net.positionRate);
  block[8] = uint8_t(std::clamp<int32_t>(g_stepLead, 0, 100));
  // Limited so that the value fits its byte; the guest applies the same upper limit.
  block[9] = destination >= 0 ? g_net.connections[destination].admin : 0;
  if (g_raceState) PutLe32(block + 12, g_raceState->resultsDueStep);
  // A late guest's cars must carry the same added mass and restriction as everyone else's.
  std::memcpy(block + 16, g_handicaps, kHandicapBytes);
  SendBlock(destination, block, sizeof block);
  g_transfer.stage = 4;
}

// Names that differ only in colour codes count as the same. The copy has one byte more than the
// field, so a name filling all 24 still ends in a zero.
bool NameUsedByPlayer(const char* name) {
  const std::string wanted = StripColourCodes(name, 32);
  for (int n = 0; n < PlayerCount(); ++n) {
    char other[25] = {};
    std::memcpy(other, g_net.players[n].driverName, 24);
    if (StripColourCodes(other, 32) == wanted) return true;
  }
  return false;
}

// The first check that fails decides which refusal the guest gets, while a packet under 36 bytes
// is dropped without an answer. An accepted guest is announced through a queued game message, and
// joinState moves on. The duplicate name check applies only to a host that is not on the master
// server.
void NewUserRequest(int joiner, const uint8_t* b, int length) {
  Connection& c = g_net.connections[joiner];
  if (length < 36) return;
  char driver[32];
  std::memcpy(driver, b + 4, 32);
  // Cuts the name to 23 characters, since Player records hold 24 bytes with the terminator.
  driver[23] = 0;
  c.admissionStep = 0;
  const int wanted = b[1];
  if (IsHostOnMaster() && (!c.masterUserId || !c.userName[0])) {
    SendJoinerResultToMaster(c, 3);
    RefuseNewGuest(13);
  } else if (g_net.messages.changingTrack || (g_trackWorld && g_trackWorld->IsLoading())) {
    RefuseNewGuest(1);
  } else if (IsAnyGuestLeaving()) {
    RefuseNewGuest(3);
  } else if (IsWorldStarting()) {
    RefuseNewGuest(4);
  } else if (wanted == 0 || wanted != g_offeredConnId || FindPlayerByConnId(wanted) ||
             (!IsHostOnMaster() && NameUsedByPlayer(driver))) {
    // Entrant and connection ids share one space: only the id offered to this guest is free for it.
    RefuseNewGuest(34);
  } else {
    uint8_t m[kNewUserBytes] = {20, uint8_t(wanted), c.admin};
    std::memcpy(m + 4, driver, 32);
    std::memcpy(m + 36, c.userName, 24);
    QueueGameMessage(m, sizeof m);
    NetDebugFormat(false, "Sent new user packet");
    g_net.joinState = JS_PROTECTED;
  }
}

}  // namespace

// Needed before each new transfer: once stage 4 is reached, SendInitialState sends nothing more.
void RestartTransfer() { g_transfer = TransferPosition{}; }

// The tests run in sequence rather than as alternatives, so one call can pass several empty
// stages: with no objects, entrants or results it goes from 0 straight to 3. Without this, a
// request that met an empty entrant or result stage would get no block back.
void AdvanceTransferStage() {
  if (g_transfer.stage == 0 && LayoutObjectsToSend() == 0) g_transfer = {1, 0};
  if (g_transfer.stage == 1 && (!g_raceState || g_raceState->entrantCount == 0)) g_transfer = {2, 0};
  if (g_transfer.stage == 2 && (!g_raceState || g_raceState->resultCount == 0)) g_transfer = {3, 0};
}

void SendInitialState(int destination) {
  switch (g_transfer.stage) {
    case 0: SendLayoutBlock(destination); break;
    case 1: SendEntrantBlocks(destination); break;
    case 2: SendResultBlocks(destination); break;
    case 3: SendPlayersAndSettings(destination); break;
    default: break;
  }
}

void SendRaceProgress(int destination, bool asCommand) {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  for (int first = 0; first < rs->entrantCount; first += kProgressPerBlock) {
    uint8_t block[kProgressBlockBytes] = {kBlockProgress, uint8_t(first)};
    // An entrant without a car leaves its 16 bytes at zero, so a record's place in the block still
    // gives the entrant's index: byte 1 plus k.
    for (int k = 0; k < kProgressPerBlock && first + k < rs->entrantCount; ++k)
      if (const Car* car = rs->entrants[first + k].car) FillRaceStateRecord(*car, block + 4 + 16 * k);
    if (asCommand)
      SendCommandPacket(destination, block, sizeof block);
    else
      SendBlock(destination, block, sizeof block);
  }
}

// With apply set, records go straight into the cars, and those for entrants without one are
// dropped; otherwise they are kept by index for KeptRaceProgress. The entrants must be known
// already, because indexes beyond entrantCount are ignored. The block's length is not checked
// here, so the caller must do it.
void ApplyRaceProgress(const uint8_t* block, bool apply) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  for (int k = 0; k < kProgressPerBlock; ++k) {
    const int index = block[1] + k;
    if (index >= rs->entrantCount || index >= kMaxEntrants) break;
    const uint8_t* record = block + 4 + 16 * k;
    if (apply) {
      if (Car* car = rs->entrants[index].car) ApplyRaceStateRecord(*car, record);
    } else {
      std::memcpy(g_keptProgress[index], record, kRaceStateRecordBytes);
    }
  }
}

// Null only for an index out of range; an entrant for which nothing arrived since
// BeginInitialState gives a record of zeros.
const uint8_t* KeptRaceProgress(int entrant) {
  return entrant >= 0 && entrant < kMaxEntrants ? g_keptProgress[entrant] : nullptr;
}

void RefuseNewGuest(int message) {
  const int joiner = JoinerConnection();
  if (joiner < 0) return;
  Connection& c = g_net.connections[joiner];
  uint8_t packet[kRefusalBytes] = {43, 0, 1, 0};
  CopyText(reinterpret_cast<char*>(packet + 4), GetMessageDefault(message), 64);
  // Sending is opened for this one packet and closed again before the connection is marked lost.
  c.sendPermitted = 1;
  SendCommandPacket(joiner, packet, sizeof packet);
  // Out before the removal code closes the socket.
  SendWaiting(joiner);
  c.sendPermitted = 0;
  AddErrorMessage(GetMessageText(message));
  c.lost = 1;
}

void HandleNewGuestPacket(int length, const uint8_t* bytes) {
  if (length < 1 || !g_net.hosting) return;
  const int joiner = JoinerConnection();
  if (joiner < 0) return;
  Connection& c = g_net.connections[joiner];
  switch (bytes[0]) {
    case kRequestTcpPositions:
      c.tcpPositions = 1;
      NetDebugFormat(false, "Using TCP to new guest");
      return;
    case kRequestNextState:
      // Until the track world exists the request is ignored, and stateTime keeps its old value.
      if (!g_trackWorld) return;
      c.stateTime = g_totalTime;
      // Empty stages must be passed before sending, so that this request is answered with a block.
      AdvanceTransferStage();
      c.sendPermitted = 1;
      SendInitialState(joiner);
      c.sendPermitted = 0;
      return;
    case kRequestNewUser:
      NewUserRequest(joiner, bytes, length);
      return;
    default:
      return;
  }
}

// ---- The guest's side.

void BeginInitialState() {
  // Must run before the first block of a join: Players are stored from index 0 by this count, and
  // progress left from an earlier session would otherwise be handed out as new.
  g_blockPlayers = 0;
  std::memset(g_keptProgress, 0, sizeof g_keptProgress);
}

// Wind, position rate and step lead are limited on arrival, so a rate of 20 becomes 12. The id in
// byte 1 and the admin mark in byte 9 are left to the caller, which must also have checked the
// length.
void ApplySessionSettings(const uint8_t* b) {
  g_netSession.qualifyingMinutes = b[3];
  g_netSession.raceLengthCode = b[4];
  g_netSession.wind = std::min<int>(b[5], 2);
  g_racePhase = b[6];
  g_net.positionRate = std::clamp<int>(b[7], 3, 12);
  g_stepLead = std::min<int>(b[8], 100);
  // Copied before the loop below, which applies the handicaps to cars that already exist.
  std::memcpy(g_handicaps, b + 16, kHandicapBytes);
  if (RaceState* rs = g_raceState) {
    rs->qualifyingMinutes = b[3];
    rs->raceLengthCode = b[4];
    rs->wind = uint8_t(g_netSession.wind);
    rs->resultsDueStep = GetLe32(b + 12);
    for (int i = 0; i < rs->entrantCount; ++i)
      if (Car* car = rs->entrants[i].car) ApplyHandicaps(*car);
  }
}

// Each known block type must have its exact length before its contents are used, but the type byte
// is read first, so length must be at least 1. A block naming an unknown entrant is logged and
// still counts as taken, so the join goes on; kRefused is for a wrong size, missing state or a
// full list.
BlockResult ApplyInitialBlock(const uint8_t* b, int length, int* connId, char* progress, int progressSize) {
  RaceState* rs = g_raceState;
  auto sized = [&](int size) { return length == size; };
  switch (b[0]) {
    case kBlockCarCondition: {
      if (!sized(kConditionBlockBytes) || !rs) return BlockResult::kRefused;
      RaceEntry* e = rs->FindById(b[1]);
      if (!e) {
        NetLine("Not found - Could not add wear", true);
      } else if (e->car) {
        CarCondition condition;
        std::memcpy(condition.bytes, b, sizeof condition.bytes);
        ApplyCarCondition(*e->car, condition);
      }
      return BlockResult::kTaken;
    }
    case kBlockEntrant: {
      if (!sized(kEntrantBlockBytes) || !rs || rs->entrantCount >= kMaxEntrants) return BlockResult::kRefused;
      DriverInfo info;
      std::memcpy(&info, b + 4, sizeof info);
      // Terminators are forced because the bytes come from the network and may fill the whole
      // field.
      info.name[31] = 0;
      info.helmetSkin[15] = 0;
      if (!rs->AddEntrant(info)) return BlockResult::kRefused;
      std::snprintf(progress, size_t(progressSize), "in race : %d", int(rs->entrantCount));
      return BlockResult::kTaken;
    }
    case kBlockCarChoice: {
      if (!sized(kCarChoiceMessageBytes) || !rs) return BlockResult::kRefused;
      if (RaceEntry* e = rs->FindById(b[1]))
        e->TakeCarChoice(b);
      else
        NetLine("Not found - Could not add car info", true);
      return BlockResult::kTaken;
    }
    case kBlockPlayer: {
      // The host and its guests: never more than a session holds, this guest's own place left.
      if (!sized(kPlayerBlockBytes) || g_blockPlayers >= kMaxPlayers - 1) return BlockResult::kRefused;
      Player& p = g_net.players[g_blockPlayers];
      p = Player{};
      p.connId = b[1];
      p.admin = b[2] ? 1 : 0;
      std::memcpy(p.driverName, b + 4, 24);
      p.driverName[23] = 0;
      std::memcpy(p.plate, b + 28, 8);
      std::memcpy(p.userName, b + 36, 24);
      p.userName[23] = 0;
      p.forwardCount = 1;
      NetDebugFormat(false, "New connection %d", g_blockPlayers);
      ++g_blockPlayers;
      std::snprintf(progress, size_t(progressSize), "connections : %d", g_blockPlayers);
      return BlockResult::kTaken;
    }
    case kBlockSettings: {
      // At least the host's Player must have arrived and a place must be left for this guest; id 0
      // is refused, as the host also does in NewUserRequest.
      if (!sized(kSettingsBlockBytes) || g_blockPlayers < 1 || g_blockPlayers >= kMaxPlayers || b[1] == 0)
        return BlockResult::kRefused;
      ApplySessionSettings(b);
      // After 3 received Players the guest becomes index 3 and the count 4.
      const int own = g_blockPlayers;
      Player& p = g_net.players[own];
      p = Player{};
      p.connId = b[1];
      p.admin = b[9] ? 1 : 0;
      std::memcpy(p.driverName, g_plyName, 24);
      std::memcpy(p.plate, g_numberPlate, 8);
      std::memcpy(p.userName, g_userName, 24);
      p.forwardCount = 1;
      SetPlayerCount(own + 1);
      g_netSession.ownConnection = own;
      if (rs && !g_netSession.mprPlayback) SettleEntrantsOwnership(*rs);
      // Sorting can move the records, so neither own nor p may be relied on after this; the caller
      // gets the id from the block instead.
      SortPlayersByName();
      g_netSession.multiplayer = 1;
      for (int i = 0; i < ConnectionsInUse(); ++i) g_net.connections[i].sendPermitted = 1;
      *connId = b[1];
      return BlockResult::kOwnRecord;
    }
    case kBlockLayout:
      // The limit of 16 matches what SendLayoutBlock puts in one block.
      if (!sized(kLayoutBlockBytes) || b[1] > 16 || !g_trackWorld) return BlockResult::kRefused;
      HandleLayoutObjectsPacket(b, length, 0);
      std::snprintf(progress, size_t(progressSize), "objects : %d", LayoutObjectCount());
      return BlockResult::kTaken;
    case kBlockResult: {
      if (!sized(kResultBlockBytes) || !rs) return BlockResult::kRefused;
      // Rows beyond the table are dropped but still reported as taken, so a long list does not end
      // the join.
      if (rs->resultCount < kMaxResultRows) {
        ResultRow& row = rs->results[rs->resultCount++];
        std::memcpy(&row, b + 4, sizeof row);
        row.name[31] = 0;
        row.carCode[3] = 0;
        row.userName[23] = 0;
        NetDebugFormat(false, "New result %d", int(rs->resultCount));
        std::snprintf(progress, size_t(progressSize), "results : %d", int(rs->resultCount));
      }
      return BlockResult::kTaken;
    }
    case kBlockExtraValues:
      if (!sized(kExtraValuesBlockBytes) || !rs) return BlockResult::kRefused;
      if (!rs->FindById(b[1])) NetLine("Not found - Could not add damage", true);
      return BlockResult::kTaken;
    case kBlockProgress:
      if (!sized(kProgressBlockBytes) || !rs) return BlockResult::kRefused;
      // Kept rather than applied, so that progress is not lost for entrants that have no car yet.
      ApplyRaceProgress(b, false);
      return BlockResult::kTaken;
    default:
      return BlockResult::kRefused;
  }
}

}  // namespace kvz
