// The calibration, controller and keyboard-steering files: byte-exact round trips, the upgrade of
// older controller files, and files that must be refused or clamped without being half applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/config.h"
#include "core/datafile.h"
#include "devices/keyboard_steer.h"
#include "tests/devices/devices_fixture.h"

namespace kvz {
namespace {

using test::FileBytes;
using test::PutBytes;

class DeviceFilesTest : public test::DevicesTest {};

// Puts the value together from single bytes, lowest first, so the checks on the layout do not
// depend on the byte order of the test machine.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The cast to 16 bits restores the sign: the bytes 8A FD form 0xFD8A, which is -630.
int16_t S16(const std::vector<uint8_t>& b, size_t at) { return int16_t(b[at] | b[at + 1] << 8); }
// Copies the bits rather than casting a pointer, which keeps aliasing and alignment rules intact.
float F32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = U32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Uses at() so that a wrong offset throws instead of writing past the end of the file image.
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

TEST_F(DeviceFilesTest, CalibrationRoundTripsByteExactAndRefusesBadFiles) {
  ControlState& c = g_controlState;
  c.calibrationLocked = 1;
  // Every record gets a different range with its maximum above its minimum, even record 0 with 0
  // to 1, so none is dropped as backwards and a shifted record would show.
  for (int i = 0; i < kMaxControllerAxes; ++i) {
    c.axes[i].minimum = int16_t(-10 * i);
    c.axes[i].maximum = int16_t(7 * i + 1);
  }
  WriteCalibrationFile();
  const std::vector<uint8_t> bytes = FileBytes(kCalibrationFile);
  // Six letters and two version bytes, then the lock as a 32-bit value, then 64 records of two
  // 16-bit numbers: 8 + 4 + 256 = 268 bytes.
  ASSERT_EQ(bytes.size(), 8u + 4u + 4u * 64u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "QJCALI");
  EXPECT_EQ(bytes[6], 0);  // version 246, high byte first
  EXPECT_EQ(bytes[7], 246);
  EXPECT_EQ(U32(bytes, 8), 1u);
  // The last record starts at 12 + 252 = 264. Checking it proves the spacing of all the records
  // before it.
  EXPECT_EQ(S16(bytes, 12 + 4 * 63), -630);
  EXPECT_EQ(S16(bytes, 14 + 4 * 63), 442);

  // Wiped first, so that what is checked below can only have come from the file.
  c = ControlState{};
  ReadCalibrationFile();
  EXPECT_EQ(c.calibrationLocked, 1);
  EXPECT_EQ(c.axes[5].minimum, -50);
  EXPECT_EQ(c.axes[5].maximum, 36);
  WriteCalibrationFile();
  EXPECT_EQ(FileBytes(kCalibrationFile), bytes);

  // A backwards range would invert its axis: that record starts again from nothing.
  std::vector<uint8_t> backwards = bytes;
  backwards[12 + 4 * 3] = 100;  // minimum of record 3 above its maximum of 22
  backwards[13 + 4 * 3] = 0;
  PutBytes(kCalibrationFile, backwards);
  ReadCalibrationFile();
  EXPECT_EQ(c.axes[3].minimum, 0);
  EXPECT_EQ(c.axes[3].maximum, 0);
  // Its neighbour keeps -10 * 4 = -40: one bad record does not cost the rest of the file.
  EXPECT_EQ(c.axes[4].minimum, -40);

  struct Bad {
    const char* why;
    std::vector<uint8_t> file;
    const char* message;
  } bad[] = {
      {"short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2), "Could not load data/misc/cfg.clb"},
      {"later", [&] { auto b = bytes; b[7] = 247; return b; }(), "File was created by a later version"},
      {"magic", [&] { auto b = bytes; b[0] = 'X'; return b; }(), "File failed header check"},
  };
  for (const Bad& b : bad) {
    c = ControlState{};
    test::g_messages.clear();
    PutBytes(kCalibrationFile, b.file);
    ReadCalibrationFile();
    EXPECT_EQ(c.calibrationLocked, 0) << b.why;
    // Record 5 lies whole even in the file cut by two bytes, so a reader that stored records as it
    // went would leave -50 here. Nothing may be applied before the whole file is accepted.
    EXPECT_EQ(c.axes[5].minimum, 0) << b.why;
    ASSERT_EQ(test::g_messages.size(), 1u) << b.why;
    EXPECT_NE(test::g_messages[0].find(b.message), std::string::npos) << test::g_messages[0];
  }
  test::g_messages.clear();
  std::remove(kCalibrationFile);
  ReadCalibrationFile();  // no file: the ranges build up from use, silently
  EXPECT_TRUE(test::g_messages.empty());
}

// Settings and bindings that differ from every default.
void FillControls() {
  ControllerSettings& s = g_controlState.settings;
  s = ControllerSettings{1, 540.0f, 1, 0, 1.5f, 2.0f, 1, 2, 1, 1};
  // Buttons run up to 52 * 7 = 364, below the limit of 384, and keys from 60 to 112, so the reader
  // has no reason to clean any of them.
  for (int i = 0; i < kControlCount; ++i) g_controlBindings[i] = ControlBinding{int16_t(i * 7 % 384), int16_t(i + 60)};
  // Function 0 gets -3, the lowest axis number the reader keeps, and function 10 gets 47; the
  // inversion alternates.
  for (int i = 0; i < kAxisFunctionCount; ++i) g_axisBindings[i] = AxisBinding{int16_t(i * 5 - 3), int16_t(i & 1)};
}

TEST_F(DeviceFilesTest, ControllerFileRoundTripsByteExact) {
  ReadControllerFile();  // no controller: "DEFAULT", no file yet, nothing changes
  ASSERT_EQ(ControllerFilePath(), "data/misc/DEFAULT.con");
  EXPECT_EQ(g_controlBindings[kControlSteerLeft].key, 'J');
  FillControls();
  WriteControllerFile();
  const std::vector<uint8_t> bytes = FileBytes("data/misc/DEFAULT.con");
  // The header takes 8 bytes and the settings end at 44. A count and 53 bindings of 4 bytes reach
  // 260, then a count and 11 axis bindings of 4 bytes end at 264 + 44 = 308.
  ASSERT_EQ(bytes.size(), 308u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("KVZCON\0\x02", 8));
  EXPECT_EQ(F32(bytes, 8), 540.0f);
  EXPECT_EQ(U32(bytes, 12), 1u);
  // The multipliers are stored as one byte each, and both values fit tenths above 1.0: (1.5 - 1) *
  // 10 = 5 and (2.0 - 1) * 10 = 10.
  EXPECT_EQ(bytes[24], 5);   // mouse X multiplier 1.5
  EXPECT_EQ(bytes[25], 10);  // mouse Y multiplier 2.0
  EXPECT_EQ(U32(bytes, 32), 2u);
  EXPECT_EQ(U32(bytes, 44), 53u);
  // The last control's entry starts at 48 + 208 = 256, button first and key two bytes later: 364
  // and 52 + 60 = 112.
  EXPECT_EQ(S16(bytes, 48 + 4 * 52), 52 * 7 % 384);
  EXPECT_EQ(S16(bytes, 50 + 4 * 52), 112);
  EXPECT_EQ(U32(bytes, 260), 11u);
  EXPECT_EQ(S16(bytes, 264 + 4 * 10), 47);

  // Bindings and settings are both put back to their defaults, or the checks after the read would
  // pass on values left over from FillControls.
  SetDefaultBindings();
  g_controlState.settings = ControllerSettings{};
  ReadControllerFile();
  EXPECT_EQ(g_controlState.settings.wheelTurn, 540.0f);
  EXPECT_FLOAT_EQ(g_controlState.settings.mouseXMul, 1.5f);
  EXPECT_EQ(g_controlBindings[kControlSteerLeft].key, 60);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, kAxisMouseX);
  WriteControllerFile();
  EXPECT_EQ(FileBytes("data/misc/DEFAULT.con"), bytes);
}

// An older file written field by field as the older program wrote it.
void WriteOldControllerFile(int version, int controlCount) {
  // An ASSERT in this helper returns only from the helper, so after a failure here the calling
  // test carries on with whatever file there is.
  DataFile f;
  ASSERT_TRUE(f.Create(nullptr, "data/misc/DEFAULT.con", "KVZCON", version));
  // Version 0 has no wheel turn, which puts every later field four bytes earlier in its file.
  if (version >= 1) f.WriteFloat(450.0f);
  f.WriteInt(1);
  f.WriteInt(0);
  f.WriteInt(1);
  f.WriteByte(0);
  f.WriteByte(0);
  f.WriteByte(0);
  f.WriteByte(0);
  for (int i = 0; i < 4; ++i) f.WriteInt(0);
  f.WriteInt(controlCount);
  for (int e = 0; e < controlCount; ++e) {
    // Button and key both give away the entry they came from, so a test can see which entry ended
    // up at which control.
    f.WriteShort(e);        // button: the entry number in the file
    f.WriteShort(100 + e);  // key
  }
  // Only two axis functions are stored, which leaves the others to be filled in by the reader.
  f.WriteInt(2);
  f.WriteShort(3);
  f.WriteShort(1);
  f.WriteShort(kAxisMouseY);
  f.WriteShort(0);
  ASSERT_TRUE(f.Close());
}

TEST_F(DeviceFilesTest, OlderControllerFilesAreUpgraded) {
  for (int version : {1, 0}) {
    SCOPED_TRACE(version);
    SetDefaultBindings();
    // Set apart from both the default of 90 and the 450 in the file, so it is clear whether
    // version 0 left the value alone.
    g_controlState.settings.wheelTurn = 200.0f;
    AssignKey(kControlIgnition, 'I');
    // These files hold 52 entries for a table of 53 controls. Ignition sits at 18, so entries 0 to
    // 17 keep their places and each later one moves up by one.
    WriteOldControllerFile(version, 52);
    ReadControllerFile();
    EXPECT_EQ(g_controlState.settings.wheelTurn, version == 1 ? 450.0f : 200.0f);
    EXPECT_EQ(g_controlState.settings.axisMode, 1);
    EXPECT_EQ(g_controlState.settings.handbrakeBy, 1);
    EXPECT_EQ(g_controlBindings[17].button, 17);
    EXPECT_EQ(g_controlBindings[kControlIgnition].key, 'I');  // the control the old file did not have
    EXPECT_EQ(g_controlBindings[kControlIgnition].button, -1);
    EXPECT_EQ(g_controlBindings[kControlZoomIn].button, 18);  // the file's 19th entry
    // The last entry, 51, moves to control 52 and brings its key 100 + 51 = 151.
    EXPECT_EQ(g_controlBindings[52].key, 151);
    EXPECT_EQ(g_axisBindings[0].axis, 3);
    EXPECT_EQ(g_axisBindings[0].invert, 1);
    EXPECT_EQ(g_axisBindings[1].axis, kAxisMouseY);
    EXPECT_EQ(g_axisBindings[2].axis, kAxisNone);  // beyond the file's count
    EXPECT_EQ(g_axisBindings[2].invert, 0);
  }
  // A file with fewer entries leaves the rest unbound; the entry pushed past the table is dropped.
  WriteOldControllerFile(1, 53);
  ReadControllerFile();
  // With 53 entries the last would move to control 53, outside the table. Control 52 must still
  // hold entry 51 and not be overwritten by it.
  EXPECT_EQ(g_controlBindings[52].button, 51);
  WriteOldControllerFile(1, 10);
  ReadControllerFile();
  EXPECT_EQ(g_controlBindings[9].button, 9);
  // The read before this one had bound control 10, so -1 shows that missing entries are cleared
  // and not left as they were.
  EXPECT_EQ(g_controlBindings[10].button, -1);
  EXPECT_EQ(g_controlBindings[10].key, -1);
}

TEST_F(DeviceFilesTest, HostileControllerFilesAreRefusedOrCleaned) {
  FillControls();
  // There is no file yet, so this read leaves the filled values in place and only settles the file
  // name; the write then stores them.
  ReadControllerFile();
  WriteControllerFile();
  const std::vector<uint8_t> good = FileBytes("data/misc/DEFAULT.con");
  // Each entry spoils the good file in one place only. An axis count of 12, for example, needs 264
  // + 48 = 312 bytes of a file that has 308.
  struct Refused {
    const char* why;
    std::vector<uint8_t> file;
  } refused[] = {
      {"negative control count", [&] { auto b = good; SetU32(b, 44, 0xFFFFFFFFu); return b; }()},
      {"count beyond the file", [&] { auto b = good; SetU32(b, 44, 1000000); return b; }()},
      {"axis count beyond the file", [&] { auto b = good; SetU32(b, 260, 12); return b; }()},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"later version", [&] { auto b = good; b[7] = 3; return b; }()},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.why);
    // Starting from the defaults makes a half applied file visible: the good file would bring key
    // 60 and a wheel turn of 540.
    SetDefaultBindings();
    g_controlState.settings = ControllerSettings{};
    test::g_messages.clear();
    PutBytes("data/misc/DEFAULT.con", r.file);
    ReadControllerFile();
    EXPECT_EQ(g_controlBindings[kControlSteerLeft].key, 'J');
    EXPECT_EQ(g_controlState.settings.wheelTurn, 90.0f);
    EXPECT_EQ(test::g_messages.size(), 1u);
    WriteControllerFile();  // the refused file is not written over
    // The write must leave the file as it was, or refusing a later version's file would end in
    // losing the user's bindings.
    EXPECT_EQ(FileBytes("data/misc/DEFAULT.con"), r.file);
  }

