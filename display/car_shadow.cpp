/*
 * Prepares a car's two projected shadows, one cast by the sun and one close beneath the car, and
 * writes them into projector slots. PrepareCarShadow finds the ground, places a light for each
 * shadow and collects the track objects that can receive it, leaving all of this in a
 * CarShadowState. FillShadowSlot then copies one of the two into a projector record and marks its
 * receivers, so it must run after a successful preparation.
 */
#include "display/car_shadow.h"

#include <algorithm>
#include <cmath>

#include "display/car_draw.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/projector.h"
#include "render/shadow.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "world/light_scheme.h"
#include "world/world.h"
#include "world/world_object.h"

namespace kvz {

namespace {

constexpr int kOvercast = 2;

// Opaque track objects whose box reaches the circle and whose lowest point is below the car's top.
int CollectReceivers(const World& world, int32_t x, int32_t y, int32_t r, int32_t top, LodMeshObject** out,
                     int count) {
  // The caller's count is where filling starts, so a second call extends an existing list. The
  // search through the list keeps an object from being entered twice, and the list stops at
  // kShadowReceivers.
  for (int i = 0; i < world.StaticObjectCount() && count < kShadowReceivers; ++i) {
    auto* o = dynamic_cast<LodMeshObject*>(world.Object(i));
    if (!o || o->transparency != 0) continue;
    if (!(o->boxMinX < x + r && o->boxMaxX > x - r && o->boxMinY < y + r && o->boxMaxY > y - r)) continue;
    if (o->centre.z - o->boundingRadius >= top) continue;
    if (std::find(out, out + count, o) != out + count) continue;
    out[count++] = o;
  }
  return count;
}

bool Overcast(const World& world) {
  // A scheme index out of range counts as not overcast, so the sun shadow stays on.
  if (world.lightScheme < 0 || world.lightScheme >= world.lightSchemeCount || !world.lightSchemes) return false;
  return world.lightSchemes[world.lightScheme].weather == kOvercast;
}

}  // namespace

// e is the centre's height above the ground and h the car's height. The result is flat up to a
// sixth of h, then climbs towards 1 at a third, beyond which 0 means no shadow. For h 1.5 in
// sunshine, e 0.2 gives 0.6 and e 0.375 gives about 0.8.
float NearShadowStrength(float e, float h, bool overcast) {
  if (!(e < 0.333f * h)) return 0.0f;
  const float b = overcast ? 0.4f : 0.6f;
  const float half = 0.1665f * h;
  return e < half ? b : (1.0f - b) * ((e - half) / half) + b;
}

bool PrepareCarShadow(Car& car, const World& world, const Camera& camera, CarShadowState& s) {
  // Cleared first so that an early return leaves both shadows off. A true result means that ground
  // was found; the two flags say which shadows to draw.
  s.sun = s.near = 0;
  // Height of the car: from its lowest tyre to its top.
  float bottom = 0.0f;
  for (const Wheel& w : car.wheels) bottom = std::min(bottom, w.centre.z - car.axles[w.axle == 1 ? 1 : 0].tyreRadius);
  const float h = std::max(car.maxZ - bottom, 0.5f);
  const Mat3& R = car.rotation;
  const float cy = car.centreOfMass.y, cz = car.centreOfMass.z;
  const FixedVec3 c{car.position.x + int32_t(std::lround((R.m[1] * cy + R.m[2] * cz) * 65536.0f)),
                    car.position.y + int32_t(std::lround((R.m[4] * cy + R.m[5] * cz) * 65536.0f)),
                    car.position.z + int32_t(std::lround((R.m[7] * cy + R.m[8] * cz) * 65536.0f))};
  const int32_t hf = int32_t(std::lround(h * 65536.0f));
  WorldContact contact;
  const FixedVec3 probe{c.x, c.y, c.z - hf};
  // From the centre point down by the car's height: a car higher above the ground casts nothing.
  if (!world.FindContactAt(probe, FixedVec3{0, 0, -hf}, contact) || contact.fraction == 0) return false;
  const int32_t g = contact.position.z;
  const bool overcast = Overcast(world);
  s.groundHeight = float(g) / 65536.0f;
  const float sx = float(camera.lightDirection.x) / 65536.0f, sy = float(camera.lightDirection.y) / 65536.0f,
              sz = float(camera.lightDirection.z) / 65536.0f;
  if (!overcast) {
    s.sun = 1;
    // The light is placed 100 m from the car along the camera's light direction.
    s.sunLight[0] = float(c.x) / 65536.0f + 100.0f * sx;
    s.sunLight[1] = float(c.y) / 65536.0f + 100.0f * sy;
    s.sunLight[2] = float(c.z) / 65536.0f + 100.0f * sz;
  }
  const float e = float(c.z - g) / 65536.0f;
  s.nearStrength = NearShadowStrength(e, h, overcast);
  if (s.nearStrength > 0.0f) {
    s.near = 1;
    // This light lies below the ground, straight under the centre point: with e 0.4 and h 1.5 it
    // is 2.3 m down.
    s.nearLight[0] = float(c.x) / 65536.0f;
    s.nearLight[1] = float(c.y) / 65536.0f;
    s.nearLight[2] = s.groundHeight - (2.0f * e + h);
  }
  const int32_t top = c.z + int32_t(car.radius * 65536.0f);
  const int32_t r = int32_t(car.radius * 65536.0f);
  s.nearCount = CollectReceivers(world, car.position.x, car.position.y, r, top, s.nearReceivers, 0);
  if (s.nearCount == 0) s.near = 0;
  if (s.sun) {
    // The sun's list begins with the objects around the car, and those where the shadow lands are
    // added after them.
    std::copy(s.nearReceivers, s.nearReceivers + s.nearCount, s.sunReceivers);
    s.sunCount = s.nearCount;
    // With the sun nearly overhead the shadow stays under the car and no second search is needed.
    // The test on sz also guards the division: f 3, sx 0.6 and sz 0.8 move the search by 2.25 m.
    if (sx * sx + sy * sy > 0.01f && sz > 0.0f) {
      // Where the shadow of the car's top lands along the sun.
      const float f = float(car.position.z - g) / 65536.0f + car.radius;
      s.sunCount = CollectReceivers(world, car.position.x - int32_t(std::lround(f * sx / sz * 65536.0f)),
                                    car.position.y - int32_t(std::lround(f * sy / sz * 65536.0f)), r, top,
                                    s.sunReceivers, s.sunCount);
    }
    if (s.sunCount == 0) s.sun = 0;
  }
  return true;
}

void FillShadowSlot(Car& car, const CarShadowState& s, int slot, int kind, int highQuality) {
  if (slot < 0 || slot >= kProjectorCount) return;
  const uint32_t bit = 1u << slot;
  LodMeshObject* const* list = kind == 0 ? s.sunReceivers : s.nearReceivers;
  const int n = kind == 0 ? s.sunCount : s.nearCount;
  // The bit is added to the mask, so marks from other slots survive.
  for (int i = 0; i < n; ++i) list[i]->shadowMask |= bit;
  ProjectorRecord& r = g_projectors[slot];
  r = ProjectorRecord{};
  r.small = uint8_t(highQuality ? 0 : 1);
  r.groundHeight = s.groundHeight;
  if (RenderMesh* shape = car.drawLists[kListShadow]) {
    AddShadowItem(r, shape, 0);
    CarWorldMatrix(car, &shape->lastWorld);
  }
  if (kind == 0) {
    r.lightX = s.sunLight[0], r.lightY = s.sunLight[1], r.lightZ = s.sunLight[2];
    const Camera* c = CurrentCamera;
    r.lightDirX = c ? -float(c->lightDirection.x) / 65536.0f : 0.0f;
    r.lightDirY = c ? -float(c->lightDirection.y) / 65536.0f : 0.0f;
  } else {
    r.lightX = s.nearLight[0], r.lightY = s.nearLight[1], r.lightZ = s.nearLight[2];
    // A strength of 0.6 becomes the grey value 153.
    const uint8_t v = uint8_t(std::lround(s.nearStrength * 255.0f));
    r.shadowColour[0] = r.shadowColour[1] = r.shadowColour[2] = v;
    // The near shadow is aligned with the car instead of the sun, using the ground components of
    // the car's own y axis.
    r.lightDirX = car.rotation.m[1];
    r.lightDirY = car.rotation.m[4];
  }
}

}  // namespace kvz
