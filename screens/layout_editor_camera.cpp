// The layout editor's free camera: flown with the arrows and the mouse at an eye height above the
// ground, in a low and a high mode, following a car through the physics steps when asked, and placed by
// outside programs; the session's hooks for pauses, new races and its car steps.
#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "screens/layout_editor.h"
#include "ui/button_mouse.h"
#include "vehicle/car.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

// Moves the one shared camera by two routes. With no car followed, or while paused,
// StepEditorCamera pans it once a frame; otherwise EditorCameraFollowCar carries it along in steps
// of 0.01 s, adding the change in the car's lead point since the last step. Both put it on the
// ground through PlaceCameraOnGround and hand it to the smoothing channels, where 3 to 5 are the
// position and 6 the roll. cameraMovedNow marks a move by hand until the next frame step has used
// it, while cameraMoved lasts until the pause hook clears it. Requests from outside wait in
// g_request for the next frame step.
float g_editorHeight = 2.6f;
// First index 0 low, 1 high; second index 0 free, 1 following. High mode is three times as fast in
// both.
float g_editorSpeed[2][2] = {{40.0f, 5.0f}, {120.0f, 15.0f}};

namespace {

constexpr float kLowMaxHeight = 2.6f, kHighMaxHeight = 40.0f, kMinHeight = 0.4f;

// Holds one request: a second one arriving before the next frame replaces the first.
EditorCameraRequest g_request;
bool g_requestPending = false;

float Smoothing() { return std::clamp(g_editorSoft, 0.1f, 2.5f); }
bool Following() { return (g_screenFlags & kEditorFollow) != 0; }
// The signed difference keeps the test right when the millisecond clock wraps. With an end at 500
// and the clock at 400 it is -100, so the request still runs.
bool RequestRunning(const LayoutEditor& e) { return int32_t(g_timeNow - e.requestEnd) < 0; }
// While a request runs, the height glides to its target, so the smoothed value is used instead of
// the final one.
float EyeHeight(const LayoutEditor& e) { return RequestRunning(e) ? e.heightSmoother.value : g_editorHeight; }
float MaxHeight() { return g_editorCameraMode == 1 ? kHighMaxHeight : kLowMaxHeight; }

// Metres to 16.16 fixed point, rounded: 2.6 m becomes 170394. Values must stay within about 32767
// m to fit.
int32_t Fix(float metres) { return int32_t(std::lround(metres * 65536.0f)); }

// The car's position ahead by half the smoothing time at its speed.
FixedVec3 LeadPoint(const Car& car) {
  // Half the time and the 65536 of the fixed point are folded into one factor. With 1 s of
  // smoothing and 20 m/s the lead is 20 * 32768 = 655360, which is 10 m.
  const float k = Smoothing() * 32768.0f;
  return FixedVec3{car.position.x + int32_t(std::lround(car.velocity.x * k)),
                   car.position.y + int32_t(std::lround(car.velocity.y * k)),
                   car.position.z + int32_t(std::lround(car.velocity.z * k))};
}

void LocateFollower(PathFollower* f, const FixedVec3& at) {
  if (f) f->FindPosition(at, true);
}

void ServeFollowerReset(LayoutEditor& e) {
  // The flag stays set while there is no camera, so the reset is put off and not lost.
  if (!e.followerReset || !CurrentCamera) return;
  e.followerReset = 0;
  LocateFollower(e.cameraFollower, CurrentCamera->position);
  LocateFollower(e.visibilityFollower, CurrentCamera->position);
}

// The roll keys with Ctrl: one alone turns a quarter turn a second up to the limit, both together
// bring the roll back to level without passing it.
void RollStep(LayoutEditor& e, float t) {
  const bool right = g_keyState[kKeyRight], left = g_keyState[kKeyLeft];
  const float step = kPi / 2.0f * t;
  if (right && !left) e.roll = std::min(e.roll + step, kPi / 2.0f);
  if (left && !right) e.roll = std::max(e.roll - step, -kPi / 2.0f);
  // Stopping at 0 keeps the roll from swinging about level: 0.02 with a step of 0.03 ends at 0,
  // not at -0.01.
  if (left && right) e.roll = e.roll > 0.0f ? std::max(e.roll - step, 0.0f) : std::min(e.roll + step, 0.0f);
  CameraSmoothing[6].SetTarget(e.roll, 0.0f, Smoothing());
}

// Moves the follower's node along its path while the point lies beyond the segment; the interpolated
// node at the point, or false without a path.
bool TrackOnPath(PathFollower* f, const FixedVec3& at, PathNode* node) {
  // Two nodes are the least that make a segment to interpolate on.
  if (!f || !f->path || f->currentNode < 0 || f->path->nodeCount < 2) return false;
  const TrackPath& p = *f->path;
  // Signed distance in metres of the point beyond node i along that node's direction, on the flat;
  // negative means before it. The difference is taken in 64 bits because two far positions could
  // overflow 32.
  auto past = [&](int i) {
    const PathNode& n = p.nodes[i];
    return n.dir[0] * float(int64_t(at.x) - n.position.x) / 65536.0f +
           n.dir[1] * float(int64_t(at.y) - n.position.y) / 65536.0f;
  };
  // One lap of the path at most, so the search ends even if neighbouring nodes disagree about the
  // side the point is on.
  for (int guard = 0; guard < p.nodeCount; ++guard) {
    const int next = f->NextNode();
    // On an open path the last node is not entered from here, so that a next node remains to form
    // the segment.
    if (past(next) > 0.0f && (p.IsClosed() || next != p.nodeCount - 1)) {
      f->currentNode = next;
      f->ApplyNodeLists(next);
    } else if (past(f->currentNode) < 0.0f && (p.IsClosed() || f->currentNode > 0)) {
      // Going back, the lists of the node being left are applied before the index moves; going
      // forward, those of the node just reached. Swapping either order would apply the wrong
      // node's lists.
      f->ApplyNodeLists(f->currentNode);
      f->currentNode = f->currentNode == 0 ? p.nodeCount - 1 : f->currentNode - 1;
    } else {
      break;
    }
  }
  const int a = f->currentNode, b = f->NextNode();
  const float i = past(a), j = past(b);
  // With the point 3 m past node a and 7 m short of node b, t is 3 / (3 + 7) = 0.3. Nodes with
  // nearly equal distances give 0 instead of a division by almost nothing.
  const float t = std::fabs(i - j) < 0.001f ? 0.0f : std::clamp(i / (i - j), 0.0f, 1.0f);
  node->Interpolate(p.nodes[a], p.nodes[b], t, false);
  return true;
}

void StepFollowRoll(LayoutEditor& e) { CameraSmoothing[6].SetTarget(e.roll, 0.0f, Smoothing()); }

// Applies a request in stages: angles and field of view, follow flag, position, eye height from
// the ground below, then the kind of motion. A request without follow glides if it has a time and
// jumps if it has none. Needs a camera, which StepEditorCamera has checked.
void HandleRequest(LayoutEditor& e) {
  g_requestPending = false;
  Camera& c = *CurrentCamera;
  EditorCameraRequest r = g_request;
  c.heading = r.heading;
  c.pitch = r.pitch;
  // Roll arrives as 65536 a turn and is kept in radians: 16384 becomes pi / 2.
  e.roll = float(r.roll) * (2.0f * kPi / 65536.0f);
  g_editorFov = std::clamp(r.fieldOfView, 10.0f, 120.0f);
  const bool follow = (r.flags & 0x20) != 0;
  if (follow != Following()) {
    g_screenFlags ^= kEditorFollow;
    // Switching follow on or off changes what the position is relative to, so there is nothing to
    // glide from and the request takes effect at once.
    r.timeMs = 0;
  }
  Car* car = GetViewedCar();
  if (!follow) {
    c.position = r.position;
  } else if (car) {
    if (car == e.followedCar && r.timeMs != 0) {
      // For the same car the offset is added to the lead point, not to the car, because the
      // smoothed camera is steered by the lead point.
      const FixedVec3 target{e.leadPoint.x + r.position.x, e.leadPoint.y + r.position.y, e.leadPoint.z + r.position.z};
      const int32_t v[3] = {target.x, target.y, target.z};
      for (int k = 0; k < 3; ++k) CameraSmoothing[3 + k].SetTarget(float(v[k]) / 65536.0f, 0.0f, float(r.timeMs) * 0.001f);
    } else {
      c.position = FixedVec3{car->position.x + r.position.x, car->position.y + r.position.y, car->position.z + r.position.z};
      // Starts the smoothing from the new position and stores the lead point, so the next car step
      // adds only the movement made since.
      StartEditorCamera(e);
      LocateFollower(e.cameraFollower, c.position);
      LocateFollower(e.visibilityFollower, c.position);
      e.followedCar = car;
    }
  }
  // The eye height is the place's height above the ground under it; the search goes no deeper than
  // 16 m below the world's origin, at most a few probes.
  if (const World* w = g_trackWorld) {
    WorldContact contact;
    // Starts 2 m above the camera, at 64 m at the highest. The spans are 6 m long and 4 m apart,
    // so neighbours overlap by 2 m and no ground slips between them; from 64 m down to the limit
    // that makes 20 probes.
    int32_t start = std::min(c.position.z + 2 * kFixedOne, 64 * kFixedOne);
    for (int probes = 0; probes < 24 && start > -16 * kFixedOne; ++probes, start -= 4 * kFixedOne)
      if (w->FindContactAt(FixedVec3{c.position.x, c.position.y, start - 6 * kFixedOne}, FixedVec3{0, 0, -6 * kFixedOne},
                           contact)) {
        // If no probe finds ground the eye height stays as it was.
        g_editorHeight = std::max(float(int64_t(c.position.z) - contact.position.z) / 65536.0f, kMinHeight);
        break;
      }
  }
  const float seconds = float(r.timeMs) * 0.001f;
  if (follow) {
    // Here the request's time stays on as the player's smoothing setting, unlike in the timed
    // branch below, which restores it.
    g_editorSoft = std::clamp(seconds, 0.1f, 2.5f);
    StepFollowRoll(e);
  } else if (r.timeMs > 0) {
    const float saved = g_editorSoft;
    // Lent to StepCameraSmoothing for this one call and unclamped, so a request may take longer
    // than the 2.5 s that the slider allows.
    g_editorSoft = seconds;
    StepCameraSmoothing();
    e.fovSmoother.SetTarget(g_editorFov, 0.0f, seconds);
    e.heightSmoother.SetTarget(g_editorHeight, 0.0f, seconds);
    CameraSmoothing[6].SetTarget(e.roll, 0.0f, seconds);
    g_editorSoft = saved;
  } else {
    // 10430 is 65536 / (2 * pi) rounded, turning radians into parts of a turn.
    c.roll = int16_t(std::lround(e.roll * 10430.0f));
    ResetCameraSmoothing();
    CameraSmoothing[6].Init(e.roll, 0.0f);
    LocateFollower(e.cameraFollower, c.position);
    LocateFollower(e.visibilityFollower, c.position);
  }
  // A negative time counts as 0, so such a request is over at once.
  e.requestEnd = g_timeNow + uint32_t(std::max(r.timeMs, 0));
  SetEditorCameraMode(e, (r.flags & 0x10) ? 1 : 0);
}

}  // namespace

