/*
 * These tests cover the reading of car definitions: what a good file fills in, how old files are
 * upgraded, which files are refused, and the class table the physics reads. Most of them fill a
 * Car from the fixture, change a field or two, write it to a scratch file and read that into a
 * second, fresh Car. The read returns 1 for a car and 0 for a refusal, with the reason in the
 * string passed along. A definition must therefore survive both the writer and the reader for a
 * check to pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "render/colour.h"
#include "tests/vehicle/car_fixture.h"
#include "vehicle/apply_setup.h"
#include "vehicle/vehicle_class.h"

namespace kvz {
namespace {

// This is the state before any definition is read: the lists are empty and contacts is null, so
// code that meets such a car must not index a first wheel or setup.
TEST(CarObject, FreshCarHasItsDefaults) {
  Car c;
  EXPECT_EQ(c.GetKind(), kPhysicsCar);
  EXPECT_EQ(c.mass, 1200.0f);
  EXPECT_EQ(c.gear, 1);
  EXPECT_EQ(c.gearCount, 7);
  EXPECT_EQ(c.configCount, 1);
  EXPECT_EQ(c.pitRequests[0], 255);
  EXPECT_EQ(c.pitRequests[1], 255);
  EXPECT_EQ(c.fuel, 0.0f);
  EXPECT_EQ(c.penalty, 0);
  EXPECT_EQ(c.controls[0], 0x8000);
  EXPECT_EQ(c.controls[10], 255);
  EXPECT_EQ(c.drivenAxles, 3);
  EXPECT_EQ(c.enginePosition[1], 1.5f);
  EXPECT_EQ(c.tankDefinedPosition[1], -1.5f);
  EXPECT_EQ(c.spareWheelPosition[1], -2.0f);
  EXPECT_EQ(c.plateSlot, -1);
  EXPECT_EQ(c.animationSet, -1);
  EXPECT_EQ(c.bestLapTime, -1);
  EXPECT_EQ(c.contacts, nullptr);
  EXPECT_TRUE(c.wheels.empty() && c.namedSetups.empty() && c.colours.empty());
  // The rim design exists even on a fresh car, while the first model part stays null until
  // something fills it.
  EXPECT_NE(c.rimDesign, nullptr);
  EXPECT_EQ(c.modelParts[0], nullptr);
}

// Both halves write the same source car; only the choice given to the reader differs, so the
// differences in the result come from headerOnly.
TEST(CarDefinition, WrittenCarReadsBackInFullAndHeaderOnly) {
  Car src;
  test::FillFixtureCar(src);
  const std::string path = test::WriteFixtureFile(src, "full.veh");
  Car car;
  std::string why;
  ASSERT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}, &why), 1) << why;
  EXPECT_EQ(car.typeIndex, 4);
  EXPECT_EQ(car.driveKind, 3);
  EXPECT_STREQ(car.shortName, "FXC");
  EXPECT_STREQ(car.modelCode, "QR");
  EXPECT_EQ(car.vehicleFlags & kVehOwnModel, kVehOwnModel);  // QR is none of the four open models
  EXPECT_EQ(car.WheelCount(), 4);
  EXPECT_EQ(car.frameTubes.size(), 1u);
  // The default choice activates the first named setup. The pointer leads into the car's own
  // vector, so growing or reassigning namedSetups afterwards would leave it dangling.
  EXPECT_EQ(car.activeSetup, &car.namedSetups[0].setup);
  EXPECT_EQ(car.gearRatios[0], -3.0f);
  // The stored 16-bit ratio spans 0.5 to 7.5: 20000 * 7 / 65535 is about 2.136, plus 0.5 gives
  // 2.636. Gear 0 carries a negative ratio instead.
  EXPECT_NEAR(car.gearRatios[2], 20000.0f * 7.0f / 65535.0f + 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(car.shiftTimes[0], 0.1f);
  EXPECT_EQ(car.wheelbase, 2.5f);
  // With the wheelbase of 2.5 this puts the front axle at y = 1.5.
  EXPECT_EQ(car.rearAxleY, -1.0f);
  EXPECT_GT(car.engine.maxPower, 0.0f);
  EXPECT_GT(car.baseMass, 200.0f);
  EXPECT_EQ(car.mass, car.ballastMass);
  // Axle 0 is the rear and axle 1 the front; the axle state holds indices into the wheel list, not
  // pointers.
  EXPECT_EQ(car.axleState[0].leftWheel, 0);
  EXPECT_EQ(car.axleState[1].rightWheel, 3);
  EXPECT_EQ(car.axles[0].pair, 1);
  EXPECT_FLOAT_EQ(car.axleDriveShare[0], 1.0f);
  EXPECT_EQ(car.axleState[0].attach[0][1], -65536);  // kind-1 point of the rear axle
  EXPECT_GT(car.topSpeedEstimate, 10.0f);
  EXPECT_GT(car.aeroTotals[0], 0.0f);
  EXPECT_EQ(car.aero[3].flags & 1, 1u);  // the body element is always in use
  std::remove(path.c_str());

  Car header;
  VehicleChoice h;
  // A header-only read still delivers the names and the setups but no wheels, and it activates no
  // setup, so activeSetup must not be followed on such a car.
  h.headerOnly = true;
  const std::string path2 = test::WriteFixtureFile(src, "header.veh");
  ASSERT_EQ(test::ReadFixtureFile(header, path2, h), 1);
  EXPECT_STREQ(header.shortName, "FXC");
  EXPECT_EQ(header.namedSetups.size(), 1u);
  EXPECT_TRUE(header.wheels.empty());
  EXPECT_EQ(header.activeSetup, nullptr);
  std::remove(path2.c_str());
}

TEST(CarDefinition, SetupAndColourChoices) {
  Car src;
  test::FillFixtureCar(src);
  // The two copies make three setups, so the index 5 below is past the end while 0 to 2 would be
  // accepted.
  src.namedSetups.push_back(src.namedSetups[0]);
  src.namedSetups.push_back(src.namedSetups[0]);
  const std::string path = test::WriteFixtureFile(src, "choice.veh");
  {
    Car car;
    VehicleChoice c;
    c.setupIndex = 5;
    c.colourIndex = 3;
    // Static storage lets the lambda below reach the list without a capture. It outlives the
    // block, hence the clear before use.
    static std::vector<std::pair<std::string, int>> said;
    said.clear();
    SetMessageSink([](const char* text, int colour) { said.emplace_back(text, colour); });
    ASSERT_EQ(test::ReadFixtureFile(car, path, c), 1);
    SetMessageSink(nullptr);
    // Both fall-backs say so in the error colour.
    const std::vector<std::pair<std::string, int>> expected = {{"Using default settings", kColError},
                                                               {"Using default colour config", kColError}};
    // The whole list is compared, so a missing, repeated or reordered message fails too.
    EXPECT_EQ(said, expected);
    EXPECT_EQ(car.activeSetupIndex, 0);
    EXPECT_EQ(car.activeSetup, &car.namedSetups[0].setup);
    EXPECT_EQ(car.activeColourIndex, 0);
  }
  {
    Car car;
    CarSetup mine = src.namedSetups[0].setup;
    mine.ballast = 30;
    ColourConfig colours{};
    VehicleChoice c;
    // Index -1 selects the caller's own setup, and likewise its colours, instead of an entry in
    // the file. The car keeps only the pointers, so both objects have to stay alive while it uses
    // them.
    c.setupIndex = -1;
    c.callerSetup = &mine;
    c.colourIndex = -1;
    c.callerColours = &colours;
    ASSERT_EQ(test::ReadFixtureFile(car, path, c), 1);
    EXPECT_EQ(car.activeSetup, &mine);  // used in place, never copied
    EXPECT_EQ(car.activeColour, &colours);
    EXPECT_EQ(car.appliedBallast, 30);
    // The setup's 30 of ballast comes on top of the car's base mass; a tolerance is used because
    // the sum is in floats.
    EXPECT_NEAR(car.ballastMass, car.baseMass + 30.0f, 1e-3f);
  }
  std::remove(path.c_str());
}

TEST(CarDefinition, SeatNearTheCentreIsNeverMirrored) {
  struct Case {
    float seatX;
    int flags;
    int mirrored;
  } cases[] = {{0.19f, 0, 0}, {0.3f, 0, 1}, {0.3f, int(kVehNeverMirrored), 0}};
  // Mirroring is requested in each case. A seat 0.19 from the centre line stays as it is, one at
  // 0.3 is mirrored, and the flag overrules the request even at 0.3.
  for (const Case& k : cases) {
    Car src;
    test::FillFixtureCar(src);
    src.seatPosition[0] = k.seatX;
    src.vehicleFlags |= k.flags;
    const std::string path = test::WriteFixtureFile(src, "mirror.veh");
    Car car;
    VehicleChoice c;
    c.mirrored = 1;
    ASSERT_EQ(test::ReadFixtureFile(car, path, c), 1);
    EXPECT_EQ(car.mirroredDriver, k.mirrored) << k.seatX;
    std::remove(path.c_str());
  }
}

TEST(CarDefinition, SecondFlagWordAndModelCodeCase) {
  struct Case {
    uint32_t flags;
    int32_t flags2;
    const char* model;
    int32_t expectFlags2;
    bool ownModel;
  } cases[] = {
      {0x80000000u, 1, "pl", 1, false},   // a negative first word carries the second
      {0x00000000u, 1, "Zo", 0, false},   // otherwise there is none
      {0x80000000u, 0, "VE", 0, true},
  };
  // The second row writes a 1 that has to come back as 0, because its first word is not negative
  // and the second word is then not taken from the file. The model codes check that "pl" and "Zo"
  // are known in small and mixed letters, while "VE" counts as the car's own model.
  for (const Case& k : cases) {
    Car src;
    test::FillFixtureCar(src);
    src.vehicleFlags = int32_t(k.flags | kVehTankCapacity);
    src.vehicleFlags2 = k.flags2 | (1 << 24);  // light colours already converted
    std::strcpy(src.modelCode, k.model);
    const std::string path = test::WriteFixtureFile(src, "flags.veh");
    Car car;
    ASSERT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}), 1) << k.model;
    // Only bit 0 is compared, since bit 24 may be set as well.
    EXPECT_EQ(car.vehicleFlags2 & 1, k.expectFlags2) << k.model;
    EXPECT_EQ((car.vehicleFlags & kVehOwnModel) != 0, k.ownModel) << k.model;
    std::remove(path.c_str());
  }
}

TEST(CarDefinition, OldLightColoursAreToned) {
  Car src;
  test::FillFixtureCar(src);
  // The fourth byte is deliberately not zero, to show that the conversion clears it.
  const uint8_t slot0[4] = {200, 100, 50, 7};
  std::memcpy(src.lightColours[0], slot0, 4);
  const std::string path = test::WriteFixtureFile(src, "lights.veh");
  Car car;
  ASSERT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}), 1);
  // Toning takes slot 0 to nine tenths: 200, 100, 50 become 180, 90, 45.
  EXPECT_EQ(car.lightColours[0][0], 180);
  EXPECT_EQ(car.lightColours[0][1], 90);
  EXPECT_EQ(car.lightColours[0][2], 45);
  EXPECT_EQ(car.lightColours[0][3], 0);
  // These are 0.6 of slot 0's values as written, before toning: 200, 100, 50 give 120, 60, 30.
  EXPECT_EQ(car.lightColours[2][0], 120);
  EXPECT_EQ(car.lightColours[2][1], 60);
  EXPECT_EQ(car.lightColours[2][2], 30);
  EXPECT_EQ(car.lightColours[5][0], 240);
  // The bit records that the conversion is done. Without it, a car saved and read again would be
  // toned twice, 180 falling to 162.
  EXPECT_NE(car.vehicleFlags2 & (1 << 24), 0);
  std::remove(path.c_str());
}

TEST(CarDefinition, OldWheelDefinitionsAreUpgraded) {
  Car src;
  test::FillFixtureCar(src);
  for (WheelDef& d : src.axles) {
    // Zeros in these two bytes are what the upgrade replaces, with 5 and 6 as checked below.
    d.rimBytes[4] = d.rimBytes[5] = 0;
    d.aspectRatio = 0.3f;  // a low profile also gets the rim-edge crease
  }
  src.wheelStyle[0] = 40;
  ModelPoint p{};
  p.z = 100000;
  src.wheelModel.points.push_back(p);
  const std::string path = test::WriteFixtureFile(src, "wheels.veh");
  Car car;
  ASSERT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}), 1);
  EXPECT_EQ(car.wheelStyle[0], 2);
  for (const WheelDef& d : car.axles) {
    EXPECT_EQ(d.rimBytes[4], 5);
    EXPECT_EQ(d.rimBytes[5], 6);
    EXPECT_EQ(d.rimBytes[3], 1);
    EXPECT_EQ(d.rimBytes[1], 4);
  }
  // Here r is half the rim width, so the factor is 0.105 / 0.1 = 1.05.
  EXPECT_EQ(car.wheelModel.points[0].z, 105000);  // r = 0.1: x (r + 0.005) / r
  std::remove(path.c_str());
}

TEST(CarDefinition, WheelModelUpgradeRoundsHalvesToEven) {
  Car src;
  test::FillFixtureCar(src);
  for (WheelDef& d : src.axles) {
    d.rimBytes[4] = 0;
    // The factor is (0.01 + 0.005) / 0.01 = 1.5, which turns each odd z into an exact half.
    d.rimWidth = 0.02f;  // r = 0.01: every z grows by half
  }
  for (int32_t z : {3, -3, 5}) {
    ModelPoint p{};
    p.z = z;
    src.wheelModel.points.push_back(p);
  }
  const std::string path = test::WriteFixtureFile(src, "halves.veh");
  Car car;
  ASSERT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}), 1);
  const size_t n = car.wheelModel.points.size();
  // The points are counted from the end because the fixture may bring some of its own. The size is
  // unsigned, so n - 3 would wrap round on a shorter list.
  ASSERT_GE(n, 3u);
  // The three values together pin the rounding: away from zero would give 5, -5, 8, and cutting
  // off the fraction 4, -4, 7.
  EXPECT_EQ(car.wheelModel.points[n - 3].z, 4);   // 4.5
  EXPECT_EQ(car.wheelModel.points[n - 2].z, -4);  // -4.5
  EXPECT_EQ(car.wheelModel.points[n - 1].z, 8);   // 7.5
  std::remove(path.c_str());
}

// Every refused definition says why and frees what it read when the car is destroyed.
TEST(CarDefinition, BadDefinitionsAreRefusedWithAReason) {
  // The spoilers are plain function pointers, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    void (*spoil)(Car&);
  } cases[] = {
      {"bad vehicle class", [](Car& c) { c.typeIndex = 12; }},
      {"bad vehicle class", [](Car& c) { c.typeIndex = -1; }},
      {"bad drive kind", [](Car& c) { c.driveKind = 0; }},
      {"bad drive kind", [](Car& c) { c.driveKind = 6; }},
      {"bad configuration count", [](Car& c) { c.configCount = 17; }},
      {"bad dashboard record count", [](Car& c) { c.dashRecordCount = 145; }},
      {"bad gear count", [](Car& c) { c.gearCount = 10; }},
      {"bad wheel count", [](Car& c) { c.wheels.assign(5, Wheel{}); }},
      {"bad wheel count", [](Car& c) { c.wheels.clear(); }},
      {"bad short name", [](Car& c) { std::strcpy(c.shortName, "../"); }},
      {"bad model code", [](Car& c) { std::strcpy(c.modelCode, "a/b"); }},
      {"bad animation name", [](Car& c) { std::strcpy(c.driverAnimName, "../../x"); }},
      {"bad frame lists", [](Car& c) { c.frameTubes[0].to = 9; }},
      {"bad tyre or rim size", [](Car& c) { c.axles[1].rimRadius = 0.0f; }},
      {"bad setup count", [](Car& c) { c.namedSetups.clear(); }},
      {"bad colour count", [](Car& c) { c.colours.clear(); }},
  };
  // Each file has a single fault in an otherwise good car, and the exact reason is compared, so a
  // refusal by some other check does not pass. A new check placed ahead of these in the reader can
  // change which reason comes first.
  for (const Case& k : cases) {
    Car src;
    test::FillFixtureCar(src);
    k.spoil(src);
    const std::string path = test::WriteFixtureFile(src, "bad.veh");
    auto car = std::make_unique<Car>();
    std::string why;
    EXPECT_EQ(test::ReadFixtureFile(*car, path, VehicleChoice{}, &why), 0) << k.what;
    EXPECT_EQ(why, k.what);
    // Destroying the partly read car here, inside its own round, makes a fault in its clean-up
    // show up against the case that caused it.
    car.reset();
    std::remove(path.c_str());
  }
  // A count far beyond a short file, and a truncated file
  Car src;
  test::FillFixtureCar(src);
  const std::string path = test::WriteFixtureFile(src, "short.veh");
  std::vector<uint8_t> bytes = test::ReadRaw(path);
  // Where the cut falls depends on the layout, so only the presence of a reason is checked, not
  // its text.
  bytes.resize(bytes.size() / 2);
  test::WriteRaw(path, bytes);
  Car car;
  std::string why;
  EXPECT_EQ(test::ReadFixtureFile(car, path, VehicleChoice{}, &why), 0);
  EXPECT_FALSE(why.empty());
  std::remove(path.c_str());
}

// Damaged files: every read ends in a car or a refusal, never outside its buffers (run under the
// sanitizer build too).
TEST(CarDefinition, DamagedFilesAreReadSafely) {
  Car src;
  test::FillFixtureCar(src);
  // The wheel model gets at least one entry in each of its lists, so that damage can also hit
  // those records and their counts. The triangle's indices 0, 1, 2 need the three points.
  src.wheelModel.points.resize(3);
  src.wheelModel.triangles.push_back(ModelTriangle{1, 0, 0, 1, 0, 0, {0, 1, 2}});
  src.wheelModel.partWidth = src.wheelModel.partHeight = 1;
  src.wheelModel.parts.assign(1, ModelPart{});
  src.wheelModel.textures.assign(1, ModelTexture{});
  src.wheelModel.materials.assign(1, ModelMaterial{});
  src.wheelModel.mappings.assign(1, TextureMapping{});
  const std::string path = test::WriteFixtureFile(src, "damaged.veh");
  const std::vector<uint8_t> good = test::ReadRaw(path);
  // A fixed seed repeats the same damage on each run, so the round number in a failure is enough
  // to find its file again.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + int(next() % 4);
    for (int i = 0; i < flips; ++i) {
      // The first 8 bytes, as many as Bytes::Header writes, are left alone, so the damage lands in
      // the data behind them.
      const size_t at = 8 + next() % (bytes.size() - 8);
      // The top byte is taken because the low bits of such a generator repeat after a few steps.
      // The new value can equal the old one, so a round may leave the file unchanged and be
      // accepted.
      bytes[at] = uint8_t(next() >> 24);
    }
    // Every tenth round, 40 of the 400, also cuts the file to a length from 8 up to one byte less
    // than its full size.
    if (round % 10 == 0) bytes.resize(8 + next() % (bytes.size() - 8));
    test::WriteRaw(path, bytes);
    Car car;
    std::string why;
    const int r = test::ReadFixtureFile(car, path, VehicleChoice{}, &why);
    if (r == 1) {
      ++accepted;
      // Tubes end at the fixed points (negative) or at the car's own frame points.
      for (const FrameTube& t : car.frameTubes) {
        // A negative end names a fixed point, from -kFixedFramePoints to -1, and any other is an
        // index into framePoints. An accepted tube outside that range would lead later code past
        // the list.
        for (int end : {t.from, t.to}) {
          EXPECT_GE(end, -kFixedFramePoints);
          EXPECT_LT(end, int(car.framePoints.size()));
        }
      }
    } else {
      ++refused;
      EXPECT_EQ(r, 0) << "round " << round;
      EXPECT_FALSE(why.empty()) << "a refusal names its reason, round " << round;
    }
  }
  // Both outcomes must occur, or the checks in one of the two branches above would never have run.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  std::remove(path.c_str());
}

// An empty path is the refusal, and CreateCar must answer it with null. A space inside a name is
// allowed, as the last line shows.
TEST(CarDefinition, NamesFromOutsideStayInTheDataFolder) {
  for (const char* name : {"../etc/passwd", "/abs", "a/b", "", ".hidden"}) {
    EXPECT_TRUE(VehicleFilePath(name).empty()) << name;
    std::string why;
    EXPECT_EQ(CreateCar(name, VehicleChoice{}, &why), nullptr) << name;
  }
  EXPECT_EQ(VehicleFilePath("DE VEV"), "data/veh/DE VEV.veh");
}

}  // namespace
}  // namespace kvz

namespace kvz {
// The class table holds what the pit stop and the engine model read of each class in one row.
TEST(VehicleClassTest, RefuelRatesAndEngineLimitsComeFromOneRow) {
  struct Case {
    int index;
    float refuel;
    int minCylinders, maxCylinders;
    float minSize, maxSize;
  } cases[] = {{10, 12.1f, 8, 8, 2000.0f, 2400.0f}, {1, 2.0f, 1, 12, 1000.0f, 12000.0f}, {7, 2.0f, 1, 1, 50.0f, 100.0f}};
  for (const Case& c : cases) {
    const VehicleClass* row = VehicleClassRow(c.index);
    // The test stops here on a null row, since the checks below read through it.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->refuelRate, c.refuel) << row->name;
    // The addresses are compared, not the values: the engine limits must be the ones inside the
    // class row, not a second table that could drift from it.
    EXPECT_EQ(EngineClassRowOf(c.index), &row->engine);
    EXPECT_EQ(row->engine.minCylinders, c.minCylinders);
    EXPECT_EQ(row->engine.maxCylinders, c.maxCylinders);
    EXPECT_EQ(row->engine.minSize, c.minSize);
    EXPECT_EQ(row->engine.maxSize, c.maxSize);
  }
  // Indices outside the table give null on either side, so callers have to test the result before
  // using it.
  EXPECT_EQ(VehicleClassRow(12), nullptr);
  EXPECT_EQ(EngineClassRowOf(-1), nullptr);
}

}  // namespace kvz
