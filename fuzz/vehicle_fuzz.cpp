// Feeds arbitrary bytes to the vehicle definition reader as a car file: the design values, engine
// block, frame points and tubes, wheel mounts, wheel definitions and shapes, the rim design and the
// wheel model, read in full and header-only as the car choice reads it. A refusal gives a reason;
// crashes and sanitizer reports are the failures.
#include <cstdint>
#include <string>

#include "core/fixed.h"
#include "core/log.h"
#include "core/services.h"
#include "fuzz/fuzz_scratch.h"
#include "vehicle/frame.h"
#include "vehicle/vehdef.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTrigTables();
  BuildResponseTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.veh";
  SetMessageSink([](const char*, int) {});
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  for (bool headerOnly : {true, false}) {
    VehicleChoice choice;
    choice.headerOnly = headerOnly;
    std::string why;
    auto car = ReadVehicleFile(name, "FUZZ", choice, &why);
    if (!car) {
      if (why.empty()) __builtin_trap();
      continue;
    }
    for (const FrameTube& t : car->frameTubes) {
      if (t.from < -kFixedFramePoints || t.from >= int(car->framePoints.size()) || t.to < -kFixedFramePoints ||
          t.to >= int(car->framePoints.size()))
        __builtin_trap();
    }
  }
  return 0;
}
