#pragma once
// The parts of a drawn car that move or show by view: the steering wheel turning with the steering on
// its tilted column, the parts shown in every view but the suspension view, the inner mirror that
// follows the view's mirror offsets; and the suspension view's force arrows at the wheels and the body.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;
class SceneNode;

// Node types of the body's child objects that the drawing treats apart.
enum AnimatedPartKind : uint16_t { kPartSteeringWheel = 2, kPartViewPart = 3, kPartMirror = 10 };

// The steering wheel's turn for the car's steer angle, 16-bit angle units.
int32_t SteeringWheelAngle(const Car& car);

// Each drawn part goes to the car's part list in list mode, else it is drawn at once at the car's view
// placement. type is the car's draw type; driverX the driver's x (16.16, mirrored seat applied).
bool DrawSteeringWheelPart(Car& car, SceneNode& node, int type, bool listMode, bool nearFlag, int32_t driverX);
bool DrawViewPart(Car& car, SceneNode& node, int type, bool listMode);
bool DrawMirrorPart(Car& car, SceneNode& node, int type, bool listMode, int32_t driverX);
// The child parts of the body's finest level big enough at the distance L (16.16); returns how many
// were drawn.
int DrawAnimatedParts(Car& car, int type, bool listMode, bool nearFlag, int32_t L, int32_t driverX);

// One wheel's force in the suspension view (car axes), at its contact point (16.16, world).
void DrawWheelForce(const struct Wheel& wheel, const FixedTransform& view, const FixedVec3& point, const float force[3],
                    float scale);
// The suspension view: each wheel's force at its contact and the body's force points.
void DrawSuspensionView(Car& car, const FixedTransform& view);
// Three flat arrows from the point (16.16, world): x and y in colour 1, z in colour 2; the force is
// shown at one metre per scale units.
void DrawForceArrows(const FixedTransform& view, const FixedVec3& point, const float force[3], float scale,
                     uint32_t colour1, uint32_t colour2);

}  // namespace kvz
