/*
 * Poses and draws the people in a car: the driver at the wheel, up to one passenger per slot, and
 * their helmets. Animations are loaded on first use and kept in the car's DriverState until the
 * look, the animation name or the passenger setting changes. For a draw, the steering angle picks
 * the driver's pose, the look control and sideways force then turn the head on top of it, and the
 * figure is drawn at the seat. The eye position is taken from the same pose before the head is
 * turned. Positions and rotations are fixed point, with 65536 for one unit of length or one full
 * turn.
 */
#include "display/driver_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/config.h"
#include "display/car_draw.h"
#include "race/custom_view.h"
#include "core/profile.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "render/mesh.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "vehicle/car.h"
#include "vehicle/setup.h"

namespace kvz {

// Passenger bodies drawn by the last DrawDriver call that reached its end; the early returns leave
// the old count in place.
int g_lastPassengersDrawn = 0;

int DriverLookOf(const Car& car) {
  // The entrant's body model; a car of no entrant (a preview) shows the player's.
  if (const RaceState* rs = g_raceState)
    for (int i = 0; i < rs->entrantCount && i < kMaxEntrants; ++i)
      if (rs->entrants[i].car == &car) return rs->entrants[i].driver.bodyModel;
  return g_driverBodyModel;
}

// Clearing ready and setting the set to -1 makes the next LoadDriverAnimations load everything
// again.
void FreeDriverAnimations(DriverState& d) {
  d.steer.Free();
  d.pose.joints.clear();
  for (PassengerFigure& p : d.passengerFigures) p = PassengerFigure{};
  d.ready = false;
  d.set = -1;
}

// The setup packs two bits per slot. A value of 9 (binary 1001) puts person 1 in slot 0 and person
// 2 in slot 1. Slot 0 needs the passenger seat flag and a driver sitting more than 0.2 off centre;
// the others need the bench, and slot 2 also an offset of at least 0.35. Zero means nobody sits
// there.
int PassengerAt(const Car& car, int slot) {
  if (car.animationSet < 0 || !car.activeSetup || slot < 0 || slot >= kPassengerSlots) return 0;
  const int L = car.activeSetup->passengers;
  const float s = std::fabs(car.seatPosition[0]);
  const bool seat = (car.vehicleFlags & kVehPassengerSeat) && s > 0.2f, bench = (car.vehicleFlags & kVehBench) != 0;
  const int who = (L >> (2 * slot)) & 3;
  const bool place = slot == 0 ? seat : bench && (slot != 2 || s >= 0.35f);
  return place && who ? who : 0;
}

namespace {

// A figure of the body's first driver look in the car's "sit" movement, or its rest pose.
void LoadPassenger(const Car& car, const char* anim, int body, PassengerFigure& p) {
  const int entry = g_humans.FindModelByBody(body);
  if (entry < 0 || entry >= g_humans.EntryCount()) return;
  const ModelEntry& e = g_humans.entries[size_t(entry)];
  const BodyInstance& inst = g_humans.instances[size_t(e.bodyModel)];
  const int n = int(inst.restPoses.size());
  Animation sit;
  const std::string path = std::string("data/move/sit_") + anim + (e.bodyModel == 1 ? "_F" : "") + ".ban";
  // A missing or empty file falls back to a single frame of the rest pose, so frame 0 exists for
  // the copy below.
  if (!LoadAnimFile(sit, path, nullptr, n) || sit.frameCount == 0) sit.InitOneTrack(inst.restPoses.data(), n);
  p.present = true;
  p.entry = entry;
  p.pose.entry = &e;
  p.pose.body = e.bodyModel;
  p.pose.joints.assign(sit.frames[0].keys, sit.frames[0].keys + n);
}

}  // namespace

// Returns true with a pose ready to use, and is cheap to call per draw because an unchanged car
// leaves early. On failure with no human models loaded, the state is emptied.
bool LoadDriverAnimations(Car& car, DriverState& d) {
  if (!g_humans.loaded || g_humans.EntryCount() == 0) {
    FreeDriverAnimations(d);
    return false;
  }
  int set = car.animationSet >= 0 ? car.animationSet : DriverLookOf(car);
  if (set < 0) return false;
  // An index past the loaded models falls back to the first one. This happens before the cache
  // test, so the stored set is the one really used.
  if (set >= g_humans.EntryCount()) set = 0;
  const uint8_t passengers = car.activeSetup ? car.activeSetup->passengers : 0;
  // Set, passenger byte and the first eight characters of the animation name form the cache key.
  if (d.ready && d.set == set && d.passengers == passengers && std::strncmp(d.anim, car.driverAnimName, 8) == 0)
    return true;
  FreeDriverAnimations(d);
  d.passengers = passengers;
  const ModelEntry& e = g_humans.entries[size_t(set)];
  const BodyInstance& inst = g_humans.instances[size_t(e.bodyModel)];
  const int n = int(inst.restPoses.size());
  std::snprintf(d.anim, sizeof d.anim, "%.8s", car.driverAnimName);
  const std::string path = std::string("data/move/steer_") + d.anim + (e.bodyModel == 1 ? "_F" : "") + ".ban";
  if (!LoadAnimFile(d.steer, path, nullptr, n) || d.steer.frameCount == 0) d.steer.InitOneTrack(inst.restPoses.data(), n);
  d.pose.body = e.bodyModel;
  d.pose.entry = &e;
  d.pose.joints.assign(d.steer.frames[0].keys, d.steer.frames[0].keys + n);
  // Passengers: a man takes the first body model, a woman the second.
  for (int slot = 0; slot < kPassengerSlots; ++slot)
    if (const int who = PassengerAt(car, slot)) LoadPassenger(car, d.anim, who == 2 ? 1 : 0, d.passengerFigures[slot]);
  d.set = set;
  d.ready = true;
  return true;
}

// Spreads the steering range over the frames and blends the two nearest. With 21 frames, straight
// ahead is frame 10, full positive lock frame 0 and full negative lock frame 20.
void PoseDriver(const Car& car, DriverState& d) {
  const int n = d.steer.frameCount;
  if (!d.ready || n == 0) return;
  const int joints = int(d.pose.joints.size());
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * 3.14159265f / 180.0f : 0.0f;
  // A single frame cannot be blended, and a lock of zero would divide by zero below; both show the
  // first frame.
  if (n < 2 || !(lock > 0.0f)) {
    std::copy(d.steer.frames[0].keys, d.steer.frames[0].keys + joints, d.pose.joints.begin());
    return;
  }
  // Beyond the lock the pose stays at the last frame.
  float f = float(n - 1) * (1.0f - (lock + car.drive.steerAngle) * 0.5f / lock);
  f = std::isfinite(f) ? std::clamp(f, 0.0f, float(n - 1)) : float(n - 1) * 0.5f;
  const int i = int(f);
  const AnimTrack& a = d.steer.frames[i % n];
  // At the last frame the index wraps to frame 0, but t is 0 there, so that frame adds nothing.
  const AnimTrack& b = d.steer.frames[(i + 1) % n];
  const float t = f - float(i);
  for (int k = 0; k < joints; ++k) LerpPlacement(a.keys[k], b.keys[k], t, d.pose.joints[size_t(k)]);
}

void FollowLook(Car& car) {
  // The look control's angle: 4 and 5 to the left, 6 and 7 to the right.
  static const float kAngles[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.7853982f, 1.5707964f, -0.7853982f, -1.5707964f};
  // Look values below 4 or above 7 face straight ahead.
  const uint16_t look = car.controls[kCtlLook];
  const float target = look < 8 ? kAngles[look] : 0.0f;
  // Each step of 0.01 s since the last draw takes the head a fifth of the way; a long gap (a new
  // race, a replay jump) puts it there.
  const int32_t steps = car.raceClock - car.headClock;
  car.headClock = car.raceClock;
  if (steps < 0 || steps > 200) {
    car.headYaw = target;
  } else {
    // The remaining angle shrinks by a factor of 0.8 per step, so about a tenth is left after ten
    // steps. A second call at the same clock takes no steps and changes nothing.
    for (int i = 0; i < steps; ++i) car.headYaw += (target - car.headYaw) * 0.2f;
  }
  car.headTiltInput = car.drive.gForce.x;
}

// Multiplies the turn into the joints in place, so PoseDriver must have refreshed the pose first
// or the turns would add up from draw to draw. Joint 0 is the head and joint 1 the neck.
void TurnDriverHead(Car& car, DriverState& d) {
  if (d.pose.joints.size() < 2) return;
  FollowLook(car);
  const float input = std::isfinite(car.headTiltInput) ? car.headTiltInput : 0.0f;
  // Type 0 tilts the opposite way and twice as far: at the limit of 1.5 that is about 21 degrees
  // against 11.
  const float tilt = car.typeIndex == 0 ? std::clamp(-input, -1.5f, 1.5f) * 2607.5f
                                        : std::clamp(input, -1.5f, 1.5f) * 1303.75f;
  FixedMat3 yaw, roll, turn;
  // 10430 is about 65536 / (2 pi), turning radians into fixed-point angle units. The neck further
  // down uses half of it and so follows with half the yaw.
  yaw.SetRotationZ(int32_t(std::lround(car.headYaw * 10430.0f)));
  roll.SetRotationY(int32_t(tilt));
  FixedMat3::Multiply(roll, yaw, turn);
  FixedTransform& head = d.pose.joints[0];
  FixedTransform& neck = d.pose.joints[1];
  FixedMat3::Multiply(turn, head.rotation, head.rotation);
  // The head swings about the neck: its offset from the neck is rotated and added back, which
  // keeps the distance between them.
  const FixedVec3 rel{head.position.x - neck.position.x, head.position.y - neck.position.y, head.position.z - neck.position.z};
  FixedVec3 moved;
  FixedMat3::Transform(turn, rel, moved);
  head.position = FixedVec3{neck.position.x + moved.x, neck.position.y + moved.y, neck.position.z + moved.z};
  FixedMat3 half;
  half.SetRotationZ(int32_t(std::lround(car.headYaw * 5215.0f)));
  FixedMat3::Multiply(half, neck.rotation, neck.rotation);
}

// Gives the head joint's position in floating point, lowered by 0.02, without adding the seat
// position. On failure out is left untouched. The stored pose is overwritten with one that has no
// head turn.
bool GetDriverEyePosition(Car& car, float out[3]) {
  DriverState& d = DriverStateOf(car);
  if (!LoadDriverAnimations(car, d) || d.pose.joints.empty()) return false;
  PoseDriver(car, d);
  const FixedVec3& head = d.pose.joints[0].position;
  out[0] = float(head.x) / 65536.0f;
  out[1] = float(head.y) / 65536.0f;
  out[2] = float(head.z) / 65536.0f - 0.02f;
  return true;
}

bool DriverEyePosition(Car& car, float eye[3]) { return GetDriverEyePosition(car, eye); }

namespace {

// A figure's helmet on its head: turned half a turn about x from the head. In list mode into the car's
// part list at the figure's offset in the car, else drawn at once at the figure's view placement.
void PlaceHelmet(Car& car, DriverState& d, const FixedTransform& figure, const FixedVec3& offset,
                 const FixedTransform& head, int dl, bool listMode) {
  FixedTransform helmet;
  FixedMat3 turn;
  turn.SetRotationX(0x8000);
  FixedMat3::Multiply(head.rotation, turn, helmet.rotation);
  // Helmets may have fewer detail levels than bodies, so the level is held at the helmet's last
  // one.
  const int level = std::min(dl, HelmetLevelCount() - 1);
  if (listMode && HelmetRenderMesh()) {
    helmet.position = FixedVec3{head.position.x + offset.x, head.position.y + offset.y, head.position.z + offset.z};
    AddHelmetToPartList(car, helmet, level);
    return;
  }
  helmet.position = head.position;
  FixedTransform at;
  FixedTransform::Compose(figure, helmet, at);
  DrawHelmet(level, at, &d.helmet);
}

}  // namespace

// Draws the driver and passengers at the detail level for distance L. Returns 1 only when the
// driver's body was allowed by the view type and nearFlag was set; passengers do not affect the
// result.
int DrawDriver(Car& car, const FixedTransform& view, int32_t L, int type, bool nearFlag, bool listMode) {
  DriverState& d = DriverStateOf(car);
  if (!LoadDriverAnimations(car, d)) return 0;
  g_humans.EnsureMeshes();
  RefreshHelmetMeshes();
  // Seat position in fixed point, with x negated for a mirrored driver.
  const FixedVec3 o{int32_t(std::lround(car.seatPosition[0] * (car.mirroredDriver ? -65536.0f : 65536.0f))),
                    int32_t(std::lround(car.seatPosition[1] * 65536.0f)),
                    int32_t(std::lround(car.seatPosition[2] * 65536.0f))};
  FixedTransform placement;
  placement.rotation = view.rotation;
  FixedTransform::ToWorld(view, o, placement.position);
  // One sphere of radius 2 around the driver decides for the whole group, so passengers are
  // dropped along with the driver.
  if (TestSphereInFrustum(placement.position, 2 * 65536) == kSphereOutside) return 0;
  const ModelEntry& e = g_humans.entries[size_t(d.set)];
  int dl = 0;
  const int levels = e.model ? std::min<int>(e.model->lodCount, kHumanLevels) : 0;
  while (dl < levels && e.model->lodDistance[dl] < L) ++dl;
  // Beyond the last level's distance nobody is drawn. An entry without a model has zero levels and
  // leaves here too.
  if (dl >= levels) return 0;
  bool drawn;
  switch (type) {
    case 1: drawn = g_suspensionView != 0; break;
    case 2: drawn = g_internalShow < 1; break;
    case 4: drawn = g_customView.driverAndWheel < 1; break;
    default: drawn = true; break;
  }
  const bool helmets = HelmetModelLoaded();
  if (helmets) {
    // The helmet skin is chosen again when the car's skin or its file changes or the device was made again.
    if (std::strncmp(d.helmetFor, car.helmetSkin, 16) != 0 || d.helmetValueFor != car.helmetValue ||
        d.helmetGeneration != int32_t(RenderMeshGeneration())) {
      // The name, value and mesh generation are recorded so that the skin is set again only after
      // one of them changes. An empty name selects "DEFAULT".
      std::snprintf(d.helmetFor, sizeof d.helmetFor, "%.16s", car.helmetSkin);
      d.helmetValueFor = car.helmetValue;
      d.helmetGeneration = int32_t(RenderMeshGeneration());
      SetHelmetSkin(d.helmet, car.helmetSkin[0] ? car.helmetSkin : "DEFAULT", car.helmetValue);
    }
  }
  if (drawn) {
    // The pose comes before the head turn, which builds on it. Head movement is left out from
    // detail level 2 onwards.
    PoseDriver(car, d);
    if (dl < 2) TurnDriverHead(car, d);
    const int count = int(d.pose.joints.size());
    if (nearFlag && e.levels[dl]) e.levels[dl]->DrawPosed(placement, d.pose.joints.data(), count);
    // With type 2 and g_internalShow at 0 the body is drawn but the helmet is not.
    const bool hideHelmet = type == 2 && g_internalShow == 0;
    if ((e.flags & 1) && !hideHelmet && count > 0 && helmets) PlaceHelmet(car, d, placement, o, d.pose.joints[0], dl, listMode);
  }
  // The passengers in their places, helmeted when their look is.
  int passengers = 0;
  // Passengers are handled even when the view hides the driver, and they use the driver's detail
  // level. Without nearFlag their bodies are skipped and not counted, though helmets are still
  // placed.
  for (int slot = 0; slot < kPassengerSlots; ++slot) {
    PassengerFigure& p = d.passengerFigures[slot];
    if (!p.present || p.entry < 0 || p.entry >= g_humans.EntryCount() || p.pose.joints.empty()) continue;
    const float* seat = car.passengerPoses[slot].seat;
    const FixedVec3 offset{int32_t(std::lround(seat[0] * 65536.0f)), int32_t(std::lround(seat[1] * 65536.0f)),
                           int32_t(std::lround(seat[2] * 65536.0f))};
    FixedTransform at;
    at.rotation = view.rotation;
    FixedTransform::ToWorld(view, offset, at.position);
    const ModelEntry& pe = g_humans.entries[size_t(p.entry)];
    if (nearFlag && dl < kHumanLevels && pe.levels[dl]) {
      pe.levels[dl]->DrawPosed(at, p.pose.joints.data(), int(p.pose.joints.size()));
      ++passengers;
    }
    if ((pe.flags & 1) && helmets) PlaceHelmet(car, d, at, offset, p.pose.joints[0], dl, listMode);
  }
  g_lastPassengersDrawn = passengers;
  return drawn && nearFlag ? 1 : 0;
}

}  // namespace kvz
