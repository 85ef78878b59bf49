// What a car takes from other computers and tells about itself: the position record's checks and
// fields, the race-state record, the stopped state's hysteresis, the wrong-way stages and the checksums.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/bytes.h"
#include "core/crc32.h"
#include "race/race_services.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "vehicle/remote_car.h"
#include "vehicle/sync_checks.h"

namespace kvz {
namespace {

// Copies the bytes because a field inside a record need not be aligned for a float.
void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// Fills a good record from a car, reads it back, then damages one field at a time. A refusal must
// return false and leave the caller's record unwritten.
TEST(ControlRecordTest, BadRecordsAreRefusedAndGoodOnesReadBack) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  car->velocity = Vec3{3.0f, 4.0f, 0.0f};
  car->gear = 2;
  uint8_t good[kPositionRecordBytes];
  FillControlRecord(*car, good);
  ControlRecord r;
  ASSERT_TRUE(ReadControlRecord(good, kPositionRecordBytes, *car, &r));
  EXPECT_EQ(r.gear, 2);
  EXPECT_NEAR(r.speed, 5.0f, 1e-6f);
  // The direction travels in packed form, so it returns only to within about one packing step,
  // while the speed of 5 is a float and comes back nearly exact.
  EXPECT_NEAR(r.direction.x, 0.6f, 0.003f);
  EXPECT_NEAR(r.direction.y, 0.8f, 0.003f);

  struct Case {
    const char* what;
    void (*spoil)(uint8_t* record, const Car& car);
  };
  // Each entry spoils a copy of the good record in one place. The gear is the low half of byte 8,
  // and gearCount itself is the first value out of range. 3.0e38 still fits in a float, so a test
  // for finite values alone would let it through. The last two entries leave no usable pair of
  // axes: one has zero length, the other makes side and forward parallel.
  const Case refused[] = {
      {"gear beyond the car's", [](uint8_t* d, const Car& c) { d[8] = uint8_t((d[8] & 0xF0) | (c.gearCount & 15)); }},
      {"speed not a number", [](uint8_t* d, const Car&) { PutFloat(d + 36, std::numeric_limits<float>::quiet_NaN()); }},
      {"infinite angular momentum",
       [](uint8_t* d, const Car&) { PutFloat(d + 44, std::numeric_limits<float>::infinity()); }},
      {"speed beyond any car (finite, yet infinite after a step)",
       [](uint8_t* d, const Car&) { PutFloat(d + 36, 3.0e38f); }},
      {"spin beyond any car", [](uint8_t* d, const Car&) { PutFloat(d + 44, -2.0e7f); }},
      {"position at the edge of the fixed-point range (its body points would wrap)",
       [](uint8_t* d, const Car&) { PutLe32(d + 12, 0x7FFEFFFFu); }},
      {"forward axis of no length", [](uint8_t* d, const Car&) { std::memset(d + 30, 0, 6); }},
      {"side along forward", [](uint8_t* d, const Car&) { std::memcpy(d + 24, d + 30, 6); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    uint8_t bad[kPositionRecordBytes];
    std::memcpy(bad, good, sizeof bad);
    c.spoil(bad, *car);
    ControlRecord out;
    // 99 is a marker that would be overwritten if the reader filled its output before it had
    // finished checking.
    out.gear = 99;
    EXPECT_FALSE(ReadControlRecord(bad, kPositionRecordBytes, *car, &out));
    EXPECT_EQ(out.gear, 99) << "a refused record leaves the output alone";
  }
  EXPECT_FALSE(ReadControlRecord(good, kPositionRecordBytes - 1, *car, &r)) << "short";

  // Clutch and handbrake are 2-bit fields: 3 is full, 1 a third.
  for (int v : {0, 1, 2, 3}) {
    uint8_t d[kPositionRecordBytes];
    std::memcpy(d, good, sizeof d);
    // Bits 4 and 5 hold the clutch, bits 6 and 7 the handbrake, and the low half of the byte is
    // kept. Scaling by 21845 takes 3 to 65535, the full 16-bit range.
    d[10] = uint8_t((d[10] & 0x0F) | v << 4 | v << 6);
    ASSERT_TRUE(ReadControlRecord(d, kPositionRecordBytes, *car, &r));
    EXPECT_EQ(r.clutch, v * 21845);
    EXPECT_EQ(r.handbrake, v * 21845);
  }
}

TEST(ControlRecordTest, DirectionsPackIntoTenBitsAndBack) {
  for (const Vec3& v : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0.6f, 0.0f, -0.8f}, Vec3{-0.48f, 0.6f, 0.64f}}) {
    const Vec3 u = UnpackDirection(PackDirection(v));
    // One step of a signed ten-bit component is 1/511, so the tolerance allows an error of a
    // single step per axis.
    EXPECT_NEAR(u.x, v.x, 1.0f / 511.0f);
    EXPECT_NEAR(u.y, v.y, 1.0f / 511.0f);
    EXPECT_NEAR(u.z, v.z, 1.0f / 511.0f);
  }
}

TEST(CarStateTest, TheStoppedStateWaitsAHundredStepsAndHasHysteresis) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  car->speed = 0.0f;
  // The first hundred calls at rest return 0, and the next one returns 1.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(UpdateStoppedState(*car), 0) << i;
  EXPECT_EQ(UpdateStoppedState(*car), 1);
  EXPECT_EQ(car->drive.stopped, 1);
  // Rolling at 0.7 m/s on the grid is not moving yet; 1.0 m/s is; then it stays moving down to 0.6 m/s.
  const struct {
    float speed;
    int stopped;
  } steps[] = {{0.7f, 1}, {0.99f, 1}, {1.0f, 0}, {0.7f, 0}, {0.6f, 0}, {0.59f, 1}};
  for (const auto& s : steps) {
    car->speed = s.speed;
    UpdateStoppedState(*car);
    EXPECT_EQ(car->drive.stopped, s.stopped) << s.speed;
  }
}