void RequestEditorCamera(const EditorCameraRequest& request) {
  g_request = request;
  g_requestPending = true;
}

// Compares squared distances, which gives the same order without a root. Entrants without a car
// are skipped, the first of two equally near cars wins, and null means there is no car, camera or
// race.
Car* NearestCarToCamera() {
  const RaceState* rs = g_raceState;
  if (!rs || !CurrentCamera) return nullptr;
  Car* best = nullptr;
  double bestDistance = 0.0;
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car) continue;
    const double dx = double(int64_t(car->position.x) - CurrentCamera->position.x) / 65536.0;
    const double dy = double(int64_t(car->position.y) - CurrentCamera->position.y) / 65536.0;
    const double dz = double(int64_t(car->position.z) - CurrentCamera->position.z) / 65536.0;
    const double d = dx * dx + dy * dy + dz * dz;
    if (!best || d < bestDistance) best = car, bestDistance = d;
  }
  return best;
}

void StartEditorCamera(LayoutEditor& e) {
  Car* car = GetViewedCar();
  // Following needs a car, so the flag is taken away when none is viewed.
  if (!car) g_screenFlags &= ~kEditorFollow;
  ResetCameraSmoothing();
  if (!Following() || !car) return;
  const Camera& c = *CurrentCamera;
  // The target lies ahead by half of the smoothing time plus one 0.01 s step: with 1 s and 20 m/s
  // that is 10.1 m.
  const float k = (Smoothing() + 0.01f) * 0.5f;
  const int32_t at[3] = {c.position.x, c.position.y, c.position.z};
  const float v[3] = {car->velocity.x, car->velocity.y, car->velocity.z};
  for (int i = 0; i < 3; ++i) {
    SmoothValue& s = CameraSmoothing[3 + i];
    s.Init(float(at[i]) / 65536.0f, v[i]);
    s.SetTarget(float(at[i]) / 65536.0f + v[i] * k, v[i], Smoothing());
  }
  StepFollowRoll(e);
  // Advances position and roll by one step of the same length as the car steps.
  for (int i = 3; i < 7; ++i) CameraSmoothing[i].Update(0.01f);
  // Without this the first car step would add the distance from an old lead point and throw the
  // camera off.
  e.leadPoint = LeadPoint(*car);
}

