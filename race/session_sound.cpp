/*
 * Copies race state into the inputs of the car sounds. A sound slot carries the index of its
 * entrant, and the viewed car is published as such an index, so FeedCarSounds and
 * PublishSoundListener must keep the same numbering. Both stop at kMaxSoundCars.
 */
#include "race/session_sound.h"

#include <algorithm>

#include "devices/car_sound.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/car_sound_input.h"

namespace kvz {

void FeedCarSounds(const RaceState* rs) {
  const int count = rs ? std::min(rs->entrantCount, kMaxSoundCars) : 0;
  for (int slot = 0; slot < kMaxSoundCars; ++slot) {
    const Car* car = slot < count ? rs->entrants[slot].car : nullptr;
    if (!car) {
      // Slots past the entrant count come here too, so a null race state removes each sound still
      // held.
      if (GetCarSoundInput(slot)) RemoveCarSound(slot);
      continue;
    }
    // The echo and muffling inputs are the world's: keep what the slot already holds.
    const CarSoundInput* held = GetCarSoundInput(slot);
    CarSoundInput input = held ? *held : CarSoundInput{};
    FillCarSoundInput(*car, &input);
    SetCarSoundInput(slot, input);
  }
}

void PublishSoundListener(const SessionListener& listener, const RaceState* rs, int viewMode, int editing) {
  SoundListener& l = g_soundListener;
  l.position[0] = listener.position.x;
  l.position[1] = listener.position.y;
  l.position[2] = listener.position.z;
  std::copy(std::begin(listener.orientation), std::end(listener.orientation), l.orientation);
  std::copy(std::begin(listener.velocity), std::end(listener.velocity), l.velocity);
  // Stays -1 without a race or a car, or when the car's entry lies beyond the last sound slot.
  l.viewCar = -1;
  if (rs && listener.car)
    for (int i = 0; i < std::min(rs->entrantCount, kMaxSoundCars); ++i)
      if (rs->entrants[i].car == listener.car) l.viewCar = i;
  l.inCar = listener.inCar;
  l.mode = listener.cabinMode;
  l.valid = 1;
  g_soundSession.viewMode = viewMode;
  g_soundSession.editingLayout = editing;
}

}  // namespace kvz
