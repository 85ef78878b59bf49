#pragma once
// What a car's sound depends on, copied from the car for the sound once per physics step.
#include "devices/car_sound.h"

namespace kvz {

class Car;

// Fills the copy from the car: place and motion, engine, gears, controls and wheels. The echo of the
// surroundings and the muffling inputs are the world's and stay as the input holds them.
void FillCarSoundInput(const Car& car, CarSoundInput* input);

}  // namespace kvz