void LocateEditorFollowers(LayoutEditor& e) {
  Camera& c = *CurrentCamera;
  // A result below 0 means that the follower found no place on a path for the camera.
  if (e.cameraFollower && e.cameraFollower->FindPosition(c.position, true) >= 0) {
    LocateFollower(e.visibilityFollower, c.position);
    return;
  }
  const World* w = g_trackWorld;
  if (w && w->currentPath && w->currentPath->nodeCount > 0) {
    // Away from the track the camera starts over its first node.
    g_screenFlags &= ~kEditorFollow;
    const PathNode& first = w->currentPath->nodes[0];
    c.position = FixedVec3{first.position.x, first.position.y, first.position.z + Fix(g_editorHeight)};
    LocateFollower(e.cameraFollower, c.position);
  }
  LocateFollower(e.visibilityFollower, c.position);
}

// Height and pitch are remembered for low and high separately. Going from low at 1.8 m to high
// brings back the last high height, and returning gives 1.8 again. They are stored before the mode
// changes, or they would land in the wrong slot.
void SetEditorCameraMode(LayoutEditor& e, int mode) {
  Camera* c = CurrentCamera;
  if (g_editorCameraMode == 0 || g_editorCameraMode == 1) {
    e.modeHeight[g_editorCameraMode] = g_editorHeight;
    if (c) e.modePitch[g_editorCameraMode] = c->pitch;
  }
  g_editorCameraMode = mode;
  // Other modes have no stored view, so the height and pitch stay as they are.
  if (mode < 0 || mode > 1) return;
  g_editorHeight = e.modeHeight[mode];
  if (c) {
    c->pitch = e.modePitch[mode];
    SetCameraForwardFromAngles();
  }
}

