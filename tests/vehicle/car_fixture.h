/*
 * Fills a car with fixed values, saves it as a vehicle file and reads such a file back into a car
 * the caller supplies. The steps chain through the path: FillFixtureCar prepares the car,
 * WriteFixtureFile saves it and returns where, and ReadFixtureFile loads from there and hands the
 * stream to the definition reader. A test can change fields between the first two steps to get a
 * variant.
 */
#pragma once
// A small four-wheeled car definition for the vehicle tests, written with the program's own writers.
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "tests/vehicle/car_bytes.h"
#include "vehicle/vehdef.h"

namespace kvz::test {

// Sets just the fields listed and leaves the rest as the caller had them, so start from a fresh
// car. The lists are replaced, not appended to, and rimDesign must already exist because it is
// written through.
inline void FillFixtureCar(Car& c) {
  c.vehicleFlags = int32_t(kVehTankCapacity);
  c.typeIndex = 4;  // formula: rear driven
  c.driveKind = 3;
  c.drivenAxles = 1;
  Engine& e = c.engine;
  e.flags = 0;
  e.size = 2000.0f;
  e.cylinders = 4;
  e.layout = kLayoutInline;
  e.maxBoost = 0.0f;
  e.spoolFactor = 0.6f;
  e.torqueFactor = 1.0f;
  e.widthFactor = 1.0f;
  e.torqueLimit = 0.0f;
  e.maxSpeed = 900.0f;
  e.peakSpeedFactor = 1.0f;
  NamedSetup n{};
  std::strcpy(n.name, "DEFAULT");
  CarSetup& s = n.setup;
  s.flags = 0x80;
  s.ballastPosition = 50;
  s.brakeTorque = 1200.0f;
  s.rearWing = s.frontWing = 0;
  s.maxLock = 20;
  s.brakeBalance = 60;
  s.centreViscousTorque = 1;
  s.frontTorqueSplit = 50;
  // Seven 16-bit values, so the copy below moves 14 bytes and gearRatios must have room for them.
  const uint16_t gears[7] = {20000, 15000, 12000, 10000, 9000, 8000, 7000};
  std::memcpy(s.gearRatios, gears, sizeof gears);
  s.finalDrive = 30000;
  s.tcSlip = 50;
  s.tcMinSpeed = 10;
  for (SetupAxle& a : s.axles) {
    a.spring = 60000.0f;
    a.bump = 3000.0f;
    a.rebound = 5000.0f;
    a.antiRoll = 10000.0f;
    a.toe = 9;
    a.caster = 60;
    a.tyreType = 1;
    a.camberLeft = a.camberRight = 30;
    a.diffType = 3;
    a.diffViscousTorque = 1;
    a.diffLockPower = 40;
    a.diffLockCoast = 20;
    a.pressureLeft = a.pressureRight = 170;
  }
  c.namedSetups.assign(1, n);
  ColourConfig col{};
  std::strcpy(col.name, "DEFAULT");
  c.colours.assign(1, col);
  c.configCount = 1;
  std::strcpy(c.configs[0].name, "DEFAULT");
  c.configs[0].variant = -1;
  const float engine[3] = {0.0f, -0.8f, 0.25f}, seat[3] = {0.0f, 0.2f, 0.1f}, tank[3] = {0.0f, -0.2f, 0.2f};
  std::memcpy(c.enginePosition, engine, sizeof engine);
  std::memcpy(c.seatPosition, seat, sizeof seat);
  std::memcpy(c.tankDefinedPosition, tank, sizeof tank);
  c.tankCapacity = 60.0f;
  c.shiftTimes[0] = c.shiftTimes[1] = c.shiftTimes[2] = 0.1f;
  std::strcpy(c.shortName, "FXC");
  const uint8_t wings[8] = {0, 20, 0, 0, 0, 20, 0, 0};
  std::memcpy(c.wingRanges, wings, 8);
  c.gearCount = 8;
  c.gearRatios[0] = -3.0f;
  std::strcpy(c.driverAnimName, "formula");
  std::strcpy(c.modelCode, "QR");
  // Two frame points at the axle pick-ups and a floor tube between them.
  c.framePoints.assign(2, FramePoint{});
  // Positions are in 65536ths: 19661 is about 0.3, 13107 about 0.2, and the y values -65536 and
  // 98304 are -1.0 and 1.5, the same as the wheel mounts below.
  c.framePoints[0] = FramePoint{{19661, -65536, 13107}, 0.0f, 0, 1, 0};
  c.framePoints[1] = FramePoint{{19661, 98304, 13107}, 0.0f, 0, 1, 0};
  c.frameTubes.assign(1, FrameTube{0, 1, 10.0f, 0.0f, 0});
  c.wheels.assign(4, Wheel{});
  // Wheels 0 and 1 are the rear pair at y = -1.0, 2 and 3 the front pair at y = 1.5; the even one
  // of each pair is on the left, at negative x.
  const float mounts[4][3] = {{-0.75f, -1.0f, 0.3f}, {0.75f, -1.0f, 0.3f}, {-0.75f, 1.5f, 0.3f}, {0.75f, 1.5f, 0.3f}};
  for (int i = 0; i < 4; ++i) std::memcpy(c.wheels[size_t(i)].definedMount, mounts[i], sizeof mounts[i]);
  for (WheelDef& d : c.axles) {
    d.tyreWidth = 0.2f;
    d.aspectRatio = 0.5f;
    d.rimRadius = 0.165f;
    d.rimWidth = 0.2f;
    d.rimBytes[0] = 1;  // suspension type
    d.rimBytes[4] = 5;
    d.rimBytes[5] = 6;
    d.restHeight = 0.3f;
    d.geometry[2] = 0.05f;
  }
  c.wheelStyle[0] = 5;
  ObjectModel& w = c.wheelModel;
  InitObjectModel(w);
  std::strcpy(w.name, "wheel");
  c.rimDesign->outline = {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.2f}, {0.1f, 0.2f}};
  c.aero[0].liftFactor = -1.0f;
  c.aero[0].dragFactor = 0.3f;
  c.aero[3].liftFactor = -0.2f;
  c.aero[3].dragFactor = 0.5f;
}

// Writes the fixture's definition stream into a file; returns its path.
inline std::string WriteFixtureFile(const Car& c, const char* name) {
  // A failed save is recorded but does not stop the test, so the path comes back either way.
  const std::string path = TempPath(name);
  EXPECT_TRUE(SaveVehicleFile(c, path));
  return path;
}

// Reads a definition from a file written above.
inline int ReadFixtureFile(Car& car, const std::string& path, const VehicleChoice& choice,
                           std::string* why = nullptr) {
  DataFile f;
  int version = 0;
  // Returns -1 when the file can't be loaded; otherwise the result is the definition reader's own,
  // given the version found in the header.
  if (!f.Load(nullptr, path, kVehicleMagic, &version, kVehicleVersion)) return -1;
  return ReadVehicleDefinition(car, f, version, "FIXTURE", choice, why);
}

}  // namespace kvz::test
