// Race events for the outside programs: each event of the session is one small packet to every ready
// ZiZuv guest. The race code calls these from the handlers that run on every computer, so a guest
// computer's programs see the same events as the host's.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "remote/zizuv.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

// Race times are kept in hundredths; the outside programs get milliseconds.
uint32_t Ms(int64_t hundredths) { return uint32_t(std::clamp<int64_t>(hundredths, 0, 0x7FFFFFFF / 10) * 10); }

// A packet about one entrant: its id in byte 3.
struct EntrantPacket {
  // Holds the longest packet built on it, the 24 byte ZZ_PST; a longer one needs a larger array.
  uint8_t bytes[24] = {};
  // The header is written first, then byte 3. The request id is 0 because an event answers no
  // request. `size` must not exceed the array.
  EntrantPacket(int size, int type, int entrantId) {
    InitZiZuvPacket(bytes, size, type, 0);
    bytes[3] = uint8_t(entrantId);
  }
  // Takes no length, so the size given to the constructor is what describes the packet from here
  // on.
  void Send() const { SendZiZuv(bytes, false); }
};

// The race code names a computer by its connection number; outside programs know its id.
int ConnIdOf(int connection) {
  // A number outside the player table passes through unchanged; a caller that cuts it to a byte
  // sends -1 as 255.
  return connection >= 0 && connection < PlayerCount() ? PlayerAt(connection).connId : connection;
}

// An entry may have no car, in which case this and the pit stop count are reported as 0.
int CarPenalty(const RaceEntry& e) { return e.car ? e.car->penalty : 0; }
int CarPitStops(const RaceEntry& e) { return e.car ? e.car->pitStopCount : 0; }

}  // namespace

void SendZiZuvUserText(int connId, int entrantId, const char* text) {
  if (!IsZiZuvOpen()) return;
  uint8_t p[72];
  InitZiZuvPacket(p, sizeof p, ZZ_ICT, 0);
  p[4] = uint8_t(connId);
  p[5] = uint8_t(entrantId);
  // Cut to 63 characters, so the text ends by byte 70 and leaves the last of the 72 bytes free.
  const size_t n = std::min(std::strlen(text), size_t(63));
  std::memcpy(p + 8, text, n);
  SendZiZuv(p, false);
}

void SendZiZuvVote(int connection, int vote) {
  if (!IsZiZuvOpen()) return;
  uint8_t p[8];
  InitZiZuvPacket(p, sizeof p, ZZ_VOT, 0);
  // Takes a connection number and translates it, unlike SendZiZuvConnectionLeft and
  // SendZiZuvRenamed, whose callers pass the id itself.
  p[4] = uint8_t(ConnIdOf(connection));
  p[5] = uint8_t(vote);
  SendZiZuv(p, false);
}

void SendZiZuvConnectionLeft(int connId, int remaining, int reason) {
  if (!IsZiZuvOpen()) return;
  uint8_t p[8];
  InitZiZuvPacket(p, sizeof p, ZZ_CLV, 0);
  p[3] = uint8_t(connId);
  p[4] = uint8_t(reason);
  // A negative count is sent as 0, where the plain cast would turn -1 into 255.
  p[5] = uint8_t(std::max(remaining, 0));
  SendZiZuv(p, false);
}

void SendZiZuvRenamed(int connId, const char* nameAndPlate) {
  if (!IsZiZuvOpen()) return;
  uint8_t p[36];
  InitZiZuvPacket(p, sizeof p, ZZ_REN, 0);
  p[3] = uint8_t(connId);
  // Copies 32 bytes whatever the text length, so the caller must supply a full 32 byte field, not
  // just a short string. It fills the packet to its end.
  std::memcpy(p + 4, nameAndPlate, 32);
  SendZiZuv(p, false);
}

void SendZiZuvEntrantPitted(const RaceEntry& e) {
  // The whole event is the four header bytes, so the temporary is built and sent in one step.
  if (IsZiZuvOpen()) EntrantPacket(4, ZZ_PTD, e.driver.entrantId).Send();
}

void SendZiZuvEntrantLeft(int entrantId) {
  if (IsZiZuvOpen()) EntrantPacket(4, ZZ_PLV, entrantId).Send();
}

// Ms turns a lap of 6543 hundredths into 65430 ms and a negative time into 0. The penalty and stop
// count are read from the car now, so the caller must have updated them before.
void SendZiZuvLap(const RaceEntry& e, int32_t lapTime, int32_t totalTime, int laps) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(20, ZZ_LTM, e.driver.entrantId);
  PutLe32(p.bytes + 4, Ms(lapTime));
  PutLe32(p.bytes + 8, Ms(totalTime));
  // Only the low 16 bits of the lap count are carried.
  PutLe16(p.bytes + 12, uint32_t(laps));
  PutLe16(p.bytes + 14, e.driver.playerFlags);
  p.bytes[17] = uint8_t(CarPenalty(e));
  p.bytes[18] = uint8_t(CarPitStops(e));
  p.Send();
}