void PlaceCameraOnGround(LayoutEditor& e) {
  const World* w = g_trackWorld;
  Camera* c = CurrentCamera;
  if (!w || !c) return;
  PathNode node;
  const bool onPath = TrackOnPath(e.cameraFollower, c->position, &node);
  if (onPath) {
    // Kept over the road's outer limits, a metre inside.
    const float across = node.Across(c->position.x, c->position.y);
    const float limited = std::clamp(across, node.outerLeft + 1.0f, node.outerRight - 1.0f);
    if (limited != across) {
      // Moves along the right-hand side of the direction, which is (dir[1], -dir[0]). Heading
      // along +y with the camera 2 m too far right, the difference is -2 and x drops by 2 m.
      c->position.x += Fix((limited - across) * node.dir[1]);
      c->position.y -= Fix((limited - across) * node.dir[0]);
    }
  }
  const float eye = EyeHeight(e);
  // From the path's height, or from the camera's own on ground without a path.
  const int32_t top = onPath ? node.position.z : c->position.z;
  // On a path the search spans from 2 m above the node's height to 6 m below it; node flag 4
  // raises the upper end to 12 m. Off the path an eye height of 2.6 m gives 3 + 52 = 55 m.
  const int32_t reach = onPath ? ((e.cameraFollower->path->nodes[e.cameraFollower->currentNode].flags & 4) ? 18 : 8)
                               : int32_t(std::ceil(eye)) + 52;
  WorldContact contact;
  const int32_t end = onPath ? top - 6 * kFixedOne : top - (reach - 2) * kFixedOne;
  // The second try lowers the end and lengthens the vector by the same 4 m, so it starts at the
  // same height and reaches deeper.
  bool found = w->FindContactAt(FixedVec3{c->position.x, c->position.y, end}, FixedVec3{0, 0, -reach * kFixedOne}, contact) ||
               w->FindContactAt(FixedVec3{c->position.x, c->position.y, end - 4 * kFixedOne},
                                FixedVec3{0, 0, -(reach + 4) * kFixedOne}, contact);
  if (found) {
    // Height is replaced outright, so climbing or falling with the ground needs no other code.
    // Without a contact the camera keeps its height.
    c->position.z = contact.position.z + Fix(eye);
    e.visibilityBucket = eye < 1.2f ? 0 : (eye < 2.61f ? 1 : 2);
  } else {
    e.visibilityBucket = 2;
  }
}

