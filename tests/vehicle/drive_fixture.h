#pragma once
// The drive rig's car, loaded through the vehicle reader, for the driving tests.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/dmath.h"
#include "devices/response_tables.h"
#include "vehicle/drive_rig.h"

namespace kvz::test {

inline std::unique_ptr<Car> MakeDriveCar() {
  BuildTrigTables();
  BuildResponseTables();
  static int serial = 0;
  const std::string path = "/tmp/kvz_drivetest_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".veh";
  std::string why;
  auto car = MakeRigCar(path, &why);
  std::remove(path.c_str());
  EXPECT_TRUE(car) << why;
  return car;
}

// Steps the rig with the same inputs.
inline void Drive(DriveRig& rig, Car& car, const DriveInput& in, int steps) {
  for (int i = 0; i < steps; ++i) {
    SetControls(car, in);
    rig.Step();
  }
}

}  // namespace kvz::test
