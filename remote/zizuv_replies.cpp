// The packets the program sends to ZiZuv guests: routing (a reply to the guest that asked, an event to
// all), the state packets, and the answers to replay and screenshot requests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "net/join_sequence.h"
#include "net/players.h"
#include "race/grid_order.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "remote/commands.h"
#include "remote/zizuv.h"
#include "render/camera.h"
#include "render/screen_layout.h"
#include "vehicle/car.h"
#include "vehicle/wheel_effects.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

// The array is exactly the six bytes that SendZiZuvVersion copies whole; the initialiser fills
// what the text leaves with zeros, so the padding goes out as zeros.
constexpr char kProductText[6] = "KVZ";
static_assert(kZiZuvVoteAction == ZS_VTA, "the race code names the vote subtype itself");
// The third part is printed as a character, so these values give "0.7K3".
constexpr int kVersionParts[4] = {0, 7, 'K', 3};

// Fills a fixed-width field: the text is cut at size - 1 and the rest is zeroed, so the field ends
// in a zero byte. With size 6, an eight-letter text keeps five letters. A size of 0 is not
// allowed, as size - 1 would wrap round.
void PutText(uint8_t* field, const char* text, size_t size) {
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

// NaN is turned into 0 first, because clamp would let it through and converting it to an integer
// is undefined. Fractions are cut towards zero.
int16_t Clamp16(float v) { return int16_t(std::clamp(std::isnan(v) ? 0.0f : v, -32767.0f, 32767.0f)); }

// Place in the running order, 1-based; 0 when not listed.
int OrderPosition(const RaceState& rs, int index) {
  // The index is the entrant's slot in rs.entrants, not its entrantId.
  for (int k = 0; k < rs.orderLength && k < kMaxEntrants; ++k)
    if (rs.runningOrder[k] == index) return k + 1;
  return 0;
}

// Callers follow currentPath only after this has returned true.
bool HasPath() { return g_trackWorld && g_trackWorld->currentPath && g_trackWorld->currentPath->nodeCount > 0; }

void SendMessageTo(int guest, const uint8_t* packet) { GuestSend(guest, packet, false); }

}  // namespace

// Clears the whole packet, so builders can leave out fields they have no value for. The size goes
// into one byte, so a packet must stay below 256 bytes; the largest built here is 228.
void InitZiZuvPacket(uint8_t* buffer, int size, int type, int reqId) {
  std::memset(buffer, 0, size_t(size));
  buffer[0] = uint8_t(size);
  buffer[1] = uint8_t(type);
  buffer[2] = uint8_t(reqId);
}

// Routing hangs on g_zizuv.answering: a guest's slot number sends to that guest alone,
// kZiZuvGuests or above sends to every ready guest. The ReqId in byte 2 must agree with the route,
// or the packet is dropped with a message.
void SendZiZuv(const uint8_t* packet, bool mayUseUdp) {
  if (!g_zizuv.open) return;
  if (g_zizuv.answering < kZiZuvGuests) {
    // A single guest normally needs its own nonzero ReqId back. replyFlag lifts that for packets
    // nobody asked for, as SendZiZuvPeriodic sends them.
    if (packet[2] == 0 && !g_zizuv.replyFlag) {
      ZiZuvMessage("ZiZuv :", "sending to one but ReqId is not set");
      return;
    }
    if (GuestReady(g_zizuvGuests[g_zizuv.answering])) GuestSend(g_zizuv.answering, packet, mayUseUdp);
    return;
  }
  if (packet[2] != 0) {
    ZiZuvMessage("ZiZuv :", "sending to all but ReqId is set");
    return;
  }
  // The open flag is tested before each guest, so the loop ends at once if the service is closed
  // during a send.
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i)
    if (GuestReady(g_zizuvGuests[i])) GuestSend(i, packet, mayUseUdp);
}

// Points the routing at one guest for the length of the call and then puts the old target back, so
// it can be used while another guest is being answered. The packet still needs a nonzero ReqId or
// a set replyFlag to pass SendZiZuv.
void SendZiZuvToGuest(const uint8_t* packet, int guest) {
  if (guest < 0 || guest >= kZiZuvGuests || !GuestReady(g_zizuvGuests[guest])) return;
  const int32_t was = g_zizuv.answering;
  g_zizuv.answering = guest;
  SendZiZuv(packet, false);
  g_zizuv.answering = was;
}

