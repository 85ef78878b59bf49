#pragma once
// One wheel of a car: suspension values and geometry, the thermal state of its tyre in 16 segments,
// wear, damage, condition codes and the working values of the tyre force model.
#include <cstdint>

#include "display/wheel_shape.h"
#include "vehicle/contact.h"
#include "vehicle/ground.h"

namespace kvz {

class DataFile;

struct Vec3f {
  float x, y, z;
};

constexpr int kTyreSegments = 16;
constexpr float kAmbient = 293.15f;
constexpr float kAtmosphere = 101387.55f;

struct TyreZone {
  float thickness;      // m
  float treadEnergy;    // J
  float surfaceEnergy;  // J
};

struct TyreSegment {
  TyreZone zones[3];  // inner, middle, outer
  float wallEnergy[2];
  float dirt;         // 0..0.16
};

enum DamageState : uint8_t { kSound = 0, kDamaged = 2, kBroken = 3 };

enum WheelContactFlags : int32_t { kGroundContact = 1, kRimOnGround = 2, kRimContact = 4 };

struct Wheel {
  // Suspension values.
  float baseHeight;
  float springRate, bumpDamping, reboundDamping;
  float spinInertia;
  float maxBrakeTorque;
  float toe;
  float maxCompression;
  float mass;
  float gripLimit;   // friction limit of the sticking tyre
  float sideSign;    // +1 / -1 with a partner on the other side, 0 without

  float rimEnergy, airEnergy;
  float setPressure;  // cold gauge pressure, Pa
  float airMass;

  TyreSegment segments[kTyreSegments];

  uint8_t temperatureCodes[7];  // three zones, air, two walls, rim
  uint8_t wearCodes[3];         // 0..7, 7 new
  uint8_t dirtCode;             // 0..7

  int32_t driven;
  int32_t axle;  // 0 rear, 1 front

  float definedMount[3];
  float mount[3];

  // Suspension geometry: inputs set by the setup, body frame (x across, y forward, z up).
  uint8_t suspensionType;
  float armAngle;            // a0
  float direction1, direction2;
  float lowerPivot[2];       // P (x, z)
  float upperPivot[2];       // U (x, z)
  Vec3f strutTop;
  float swingArm[2];         // V (x, z)
  // Outputs.
  Vec3f steeringAxis;
  Vec3f wheelAxis;
  Vec3f contactOffset;
  Vec3f travelDirection;
  Vec3f centre;

  // Damage.
  float travelOffset, upperLinkShortening, lowerArmShortening;
  uint8_t suspensionState, upperLinkState, lowerArmState, toeState;
  uint8_t failed;
  // Damage thresholds from the definition (0 = no damage of that kind).
  float loadThreshold, loadFactor, sideThreshold, shorteningRate;

  // Working values.
  int32_t skidSegment;         // rubber-mark strip: -2 none, -1 starting, else the last segment
  int32_t lastMarkPoint[3];    // 16.16 world
  int32_t emissionCount;       // steps of smoke or dust since the last puff
  int32_t surfaceType;
  float steerAngle;
  float rotationAngle;
  float gripFactors[3];
  float gaugePressure;
  float angularSpeed;
  float rotationIncrement;
  float compression, compressionRate;
  float antiRollForce;   // set by the driveline step
  float driveTorque;     // set by the driveline step; the tyre takes its reaction off

  // Tyre force model working values.
  float longDeflection, latDeflection;
  Vec3f patchPoint, prevPatchPoint;
  Vec3f patchForward, patchSide;
  float camberSine;
  float normalForce;
  Vec3f normalVector;
  float slipLong, slipLat, slip, skidSlip;
  float patchLength, patchLengthLat;
  float zoneDeflection[3];
  float frictionCoefficient;
  float slidingWork;
  float previousDepth;
  int32_t contactFlags;
  int32_t hadDepth;
  Vec3f rimAnchor;
  float previousRimDepth;
  Vec3f dragAnchor;
  Vec3f force;  // accumulated force of this sub-step, world axes
  // What the wheel effects read of the last contact: patch width term (0 while the rim bottoms out),
  // ground normal, and whether the patch stood on another body.
  float patchWidthTerm;
  Vec3f patchNormal;
  uint8_t onBody;

  // The car's contact search: the ground record looks down from under the wheel, the side record out
  // through the rim; each holds its hit and the contact (car-relative), normal and grip factor of this
  // step and the last, blended per sub-step.
  ContactPoint groundContact;
  ContactPoint sideContact;
  uint8_t groundTouched;  // the ground record found a surface this step
  uint8_t sideState;      // 0 no side contact, 1 a contact, 2 one with a surface whose flag bit 0 is set
  float contactCooldown;  // metres, run down by the distance driven
  BumpState bump;         // the bumps of the surface under the ground record

  Wheel();
};

void ResetWheel(Wheel& w);
// The defined mount (3 floats) from a vehicle file; false on a short file.
bool ReadWheelMount(Wheel& w, DataFile& file);
void RestoreWheelMount(Wheel& w);
void FitNewTyres(Wheel& w, const WheelDef& axle, bool oneSegment);
int TyreNeedsChange(const Wheel& w, int limitPercent);
void BreakSuspension(Wheel& w);
void SpreadTyreSegments(Wheel& w);
void GatherTyreSegments(Wheel& w);
void UpdateTyreTemperatures(Wheel& w, const WheelDef& axle, float dt, float cooling, bool oneSegment);
// The same for a car's wheels, four side by side at a time; each wheel comes out as if updated alone.
void UpdateTyreTemperatures(Wheel* const* wheels, const WheelDef* const* axles, int count, float dt, float cooling,
                            bool oneSegment);
// The arm and strut types (3 and 4), whose axes turn with the travel.
void UpdateLinkedSuspension(Wheel& w, const WheelDef& axle);
// Inline: every wheel moves at every sub-step, and mostly along a fixed direction.
inline void UpdateSuspensionGeometry(Wheel& w, const WheelDef& axle) {
  const int type = w.suspensionType;
  if (type == 0) {
    w.centre = {w.mount[0], w.mount[1], w.baseHeight};
  } else if (type == 1 || type == 2 || type == 5) {
    const float t = w.compression + w.travelOffset;
    w.centre = {w.mount[0] + t * w.travelDirection.x, w.mount[1] + t * w.travelDirection.y,
                w.baseHeight + t * w.travelDirection.z};
  } else {
    UpdateLinkedSuspension(w, axle);
  }
}

// Condition codes.
uint8_t TemperatureCode(float kelvin);
uint8_t WearCode(float thickness, float fullThickness);
uint8_t DirtCode(float meanDirt);
// Tread temperature of a zone, kelvin.
float ZoneTemperature(const TyreZone& z, const WheelDef& axle, bool oneSegment = false);

// The tyre air's temperature (K) from its heat energy and mass.
inline float TyreAirTemperature(const Wheel& w) { return w.airEnergy / (w.airMass * 1005.0f); }

// The tread zone and side-wall areas one segment stands for: the single segment of a remote car holds
// the whole tyre, sixteen local segments' worth, so switching between the two keeps the temperatures.
inline float SegmentZoneArea(const WheelDef& a, bool oneSegment) {
  return oneSegment ? a.treadZoneArea * float(kTyreSegments) : a.treadZoneArea;
}
inline float SegmentWallArea(const WheelDef& a, bool oneSegment) {
  return oneSegment ? a.sideWallArea * float(kTyreSegments) : a.sideWallArea;
}

}  // namespace kvz
