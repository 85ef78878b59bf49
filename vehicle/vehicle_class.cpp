/*
 * Holds one constant row of limits and engine constants per vehicle class and hands out pointers
 * into that table. A row's position is its class index, so rows must keep their order:
 * kClassFormula (4) has to land on the fifth row and kClassGrandPrix (10) on the eleventh. Values
 * are matched to fields by position alone, so a field added to or moved in VehicleClass needs the
 * same change in every row here.
 */
#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

// name, hub factor, driven axles, fixed setup, brake balance, gear counts, sound flag, single seat,
// {cylinders, displacement, engine constants 1..4, idle speed}, spool, refuel, tank factor
const VehicleClass kClasses[kVehicleClassCount] = {
    {"bike", 0.15f, 1, 0, 1, 3, 8, 0, 1, {1, 6, 100.0f, 2000.0f, 1.6f, 1.417e-10f, 8e-07f, 0.143f, 104.71f}, 0.2f, 2.0f, 1.0f},
    {"touring car", 0.15f, 4, 0, 1, 3, 8, 0, 0, {1, 12, 1000.0f, 12000.0f, 1.6f, 1.417e-10f, 1.2e-06f, 0.143f, 104.71f}, 0.6f, 2.0f, 1.0f},
    {"saloon", 0.15f, 4, 0, 1, 3, 7, 0, 0, {1, 4, 1000.0f, 2000.0f, 1.6f, 1.417e-10f, 1.2e-06f, 0.143f, 104.71f}, 0.4f, 2.0f, 1.0f},
    {"buggy", 0.15f, 4, 0, 1, 3, 8, 0, 0, {1, 4, 400.0f, 2000.0f, 1.6f, 1.417e-10f, 1.2e-06f, 0.143f, 104.71f}, 0.4f, 2.0f, 1.0f},
    {"formula", 0.1f, 1, 0, 1, 3, 8, 0, 0, {1, 12, 1000.0f, 3000.0f, 2.225f, 1.209e-10f, 8e-07f, 0.19f, 0.0f}, 0.6f, 8.0f, 1.1f},
    {"GT", 0.15f, 4, 0, 1, 3, 8, 0, 0, {1, 12, 1000.0f, 8000.0f, 2.225f, 1.209e-10f, 8e-07f, 0.19f, 0.0f}, 0.6f, 6.0f, 1.1f},
    {"hire kart", 0.0f, 1, 1, 0, 3, 3, 0, 1, {1, 1, 50.0f, 250.0f, 1.6f, 1.417e-10f, 1e-06f, 0.1f, 104.71f}, 0.2f, 2.0f, 1.0f},
    {"100cc kart", 0.0f, 1, 1, 0, 3, 3, 1, 1, {1, 1, 50.0f, 100.0f, 1.6f, 1.667e-10f, 6e-07f, 0.16f, 0.0f}, 0.2f, 2.0f, 1.0f},
    {"125cc kart", 0.0f, 1, 1, 1, 3, 8, 1, 1, {1, 1, 50.0f, 125.0f, 1.6f, 1.667e-10f, 6e-07f, 0.16f, 0.0f}, 0.2f, 2.0f, 1.0f},
    {"250cc kart", 0.0f, 1, 1, 1, 3, 8, 1, 1, {1, 2, 50.0f, 250.0f, 1.6f, 1.667e-10f, 6e-07f, 0.16f, 0.0f}, 0.2f, 2.0f, 1.0f},
    {"grand prix", 0.1f, 1, 0, 1, 3, 9, 0, 0, {8, 8, 2000.0f, 2400.0f, 2.225f, 7.5e-11f, 4e-07f, 0.19f, 0.0f}, 0.6f, 12.1f, 1.1f},
    {"student single-seater", 0.15f, 1, 0, 1, 3, 8, 0, 1, {1, 4, 400.0f, 1000.0f, 1.6f, 1.417e-10f, 8e-07f, 0.143f, 0.0f}, 0.2f, 2.0f, 0.0f},
};

}  // namespace

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed.
const VehicleClass* GetVehicleClass(int index) {
  // The index is signed, so both ends are tested: 11 gives the last row, while -1 and 12 give
  // null.
  return (index >= 0 && index < kVehicleClassCount) ? &kClasses[index] : nullptr;
}

}  // namespace kvz