// Calls GuestSend directly, so neither the guest being answered nor the ReqId has a say in who
// receives the packet.
void SendZiZuvToLocal(const uint8_t* packet) {
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i)
    if (GuestReady(g_zizuvGuests[i]) && (g_zizuvGuests[i].flags & kZziLocal)) GuestSend(i, packet, false);
}

void SendZiZuvToNonLocal(const uint8_t* packet) {
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i)
    if (GuestReady(g_zizuvGuests[i]) && !(g_zizuvGuests[i].flags & kZziLocal)) GuestSend(i, packet, false);
}

// A packet of nothing but the header; the subtype in byte 3 is all it tells.
void SendZiZuvTiny(int reqId, int subtype) {
  uint8_t p[4];
  InitZiZuvPacket(p, 4, ZZ_TINY, reqId);
  p[3] = uint8_t(subtype);
  SendZiZuv(p, false);
}

// The value takes bytes 4 to 7, low byte first; a negative one goes out in two's complement.
void SendZiZuvSmall(int reqId, int subtype, int value) {
  uint8_t p[8];
  InitZiZuvPacket(p, 8, ZZ_SMALL, reqId);
  p[3] = uint8_t(subtype);
  PutLe32(p + 4, uint32_t(value));
  SendZiZuv(p, false);
}

bool IsZiZuvPrefix(char c) {
  // Zero has to be refused first, since it would match an empty entry in either list below.
  if (!c) return false;
  // A guest of an online game knows the host's prefixes from the host.
  if (g_netSession.multiplayer && !g_net.hosting)
    return std::memchr(g_net.messages.zizuvPrefixes, c, sizeof g_net.messages.zizuvPrefixes) != nullptr;
  if (!g_zizuv.open) return false;
  // A guest's prefix counts as soon as its slot is taken, even before GuestReady would accept it
  // for sending.
  for (const ZiZuvGuest& g : g_zizuvGuests)
    if (g.state != kGuestFree && g.prefix == c) return true;
  return false;
}

// The output keeps slot order and is all zero while the service is closed. kZiZuvGuests must not
// exceed the eight places of the array.
void LocalZiZuvPrefixes(char out[8]) {
  for (int i = 0; i < kZiZuvGuests; ++i) out[i] = g_zizuv.open ? g_zizuvGuests[i].prefix : 0;
}

// Gathers the state into bits that fit the 16-bit packet fields. SendZiZuvCameraPosition also
// reads bits 8 and 32 back to choose what it sends, so changing a bit here changes that choice
// too.
int ZiZuvStateFlags() {
  int f = 0;
  if (GameMode() == 2) f |= 1;
  if (GameMode() == 3) f |= 2;
  if (g_paused) f |= 4;
  // Both camera modes set 8 and only mode 1 adds 16, so mode 0 gives 8 and mode 1 gives 24.
  if (g_editorCameraMode == 0 || g_editorCameraMode == 1) f |= 8;
  if (g_editorCameraMode == 1) f |= 16;
  if (g_screenFlags & 0x400) f |= 32;
  if (g_screenFlags & 8) f |= 64;
  if (g_hideText) f |= 128;
  if (IsEntryScreenIdle()) f |= 256;
  // Playing back a multiplayer replay does not count as being in a multiplayer game.
  if (g_netSession.multiplayer && !g_netSession.mprPlayback) f |= 512;
  if (g_mpSpeedupOpt && g_dedicatedMode == kDedicatedNo) f |= 1024;
  if (g_startWindowed) f |= 2048;
  if (!SoundOn()) f |= 4096;
  if (g_gameSession && g_gameSession->GetLookValue() != 0) f |= 8192;
  if (GetZiZuvButtonsVisible()) f |= 16384;
  return f;
}