  // Values that name nothing become "none"; a wheel turn that is not a number becomes 90.
  std::vector<uint8_t> odd = good;
  SetU32(odd, 8, 0x7FC00000u);                      // NaN
  // Each value is the first one out of range: buttons end at 383 and axes at 63. The bytes are low
  // first, so 80 01 is 0x0180 = 384.
  odd[48] = 0x80, odd[49] = 0x01;                   // button 384
  odd[50] = 0x06, odd[51] = 0x01;                   // key 262
  odd[264] = 64, odd[265] = 0;                      // axis 64
  odd[268] = 0xFC, odd[269] = 0xFF;                 // axis -4
  PutBytes("data/misc/DEFAULT.con", odd);
  ReadControllerFile();
  EXPECT_EQ(g_controlState.settings.wheelTurn, 90.0f);
  EXPECT_EQ(g_controlBindings[0].button, -1);
  EXPECT_EQ(g_controlBindings[0].key, -1);
  EXPECT_EQ(g_axisBindings[0].axis, kAxisNone);
  EXPECT_EQ(g_axisBindings[1].axis, kAxisNone);
  // The next binding is untouched, so odd values are cleaned one by one and do not cause the file
  // to be refused.
  EXPECT_EQ(g_controlBindings[1].key, 61);
}

