#pragma once
// Vehicle definitions: the stream of typed values that fills a car, read header-only (for the car
// choice) or in full, the loader that makes a car by name, and the writer the data generator uses.
#include <memory>
#include <string>

#include "vehicle/car.h"

namespace kvz {

class DataFile;

constexpr const char* kVehicleMagic = "KVZVEH";
constexpr int kVehicleVersion = 251;

struct VehicleChoice {
  int mirrored = 0;
  int animationSet = -1;
  int setupIndex = 0;              // -1: the caller's setup
  CarSetup* callerSetup = nullptr;
  int colourIndex = 0;             // -1: the caller's colours
  ColourConfig* callerColours = nullptr;
  int colourValue = 0;
  const char* plateText = "";
  bool headerOnly = false;
};

// A car with its driver on board, as it races: the driver's weight counts (a quarter of a bike's).
inline VehicleChoice SeatedChoice() {
  VehicleChoice c;
  c.animationSet = 0;
  return c;
}

// 1 on success, 0 when the definition is refused; the reason goes to *why when given. A refused car
// is half filled and must be destroyed by its creator.
int ReadVehicleDefinition(Car& car, DataFile& f, int version, const char* longName,
                          const VehicleChoice& choice, std::string* why = nullptr);
// The stream of a car as the reader takes it; the car must have its definition fields filled.
void WriteVehicleDefinition(const Car& car, DataFile& f);
bool SaveVehicleFile(const Car& car, const std::string& path);

// "data/veh/<long name>.veh" for a plain long name, else empty.
std::string VehicleFilePath(const char* longName);
// Constructs and fills a car from a definition file at a given path; null (with the reason) when refused.
// Contact points and faces of the car from its model, for the active configuration's part groups.
void BuildCarShape(Car& car);
std::unique_ptr<Car> ReadVehicleFile(const std::string& path, const char* longName, const VehicleChoice& choice,
                                     std::string* why = nullptr);
// Constructs and fills a car from its file; null (with a message) when it cannot be read.
std::unique_ptr<Car> CreateCar(const char* longName, const VehicleChoice& choice, std::string* why = nullptr);
// Header only, for the car choice.
std::unique_ptr<Car> LoadCar(const char* longName);

bool ReadFrameLists(Car& car, DataFile& f, int version);
void SetShiftTimes(Car& car);
// The design values of an engine as vehicle definitions and engine files carry them.
bool ReadEngineBlock(Engine& e, DataFile& f);
void WriteEngineBlock(const Engine& e, DataFile& f);
bool ReadWheelDefinition(WheelDef& d, DataFile& f, int version);
void WriteWheelDefinition(const WheelDef& d, DataFile& f);
// Minimal placement: upright at the origin, heading 0, at rest.
void ResetCarState(Car& car, float heading, int respawn, int wideProbe);
// Hangs every wheel at full extension and returns the lowest tyre bottom in the car's frame (m, <= 0).
float LowestWheelBottom(Car& car);

}  // namespace kvz