// Builds the packet for a send to all, with ReqId 0. Fields whose source is absent, such as the
// viewed car or the track, stay zero.
void BuildZiZuvState(uint8_t out[kZiZuvStateBytes]) {
  InitZiZuvPacket(out, kZiZuvStateBytes, ZZ_STA, 0);
  PutLeFloat(out + 4, g_timeFactor);
  PutLe16(out + 8, uint32_t(ZiZuvStateFlags()));
  out[10] = uint8_t(g_viewMode);
  const RaceState* rs = g_raceState;
  if (g_gameSession && rs && g_gameSession->viewedCar) {
    if (const RaceEntry* e = const_cast<RaceState*>(rs)->FindByCar(g_gameSession->viewedCar))
      out[11] = e->driver.entrantId;
  }
  out[12] = uint8_t(rs ? rs->entrantCount : 0);
  out[13] = uint8_t(PlayerCount());
  out[14] = uint8_t(rs ? rs->resultCount : 0);
  out[15] = uint8_t(rs ? g_racePhase : 0);
  if (rs) {
    out[16] = rs->qualifyingMinutes;
    out[17] = rs->raceLengthCode;
    out[26] = uint8_t(rs->weather);
    out[27] = rs->wind;
  }
  // The six-byte field holds at most five characters of the track code and a zero.
  if (g_trackWorld) PutText(out + 20, FormatTrackCode(*g_trackWorld).c_str(), 6);
}

void SendZiZuvVersion(int reqId) {
  uint8_t p[20];
  InitZiZuvPacket(p, 20, ZZ_VER, reqId);
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d%c%d", kVersionParts[0], kVersionParts[1], kVersionParts[2],
                kVersionParts[3]);
  PutText(p + 4, version, 8);
  std::memcpy(p + 12, kProductText, 6);
  PutLe16(p + 18, kZiZuvVersion);
  SendZiZuv(p, false);
}

// The store's copy goes out with this ReqId; the store keeps ReqId 0.
void SendZiZuvState(int reqId) {
  // Nothing is rebuilt here: the guest gets the state as it was last stored. Resetting the ReqId
  // afterwards matters, because SendZiZuv refuses a packet for all guests that carries one.
  g_zizuv.lastState[2] = uint8_t(reqId);
  SendZiZuv(g_zizuv.lastState, false);
  g_zizuv.lastState[2] = 0;
}

// Picks one of three sources: the free camera with its place and angles, the look offsets of views
// 3 and up, or else the camera's angles alone with the place left zero. A dedicated host sends
// nothing.
void SendZiZuvCameraPosition(int reqId) {
  if (g_dedicatedMode != kDedicatedNo) return;
  uint8_t p[32];
  InitZiZuvPacket(p, 32, ZZ_CPP, reqId);
  const int flags = ZiZuvStateFlags();
  if ((flags & 8) && CurrentCamera) {
    // The free camera: its place, relative to the viewed car when it follows one.
    FixedVec3 at = CurrentCamera->position;
    if ((flags & 32) && g_gameSession && g_gameSession->viewedCar) {
      at.x -= g_gameSession->viewedCar->position.x;
      at.y -= g_gameSession->viewedCar->position.y;
      at.z -= g_gameSession->viewedCar->position.z;
    }
    PutLe32(p + 4, uint32_t(at.x));
    PutLe32(p + 8, uint32_t(at.y));
    PutLe32(p + 12, uint32_t(at.z));
    PutLe16(p + 16, uint16_t(CurrentCamera->heading));
    PutLe16(p + 18, uint16_t(CurrentCamera->pitch));
    PutLe16(p + 20, uint16_t(CurrentCamera->roll));
  } else if (g_gameSession && g_viewMode >= 3) {
    float look[6] = {};
    g_gameSession->GetLookOffsets(look);
    // The first three offsets become 16.16 fixed point, so 1.5 is sent as 98304.
    for (int i = 0; i < 3; ++i) PutLe32(p + 4 + 4 * i, uint32_t(int32_t(std::lrint(look[i] * 65536.0f))));
    // The last three are angles with half a turn as 32768: pi / 2 becomes 16384, while pi itself
    // is held at 32767 by the clamp.
    for (int i = 0; i < 3; ++i) PutLe16(p + 16 + 2 * i, uint16_t(Clamp16(look[3 + i] * 32768.0f / 3.14159265f)));
  } else if (CurrentCamera) {
    PutLe16(p + 16, uint16_t(CurrentCamera->heading));
    PutLe16(p + 18, uint16_t(CurrentCamera->pitch));
    PutLe16(p + 20, uint16_t(CurrentCamera->roll));
  }
  if (g_gameSession && g_raceState && g_gameSession->viewedCar) {
    if (const RaceEntry* e = g_raceState->FindByCar(g_gameSession->viewedCar)) p[22] = e->driver.entrantId;
  }
  p[23] = uint8_t(g_viewMode);
  // The free camera has its own field of view. Otherwise the display's is used, or 0 when
  // g_displayFlag is off.
  PutLeFloat(p + 24, (flags & 8) ? g_editorFov : (g_displayFlag ? ClampFieldOfView(nullptr, nullptr) : 0.0f));
  // These are the same flags that chose the branch above, so they tell the receiver how to read
  // the position fields.
  PutLe16(p + 30, uint32_t(flags));
  SendZiZuv(p, false);
}

