#pragma once
// The generated cars with their body models, which give the cars their body contact points: a test
// suite writes them once with the generator into a scratch folder of its own.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "render/car_models.h"
#include "tests/vehicle/car_bytes.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/vehdef.h"

namespace kvz::test {

class GeneratedCars : public ::testing::Test {
 protected:
  static void Generate(const std::string& folder) {
    BuildTrigTables();
    BuildResponseTables();
    dir_ = TempPath(folder);
    const std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --force --out " + dir_ +
                            " --only engine carmodels vehicles > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, dir_ + "/data/veh/" + kCarModelCodes[i] + ".vob")) << kCarModelCodes[i];
  }
  static void TearDownTestSuite() {
    FreeCarBodyModels();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::unique_ptr<Car> LoadCar(const char* name, bool withDriver) {
    VehicleChoice choice;
    if (withDriver) choice.animationSet = 0;
    std::string why;
    auto car = ReadVehicleFile(dir_ + "/data/veh/" + name + ".veh", name, choice, &why);
    EXPECT_NE(car, nullptr) << name << ": " << why;
    return car;
  }
  static inline std::string dir_;
};

}  // namespace kvz::test
