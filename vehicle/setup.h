#pragma once
// The 120-byte car setup record. Its memory layout is the byte layout other computers receive, so the
// fields sit at fixed offsets with no padding; files are still read and written field by field.
#include <cstddef>
#include <cstdint>

namespace kvz {

class DataFile;

struct SetupAxle {
  float rideHeight;      // m
  float spring;
  float bump;
  float rebound;
  float antiRoll;
  float spare;           // written as 0 in files
  uint8_t toe;           // (value - 9) x 0.1 degree
  uint8_t caster;        // tenths of a degree
  uint8_t tyreType;      // 0..7
  uint8_t spare27;
  uint8_t camberLeft;    // (value - 45) x 0.1 degree
  uint8_t camberRight;
  uint8_t spare30;
  uint8_t diffPreload;   // x 10 Nm
  uint8_t diffType;      // 0 open, 1 locked, 2 viscous, 3 clutch pack
  uint8_t diffViscousTorque;
  uint8_t diffLockPower;
  uint8_t diffLockCoast;
  uint16_t pressureLeft;   // kPa
  uint16_t pressureRight;  // kPa
};
static_assert(sizeof(SetupAxle) == 40);

struct CarSetup {
  uint8_t flags;            // bit 0 symmetric, 1 traction control, 2 ABS, 7 set once read from a file
  uint8_t byte1;
  uint8_t ballastPosition;  // % from rear (0) to front (100) axle
  uint8_t tyreMaker;
  float brakeTorque;        // Nm per wheel
  uint8_t rearWing;
  uint8_t frontWing;
  uint8_t ballast;          // kg
  uint8_t restriction;      // %
  uint8_t maxLock;          // degrees
  uint8_t parallelSteer;
  uint8_t brakeBalance;     // front share, %
  uint8_t engineBrakeReduction;
  uint8_t centreDiffType;
  uint8_t centreViscousTorque;
  uint8_t spare18;
  uint8_t frontTorqueSplit;  // %
  uint16_t gearRatios[7];    // ratio = value x 7 / 65535 + 0.5
  uint16_t finalDrive;
  uint8_t passengers;        // four 2-bit seats
  uint8_t configuration;
  uint8_t tcSlip;
  uint8_t tcMinSpeed;
  SetupAxle axles[2];        // 0 rear, 1 front
};
static_assert(sizeof(CarSetup) == 120);
static_assert(offsetof(CarSetup, brakeTorque) == 4);
static_assert(offsetof(CarSetup, rearWing) == 8);
static_assert(offsetof(CarSetup, frontTorqueSplit) == 19);
static_assert(offsetof(CarSetup, gearRatios) == 20);
static_assert(offsetof(CarSetup, finalDrive) == 34);
static_assert(offsetof(CarSetup, passengers) == 36);
static_assert(offsetof(CarSetup, axles) == 40);
static_assert(offsetof(SetupAxle, toe) == 24);
static_assert(offsetof(SetupAxle, diffPreload) == 31);
static_assert(offsetof(SetupAxle, pressureLeft) == 36);

// A setup that comes with a vehicle definition: 16-byte name, then the record.
struct NamedSetup {
  char name[17];  // 16 bytes from the file, always terminated here
  CarSetup setup;
};

constexpr int kSetupFileVersion = 251;
constexpr const char* kSetupFileMagic = "QJSETT";

void ClampSetup(CarSetup& s);
void MakeSetupSymmetric(CarSetup& s);
int SetupsDiffer(const CarSetup& a, const CarSetup& b);
int CountRallycrossTyres(const CarSetup& s);
float GearRatioValue(uint16_t stored);

int WriteSetup(const CarSetup& s, DataFile& f);
int ReadSetup(CarSetup& s, DataFile& f, int version);
int ReadNamedSetup(NamedSetup& n, DataFile& f, int version);
void WriteNamedSetup(const NamedSetup& n, DataFile& f);
int SaveSetupFile(const CarSetup& s, const char* fileName);
int LoadSetupFile(CarSetup& s, const char* fileName);

}  // namespace kvz
