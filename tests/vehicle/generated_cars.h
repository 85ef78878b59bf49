#pragma once
// The generated cars with their body models, which give the cars their body contact points, read from
// the generator's set shared by the build's tests.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "render/car_models.h"
#include "tests/temp_folder.h"
#include "tests/vehicle/car_bytes.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/vehdef.h"

namespace kvz::test {

class GeneratedCars : public ::testing::Test {
 protected:
  static void Generate() {
    BuildTrigTables();
    BuildResponseTables();
    dir_ = SharedGeneratedData("--force --only engine carmodels vehicles");
    ASSERT_FALSE(dir_.empty());
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, dir_ + "/data/veh/" + kCarModelCodes[i] + ".vob")) << kCarModelCodes[i];
  }
  static void TearDownTestSuite() { FreeCarBodyModels(); }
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
