// The 56-byte car condition record: its layout, and a record from one car reproducing that car's
// damage, wear, temperatures and fuel on another; tyres handed between local and remote control.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vehicle/drive_fixture.h"
#include "vehicle/repair.h"

namespace kvz {
namespace {

// Puts the word together byte by byte, lowest byte first, so the result doesn't depend on the
// host's byte order or on alignment. It reads four bytes, so offset can be at most 52 in the
// 56-byte record.
uint32_t Word(const CarCondition& r, int offset) {
  const uint8_t* p = r.bytes + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Wears, heats and damages a car as a race would.
void Batter(Car& car) {
  car.axles[0].armValues[0] = 0.3f;  // the rig car's arms have no length of their own
  car.engine.health = 0.6f;
  car.engine.clutchWear = 0.2f;
  car.fuel = car.tankCapacity * 0.3f;
  Wheel& a = car.wheels[0];
  // 0.4 of the travel scale, which is 3 % of the tyre radius; RecordLayout expects it as 0.4 x 255
  // = 102.
  a.travelOffset = car.axles[0].tyreRadius * 0.03f * 0.4f;
  a.suspensionState = kDamaged;
  a.toe = 0.1f;
  a.toeState = kDamaged;
  a.temperatureCodes[0] = 40;
  a.temperatureCodes[3] = 30;
  a.wearCodes[1] = 3;
  a.dirtCode = 5;
  Wheel& b = car.wheels[1];
  b.failed = 1;
  // The arm length set at the top has to be in place by now. A third of it is the full scale of
  // the arm's byte, hence the 255 that RecordLayout expects.
  b.lowerArmShortening = car.axles[0].ArmLength() * 0.333f;
  b.lowerArmState = kBroken;
  b.temperatureCodes[6] = 63;
}

// After eight bytes for the car come four wheel blocks of 12 bytes, at 8, 20, 32 and 44. In a
// block, byte 0 is the travel offset, byte 2 the lower arm and byte 3 the toe; two packed words
// follow at +4 and +8.
TEST(DriveCondition, RecordLayout) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  Batter(*car);
  car->wheels[2].temperatureCodes[0] = 200;  // out of its field: must not spill into the neighbours
  car->wheels[2].wearCodes[0] = 9;
  CarCondition r;
  FillCarCondition(*car, r, 7);
  EXPECT_EQ(r.bytes[0], 2);
  EXPECT_EQ(r.bytes[1], 7);
  EXPECT_EQ(r.bytes[2], 153);  // rint(0.6 x 255)
  EXPECT_EQ(r.bytes[3], 51);
  EXPECT_EQ(r.bytes[4], 76);  // rint(76.5), ties to even
  EXPECT_EQ(r.bytes[5] | r.bytes[6] | r.bytes[7], 0);
  EXPECT_EQ(r.bytes[8], 102);  // 0.4 of the travel scale
  // The toe is a signed byte with 127 at pi/8 radians: 0.1 x 127 / 0.3927 = 32.3, stored as 32.
  EXPECT_EQ(int8_t(r.bytes[11]), int(std::lround(0.1f * 127.0f / (3.14159265f / 8.0f))));
  // Temperature codes take six bits each, the first at bit 18, the second at bit 12 and the fourth
  // at bit 0. Bit 31 is the failed flag.
  EXPECT_EQ((Word(r, 12) >> 18) & 63, 40u);
  EXPECT_EQ(Word(r, 12) & 63, 30u);
  EXPECT_EQ(Word(r, 12) >> 31, 0u);
  // The second word holds three-bit fields: wear code 0 at bit 24, wear code 1 at bit 21, dirt at
  // bit 27. Its low six bits are the last temperature code.
  EXPECT_EQ((Word(r, 16) >> 21) & 7, 3u);
  EXPECT_EQ((Word(r, 16) >> 27) & 7, 5u);
  EXPECT_EQ(Word(r, 24) >> 31, 1u) << "second wheel's tyre has failed";
  EXPECT_EQ(r.bytes[20 + 2], 255) << "broken lower arm";
  EXPECT_EQ(Word(r, 28) & 63, 63u);
  const uint32_t third = Word(r, 36);
  // 200 is clamped to 63; merely masking it would give 8. Likewise the wear code 9 below becomes
  // 7, not 1.
  EXPECT_EQ((third >> 18) & 63, 63u);
  EXPECT_EQ((third >> 12) & 63, uint32_t(car->wheels[2].temperatureCodes[1]));
  EXPECT_EQ((Word(r, 40) >> 24) & 7, 7u);
  EXPECT_EQ((Word(r, 40) >> 27) & 7, uint32_t(car->wheels[2].dirtCode));
}

TEST(DriveCondition, AppliedRecordReproducesTheCar) {
  auto from = test::MakeDriveCar();
  auto to = test::MakeDriveCar();
  ASSERT_TRUE(from && to);
  // The arm's shortening travels as a fraction of the arm length, so both cars need the same
  // length for it to come out equal.
  to->axles[0].armValues[0] = 0.3f;
  Batter(*from);
  CarCondition r;
  FillCarCondition(*from, r, 1);
  ApplyCarCondition(*to, r);
  EXPECT_NEAR(to->engine.health, 0.6f, 0.5f / 255.0f);
  EXPECT_NEAR(to->engine.clutchWear, 0.2f, 0.5f / 255.0f);
  EXPECT_NEAR(to->fuel, from->fuel, to->tankCapacity * 0.51f / 255.0f);  // one step of the byte
  EXPECT_GT(to->mass, to->ballastMass) << "the mass carries the fuel";
  for (int i = 0; i < 4; ++i) {
    const Wheel& a = from->wheels[size_t(i)];
    const Wheel& b = to->wheels[size_t(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.failed, a.failed);
    EXPECT_NEAR(b.travelOffset, a.travelOffset, 1e-4f);
    EXPECT_EQ(b.suspensionState != 0, a.suspensionState != 0);
    EXPECT_NEAR(b.lowerArmShortening, a.lowerArmShortening, 1e-4f);
    EXPECT_EQ(b.lowerArmState == kBroken, a.lowerArmState == kBroken);
    if (a.toeState) {
      // One step of the toe byte is (pi/8) / 127 = 0.0031 rad, so rounding costs at most about
      // 0.0015.
      EXPECT_NEAR(b.toe, a.toe, 0.002f);
    }
    EXPECT_EQ(std::memcmp(b.wearCodes, a.wearCodes, 3), 0);
    EXPECT_EQ(b.dirtCode, a.dirtCode);
    // A code may be off by one because applying a record keeps the car's own code when the two
    // differ by no more than that.
    for (int k = 0; k < 7; ++k) EXPECT_LE(std::abs(int(b.temperatureCodes[k]) - int(a.temperatureCodes[k])), 1) << k;
  }
  // The heat stores follow the codes: the tread zone of code 40 is at 20 + 180 x 40 / 63 degrees.
  const Wheel& w = to->wheels[0];
  EXPECT_NEAR(ZoneTemperature(w.segments[5].zones[0], to->axles[0]), 293.15f + 180.0f * 40.0f / 63.0f, 0.05f);
  const float full = to->axles[0].tyreRadius * 0.03f;
  // Wear code 0 stands for 0.3 of the full tread and 7 for all of it; code 3 gives 0.3 + 0.7 x 3/7
  // = 0.6.
  EXPECT_NEAR(w.segments[3].zones[1].thickness, full * (0.3f + 0.7f * 3.0f / 7.0f), 1e-7f);
  EXPECT_NEAR(w.segments[3].dirt, 5.0f * 0.16f / 7.0f, 1e-6f);
}

TEST(DriveCondition, BrokenSuspensionAndItsRepair) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const float spring = car->wheels[0].springRate;
  ASSERT_GT(spring, 0.0f);
  CarCondition r;
  FillCarCondition(*car, r, 0);
  r.bytes[8] = 255;
  ApplyCarCondition(*car, r);
  EXPECT_EQ(car->wheels[0].suspensionState, kBroken);
  EXPECT_EQ(car->wheels[0].springRate, 0.0f);
  r.bytes[8] = 0;
  ApplyCarCondition(*car, r);
  EXPECT_EQ(car->wheels[0].suspensionState, 0);
  // The repaired spring rate is compared with the active setup's, as the wheel's own was zeroed by
  // the break.
  EXPECT_EQ(car->wheels[0].springRate, car->activeSetup->axles[0].spring);
  EXPECT_EQ(car->wheels[0].travelOffset, 0.0f);
}

TEST(DriveCondition, TemperatureCodesWithinOneAreKept) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  CarCondition r;
  FillCarCondition(*car, r, 0);
  const uint8_t own = car->wheels[0].temperatureCodes[0];
  const float energy = car->wheels[0].segments[0].zones[0].treadEnergy;
  // Clears only the first temperature code, so that the loop can put in another and leave the rest
  // of the word as the car wrote it.
  const uint32_t word = Word(r, 12) & ~(63u << 18);
  for (int delta : {1, 2}) {
    const uint32_t w = word | uint32_t(own + delta) << 18;
    for (int i = 0; i < 4; ++i) r.bytes[12 + i] = uint8_t(w >> (8 * i));
    ApplyCarCondition(*car, r);
    // The first pass must leave the car untouched, or the second record would no longer be two
    // codes away.
    if (delta == 1) {
      EXPECT_EQ(car->wheels[0].temperatureCodes[0], own);
      EXPECT_EQ(car->wheels[0].segments[0].zones[0].treadEnergy, energy);
    } else {
      EXPECT_EQ(car->wheels[0].temperatureCodes[0], own + 2);
      EXPECT_GT(car->wheels[0].segments[0].zones[0].treadEnergy, energy);
    }
  }
}

TEST(DriveCondition, RemoteAndLocalControlSwitchBackExactly) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const float k0 = car->axles[0].rateConstants[0], k1 = car->axles[1].rateConstants[1];
  const float energy = car->wheels[2].segments[0].zones[1].treadEnergy;
  SetLocalControl(*car);  // already local: nothing changes
  EXPECT_EQ(car->axles[0].rateConstants[0], k0);
  SetRemoteControl(*car);
  EXPECT_EQ(car->isRemote, 1);
  EXPECT_EQ(car->axles[0].rateConstants[0], k0 * 16.0f);
  SetRemoteControl(*car);
  // A second call must not scale again, which would give 256 times the local rate.
  EXPECT_EQ(car->axles[0].rateConstants[0], k0 * 16.0f) << "already remote";
  SetLocalControl(*car);
  EXPECT_EQ(car->isRemote, 0);
  // Exact equality is fair here: 16 is a power of two, so scaling by it and back loses no bits.
  EXPECT_EQ(car->axles[0].rateConstants[0], k0);
  EXPECT_EQ(car->axles[1].rateConstants[1], k1);
  EXPECT_EQ(car->wheels[2].segments[0].zones[1].treadEnergy, energy);
  EXPECT_EQ(car->wheels[2].segments[9].zones[1].treadEnergy, energy);
}