void EditorHeightAndRollKeys(LayoutEditor& e) {
  // While a car is followed and time runs, EditorCameraFollowCar reads these same keys in its own
  // steps; handling them here too would count them twice.
  if (!g_control || g_editorCameraMode == 2 || (!g_paused && Following())) return;
  const float t = float(g_frameTime) * 0.001f;
  if (g_keyState[kKeyUp]) {
    // The height doubles in a second whatever the frame rate, since the factors of the frames
    // multiply up to 2. Small heights therefore change finely and large ones fast.
    g_editorHeight = std::min(g_editorHeight * std::pow(2.0f, t), MaxHeight());
    e.cameraMoved = e.cameraMovedNow = 1;
  } else if (g_keyState[kKeyDown]) {
    g_editorHeight = std::max(g_editorHeight * std::pow(0.5f, t), kMinHeight);
    e.cameraMoved = e.cameraMovedNow = 1;
  }
  RollStep(e, t);
}

void EditorFieldOfViewKeys(LayoutEditor&) {
  // One bit a key, so pairs are told apart: 7 and 6 widen, 5 and 4 narrow, the outer key alone is
  // fastest and both of a side together go at a middle speed. Mixed sides change nothing.
  const int mask = (g_keyState['7'] ? 1 : 0) | (g_keyState['6'] ? 2 : 0) | (g_keyState['5'] ? 4 : 0) |
                   (g_keyState['4'] ? 8 : 0);
  const float t = float(g_frameTime) * 0.001f;
  // Works on the sine of half the angle. From 60 degrees it is 0.5; a tenth of a second on 7 makes
  // it 0.53, which is about 64 degrees.
  float s = std::sin(g_editorFov * kPi / 360.0f);
  switch (mask) {
    case 1: s = std::min(s + 0.3f * t, 0.95f); break;
    case 2: s = std::min(s + 0.0333f * t, 0.95f); break;
    case 3: s = std::min(s + 0.1f * t, 0.95f); break;
    case 8: s = std::max(s - 0.3f * t, 0.05f); break;
    case 4: s = std::max(s - 0.0333f * t, 0.05f); break;
    case 12: s = std::max(s - 0.1f * t, 0.05f); break;
    default: return;
  }
  g_editorFov = std::clamp(2.0f * std::asin(s) * 180.0f / kPi, 10.0f, 120.0f);
  g_editorProjection = 2.0f * std::tan(g_editorFov * kPi / 360.0f);
}

