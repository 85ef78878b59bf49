#pragma once
// Lamps of a drawn car: which of the eight lamp groups are lit, and the light the headlamps throw on the
// road ahead.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;

// One byte per lamp group (brake, head, tail, left and right indicators, rear and front fog,
// reversing): 1 lit.
void GetLampStates(const Car& car, uint8_t out[8]);

// The pool of light in front of a car whose headlamps are lit, on the ground under its front wheels,
// added to what is drawn there. view is the car's view placement.
void DrawHeadlightBeams(const Car& car, const FixedTransform& view);

}  // namespace kvz