void SendZiZuvMultiplayerStart(int reqId) {
  uint8_t p[40];
  InitZiZuvPacket(p, 40, ZZ_ISM, reqId);
  // Outside a live multiplayer game the packet still goes out, with the host flag and name left
  // zero.
  if (g_netSession.multiplayer && !g_netSession.mprPlayback) {
    p[4] = g_net.hosting ? 1 : 0;
    PutText(p + 8, g_net.hosting ? g_gameName : g_join.hostName, 32);
  }
  SendZiZuv(p, false);
}

// Prepares the message twice, with and without colour codes, and gives each guest the form its
// flags ask for. It sends directly to the guests, so g_zizuv.answering does not narrow the
// audience.
void SendZiZuvMessage(const char* text, int connId, int entrantId, int userType, int textStart) {
  if (!g_zizuv.open || !text) return;
  uint8_t raw[136], stripped[136];
  InitZiZuvPacket(raw, 136, ZZ_MSO, 0);
  raw[4] = uint8_t(connId);
  raw[5] = uint8_t(entrantId);
  raw[6] = uint8_t(userType);
  // The header is copied before byte 7 is filled, because the text start can differ between the
  // two forms.
  std::memcpy(stripped, raw, 8);
  const int start = std::clamp(textStart, 0, 127);
  PutText(raw + 8, text, 128);
  raw[7] = uint8_t(start);
  // Without colour codes: the text start moves to the same character of the stripped text.
  const int moved = StripColourCodes(reinterpret_cast<char*>(stripped + 8), reinterpret_cast<const char*>(raw + 8), 128, start);
  stripped[8 + 127] = 0;
  stripped[7] = uint8_t(std::clamp(moved, 0, 127));
  // A message of user type 2 is meant for one prefix only, on the host or in a single-player game.
  // A guest of an online game passes it on to all its ready guests.
  const bool toPrefix = userType == 2 && (g_net.hosting || !g_netSession.multiplayer);
  // The prefix is the character at the text start: in "Bob : !go" with start 6 it is '!', and only
  // guests registered with '!' get the message. If the text is empty there, no guest does.
  const char prefix = toPrefix ? char(raw[8 + start]) : 0;
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i) {
    const ZiZuvGuest& g = g_zizuvGuests[i];
    if (!GuestReady(g)) continue;
    if (toPrefix && (!prefix || g.prefix != prefix)) continue;
    SendMessageTo(i, (g.flags & kZziKeepColours) ? raw : stripped);
  }
}

void SendZiZuvRaceStart(int reqId) {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  uint8_t p[28];
  InitZiZuvPacket(p, 28, ZZ_RST, reqId);
  // Only one of the two lengths is filled, and the other stays zero.
  if (g_racePhase == kPhaseQualifying) p[5] = rs->qualifyingMinutes;
  else p[4] = rs->raceLengthCode;
  p[6] = uint8_t(rs->entrantCount);
  if (g_trackWorld) PutText(p + 8, FormatTrackCode(*g_trackWorld).c_str(), 6);
  p[14] = uint8_t(rs->weather);
  p[15] = rs->wind;
  // The mask passes bits 0, 1 and 5 to 9 of the host options and keeps the others back.
  PutLe16(p + 16, g_netSession.hostOptions & 0x3E3);
  if (HasPath()) {
    const TrackPath& path = *g_trackWorld->currentPath;
    PutLe16(p + 18, uint32_t(path.nodeCount));
    // A negative checkpoint node is sent as 0, since the field is unsigned.
    for (int i = 0; i < 4; ++i) PutLe16(p + 20 + 2 * i, uint32_t(std::max(path.checkpointNode[i], 0)));
  }
  SendZiZuv(p, false);
}
// The event form: ReqId 0 is what SendZiZuv demands for a send to all.
void SendZiZuvRaceStart() { SendZiZuvRaceStart(0); }