TEST_F(DeviceFilesTest, OneControllerWithoutFileGetsItsKindsDefaults) {
  ControlState& c = g_controlState;
  c.deviceCount = 1;
  // Holds each sort of character the name rule treats: spaces, slash, colon, star and a control
  // character become underscores, while round and square brackets are dropped.
  std::snprintf(c.devices[0].name, sizeof c.devices[0].name, "Acme Wheel (USB) [v2] a/b:c*\x01");
  c.devices[0].kind = kControllerDriving;
  EXPECT_EQ(ControllerFileName(), "Acme_Wheel_USB_v2_a_b_c__");
  ReadControllerFile();
  EXPECT_EQ(ControllerFilePath(), "data/misc/Acme_Wheel_USB_v2_a_b_c__.con");
  EXPECT_EQ(c.settings.axisMode, 1);
  EXPECT_EQ(c.settings.wheelTurn, 270.0f);
  // The gears run from button 8 for first to 13 for sixth. Reverse takes 14, so seventh is left
  // without a button.
  const int expected[][2] = {{kControlHandbrake, 0}, {kControlHorn, 1}, {kControlShiftUp, 4}, {kControlRightView, 6},
                             {kControlFirst, 8}, {kControlSixth, 13}, {kControlReverse, 14}, {kControlSeventh, -1}};
  for (const auto& e : expected) EXPECT_EQ(g_controlBindings[e[0]].button, e[1]) << e[0];

  SetDefaultBindings();
  c.settings = ControllerSettings{};
  // Values that differ from the joystick defaults, so that the 90 and 0 below must have been set
  // by the read.
  c.settings.wheelTurn = 300.0f;
  c.settings.axisMode = 2;
  c.devices[0].kind = kControllerJoystick;
  ReadControllerFile();
  EXPECT_EQ(c.settings.axisMode, 0);
  EXPECT_EQ(c.settings.wheelTurn, 90.0f);
  EXPECT_EQ(g_controlBindings[kControlHorn].button, -1);

  c.deviceCount = 2;  // two controllers always share "DEFAULT", and its absence changes nothing
  c.settings.axisMode = 2;
  EXPECT_EQ(ControllerFileName(), "DEFAULT");
  ReadControllerFile();
  EXPECT_EQ(c.settings.axisMode, 2);
}