TEST(CarStateTest, ChecksumsFollowTheSetupAndTheRaceStateRecordRoundTrips) {
  // The table is built before the first checksum is taken.
  BuildCrcTable();
  auto a = test::MakeDriveCar(), b = test::MakeDriveCar();
  ASSERT_TRUE(a && b);
  SyncSums sa, sb;
  AddCarToSyncChecksums(*a, sa);
  AddCarToSyncChecksums(*b, sb);
  EXPECT_EQ(sa.a, sb.a);
  EXPECT_EQ(sa.b, sb.b);
  EXPECT_EQ(sa.c, sb.c);
  EXPECT_EQ(sa.d, sb.d);
  // Ten kilograms more ballast must change the first sum and leave the fourth alone, so a
  // difference in mass can be told apart from one in race progress.
  b->ballastMass += 10.0f;
  SyncSums sc;
  AddCarToSyncChecksums(*b, sc);
  EXPECT_NE(sc.a, sa.a);
  EXPECT_EQ(sc.d, sa.d);

  a->raceStatus = 3;
  a->penalty = 2;
  a->penaltyReason = 3;
  a->pitStopCount = 1;
  // 513 is 0x0201, so a lost high byte or swapped bytes would show.
  a->raceLaps = 513;
  a->pitRequests[0] = 7;
  a->pitRequests[1] = 9;
  a->bestLapTime = 8123;
  a->raceTotalTime = 123456;
  uint8_t r[kRaceStateRecordBytes];
  FillRaceStateRecord(*a, r);
  ApplyRaceStateRecord(*b, r);
  EXPECT_EQ(b->raceLaps, 513);
  EXPECT_EQ(b->bestLapTime, 8123);
  EXPECT_EQ(b->raceTotalTime, 123456);
  EXPECT_EQ(b->pitRequests[1], 9);
  SyncSums da, db;
  AddCarToSyncChecksums(*a, da);
  AddCarToSyncChecksums(*b, db);
  // b still carries the extra ballast from above, so only the fourth sum can be expected to match.
  EXPECT_EQ(da.d, db.d) << "the race progress agrees once the record is applied";
}

}  // namespace
}  // namespace kvz