// Takes the index of a connection, while byte 3 carries its connId. An index out of range sends
// nothing.
void SendZiZuvNewConnection(int reqId, int connection, int total) {
  if (connection < 0 || connection >= kMaxPlayers) return;
  const Player& pl = PlayerAt(connection);
  uint8_t p[56];
  InitZiZuvPacket(p, 56, ZZ_NCN, reqId);
  p[3] = pl.connId;
  // Empty names are replaced by g_plyName, so the fields are filled even when the player entry has
  // none.
  PutText(p + 4, pl.userName[0] ? pl.userName : g_plyName, 24);
  PutText(p + 28, pl.driverName[0] ? pl.driverName : g_plyName, 24);
  // Connection 0 is reported as admin whatever its own flag says.
  p[52] = pl.admin || connection == 0 ? 1 : 0;
  p[53] = uint8_t(total);
  p[54] = connection != OwnConnection() ? 4 : 0;
  SendZiZuv(p, false);
}

void SendZiZuvNewPlayer(int reqId, int index) {
  const RaceState* rs = g_raceState;
  if (!rs || index < 0 || index >= rs->entrantCount) return;
  const RaceEntry& e = rs->entrants[index];
  // With no players listed, connection 0 is still accepted through the max; the next test on the
  // player count then sends connId 0 instead of reading a missing player.
  if (e.driver.connection >= std::max(PlayerCount(), 1)) return;
  uint8_t p[76];
  InitZiZuvPacket(p, 76, ZZ_NPL, reqId);
  p[3] = e.driver.entrantId;
  p[4] = e.driver.connection < PlayerCount() ? PlayerAt(e.driver.connection).connId : 0;
  const int type = e.driver.playerType;
  // Bit 0 tells the gender, bit 1 of the type stays where it is, and bit 0 of the type moves up to
  // 4 to make room. Type 3 with gender bit 0 gives 2 + 4 = 6.
  p[5] = uint8_t((BodyModelGender(e.driver.bodyModel) == 1 ? 1 : 0) | (type & 2) | ((type & 1) ? 4 : 0));
  PutLe16(p + 6, e.driver.playerFlags);
  std::memcpy(p + 8, e.driver.name, 32);
  // At most four characters are copied, with no closing zero; a shorter code leaves zeros behind
  // it.
  if (const char* code = GetCarCode(e.choice.carName)) std::memcpy(p + 40, code, std::min<size_t>(std::strlen(code), 4));
  PutText(p + 44, e.choice.colours.name, 16);
  const CarSetup& setup = e.choice.setup;
  // Tyres are chosen per axle, so each type is written for both wheels.
  p[60] = p[61] = setup.axles[0].tyreType;
  p[62] = p[63] = setup.axles[1].tyreType;
  // The car carries the host's handicaps; without one they raise the entrant's own values.
  int ballast = setup.ballast, restriction = setup.restriction;
  if (e.car) {
    ballast = e.car->appliedBallast;
    restriction = e.car->appliedRestriction;
  } else if (const char* code = GetCarCode(e.choice.carName)) {
    const int model = FindCarCode(code);
    // The table holds two bytes per model, ballast and then restriction, so model 3 reads bytes 6
    // and 7. Taking the larger value means a handicap can raise the entrant's own 20 to 50 but not
    // lower it.
    if (model >= 0 && 2 * model + 1 < kHandicapBytes) {
      ballast = std::max<int>(ballast, g_handicaps[2 * model]);
      restriction = std::max<int>(restriction, g_handicaps[2 * model + 1]);
    }
  }
  p[64] = uint8_t(ballast);
  p[65] = uint8_t(restriction);
  p[66] = e.driver.bodyModel;
  p[67] = setup.passengers;
  p[72] = setup.flags & 0x7F;
  p[73] = uint8_t(rs->entrantCount);
  SendZiZuv(p, false);
}