class KeyboardSteerTest : public test::DevicesTest {
 protected:
  void SetUp() override {
    // The base class comes first. Should one of its ASSERTs fail, control still returns here, so
    // the settings are saved before TearDown puts them back.
    test::DevicesTest::SetUp();
    saved_[0] = g_thrBrkRate, saved_[1] = g_kbSteerRate, saved_[2] = g_kbReturnRate, saved_[3] = g_kbFastMul;
    saved_[4] = g_kbSlowMul, saved_[5] = g_kbLimitMul, saved_[6] = g_speedSteerReductionKb;
    saved_[7] = g_halfReduceSpeedKb;
  }
  void TearDown() override {
    // These settings are plain globals that the base fixture does not reset; without this, one
    // test's values would leak into the next.
    g_thrBrkRate = saved_[0], g_kbSteerRate = saved_[1], g_kbReturnRate = saved_[2], g_kbFastMul = saved_[3];
    g_kbSlowMul = saved_[4], g_kbLimitMul = saved_[5], g_speedSteerReductionKb = saved_[6];
    g_halfReduceSpeedKb = saved_[7];
    test::DevicesTest::TearDown();
  }
  void Set(float a, float b, float c, float d, float e, float f, float g, float h) {
    g_thrBrkRate = a, g_kbSteerRate = b, g_kbReturnRate = c, g_kbFastMul = d, g_kbSlowMul = e, g_kbLimitMul = f;
    g_speedSteerReductionKb = g, g_halfReduceSpeedKb = h;
  }
  // Hides the base class's member of the same name. The two are separate, and the base TearDown
  // still restores its own.
  float saved_[8];
};

