/*
 * Checks the rules for car setups: which values are forced into range, how two setups are
 * compared, and how setup files are written, read and refused. ValidSetup is the common starting
 * point, a record that ClampSetup leaves unchanged, and each test alters a few fields of it or
 * uses it to see what a load overwrites. Files in older layouts are built byte by byte with Bytes,
 * so the conversions do not depend on the current writer. A refused file must leave the caller's
 * record as it was and report one message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "render/colour.h"
#include "tests/vehicle/car_bytes.h"
#include "vehicle/setup.h"

namespace kvz {
namespace {

using test::Bytes;

// The values have to stay inside the limits, or the check that clamping leaves a valid record
// alone would fail. Bit 0 of flags is clear so that left and right may differ, as camber 37 and 38
// do.
CarSetup ValidSetup() {
  CarSetup s{};
  s.flags = 0x80 | 2;
  s.byte1 = 7;
  s.ballastPosition = 40;
  s.tyreMaker = 3;
  s.brakeTorque = 1800.0f;
  s.rearWing = 5;
  s.frontWing = 8;
  s.ballast = 20;
  s.restriction = 10;
  s.maxLock = 35;
  s.parallelSteer = 20;
  s.brakeBalance = 65;
  s.engineBrakeReduction = 10;
  s.centreDiffType = 1;
  s.centreViscousTorque = 5;
  s.frontTorqueSplit = 40;
  // Falls from 30000 to 12000 in steps of 3000, so each gear has its own value.
  for (int g = 0; g < 7; ++g) s.gearRatios[g] = uint16_t(30000 - g * 3000);
  s.finalDrive = 33000;
  s.passengers = 0x41;
  s.configuration = 1;
  s.tcSlip = 50;
  s.tcMinSpeed = 8;
  for (int a = 0; a < 2; ++a) {
    SetupAxle& x = s.axles[a];
    // Ride height and spring differ between the axles, so mixing them up would show in a
    // comparison.
    x.rideHeight = 0.01f * float(a);
    x.spring = 40000.0f + float(a);
    x.bump = 2000.0f;
    x.rebound = 3500.0f;
    x.antiRoll = 15000.0f;
    x.toe = 9;
    x.caster = 60;
    x.tyreType = 4;
    x.camberLeft = 37;
    x.camberRight = 38;
    x.diffPreload = 6;
    x.diffType = 3;
    x.diffViscousTorque = 4;
    x.diffLockPower = 40;
    x.diffLockCoast = 20;
    x.pressureLeft = 220;
    x.pressureRight = 221;
  }
  return s;
}

// Bad values end in one of two ways. Most numbers move to the nearest limit, for example a lock of
// 50 to 45. The spare fields, an unknown configuration, a negative spring and values that are not
// finite become 0.
TEST(CarSetup, ClampForcesEveryFieldIntoRange) {
  CarSetup s = ValidSetup();
  s.maxLock = 50;
  s.brakeBalance = 2;
  s.centreViscousTorque = 0;
  s.gearRatios[3] = 65535;
  s.finalDrive = 65535;
  s.spare18 = 9;
  s.configuration = 17;
  // NaN compares false with everything, so limits tested by comparison alone may let it pass. It
  // has to come out as 0.
  s.brakeTorque = std::nanf("");
  s.axles[0].spring = -5.0f;
  s.axles[1].rideHeight = INFINITY;
  s.axles[1].spare = -1.0f;
  s.axles[0].diffLockPower = 90;
  s.axles[0].camberLeft = 200;
  ClampSetup(s);
  EXPECT_EQ(s.maxLock, 45);
  EXPECT_EQ(s.brakeBalance, 5);
  EXPECT_EQ(s.centreViscousTorque, 1);
  EXPECT_EQ(s.gearRatios[3], 65534);
  EXPECT_EQ(s.finalDrive, 65534);
  EXPECT_EQ(s.spare18, 0);
  EXPECT_EQ(s.configuration, 0);
  EXPECT_EQ(s.brakeTorque, 0.0f);
  EXPECT_EQ(s.axles[0].spring, 0.0f);
  EXPECT_EQ(s.axles[1].rideHeight, 0.0f);
  EXPECT_EQ(s.axles[1].spare, 0.0f);
  EXPECT_EQ(s.axles[0].diffLockPower, 80);
  EXPECT_EQ(s.axles[0].camberLeft, 90);
  // The first pass took the balance to its lower limit, so a second one is needed for the upper
  // limit.
  s.brakeBalance = 99;
  ClampSetup(s);
  EXPECT_EQ(s.brakeBalance, 95);
  // a valid record is left alone
  CarSetup v = ValidSetup();
  CarSetup w = v;
  ClampSetup(w);
  EXPECT_EQ(SetupsDiffer(v, w), 0);
}

TEST(CarSetup, SymmetricFlagCopiesLeftToRight) {
  CarSetup s = ValidSetup();
  // With bit 0 set the left value replaces the right one: camber 40 and 50 become 40 and 40.
  s.flags |= 1;
  s.axles[1].camberLeft = 40;
  s.axles[1].camberRight = 50;
  s.axles[1].pressureLeft = 150;
  s.axles[1].pressureRight = 160;
  ClampSetup(s);
  EXPECT_EQ(s.axles[1].camberRight, 40);
  EXPECT_EQ(s.axles[1].pressureRight, 150);
}

TEST(CarSetup, DifferSeesEveryByteAndRallycrossCount) {
  CarSetup a = ValidSetup();
  CarSetup b = a;
  EXPECT_EQ(SetupsDiffer(a, b), 0);
  // Even a spare byte counts as a difference, so a setup has to be clamped first if such bytes are
  // to be ignored.
  b.spare18 = 1;
  EXPECT_EQ(SetupsDiffer(a, b), 1);
  EXPECT_EQ(CountRallycrossTyres(a), 0);
  // Types 6 and 7 are counted and the type 4 of the valid setup is not. The result is the number
  // of axles, from 0 to 2.
  a.axles[0].tyreType = 6;
  a.axles[1].tyreType = 7;
  EXPECT_EQ(CountRallycrossTyres(a), 2);
}

TEST(CarSetupFile, RoundTripsByteIdentical) {
  const std::string p1 = test::TempPath("a.set"), p2 = test::TempPath("b.set");
  CarSetup s = ValidSetup();
  ASSERT_EQ(SaveSetupFile(s, p1.c_str()), 1);
  std::vector<uint8_t> first = test::ReadRaw(p1);
  // The size is part of the format, so a field added to the record or a change in padding fails
  // here.
  ASSERT_EQ(first.size(), 132u);
  CarSetup r{};
  ASSERT_EQ(LoadSetupFile(r, p1.c_str()), 1);
  EXPECT_EQ(SetupsDiffer(s, r), 0);
  // Saving what was loaded must give the same bytes, which also catches a field that is written
  // but not read back correctly.
  ASSERT_EQ(SaveSetupFile(r, p2.c_str()), 1);
  EXPECT_EQ(first, test::ReadRaw(p2));
  std::remove(p1.c_str());
  std::remove(p2.c_str());
}

// Version 249: no sub-version, angles in radians, one camber, float pressure, viscous differentials.
TEST(CarSetupFile, Version249Converts) {
  Bytes b;
  b.Header("QJSETT", 249);
  b.F32(1500.0f);                            // brakeTorque
  // Percentages are stored as 16-bit values at about 655 to the unit, so 60 becomes 39300. That is
  // above 32767 and has to be read as unsigned.
  b.F32(0.0f).I16(655 * 60).I16(0).I16(655 * 7).I16(655 * 12);  // balance 60, wings 7 and 12
  b.F32(0.5235988f).F32(0.25f).F32(6.0f).I16(26214);            // lock 30, parallel 25, viscous 6, split 40
  b.I16(30000);                                   // final drive
  // Only six forward ratios are stored here, from 40000 down to 20000.
  for (int g = 0; g < 6; ++g) b.I16(40000 - g * 4000);
  b.U8(0).U8(0).U8(50).U8(10);
  for (int a = 0; a < 2; ++a) {
    for (int i = 0; i < 6; ++i) b.F32(i == 1 ? 30000.0f : 0.0f);
    b.F32(0.0f);                 // toe 0 rad -> byte 9
    // The byte counts tenths of a degree from a zero at 45: 45 - 22.5 = 22.5. That tie goes to the
    // even number, 22.
    b.F32(-0.0785398f / 2.0f);   // camber -2.25 degree -> 22.5 -> rint 22
    b.F32(8.0f);                 // viscous torque
    b.I32(5);                    // tyre type
    b.F32(180000.0f);            // pressure in Pa
  }
  const std::string path = test::TempPath("v249.set");
  test::WriteRaw(path, b.b);
  // Starting from a filled record shows which fields the old file replaces, which get a default
  // and which are kept.
  CarSetup s = ValidSetup();
  s.ballast = 33;
  ASSERT_EQ(LoadSetupFile(s, path.c_str()), 1);
  EXPECT_EQ(s.flags, 0x80);
  // The old file holds no ballast position, so the 40 of the starting record is replaced by a
  // default of 50.
  EXPECT_EQ(s.ballastPosition, 50);
  EXPECT_EQ(s.ballast, 33);  // not in old files: kept
  EXPECT_EQ(s.brakeBalance, 60);
  EXPECT_EQ(s.rearWing, 7);
  EXPECT_EQ(s.frontWing, 12);
  EXPECT_EQ(s.maxLock, 30);
  EXPECT_EQ(s.parallelSteer, 25);
  EXPECT_EQ(s.centreDiffType, 1);
  EXPECT_EQ(s.centreViscousTorque, 6);
  EXPECT_EQ(s.frontTorqueSplit, 40);
  EXPECT_EQ(s.finalDrive, 30000);
  EXPECT_EQ(s.gearRatios[0], 40000);
  for (const SetupAxle& a : s.axles) {
    EXPECT_EQ(a.spring, 30000.0f);
    EXPECT_EQ(a.toe, 9);
    // The caster was 60 before the load, so this shows a reset and not a value left over.
    EXPECT_EQ(a.caster, 0);
    EXPECT_EQ(a.camberLeft, 22);
    EXPECT_EQ(a.camberRight, 22);
    // The old file gives only a viscous torque. The loader has to set the type to 2 and both locks
    // to 25, in place of the 3, 40 and 20 that were there.
    EXPECT_EQ(a.diffType, 2);
    EXPECT_EQ(a.diffViscousTorque, 8);
    EXPECT_EQ(a.diffLockPower, 25);
    EXPECT_EQ(a.diffLockCoast, 25);
    EXPECT_EQ(a.diffPreload, 6);
    EXPECT_EQ(a.tyreType, 5);
    // Pressure goes from pascals to kilopascals, 180000 to 180, and the single value serves both
    // wheels.
    EXPECT_EQ(a.pressureLeft, 180);
    EXPECT_EQ(a.pressureRight, 180);
  }
  std::remove(path.c_str());
}

// Sub-version 1 of version 251: one camber and one pressure per axle reach both wheels.
TEST(CarSetupFile, SubVersion1Converts) {
  Bytes b;
  b.Header("QJSETT", 251);
  // The first byte is the sub-version, the fifth the flags and the seventh the ballast position.
  b.U8(1).U8(0).U8(0).U8(0).U8(0x81).U8(0).U8(30).U8(2);
  b.F32(1600.0f);
  b.F32(0.0f).I16(655 * 70).I16(0).I16(655 * 3).I16(655 * 4);
  // The 99 stands where a balance byte would be and differs from the 70 above, so the test shows
  // which of the two is used. The 16-bit value at the end is the seventh gear ratio.
  b.U8(30).U8(10).U8(99).U8(5).U8(0).U8(3).U8(0).U8(50).I16(12000);
  b.I16(30000);
  for (int g = 0; g < 6; ++g) b.I16(40000 - g * 4000);
  b.U8(0).U8(0).U8(50).U8(10);
  for (int a = 0; a < 2; ++a) {
    for (int i = 0; i < 6; ++i) b.F32(0.0f);
    b.U8(10).U8(50).U8(3).U8(0);  // toe, caster, tyre type, spare
    b.F32(0.0f);                  // camber 0 -> 45
    b.U8(3).U8(5).U8(60).U8(30);  // differential
    b.F32(210000.0f);
  }
  const std::string path = test::TempPath("sub1.set");
  test::WriteRaw(path, b.b);
  CarSetup s{};
  ASSERT_EQ(LoadSetupFile(s, path.c_str()), 1);
  EXPECT_EQ(s.flags, 0x81);
  EXPECT_EQ(s.ballastPosition, 30);
  EXPECT_EQ(s.brakeBalance, 70);  // the 16-bit value: the byte read later is skipped
  EXPECT_EQ(s.gearRatios[6], 12000);
  for (const SetupAxle& a : s.axles) {
    EXPECT_EQ(a.toe, 10);
    EXPECT_EQ(a.caster, 50);
    EXPECT_EQ(a.camberLeft, 45);
    EXPECT_EQ(a.camberRight, 45);
    EXPECT_EQ(a.pressureLeft, 210);
    EXPECT_EQ(a.pressureRight, 210);
    EXPECT_EQ(a.diffLockPower, 60);
  }
  std::remove(path.c_str());
}

TEST(CarSetupFile, RefusedFilesLeaveTheRecordAlone) {
  const CarSetup before = ValidSetup();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  Bytes old, sub3, shortFile, magic;
  old.Header("QJSETT", 247);
  for (int i = 0; i < 200; ++i) old.U8(0);
  // The padding makes these files long enough that the sub-version or the header, not a missing
  // tail, is what gets them refused.
  sub3.Header("QJSETT", 251).U8(3);
  for (int i = 0; i < 123; ++i) sub3.U8(0);
  // Stops right after the flags byte, so the header and sub-version are accepted and the data then
  // runs out.
  shortFile.Header("QJSETT", 251).U8(2).U8(0).U8(0).U8(0).U8(0x80);
  magic.Header("QJSETX", 251);
  for (int i = 0; i < 124; ++i) magic.U8(0);
  Bytes later;
  later.Header("QJSETT", 252);
  for (int i = 0; i < 124; ++i) later.U8(0);
  // Every refusal says which file, in the error colour: "<why> : ^L<file>".
  static std::vector<std::pair<std::string, int>> said;
  SetMessageSink([](const char* text, int colour) { said.emplace_back(text, colour); });
  for (const Case& c : {Case{"version 247", old.b}, Case{"sub-version 3", sub3.b}, Case{"truncated", shortFile.b},
                        Case{"magic", magic.b}, Case{"later version", later.b}}) {
    const std::string path = test::TempPath("bad.set");
    test::WriteRaw(path, c.bytes);
    CarSetup s = before;
    said.clear();
    EXPECT_EQ(LoadSetupFile(s, path.c_str()), 0) << c.what;
    EXPECT_EQ(SetupsDiffer(s, before), 0) << c.what;
    ASSERT_EQ(said.size(), 1u) << c.what;
    EXPECT_EQ(said[0].second, kColError) << c.what;
    const std::string& line = said[0].first;
    // The 4 is the length of ": ^L", so the line must end in the separator followed by the whole
    // path.
    EXPECT_EQ(line.substr(line.size() - path.size() - 4), ": ^L" + path) << c.what;
    // A reason that already ended in a colon would give two in a row.
    EXPECT_EQ(line.find(": :"), std::string::npos) << line;
    if (std::string(c.what) == "version 247") {
      EXPECT_EQ(line, "Could not load file : ^L" + path);
    }
    std::remove(path.c_str());
  }
  CarSetup s = before;
  said.clear();
  // A file that cannot be opened has its own message, different from the one for a file that opens
  // but is refused.
  EXPECT_EQ(LoadSetupFile(s, "/nonexistent/x.set"), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, "Could not open file : ^L/nonexistent/x.set");
  said.clear();
  EXPECT_EQ(SaveSetupFile(before, "/nonexistent/x.set"), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, "Could not save file : ^L/nonexistent/x.set");
  EXPECT_EQ(said[0].second, kColError);
  // The sink is removed so that later tests do not write into this test's list.
  SetMessageSink(nullptr);
}

}  // namespace
}  // namespace kvz