namespace {

// Row k of the results, or with k = 255 a row that took no place in them.
void SendResultRow(int reqId, const ResultRow& r, int k, int rows) {
  uint8_t p[84];
  InitZiZuvPacket(p, 84, ZZ_RES, reqId);
  p[3] = r.entrantId;
  PutText(p + 4, r.userName, 24);
  // The name and car code are copied at full field width, as they stand, without PutText's closing
  // zero.
  std::memcpy(p + 28, r.name, 32);
  std::memcpy(p + 60, r.carCode, 4);
  // The row's total already holds the penalty seconds.
  PutLe32(p + 64, r.totalTime * 10u);
  // Times leave in a unit ten times finer than the stored one: 8325 is sent as 83250.
  PutLe32(p + 68, r.bestLap * 10u);
  p[73] = r.pitStops;
  p[74] = r.resultFlags;
  PutLe16(p + 76, r.laps);
  PutLe16(p + 78, r.playerFlags);
  p[80] = uint8_t(k);
  p[81] = uint8_t(rows);
  PutLe16(p + 82, r.penaltySeconds);
  SendZiZuv(p, false);
}

}  // namespace

void SendZiZuvResultRow(int reqId, int k) {
  const RaceState* rs = g_raceState;
  // A row that does not exist sends nothing, so the guest that asked gets no packet.
  if (!rs || k < 0 || k >= rs->resultCount) return;
  SendResultRow(reqId, rs->results[k], k, rs->resultCount);
}

void SendZiZuvResult(const ResultRow& row, int position) {
  const RaceState* rs = g_raceState;
  // 255 is let through although it lies outside the list; any other position must be an existing
  // row. The row sent is the caller's, not the one stored at that position.
  if (rs && (position == 255 || (position >= 0 && position < rs->resultCount)))
    SendResultRow(0, row, position, rs->resultCount);
}

void SendZiZuvGridOrder(int reqId) {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  uint8_t p[36];
  InitZiZuvPacket(p, 36, ZZ_REO, reqId);
  p[3] = uint8_t(rs->entrantCount);
  // The order is that of the entrants array, not the running order; places past the last entrant
  // stay zero.
  for (int i = 0; i < rs->entrantCount && i < kMaxEntrants; ++i) p[4 + i] = rs->entrants[i].driver.entrantId;
  SendZiZuv(p, false);
}
void SendZiZuvGridOrder() { SendZiZuvGridOrder(0); }

void SendZiZuvNodeLap(int reqId) {
  const RaceState* rs = g_raceState;
  if (!rs || rs->entrantCount == 0 || g_racePhase == kPhaseNone || !HasPath()) return;
  const int n = rs->entrantCount;
  int size = 4 + 6 * n;
  // Sizes must be a multiple of four: three entrants need 22 bytes and are sent as 24, two need 16
  // and get no padding.
  if (size % 4) size += 2;
  uint8_t p[200];
  InitZiZuvPacket(p, size, ZZ_NLP, reqId);
  p[3] = uint8_t(n);
  for (int i = 0; i < n; ++i) {
    const RaceEntry& e = rs->entrants[i];
    uint8_t* q = p + 4 + 6 * i;
    // An entrant without a car keeps its entry, with node and lap left zero.
    if (e.car) {
      PutLe16(q, uint32_t(std::max(CarPathNodeIndex(*e.car), 0)));
      // raceLaps counts finished laps, so one more is the lap being driven.
      PutLe16(q + 2, uint32_t(e.car->raceLaps + 1));
    }
    q[4] = e.driver.entrantId;
    q[5] = uint8_t(OrderPosition(*rs, i));
  }
  SendZiZuv(p, true);
}