TEST_F(KeyboardSteerTest, RoundTripsByteExactAndClampsOnReading) {
  Set(4.0f, 0.3f, 0.25f, 1.5f, 0.5f, 0.8f, 0.6f, 40.0f);
  ASSERT_EQ(WriteKeyboardSteerFile("quick"), 1);
  const std::vector<uint8_t> bytes = FileBytes("data/misc/quick.kbs");
  // Eight header bytes and eight floats of four bytes make 40, with the half-reduce speed last at
  // offset 36.
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("KVZKBS\0\0", 8));
  EXPECT_EQ(F32(bytes, 8 + 4 * 7), 40.0f);
  Set(0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(ReadKeyboardSteerFile("quick"), 1);
  EXPECT_EQ(g_kbReturnRate, 0.25f);
  ASSERT_EQ(WriteKeyboardSteerFile("quick"), 1);
  EXPECT_EQ(FileBytes("data/misc/quick.kbs"), bytes);

  // Out-of-range values: the four ranged settings are clamped, the others taken as stored.
  Set(1.0f, 5.0f, 0.25f, 9.0f, 0.5f, 1.5f, 0.6f, 500.0f);
  ASSERT_EQ(WriteKeyboardSteerFile("wild"), 1);
  Set(0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(ReadKeyboardSteerFile("wild"), 1);
  // Raised from 1.0 to the lower limit. The other three come down to their upper limits: 9.0 to
  // 3.0, 1.5 to 1.2 and 500 to 200, while the steer rate keeps its 5.0.
  EXPECT_EQ(g_thrBrkRate, 2.0f);
  EXPECT_EQ(g_kbSteerRate, 5.0f);
  EXPECT_EQ(g_kbFastMul, 3.0f);
  EXPECT_EQ(g_kbLimitMul, 1.2f);
  EXPECT_EQ(g_halfReduceSpeedKb, 200.0f);
}

TEST_F(KeyboardSteerTest, MissingRefusedOrForeignNamesChangeNothing) {
  Set(4.0f, 0.3f, 0.25f, 1.5f, 0.5f, 0.8f, 0.6f, 40.0f);
  ASSERT_EQ(WriteKeyboardSteerFile("good"), 1);
  std::vector<uint8_t> nan = FileBytes("data/misc/good.kbs");
  SetU32(nan, 8 + 4, 0x7FC00000u);  // steer rate not a number
  PutBytes("data/misc/nan.kbs", nan);
  std::vector<uint8_t> later = FileBytes("data/misc/good.kbs");
  later[7] = 1;
  PutBytes("data/misc/later.kbs", later);
  std::vector<uint8_t> shortFile = FileBytes("data/misc/good.kbs");
  shortFile.pop_back();
  PutBytes("data/misc/short.kbs", shortFile);
  // A valid file waits where "../../outside" leads from data/misc, so the 0 expected below must
  // come from refusing the name and not from a missing file.
  PutBytes("outside.kbs", FileBytes("data/misc/good.kbs"));
  // All eight are set to 9, a value the good file does not hold, so a single setting taken from a
  // refused file would show.
  Set(9, 9, 9, 9, 9, 9, 9, 9);
  for (const char* name : {"none", "nan", "later", "short", "../../outside", "", "a/b"}) {
    EXPECT_EQ(ReadKeyboardSteerFile(name), 0) << name;
    EXPECT_EQ(g_kbSteerRate, 9.0f) << name;
    EXPECT_EQ(g_halfReduceSpeedKb, 9.0f) << name;
  }
  EXPECT_EQ(WriteKeyboardSteerFile("../escape"), 0);
  // This is where the name would have led from data/misc. An empty result means that nothing was
  // written there.
  EXPECT_TRUE(FileBytes("data/escape.kbs").empty());
}

}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

