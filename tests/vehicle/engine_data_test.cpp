// The generated engines of the 20 default cars: written by the data generator, read back through the
// program's reader, and run on the engine model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/cartable.h"
#include "core/fileutil.h"
#include "tools/mkdata/engine_specs.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

namespace kvz {
namespace {

// Runs the data generator once for the whole suite; the tests then load each car's engine file
// from the shared temporary directory, which goes away with the suite.
class GeneratedEngines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the unique name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char tmpl[] = "/tmp/kvz_engines_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --out " + dir_ + " --force --small --only engine";
    ASSERT_EQ(std::system((cmd + " > /dev/null").c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  static std::string PathOf(const mkdata::EngineSpec& s) {
    return dir_ + "/data/engine/" + s.code + "_default.eng";
  }
  static std::string dir_;
};
std::string GeneratedEngines::dir_;

TEST_F(GeneratedEngines, EveryCarHasADistinctEngineThatMeetsItsTable) {
  // The spec table and the car table run in parallel: index i must mean the same car in both.
  for (int i = 0; i < kCarCount; ++i) EXPECT_STREQ(mkdata::kEngineSpecs[i].code, g_cars[i].code);
  std::set<std::tuple<float, float, float>> seen;
  for (const mkdata::EngineSpec& s : mkdata::kEngineSpecs) {
    Engine e;
    SetEngineBaseDefaults(e);
    ASSERT_EQ(LoadEngine(&e, PathOf(s), 1, &e), 1) << s.code;
    ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(s.classIndex))) << s.code;
    EXPECT_NEAR(e.maxPower / (s.kw * 1000.0f), 1.0f, 0.03f) << s.code;
    // The engine keeps its speed in radians per second, so 628.3 here reads as 6000 rpm against
    // the table.
    EXPECT_NEAR(e.maxPowerSpeed * 60.0f / 6.28318531f / s.rpm, 1.0f, 0.03f) << s.code;
    EXPECT_EQ(e.flags & kEngineTurbo, s.boost > 0.0f ? kEngineTurbo : 0) << s.code;
    // insert reports false for a tuple already seen, so two engines may share a size or a power
    // but not all three figures.
    EXPECT_TRUE(seen.insert({e.size, e.maxPower, e.peakTorque}).second) << s.code;
    // Turbo sounds only where there is a turbo; every engine has its firing pulse and starter.
    EXPECT_EQ(e.waves[1].count > 0, s.boost > 0.0f) << s.code;
    EXPECT_EQ(e.waves[5].count > 0, s.boost > 0.0f) << s.code;
    EXPECT_EQ(e.waves[0].count, 256);
    EXPECT_GT(e.waves[7].count, 0);
    // Samples are floats that must hold whole 16-bit values; a NaN fails too, since its
    // comparisons are false.
    for (const Wave& w : e.waves)
      for (float v : w.samples) ASSERT_TRUE(v >= -32768.0f && v <= 32767.0f && v == std::floor(v)) << s.code;
    // The cylinder count is tested before the class: an eight-cylinder engine of class 5 expects
    // 32, not 55.
    const float tone = s.cylinders == 8 ? 32.0f : (s.classIndex == 0 ? 70.0f : (s.classIndex >= 4 ? 55.0f : 40.0f));
    EXPECT_EQ(e.soundParameters[0], tone) << s.code;
    char l1[64], l2[64], l3[64];
    FormatEngineText(e, l1, l2, l3);
    EXPECT_EQ(std::string(l1).rfind("Engine : ", 0), 0u);
  }
}

TEST_F(GeneratedEngines, LoadSaveLoadIsByteIdentical) {
  for (const mkdata::EngineSpec& s : mkdata::kEngineSpecs) {
    Engine e;
    SetEngineBaseDefaults(e);
    ASSERT_EQ(LoadEngine(&e, PathOf(s), 1, &e), 1);
    const std::string copy = dir_ + "/copy.eng";
    ASSERT_EQ(SaveEngine(e, copy), 1);
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(ReadWholeFile(PathOf(s), a));
    ASSERT_TRUE(ReadWholeFile(copy, b));
    EXPECT_EQ(a, b) << s.code;
  }
}

TEST_F(GeneratedEngines, LimiterHoldsBelowTheLimitAndIdleUnderLoadStalls) {
  for (const mkdata::EngineSpec& s : mkdata::kEngineSpecs) {
    Engine e;
    SetEngineBaseDefaults(e);
    ASSERT_EQ(LoadEngine(&e, PathOf(s), 0, &e), 1);
    ASSERT_TRUE(ComputeEngineConstants(e, *EngineClassRowOf(s.classIndex)));
    Engine free = e;
    StartEngine(free);
    free.speed = std::fmax(free.speed, 100.0f);
    free.throttle = 1.0f;
    // Each run takes at most 2500 steps of 0.002 s, five seconds of engine time.
    free.boost = 15707.963f;
    float top = 0.0f;
    for (int i = 0; i < 2500; ++i) {
      EngineStep(free, 0.002f, nullptr, nullptr);
      top = std::fmax(top, free.speed);
    }
    EXPECT_GT(top, 0.98f * e.maxSpeed) << s.code;
    // The top is taken over every step, so a single overshoot of the limit fails.
    EXPECT_LT(top, e.maxSpeed) << s.code;
    EXPECT_EQ(free.health, 1.0f) << s.code;

    // Copied from the loaded engine again, so nothing of the free run's speed or boost carries
    // over.
    Engine loaded = e;
    StartEngine(loaded);
    loaded.speed = std::fmax(loaded.speed, 104.71f);
    loaded.throttle = 0.05f;
    // Half the peak torque drags on an engine at 5% throttle; the loop ends once the speed reaches
    // zero.
    loaded.clutchTorque = 0.5f * e.maxTorque;
    for (int i = 0; i < 2500 && loaded.speed > 0.0f; ++i) EngineStep(loaded, 0.002f, nullptr, nullptr);
    EXPECT_EQ(loaded.speed, 0.0f) << s.code;
  }
}

}  // namespace
}  // namespace kvz