void StepEditorCamera(LayoutEditor& e) {
  Camera* c = CurrentCamera;
  if (!c) return;
  // Served first, so the rest of this frame already works with the requested place and mode.
  if (g_requestPending) HandleRequest(e);
  if (!Following() || g_paused) {
    ServeFollowerReset(e);
    // With Ctrl held the arrows change height and roll, so they must not pan as well.
    if (!g_control) {
      const FixedVec3 before = c->position;
      const int high = g_editorCameraMode == 1 ? 1 : 0;
      PanCameraByKeys(Fix(g_editorSpeed[high][Following() ? 1 : 0]));
      if (!(c->position == before)) e.cameraMoved = e.cameraMovedNow = 1;
    }
  }
  const float dt = float(g_frameTime) * 0.001f;
  if (RequestRunning(e)) {
    e.fovSmoother.Update(dt);
    e.heightSmoother.Update(dt);
    ApplyCameraSmoothing();
  } else {
    // Kept at the present values between requests, so the next glide starts from what is on the
    // screen.
    e.fovSmoother.Init(g_editorFov, 0.0f);
    e.heightSmoother.Init(g_editorHeight, 0.0f);
  }
  // Paused, the smoothing is not stepped, so the camera is set on the ground directly and the roll
  // is taken from its channel.
  if (g_editorCameraMode == 2 || g_paused) {
    SetCameraForwardFromAngles();
    if (g_paused && e.cameraMovedNow) PlaceCameraOnGround(e);
    c->roll = int16_t(std::lround(CameraSmoothing[6].value * 10430.0f));
  } else if (!Following() && !RequestRunning(e) && e.cameraMovedNow) {
    PlaceCameraOnGround(e);
    StepCameraSmoothing();
  }
  // Read back from the camera, so the roll slider shows the angle really in use.
  e.roll = float(c->roll) * (2.0f * kPi / 65536.0f);
  // Cleared after its last use in this step; the keys and mouse set it again for the next one.
  e.cameraMovedNow = 0;
  const float fov = RequestRunning(e) ? e.fovSmoother.value : g_editorFov;
  if (g_gameSession) g_gameSession->SetViewZoom(2.0f * std::tan(fov * kPi / 360.0f), e.roll);
  if (GameMode() != kModeNoSession && e.visibilityFollower) {
    PathNode node;
    if (TrackOnPath(e.visibilityFollower, c->position, &node)) {
      const float width = node.outerRight - node.outerLeft;
      // Splits the width between the outer limits into eight bands. On 16 m, a camera 5 m from the
      // left gives 2.5 and so band 2. Clamping keeps a camera outside the limits in 0 to 7.
      const float band = width > 0.0f ? 8.0f * (node.Across(c->position.x, c->position.y) - node.outerLeft) / width : 0.0f;
      e.visibilityBucket = int(std::clamp(band, 0.0f, 7.0f));
    }
  }
}

void ToggleFollowCar(Screen*, int, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  // Dropped in both directions of the switch; a new car is chosen only if the flag is now on.
  e->followedCar = nullptr;
  if (!Following()) return;
  Car* car = NearestCarToCamera();
  if (!car) {
    g_screenFlags &= ~kEditorFollow;
    return;
  }
  if (g_gameSession) g_gameSession->SetViewedCar(car);
  e->followedCar = car;
  e->leadPoint = LeadPoint(*car);
}

int HandleLayoutEditorMouse(Screen* self, const MouseRecord& mouse) {
  LayoutEditor& e = static_cast<LayoutEditor&>(*self);
  if (TimelineDragging()) FinishTimelineDrag();
  // Buttons come first, so a click on a panel does not also move the camera.
  if (HandleButtonMouse(self, mouse)) return 1;
  Camera* c = CurrentCamera;
  if (!c) return 0;
  const FixedVec3 before = c->position;
  const int16_t heading = c->heading, pitch = c->pitch;
  // The cursor plane lies the eye height below the camera.
  FixedVec3 unused;
  // Dragging is measured on a level plane through the ground under the camera; in mode 2 the plane
  // is at height 0.
  PickGroundPoint(&unused, g_editorCameraMode == 2 ? 0 : c->position.z - Fix(EyeHeight(e)));
  HandleCameraMouse(mouse.moveX, mouse.moveY, mouse.left, mouse.right, mouse.wheel);
  const bool moved = !(c->position == before);
  if (Following() && !g_paused) {
    if (moved)
      StepCameraSmoothing();
    else
      c->position = before;
  } else if (moved || c->heading != heading || c->pitch != pitch) {
    e.cameraMoved = e.cameraMovedNow = 1;
  }
  return 1;
}