// The fuzzers' seeds are valid files of every version the readers take.
TEST_F(DeviceFilesTest, FuzzSeedsAreAcceptedFiles) {
  // Must be an absolute path, because the fixture has already changed into its temporary folder.
  const std::string seeds = std::string(KVZ_SOURCE_DIR) + "/fuzz/seeds/";
  test::PutBytes(kCalibrationFile, FileBytes(seeds + "calibration_fuzz/locked.clb"));
  ReadCalibrationFile();
  EXPECT_EQ(g_controlState.calibrationLocked, 1);
  EXPECT_EQ(g_controlState.axes[7].maximum, 951);
  for (const char* seed : {"version0.con", "version1.con", "version2.con"}) {
    // Reset for each seed, so that a binding from the seed before cannot stand in for one that
    // failed to load.
    SetDefaultBindings();
    test::PutBytes("data/misc/DEFAULT.con", FileBytes(seeds + "controller_file_fuzz/" + seed));
    ReadControllerFile();
    // Character 7 of the seed's name is its version digit. Version 2 expects button 4, the two
    // older ones 6.
    EXPECT_EQ(g_controlBindings[kControlShiftUp].button, seed[7] == '2' ? 4 : 6) << seed;
    // The list is not cleared between seeds, so a complaint about any file read so far, the
    // calibration included, fails here.
    EXPECT_TRUE(test::g_messages.empty()) << seed;
  }
  test::PutBytes("data/misc/seed.kbs", FileBytes(seeds + "keyboard_steer_fuzz/seed.kbs"));
  EXPECT_EQ(ReadKeyboardSteerFile("seed"), 1);
}

}  // namespace
}  // namespace kvz
