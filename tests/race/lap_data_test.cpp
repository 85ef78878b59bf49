// The lap-data files of a headless race read back: each armed lap is written at every physics step,
// its header carries the session's own lap times; a reset while recording leaves a complete file; the
// car info export holds the car's own figures.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/program.h"
#include "race/lap_data.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

using test::Drive;
using test::SessionTest;

// A file read back, with little-endian fields.
struct Bytes {
  std::vector<uint8_t> b;
  explicit Bytes(const std::string& name) { ReadWholeFile(name, b); }
  uint32_t U32(size_t at) const {
    return at + 4 > b.size() ? 0 : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
  int32_t I32(size_t at) const { return int32_t(U32(at)); }
  int U16(size_t at) const { return at + 2 > b.size() ? 0 : b[at] | b[at + 1] << 8; }
  // The file header's version follows the magic, high byte first.
  int Version() const { return b.size() < 8 ? 0 : b[6] << 8 | b[7]; }
  float F(size_t at) const {
    const uint32_t u = U32(at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  std::string Text(size_t at, size_t n) const {
    return at + n > b.size() ? std::string() : std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), n));
  }
};

class LapDataTest : public SessionTest {
 protected:
  void TearDown() override {
    g_programMode = savedMode_;
    SessionTest::TearDown();
  }
  int savedMode_ = g_programMode;
};

TEST_F(LapDataTest, EachArmedLapIsWrittenAtEveryStepWithTheSessionsLapTimes) {
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  const int32_t green = int32_t(g_raceState->startDelay) * 100;
  // Armed before the start, the first file covers lap 2; armed again once it is done (at the end of
  // lap 2), the second covers lap 4.
  ASSERT_TRUE(ArmLapDataName(*car, "first"));
  struct Lap {
    int32_t time = 0;
    int validity = 0;
  };
  std::vector<Lap> laps;
  for (int frame = 0; frame < 80000 && laps.size() < 4; ++frame) {
    if (car->raceClock >= green) Drive(*car, 70.0f);
    Frame(10);
    if (car->timingLaps == laps.size()) continue;
    laps.push_back({car->lastLapTime, car->timing.lapValidity});
    // The next file is asked for once the first is done.
    if (laps.size() == 2) {
      ASSERT_TRUE(ArmLapDataName(*car, "second"));
    }
  }
  ASSERT_EQ(laps.size(), 4u) << "the car stopped at step " << car->raceClock;
  EXPECT_EQ(car->timing.lapDataState, 0);

  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k ? "second" : "first");
    const Lap& lap = laps[k ? 3 : 1];
    const Bytes f(k ? "data/raf/second.raf" : "data/raf/first.raf");
    ASSERT_GE(f.b.size(), 1024u);
    EXPECT_EQ(f.Text(0, 6), "KVZRAF");
    EXPECT_EQ(f.Version(), 246);
    EXPECT_EQ(f.b[8], 2);
    EXPECT_EQ(f.b[9], 10) << "ms between frames";
    EXPECT_EQ(f.U16(12), 1024);
    EXPECT_EQ(f.U16(14), 192);
    EXPECT_EQ(f.U16(16), 32);
    EXPECT_EQ(f.U16(18), 64);
    // One frame per 10 ms step of the lap: the lap time in hundredths is the frame count.
    const int frames = f.I32(20);
    EXPECT_EQ(frames, lap.time);
    EXPECT_EQ(f.b.size(), 1024u + 192u * size_t(frames));
    EXPECT_EQ(f.Text(24, 4), "DO1");
    EXPECT_EQ(f.Text(32, 32), "Driver 0");
    EXPECT_EQ(f.Text(64, 32), "DE VEV");
    EXPECT_EQ(f.Text(96, 32), "Dozezedov");
    EXPECT_EQ(f.b[169], car->WheelCount());
    EXPECT_EQ(f.b[170], lap.validity);
    EXPECT_EQ(f.b[171], g_trackWorld->GetCheckpointCount());
    // The splits, then the lap, in milliseconds.
    EXPECT_EQ(f.I32(172 + 4 * (g_trackWorld->GetCheckpointCount() - 1)), lap.time * 10);
    EXPECT_NEAR(f.F(188), car->mass, 1.0f) << "the mass with the fuel of the lap's start";
    EXPECT_EQ(f.b[208], car->gearCount - 2);
    EXPECT_FLOAT_EQ(f.F(212), car->gearRatios[2]);
    // The frames follow the car round the lap at its speed: from one to the next it moves by about
    // a hundredth of its speed, and the whole lap adds up to the distance driven.
    double path = 0.0;
    int far = 0;
    for (int i = 1; i < frames; ++i) {
      const size_t a = 1024 + 192 * size_t(i - 1), b = a + 192;
      const double dx = (f.I32(b + 32) - f.I32(a + 32)) / 65536.0, dy = (f.I32(b + 36) - f.I32(a + 36)) / 65536.0;
      const double step = std::hypot(dx, dy);
      path += step;
      if (std::fabs(step - f.F(b + 24) * 0.01) > 0.05) ++far;
    }
    EXPECT_LT(far, frames / 100) << "frames at 10 ms";
    const double odometer = f.F(1024 + 192 * size_t(frames - 1) + 28) - f.F(1024 + 28);
    EXPECT_NEAR(path, odometer, odometer * 0.05);
    EXPECT_GT(path, 500.0);
  }
}

