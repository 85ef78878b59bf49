#pragma once
// The driver in a car: the steering movement loaded for the car's body model and animation name, the
// pose for the current steering (the cockpit eye follows the head), and the body and helmet drawn.
#include <cstdint>

#include "core/fixed.h"
#include "display/anim_file.h"
#include "display/human_system.h"
#include "display/skins.h"

namespace kvz {

class Car;

// A passenger on the passenger seat or the rear bench, sitting in its movement's first pose.
struct PassengerFigure {
  bool present = false;
  int32_t entry = -1;
  BodyPose pose;
};
constexpr int kPassengerSlots = 4;

struct DriverState {
  int32_t set = -1;        // model entry the movement was loaded for
  char anim[9] = {};
  uint8_t passengers = 0;  // the setup's passengers byte the figures were made for
  bool ready = false;
  Animation steer;
  BodyPose pose;
  PassengerFigure passengerFigures[kPassengerSlots];
  HelmetSkin helmet;
  char helmetFor[17] = {};  // the skin the helmet materials were chosen for
  int32_t helmetValueFor = 0;  // and the skin file's time then
  int32_t helmetGeneration = -1;
};

// The driver state a car's drawing keeps (made when first asked for).
DriverState& DriverStateOf(Car& car);

// The model entry that dresses a car's driver: the car's animation set (its driver's body model, which
// also puts the driver's mass in the car) when it has one, else the player's (a car shown alone).
int DriverLookOf(const Car& car);
// Which passenger places of the car are taken by its setup's passengers byte (passenger seat, bench
// left, centre and right), and by whom: 0 none, 1 a man, 2 a woman.
int PassengerAt(const Car& car, int slot);
// Loads the steering movement when the human system is loaded, and the passengers' sitting poses;
// false when the car has no driver. A look beyond the entries becomes the first.
bool LoadDriverAnimations(Car& car, DriverState& d);
void FreeDriverAnimations(DriverState& d);
// Poses the driver for the car's steer angle: full lock one way at the movement's first frame, the
// other way at its last, straight ahead in the middle.
void PoseDriver(const Car& car, DriverState& d);
// The head turned by the car's smoothed look angle (from its look control) and tilted by its sideways
// acceleration; the neck turns half the look.
void TurnDriverHead(Car& car, DriverState& d);
// The eye for the current steering, metres in the seat's frame; false without a driver.
bool GetDriverEyePosition(Car& car, float out[3]);

// Draws the driver of a car at its seat and its passengers in theirs; view is the car's view
// placement, L the LOD distance. Helmets go to the car's part list in list mode. Returns 1 when the
// driver's body was drawn.
int DrawDriver(Car& car, const FixedTransform& view, int32_t L, int type, bool nearFlag, bool listMode);
// Passengers the last DrawDriver drew.
extern int g_lastPassengersDrawn;

}  // namespace kvz