// Same times and car values as the lap packet but at other offsets: the split number takes byte 12
// and the penalty and stops follow it.
void SendZiZuvSplit(const RaceEntry& e, int split, int32_t splitTime, int32_t totalTime) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(16, ZZ_STM, e.driver.entrantId);
  PutLe32(p.bytes + 4, Ms(splitTime));
  PutLe32(p.bytes + 8, Ms(totalTime));
  p.bytes[12] = uint8_t(split);
  p.bytes[13] = uint8_t(CarPenalty(e));
  p.bytes[14] = uint8_t(CarPitStops(e));
  p.Send();
}

void SendZiZuvPitStop(const RaceEntry& e, const uint8_t changes[4], uint32_t work) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(24, ZZ_PST, e.driver.entrantId);
  // Without a car the lap field is left as it was initialised.
  if (e.car) PutLe16(p.bytes + 4, e.car->raceLaps);
  PutLe16(p.bytes + 6, e.driver.playerFlags);
  p.bytes[9] = uint8_t(CarPenalty(e));
  p.bytes[10] = uint8_t(CarPitStops(e));
  // The four change bytes and `work` are passed through as given; no scaling is done here.
  std::memcpy(p.bytes + 12, changes, 4);
  PutLe32(p.bytes + 16, work);
  p.Send();
}

// Takes hundredths like the other time events; converting before the call would scale the time
// twice.
void SendZiZuvPitStopTime(const RaceEntry& e, int32_t hundredths) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(12, ZZ_PSD, e.driver.entrantId);
  PutLe32(p.bytes + 4, Ms(hundredths));
  p.Send();
}

void SendZiZuvPitLane(const RaceEntry& e, int state) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_PLN, e.driver.entrantId);
  p.bytes[4] = uint8_t(state);
  p.Send();
}

void SendZiZuvViewChange(const RaceEntry& e, int view) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_VIE, e.driver.entrantId);
  p.bytes[4] = uint8_t(view);
  p.Send();
}

// Both values come from the caller, not from the car, so the event is right whether it is sent
// before or after the car's penalty is changed.
void SendZiZuvPenalty(const RaceEntry& e, int oldPenalty, int newPenalty, int reason) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_PNL, e.driver.entrantId);
  p.bytes[4] = uint8_t(oldPenalty);
  p.bytes[5] = uint8_t(newPenalty);
  p.bytes[6] = uint8_t(reason);
  p.Send();
}

void SendZiZuvTimePenalty(const RaceEntry& e) {
  if (IsZiZuvOpen()) EntrantPacket(4, ZZ_TPN, e.driver.entrantId).Send();
}

void SendZiZuvTakeOver(const RaceEntry& e, int previousConnection, int newConnection) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_TKO, e.driver.entrantId);
  // Each number is looked up in the player table as it stands now, so both computers must still be
  // in their places when this is called.
  p.bytes[4] = uint8_t(ConnIdOf(previousConnection));
  p.bytes[5] = uint8_t(ConnIdOf(newConnection));
  p.Send();
}

void SendZiZuvCarFlags(const RaceEntry& e, int raised, int bits, int extra) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_CFL, e.driver.entrantId);
  // Any nonzero `raised` is sent as 1, and only the low four bits of `bits` are kept: 0x1F goes
  // out as 0x0F.
  p.bytes[4] = raised ? 1 : 0;
  p.bytes[5] = uint8_t(bits & 0x0F);
  p.bytes[6] = uint8_t(extra);
  p.Send();
}

void SendZiZuvPlayerFlags(const RaceEntry& e) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(8, ZZ_PFG, e.driver.entrantId);
  // Reads the flags from the entry, so call this after they have changed.
  PutLe16(p.bytes + 4, e.driver.playerFlags);
  p.Send();
}

// Only the entrant id comes from the entry. Stops, laps and flags are those of the result row, so
// later changes to the car do not alter the reported result.
void SendZiZuvFinished(const ResultRow& row, const RaceEntry& e) {
  if (!IsZiZuvOpen()) return;
  EntrantPacket p(20, ZZ_FNS, e.driver.entrantId);
  // Widened before Ms clamps it, so the limit is applied to the full value.
  PutLe32(p.bytes + 4, Ms(int64_t(row.totalTime)));
  PutLe32(p.bytes + 8, Ms(int64_t(row.bestLap)));
  p.bytes[13] = row.pitStops;
  p.bytes[14] = row.resultFlags;
  PutLe16(p.bytes + 16, row.laps);
  PutLe16(p.bytes + 18, row.playerFlags);
  p.Send();
}

void SendZiZuvCarReset(const RaceEntry& e) {
  if (IsZiZuvOpen()) EntrantPacket(4, ZZ_CRS, e.driver.entrantId).Send();
}

}  // namespace kvz