TEST_F(LapDataTest, ARaceResetKeepsWhatWasRecordedAndAnArmedOutputWritesNothing) {
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  // Writing: the file is completed with the frames so far.
  car->timing.lapDataState = 1;
  ASSERT_TRUE(ArmLapDataName(*car, "cut"));
  ASSERT_EQ(StartLapData(*car), 1);
  car->timing.lapDataState = 2;
  // The last step turns the bars to full lock: the frame holds the driver's steering, which the road
  // wheels take some steps to reach.
  for (int i = 0; i < 50; ++i) {
    if (i == 49) car->controls[kCtlSteer] = 65535;
    Frame(10);
  }
  const float asked = car->drive.inputAngle, wheels = car->drive.steerAngle;
  g_gameSession->PlaceCar(0, 0, 0);
  EXPECT_EQ(car->timing.lapDataState, 0);
  const Bytes f("data/raf/cut.raf");
  EXPECT_EQ(f.I32(20), 50);
  EXPECT_EQ(f.b.size(), 1024u + 192u * 50u);
  ASSERT_LT(asked, -0.1f);
  ASSERT_GT(std::fabs(wheels - asked), 0.05f);
  EXPECT_FLOAT_EQ(f.F(1024 + 192 * 49 + 8), asked);
  // Armed only: nothing is written.
  ASSERT_TRUE(ArmLapDataName(*car, "never"));
  g_gameSession->PlaceCar(0, 0, 0);
  EXPECT_EQ(car->timing.lapDataState, 0);
  EXPECT_FALSE(FileExists("data/raf/never.raf"));
}

TEST_F(LapDataTest, TheHotLapCheckWritesEveryTenthStepAndACarWithoutDriverNoFile) {
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  g_programMode = kModeReplayCheck;
  ASSERT_TRUE(ArmLapDataName(*car, "check"));
  ASSERT_EQ(StartLapData(*car), 1);
  for (int i = 0; i < 30; ++i) WriteLapDataFrame(*car);
  CloseLapDataFile(*car);
  const Bytes f("data/raf/check.raf");
  EXPECT_EQ(f.b[9], 100);
  EXPECT_EQ(f.I32(20), 3);

  RaceEntry& e = g_raceState->entrants[0];
  e.car = nullptr;
  ASSERT_TRUE(ArmLapDataName(*car, "nobody"));
  EXPECT_EQ(StartLapData(*car), 0);
  e.car = car;
  EXPECT_FALSE(FileExists("data/raf/nobody.raf"));
}

TEST_F(LapDataTest, NamesOfTheNextFile) {
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  struct Case {
    const char* typed;
    bool accepted;
    int state;
    const char* kept;
  } cases[] = {{"lap", true, 1, "lap"},   {"", true, 0, nullptr},       {"..", false, 0, nullptr},
               {".hidden", false, 0, nullptr}, {"a/b", true, 1, "ab"}, {"../up", false, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    car->timing.lapDataState = 0;
    EXPECT_EQ(ArmLapDataName(*car, c.typed), c.accepted);
    EXPECT_EQ(car->timing.lapDataState, c.state);
    if (c.kept) {
      EXPECT_STREQ(car->timing.lapDataName, c.kept);
    }
  }
}

TEST_F(LapDataTest, TheCarInfoFileHoldsTheCarsOwnFigures) {
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(WriteCarInfoFile(*car));
  const Bytes f(std::string("data/raf/") + car->shortName + "_info.bin");
  ASSERT_EQ(f.b.size(), size_t(kCarInfoWheelOffset + kCarInfoWheelBytes * car->WheelCount()));
  EXPECT_EQ(f.Text(0, 6), "KVZ_CI");
  EXPECT_EQ(f.Version(), 1);
  EXPECT_EQ(f.Text(8, 4), car->shortName);
  for (int i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(f.F(16 + 4 * size_t(i)), car->rotation.m[i]);
    EXPECT_FLOAT_EQ(f.F(208 + 4 * size_t(i)), car->inertia.m[i]);
  }
  EXPECT_FLOAT_EQ(f.F(256), car->engine.maxTorque);
  EXPECT_NEAR(f.F(268), car->engine.maxPowerSpeed * 60.0f / 6.2831853f, 0.01f);
  EXPECT_FLOAT_EQ(f.F(272), car->fuel);
  EXPECT_FLOAT_EQ(f.F(276), car->mass);
  EXPECT_FLOAT_EQ(f.F(280), car->wheelbase);
  EXPECT_EQ(f.b[288], car->gearCount - 2);
  EXPECT_EQ(f.b[289], car->drivenAxles & 3);
  if ((car->drivenAxles & 3) != 3) {
    EXPECT_EQ(f.F(292), 0.0f);
  }
  EXPECT_FLOAT_EQ(f.F(304), car->gearRatios[0]);
  for (int g = 1; g <= 7; ++g) EXPECT_FLOAT_EQ(f.F(304 + 4 * size_t(g)), g + 1 < car->gearCount ? car->gearRatios[g + 1] : 0.0f);
  EXPECT_FLOAT_EQ(f.F(336), car->finalDrive);
  // Wheels rear before front, left before right.
  std::vector<const Wheel*> order;
  for (int axle = 0; axle < 2; ++axle)
    for (float side : {-1.0f, 1.0f})
      for (const Wheel& w : car->wheels)
        if (w.axle == axle && w.sideSign == side) order.push_back(&w);
  ASSERT_EQ(order.size(), car->wheels.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t at = kCarInfoWheelOffset + kCarInfoWheelBytes * i;
    EXPECT_FLOAT_EQ(f.F(at + 28), order[i]->mass);
    EXPECT_FLOAT_EQ(f.F(at + 48), order[i]->springRate);
    EXPECT_FLOAT_EQ(f.F(at + 32), car->axles[order[i]->axle].tyreWidth);
    EXPECT_NEAR(f.F(at + 16), order[i]->centre.x, 1e-6f);
  }
}

}  // namespace
}  // namespace kvz
