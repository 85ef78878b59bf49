#pragma once
// The shadows of one drawn car: a probe for the surface under it, the light of its sun shadow and of
// the dark patch straight under it, and the track objects that receive each; then, for the slots the
// view gives it, the projector records the shadow renderer fills.
#include <cstdint>

namespace kvz {

class Car;
class LodMeshObject;
class World;
struct Camera;

constexpr int kShadowReceivers = 16;

struct CarShadowState {
  uint8_t sun = 0, near = 0;
  float groundHeight = 0.0f;
  float sunLight[3] = {}, nearLight[3] = {};
  float nearStrength = 0.0f;
  int nearCount = 0, sunCount = 0;
  LodMeshObject* nearReceivers[kShadowReceivers] = {};
  LodMeshObject* sunReceivers[kShadowReceivers] = {};
};

// Near-shadow strength for a centre point e metres above the surface of a car h metres tall; 0 when
// the car is too high for it.
float NearShadowStrength(float e, float h, bool overcast);

// Fills the state for the car over the world; false (no shadow of either kind) without a surface under it.
bool PrepareCarShadow(Car& car, const World& world, const Camera& camera, CarShadowState& s);

// Fills projector record slot with the car's shadow of one kind (0 sun, 1 near) and marks its receivers.
void FillShadowSlot(Car& car, const CarShadowState& s, int slot, int kind, int highQuality);

}  // namespace kvz