// ---- The session's hooks.

void UpdateEditorCamera() {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  // A pause begins a new record of moves by hand. When time runs again after such a move, the
  // smoothing restarts from where the camera was left.
  if (g_paused)
    e->cameraMoved = 0;
  else if (e->cameraMoved)
    StartEditorCamera(*e);
}

void ReleaseEditorCamera() {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  g_screenFlags &= ~kEditorFollow;
  e->followedCar = nullptr;
}

void StoreEditorCamera() {
  LayoutEditor* e = g_layoutEditor;
  // A running request applies its smoothing in StepEditorCamera, and a camera just moved by hand
  // must not be pulled back to the older smoothed place.
  if (!e || RequestRunning(*e) || e->cameraMovedNow) return;
  ApplyCameraSmoothing();
}

void EditorCameraFollowCar(const Car& car) {
  LayoutEditor* e = g_layoutEditor;
  Camera* c = CurrentCamera;
  if (!e || !c) return;
  // Continues from the smoothed position, unless the camera was moved by hand since the last frame
  // step; then its own position counts.
  FixedVec3 base = c->position;
  if (!e->cameraMovedNow)
    base = FixedVec3{Fix(CameraSmoothing[3].value), Fix(CameraSmoothing[4].value), Fix(CameraSmoothing[5].value)};
  const FixedVec3 lead = LeadPoint(car);
  // Adds just the lead point's change, which keeps the player's offset to the car: at a steady 20
  // m/s the camera moves 0.2 m a step.
  c->position = FixedVec3{base.x + lead.x - e->leadPoint.x, base.y + lead.y - e->leadPoint.y, base.z + lead.z - e->leadPoint.z};
  ServeFollowerReset(*e);
  if (g_control) {
    const bool up = g_keyState[kKeyUp], down = g_keyState[kKeyDown];
    // A hundred steps of 0.01 s double or halve the height; both keys together leave it alone.
    const float factor = up && !down ? std::pow(2.0f, 0.01f) : (down && !up ? std::pow(0.5f, 0.01f) : 1.0f);
    const float height = std::clamp(g_editorHeight * factor, kMinHeight, MaxHeight());
    c->position.z += Fix(height - g_editorHeight);
    g_editorHeight = height;
    RollStep(*e, 0.01f);
  } else {
    const int d = (g_keyState[kKeyRight] ? 1 : 0) - (g_keyState[kKeyLeft] ? 1 : 0);
    const int f = (g_keyState[kKeyUp] ? 1 : 0) - (g_keyState[kKeyDown] ? 1 : 0);
    if (d || f) {
      Vec3 right, forward, up;
      GetCameraBasis(&right, &forward, &up);
      // The view direction is flattened so that looking down does not slow the movement. Looking
      // straight down leaves no flat part, and +y is used instead of dividing by 0.
      const float flat = std::sqrt(forward.x * forward.x + forward.y * forward.y);
      const float fx = flat > 0.0f ? forward.x / flat : 0.0f, fy = flat > 0.0f ? forward.y / flat : 1.0f;
      const float step = g_editorSpeed[g_editorCameraMode == 1 ? 1 : 0][1] * 0.01f;
      c->position.x += Fix(step * (float(f) * fx + float(d) * fy));
      c->position.y += Fix(step * (float(f) * fy - float(d) * fx));
    }
  }
  // Stored once the old value has been used, as the start for the next step. The ground comes next
  // and the smoothing last, so that it aims at the corrected position.
  e->leadPoint = lead;
  PlaceCameraOnGround(*e);
  StepCameraSmoothing();
}

}  // namespace kvz
