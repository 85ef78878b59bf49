#pragma once
// The tyre and rim of one axle as the vehicle file gives them, and the values worked out from them that
// the tyre model, the thermal model and the AI read. (The cross-section used for drawing is built apart.)
#include <cstdint>

namespace kvz {

class DataFile;

// Tyre compound columns, indexed by tyre type 0..7.
struct TyreCompound {
  const char* name;  // UI text key
  float grip;
  float optimalTemperature;  // deg C
  float frictionConstant;
  float wearRate;            // m per J of sliding work
};
extern const TyreCompound kTyreCompounds[8];

struct WheelDef {
  // As read from the vehicle file.
  int32_t reserved[3];
  float tyreWidth;       // W, metres
  float aspectRatio;     // side-wall height / width
  float rimRadius;       // Rr
  float rimWidth;        // Rw
  uint8_t rimBytes[8];   // 0 suspension type, 1 hub width mm, 2 rim step mm, 3 rim-edge flag, 4..7 drawing
  float restHeight;      // first of the two values kept for the simulation
  float casterAngle;     // radians
  float geometry[4];     // suspension geometry values; [2] is the lateral offset of the bounding radius
  float armValues[3];    // lower-arm length, upper-link length, third geometry value
  int32_t tyreType;      // 0..7, set by the car

  // Simulation values the car fills in from its setup.
  uint8_t solidAxle, pair, locked, spare;
  float uprightOffset;
  float rimOffset;
  float tyreVolume;
  float contactConstant;
  float rateConstants[2];

  // Derived by DeriveWheelShape.
  int32_t roundProfile;
  float tyreRadius;        // R
  float shoulderRadius;    // S, the profile radius of the tyre model
  float treadWidth;        // 2 x the tread half-width
  int32_t boundingRadius;  // 16.16
  int32_t nearDistance;    // 16.16
  float treadZoneArea;     // A, one of the three zones across the tread
  float sideWallArea;
  float rimValue;          // rim material volume, m3 (heat capacity x 1000 x 2700)
  float pressureStiffness; // k_p
  float contactLengthFactor;  // k_c
  float tyreDamping;       // c_t
  float tyreValues[3];     // AI grip value, 2 pi sqrt(S R), 3000 sqrt(R W)

  WheelDef();
  // The block of a vehicle file; files before version 251 hold one unused float where rim bytes 4-7
  // are, which then stay 0. False on a short file.
  bool Read(DataFile& file, int version);
  float ArmLength() const { return armValues[0]; }
  float UpperLinkLength() const { return armValues[1]; }
  uint8_t SuspensionType() const { return rimBytes[0]; }
};

// Works out the derived values; false (definition unchanged) for non-positive or non-finite tyre and
// rim dimensions or a tyre whose side wall would have no height, which the models divide by.
bool DeriveWheelShape(WheelDef& def, float offset, bool roundProfile);

}  // namespace kvz
