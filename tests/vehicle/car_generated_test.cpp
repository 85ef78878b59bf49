/*
 * Checks the generated car data in two ways: the files must load as complete, plausible cars, and
 * a second run of the generator must write the same bytes. The body models are loaded first, then
 * each vehicle file is read twice, in full and header only. After that Generate fills a second
 * directory, which is compared file by file with the shared one and then removed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/fileutil.h"
#include "render/car_models.h"
#include "tests/generated_data.h"
#include "tests/vehicle/car_bytes.h"
#include "vehicle/vehdef.h"

namespace kvz {
namespace {

const char* const kLongNames[20] = {
    "DE VEV",     "KORA GT",  "KORA GT TURBO", "TAVO GT",   "NUXA TURBO", "PELIX 4",     "PELIX 6",
    "MOZI 5",     "BUMO 1000", "ZODOVAZUV",    "SAREN 50",  "FORMULA QR", "DE VEV GTR",  "BUMO GTR",
    "FORMULA Q8", "NUXA GTR", "KORA GTR",      "SAREN GTR", "GRANDE PRIX", "FORMULA NOVA"};

// A failing command is recorded but does not stop the test, so the directory name comes back
// either way.
std::string Generate(const char* tag) {
  const std::string dir = test::TempPath(tag);
  const std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --force --out " + dir +
                          " --only engine carmodels vehicles > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

TEST(GeneratedCars, AllTwentyLoadInFullAndRegenerateIdentically) {
  // The set the vehicle tests share, from an earlier run of the generator; read only.
  const std::string dir = test::SharedGeneratedData("--force --only engine carmodels vehicles");
  ASSERT_FALSE(dir.empty());
  for (int i = 0; i < kCarModelCount; ++i)
    ASSERT_TRUE(LoadCarBodyModel(i, dir + "/data/veh/" + kCarModelCodes[i] + ".vob")) << kCarModelCodes[i];
  float lastMass = 0.0f;
  int distinct = 0;
  for (const char* name : kLongNames) {
    std::string why;
    auto car = ReadVehicleFile(dir + "/data/veh/" + name + ".veh", name, VehicleChoice{}, &why);
    ASSERT_NE(car, nullptr) << name << ": " << why;
    EXPECT_STREQ(car->physicsShapeText, ": OK") << name;
    EXPECT_GT(car->contactCount, 8) << name;
    EXPECT_EQ(car->WheelCount(), car->typeIndex == 0 ? 2 : 4) << name << ": a bike has one wheel on each axle";
    EXPECT_GT(car->engine.maxPower, 30000.0f) << name;
    EXPECT_GT(car->topSpeedEstimate, 35.0f) << name;
    EXPECT_LT(car->topSpeedEstimate, 100.0f) << name;
    // Entry 2 is the first reference, so entries 0 and 1 are left out of the check that ratios do
    // not rise.
    for (int g = 3; g < car->gearCount; ++g) EXPECT_LE(car->gearRatios[g], car->gearRatios[g - 1]) << name;
    // Counts changes from the car before, not unique masses: 1000, 1000, 1200 would add 2, because
    // the first car is compared with 0. The twenty cars must give at least 16.
    distinct += car->baseMass != lastMass;
    lastMass = car->baseMass;
    VehicleChoice headerOnly;
    headerOnly.headerOnly = true;
    auto header = ReadVehicleFile(dir + "/data/veh/" + name + ".veh", name, headerOnly);
    ASSERT_NE(header, nullptr) << name;
    EXPECT_STREQ(header->shortName, car->shortName);
  }
  EXPECT_GT(distinct, 15);
  FreeCarBodyModels();

  const std::string again = Generate("again");
  for (const char* name : kLongNames) {
    const std::string rel = std::string("/data/veh/") + name + ".veh";
    EXPECT_EQ(CompareFiles(dir + rel, again + rel), 1) << name;
  }
  for (const char* code : kCarModelCodes) {
    const std::string rel = std::string("/data/veh/") + code + ".vob";
    EXPECT_EQ(CompareFiles(dir + rel, again + rel), 1) << code;
  }
  EXPECT_EQ(std::system(("rm -rf '" + again + "'").c_str()), 0);
}

}  // namespace
}  // namespace kvz