TEST(DriveCondition, TyresKeepTheirTemperaturesAcrossTheSwitchToRemote) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const auto codes = [&car](int wheel) {
    const Wheel& w = car->wheels[size_t(wheel)];
    return std::vector<int>(w.temperatureCodes, w.temperatureCodes + 7);
  };
  const auto warm = [&car] {
    for (Wheel& w : car->wheels)
      UpdateTyreTemperatures(w, car->axles[w.axle == 1 ? 1 : 0], 0.01f, 1.0f, car->isRemote != 0);
  };
  warm();
  const std::vector<int> local = codes(2);
  // Guards the comparisons below, which codes stuck at zero would also pass.
  ASSERT_GT(local[0], 10) << "fitted warm";
  SetRemoteControl(*car);
  warm();
  EXPECT_EQ(codes(2), local) << "one segment holds the whole tyre";
  EXPECT_EQ(car->wheels[2].failed, 0) << "not burst by the switch";
  SetLocalControl(*car);
  warm();
  EXPECT_EQ(codes(2), local);
  // New tyres fitted while remote read the same temperature as local ones.
  SetRemoteControl(*car);
  // Fitted after the switch, so the new tyres are set up on a car already remote, not converted
  // from local ones.
  FitNewTyres(car->wheels[2], car->axles[1], true);
  warm();
  EXPECT_EQ(codes(2), local);
}

}  // namespace
}  // namespace kvz