void SendZiZuvCars(int reqId) {
  const RaceState* rs = g_raceState;
  if (!rs || rs->entrantCount == 0 || g_racePhase == kPhaseNone || !g_trackWorld) return;
  const int n = rs->entrantCount;
  const bool path = HasPath();
  // Up to eight cars go in a packet, so 20 entrants make packets of 8, 8 and 4. A full one is 4 +
  // 28 * 8 = 228 bytes, exactly the buffer.
  for (int first = 0; first < n; first += 8) {
    const int c = std::min(8, n - first);
    uint8_t p[228];
    InitZiZuvPacket(p, 4 + 28 * c, ZZ_MCI, reqId);
    p[3] = uint8_t(c);
    for (int j = 0; j < c; ++j) {
      const int i = first + j;
      const RaceEntry& e = rs->entrants[i];
      uint8_t* q = p + 4 + 28 * j;
      q[4] = e.driver.entrantId;
      const Car* car = e.car;
      if (car) {
        if (path) PutLe16(q, uint32_t(std::max(CarPathNodeIndex(*car), 0)));
        PutLe16(q + 2, uint32_t(car->raceLaps + 1));
        q[5] = uint8_t(OrderPosition(*rs, i));
        q[6] = uint8_t(car->flagBits & 0x1F);
        if (car->isRemote && car->remote.stale == 1) q[6] |= 32;
        PutLe32(q + 8, uint32_t(car->position.x));
        PutLe32(q + 12, uint32_t(car->position.y));
        PutLe32(q + 16, uint32_t(car->position.z));
        const Vec3& v = car->velocity;
        // Speed is scaled so that 100 units of velocity give 32768: 50 becomes 16384, and 200
        // would give 65536 and is clamped to 65535.
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 327.68f;
        PutLe16(q + 20, uint32_t(std::clamp(speed, 0.0f, 65535.0f)));
        constexpr float kScale = 32768.0f / 3.14159265f;
        // Half a turn is 32768. The mask wraps negative angles into the unsigned range, so -16384
        // is sent as 49152.
        PutLe16(q + 22, uint32_t(int32_t(DAtan2(-v.x, v.y) * kScale)) & 0xFFFF);
        const Mat3& m = car->rotation;
        // This heading comes from the car's rotation and the one before from its velocity, so they
        // differ when the car slides.
        PutLe16(q + 24, uint32_t(int32_t(DAtan2(-m.At(0, 0), m.At(1, 0)) * kScale)) & 0xFFFF);
        // The turning rate keeps its sign, with pi per second as 8192; the clamp holds it at about
        // four times that.
        PutLe16(q + 26, uint16_t(Clamp16(car->drive.worldAngularVelocity.z * 8192.0f / 3.14159265f)));
      }
      // The first and last marks span all packets of the set, so a guest can tell where it begins
      // and ends. They are set for entrants without a car as well, and a lone entrant gets both,
      // 192.
      if (i == 0) q[6] |= 64;
      if (i == n - 1) q[6] |= 128;
    }
    SendZiZuv(p, true);
  }
}

void SendZiZuvLayoutInfo(int reqId) {
  if (!g_trackWorld) return;
  uint8_t p[40];
  InitZiZuvPacket(p, 40, ZZ_AXI, reqId);
  p[4] = g_layoutRoute.routeCount > 0 ? 1 : 0;
  // Byte 4 tells whether there is a route at all and this byte counts those after the first: four
  // routes give 1 and 3.
  p[5] = uint8_t(g_layoutRoute.routeCount > 1 ? g_layoutRoute.routeCount - 1 : 0);
  const int objects = g_trackWorld->dynamicObjectCount;
  PutLe16(p + 6, uint32_t(objects));
  if (objects > 0 && g_layoutState.status != kLayoutNoName) PutText(p + 8, g_layoutState.layoutName, 32);
  SendZiZuv(p, false);
}

// Writes the replay fields only, so the caller must have initialised the packet and sets bytes 3
// and 6 itself. When no replay plays it returns false and leaves the packet untouched.
bool FillReplayInfo(uint8_t packet[80]) {
  const bool spr = GameMode() == 3 && SprPlaying();
  if (!spr && !g_netSession.mprPlayback) return false;
  int32_t first = 0, length = 0;
  GetReplayRange(&first, &length);
  packet[4] = spr ? 0 : 1;
  packet[5] = g_paused ? 1 : 0;
  // Time counts from the start of the replay's range: clock 1500 with a first step of 1000 gives
  // 500. Earlier clocks are sent as 0.
  const int32_t now = g_raceState ? g_raceState->raceClock - first : 0;
  PutLe32(packet + 8, uint32_t(std::max(now, 0)));
  PutLe32(packet + 12, uint32_t(length));
  PutText(packet + 16, spr ? PlayingSprName() : PlayingMprName(), 64);
  return true;
}

