// vehinfo [--data DIR] [LONG NAME...]: loads vehicle definitions (all 20 cars when none is named) and
// prints class, drive, gears, mass, centre of mass, inertia and the estimated top speed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/car_models.h"
#include "vehicle/vehdef.h"
#include "vehicle/vehicle_class.h"

using namespace kvz;

// The long names of the 20 cars, in car table order.
static const char* const kDefaultCarNames[20] = {
    "DE VEV",      "KORA GT",     "KORA GT TURBO", "TAVO GT",    "NUXA TURBO", "PELIX 4",     "PELIX 6",
    "MOZI 5",      "BUMO 1000",   "ZODOVAZUV",     "SAREN 50",   "FORMULA QR", "DE VEV GTR",  "BUMO GTR",
    "FORMULA Q8",  "NUXA GTR",    "KORA GTR",      "SAREN GTR",  "GRANDE PRIX", "FORMULA NOVA"};

// Reads the value as two bits, 1 for the rear axle and 2 for the front, so 3 means both. A value
// of 0, or one above 3, prints as none.
static const char* DrivenText(int axles) {
  switch (axles) {
    case 1: return "rear";
    case 2: return "front";
    case 3: return "all";
    default: return "none";
  }
}

int main(int argc, char** argv) {
  std::string data = ".";
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    // A --data with nothing after it fails this test, falls to the next branch and ends with the
    // usage text.
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
      data = argv[++i];
    else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: vehinfo [--data DIR] [LONG NAME...]\n");
      return 2;
    } else
      names.push_back(argv[i]);
  }
  // The folder must change before loading starts, because the model paths below are relative
  // (data/veh/).
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "vehinfo: cannot enter %s\n", data.c_str());
    return 2;
  }
  if (names.empty())
    for (const char* n : kDefaultCarNames) names.push_back(n);
  // Shapes are loaded before the first CreateCar call. A missing one is reported but is not
  // counted as a failure.
  for (int i = 0; i < kCarModelCount; ++i)
    if (!LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob"))
      std::fprintf(stderr, "vehinfo: no body model %s (cars load without a shape)\n", kCarModelCodes[i]);
  int failed = 0;
  for (const std::string& n : names) {
    std::string why;
    std::unique_ptr<Car> car = CreateCar(n.c_str(), VehicleChoice{}, &why);
    // A refused car does not stop the list: its reason is printed, the remaining names are still
    // tried and the exit code becomes 1. Code 2 is kept for bad arguments or folders.
    if (!car) {
      std::printf("%-14s refused: %s\n", n.c_str(), why.c_str());
      ++failed;
      continue;
    }
    const Car& c = *car;
    // gearCount includes reverse and neutral, so a count of 7 prints as 5 gears.
    std::printf("%-14s %s class %d %s, drive kind %d, %s wheel drive, %d gears + R + N, final %.2f\n", n.c_str(),
                c.shortName, c.typeIndex, GetVehicleClass(c.typeIndex)->name, c.driveKind, DrivenText(c.drivenAxles),
                c.gearCount - 2, c.finalDrive);
    // The front share is the centre's distance ahead of the rear axle divided by the wheelbase:
    // 1.2 m of 2.4 m gives 0.500.
    std::printf("  mass %.1f kg (dry %.1f, tubes %.1f, wheels %.1f), front share %.3f, wheelbase %.3f m\n", c.baseMass,
                c.dryMass, c.tubeMassSum, c.wheelMassSum, (c.baseCentre[1] - c.rearAxleY) / c.wheelbase, c.wheelbase);
    std::printf("  centre (%.3f, %.3f, %.3f) m\n", c.baseCentre[0], c.baseCentre[1], c.baseCentre[2]);
    std::printf("  inertia about centre [%.1f %.1f %.1f; %.1f %.1f %.1f; %.1f %.1f %.1f] kg m2\n", c.inertia.m[0],
                c.inertia.m[1], c.inertia.m[2], c.inertia.m[3], c.inertia.m[4], c.inertia.m[5], c.inertia.m[6],
                c.inertia.m[7], c.inertia.m[8]);
    // Converts W to kW, rad/s to rpm (628.3 rad/s is about 6000 rpm) and m/s to km/h.
    std::printf("  power %.0f kW at %.0f rpm, drag sum %.3f, top speed %.1f m/s (%.0f km/h), shape%s\n",
                c.engine.maxPower / 1000.0f, c.engine.maxPowerSpeed * 60.0f / 6.2831853f, c.aeroTotals[0],
                c.topSpeedEstimate, c.topSpeedEstimate * 3.6f, c.physicsShapeText ? c.physicsShapeText : " none");
  }
  // Each car was destroyed at the end of its loop pass, so none is left when the shapes are freed.
  FreeCarBodyModels();
  return failed ? 1 : 0;
}
