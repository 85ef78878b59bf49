#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

// name, hub factor, driven axles, fixed setup, brake balance, gear counts, tank factor, spool, refuel
const VehicleClass kClasses[kVehicleClassCount] = {
    {"bike", 0.15f, 1, 0, 1, 3, 8, 1.0f, 0.2f, 2.0f},
    {"touring car", 0.15f, 4, 0, 1, 3, 8, 1.0f, 0.6f, 2.0f},
    {"saloon", 0.15f, 4, 0, 1, 3, 7, 1.0f, 0.4f, 2.0f},
    {"buggy", 0.15f, 4, 0, 1, 3, 8, 1.0f, 0.4f, 2.0f},
    {"formula", 0.1f, 1, 0, 1, 3, 8, 1.1f, 0.6f, 8.0f},
    {"GT", 0.15f, 4, 0, 1, 3, 8, 1.1f, 0.6f, 6.0f},
    {"hire kart", 0.0f, 1, 1, 0, 3, 3, 1.0f, 0.2f, 2.0f},
    {"100cc kart", 0.0f, 1, 1, 0, 3, 3, 1.0f, 0.2f, 2.0f},
    {"125cc kart", 0.0f, 1, 1, 1, 3, 8, 1.0f, 0.2f, 2.0f},
    {"250cc kart", 0.0f, 1, 1, 1, 3, 8, 1.0f, 0.2f, 2.0f},
    {"grand prix", 0.1f, 1, 0, 1, 3, 9, 1.1f, 0.6f, 12.1f},
    {"student single-seater", 0.15f, 1, 0, 1, 3, 8, 0.0f, 0.2f, 2.0f},
};

}  // namespace

const VehicleClass* GetVehicleClass(int index) {
  return (index >= 0 && index < kVehicleClassCount) ? &kClasses[index] : nullptr;
}

}  // namespace kvz