void SendZiZuvReplayReply(int reqId, int code) {
  uint8_t p[80];
  InitZiZuvPacket(p, 80, ZZ_RIP, reqId);
  const bool loaded = FillReplayInfo(p);
  // A dedicated host answers 2 whatever the code was. Elsewhere a success code 0 turns into 4 when
  // no replay is playing, and other codes pass unchanged.
  if (g_dedicatedMode != kDedicatedNo) code = 2;
  else if (code == 0 && !loaded) code = 4;
  p[3] = uint8_t(code);
  p[6] = uint8_t(g_zizuvRequests.replayOptions & 3);
  SendZiZuv(p, false);
}

// A requested replay was loaded, positioned or failed: the waiting guest hears it, then is forgotten.
void SendZiZuvReplayInfo(int code) {
  const int guest = g_zizuvRequests.replayGuest;
  if (guest >= kZiZuvGuests) return;
  // The request is dropped before the reply goes out, so a second call finds no waiting guest and
  // sends nothing.
  g_zizuvRequests.replayGuest = kZiZuvNoGuest;
  const int32_t was = g_zizuv.answering;
  g_zizuv.answering = guest;
  SendZiZuvReplayReply(g_zizuvRequests.replayReqId, code);
  g_zizuv.answering = was;
}

// Returns false and leaves the outputs alone when no guest waits. Otherwise the start mark is
// handed out once and cleared, while the guest stays waiting until SendZiZuvReplayInfo answers it.
bool TakeZiZuvReplayRequest(int* startStep, int* pause, int* startAsked) {
  if (g_zizuvRequests.replayGuest >= kZiZuvGuests) return false;
  *startStep = g_zizuvRequests.replayTime;
  *pause = g_zizuvRequests.replayPaused;
  *startAsked = g_zizuvRequests.replayStartAsked;
  g_zizuvRequests.replayStartAsked = 0;
  return true;
}

int ZiZuvReplayClient() { return g_zizuvRequests.replayGuest; }
int ZiZuvScreenshotClient() { return g_zizuvRequests.shotGuest; }
const char* ZiZuvScreenshotName() { return g_zizuvRequests.shotName; }

void ReplyScreenshot(int result, const char* name) {
  const int guest = g_zizuvRequests.shotGuest;
  if (guest >= kZiZuvGuests) return;
  // The request is forgotten even if the guest is no longer ready and SendZiZuvToGuest drops the
  // reply.
  g_zizuvRequests.shotGuest = kZiZuvNoGuest;
  uint8_t p[40];
  InitZiZuvPacket(p, 40, ZZ_SSH, g_zizuvRequests.shotReqId);
  p[3] = uint8_t(result);
  PutText(p + 8, name ? name : "", 32);
  SendZiZuvToGuest(p, guest);
}

void SendZiZuvScreenshotReply(int code) { ReplyScreenshot(code, g_zizuvRequests.shotName); }

// Once per physics step: guests with an interval get their node and car packets on its multiples.
void SendZiZuvPeriodic() {
  if (!g_zizuv.open || !g_raceState) return;
  const int32_t clock = g_raceState->raceClock;
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i) {
    const ZiZuvGuest& g = g_zizuvGuests[i];
    // The interval is tested before the division, as 0 would fault. With interval 10 a guest is
    // served at clock 250 and skipped at 255.
    if (!GuestReady(g) || g.interval <= 0 || clock % g.interval != 0) continue;
    g_zizuv.answering = i;
    // The flag lets packets with ReqId 0 go to a single guest.
    g_zizuv.replyFlag = 1;
    if (g.flags & kZziWantsNlp) SendZiZuvNodeLap(0);
    if (g.flags & kZziWantsMci) SendZiZuvCars(0);
    // The target is reset to no guest, not restored, so this must not run in the middle of
    // answering someone.
    g_zizuv.answering = kZiZuvNoGuest;
    g_zizuv.replyFlag = 0;
  }
}
void SendZiZuvCarInfo() { SendZiZuvPeriodic(); }

}  // namespace kvz
