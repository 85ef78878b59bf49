#pragma once
// The visible suspension links of a car (wishbones, push rods and cross bars between points of the body
// and the wheel uprights) and the two 3D primitives that draw them: a shaded bar and a disc facing the
// viewer. The layout editor draws its lines with the same bar and disc.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

class Car;
struct Wheel;

// Sine and cosine of (i + 1) x 45 degrees and the normals of a flat ellipse (16.16), for the bars.
extern int32_t g_coneSin[8], g_coneCos[8], g_coneNormalCos[8], g_coneNormalSin[8];

// The hub of a wheel and the ends of its upright (16.16, car frame).
void GetWheelHubPoints(const Car& car, const Wheel& wheel, FixedVec3* lower, FixedVec3* upper, FixedVec3* centre);

// Draws the car's links: all of them, or (all false) those its definition shows in the car view. L is
// the detail distance (16.16), cz how squarely the view meets the car's up axis (16.16). view is the
// car's view placement. Returns the number of bars drawn.
int DrawSuspensionLinks(const Car& car, const FixedTransform& view, bool all, int32_t L, int32_t cz);

// The batch the bars and discs go into, the view matrix reset.
void BeginLinkBatch();
// One bar from a to b (16.16, in the placement's local frame) of the given width (metres): round, or a
// flat plate lying along the car's y axis; detailed bars have eight faces, the others four. Returns false
// when nothing was drawn (a flat bar seen edge on).
bool DrawBeam3D(const FixedTransform& placement, const FixedVec3& a, const FixedVec3& b, float width, bool flat,
                bool detailed);
// An eight-sided disc facing the viewer round a view-space point (16.16), of the radius (16.16), in one
// colour. The caller begins and flushes the batch.
void DrawDisc3D(const FixedVec3& point, int32_t radius, uint32_t colour);

}  // namespace kvz
