#pragma once
// Car check values: what a guest puts into its car choice (CarCheckValue, race/race_services.h) and the
// host's judgement of it (CheckGuestCar).
#include <cstdint>

namespace kvz {

enum CarVerdict { kCarAccepted = 0, kCarUnknown = 1, kCarModified = 2 };

// The check value of a car model under a seed: for a model built from an embedded data block, that
// block's checksum under the seed; for any other model the seed.
uint32_t CarIntegrityValue(int carIndex, uint32_t seed);
// A guest's car (index -1 when unknown) against the host's allowed cars and its connection's seed.
int JudgeGuestCar(int carIndex, uint32_t allowedCars, uint32_t checkValue, uint32_t seed);

}  // namespace kvz
