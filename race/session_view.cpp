// The five view modes, the viewed car, and the camera of each frame: behind the car, high above it, at
// the track camera of its zone, or at the driver's eye with the look-around, head tracker and g-force
// tilt. Drawing, never the race, reads what is worked out here.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/controls.h"
#include "devices/head_tracker.h"
#include "race/controls.h"
#include "race/custom_view.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "vehicle/car.h"
#include "ui/screen.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

namespace {

// A reading of 16383 makes 1.0, which is 180 degrees.
constexpr float kTrackerScale = 0.00006103888f;  // tracker units to half turns
// The eye of a seated driver above the seat point, for cars without an animated driver.
constexpr float kFixedEyePoint[3] = {0.0f, 0.0f, 0.65f};

// Rounds to the nearest 1/65536: 1.5 gives 98304. It is also used for the elements of rotation
// matrices.
int32_t Fix(float metres) { return int32_t(std::lround(metres * 65536.0f)); }

// Unit vector (16.16) along a 16.16 difference; false when it has no length.
bool UnitOf(const FixedVec3& d, FixedVec3* out) {
  // Doubles, because the squares of 16.16 values do not fit in 32 bits.
  const double x = d.x, y = d.y, z = d.z;
  const double len = std::sqrt(x * x + y * y + z * z);
  // out is left untouched, so a caller that ignores the result keeps its previous direction.
  if (len < 1.0) return false;
  *out = FixedVec3{int32_t(std::lround(x / len * 65536.0)), int32_t(std::lround(y / len * 65536.0)),
                   int32_t(std::lround(z / len * 65536.0))};
  return true;
}

// True when the height difference is at least 16 times the horizontal distance. A zero vector
// counts as vertical too, which protects PlaceCamera from dividing by a horizontal distance of 0.
bool NearVertical(const FixedVec3& d) {
  const double h = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
  return std::fabs(double(d.z)) / 16.0 >= h;
}

bool ViewRefused(const GameSession& s, const Car* car, int mode) {
  // The ban covers only the player's own car; other cars may be watched in modes 0 and 4.
  return car && car == s.ownCar && (g_netSession.hostOptions & 0x100) && (mode == 0 || mode == 4);
}

void RotationAboutZ(float a, Mat3& m) { m.SetRotationZ(a); }

// The steer-look mode of the view in use.
int SteerLookMode() { return g_viewMode == 4 ? g_customView.lookFunction : g_steerLook; }

bool AxisBound(int function) { return g_axisBindings[function].axis != kAxisNone; }

}  // namespace

int GameSession::DefaultInCarView() {
  // Host option 0x100 overrides the player's preference for the custom view.
  if (g_netSession.hostOptions & 0x100) return 3;
  return g_driverPosView ? 4 : 3;
}

void GameSession::ResetLookAngles() {
  // Hands the head back to ReadHeadPose after SetLookTarget has taken it over.
  lookControlled = 0;
  for (int i = 0; i < 6; ++i) {
    lookValues[i] = 0.0f;
    lookSmoothers[i].Init(0.0f, 0.0f);
  }
}

int GameSession::GetLookValue() const { return lookControlled; }

int GameSession::MirrorValue() const {
  // Looking back, or from outside the car, there are no mirrors.
  if (lookState == 4 || (g_viewMode != 3 && g_viewMode != 4)) return 0;
  int v = g_viewMode == 4 ? g_customView.mirrorMode : g_mirrorInternal;
  // A look to the side keeps bit 1 only, and a custom view without the body keeps bit 2 only; with
  // both, nothing remains.
  if (lookState != 0) v &= 1;
  // Without the body drawn there is no real mirror to show.
  if (g_viewMode == 4 && g_customView.type < 2) v &= 2;
  return v;
}

void GameSession::UpdateOwnCarViewFlag() {
  if (!ownCar) return;
  // 255 stands for watching another car.
  ownViewFlag = uint8_t(viewedCar == ownCar ? g_viewMode : 255);
  uint8_t& stored = ownCar->raceBytes[kCarViewFlagByte];
  // Without a change nothing is announced, so repeated calls do not restart the countdown.
  if (stored == ownViewFlag) return;
  stored = ownViewFlag;
  // The car's view message tells the other computers once the view has settled for 250 steps.
  ownCar->progress.message4Value = ownViewFlag;
  ownCar->progress.message4Counter = 250;
}

void GameSession::ApplyViewedCarCamera() {
  // The settings are stored per car model, so they must be loaded whenever the viewed car or the
  // mode changes.
  if (viewedCar && (g_viewMode == 3 || g_viewMode == 4)) LoadCustomView(viewedCar->shortName);
  if (viewedCar && g_viewMode == 0) {
    // Start 1 m behind the car at its height, so the follow view swings in from there.
    const Mat3& r = viewedCar->rotation;
    cameraPosition = viewedCar->position;
    cameraPosition.x -= Fix(r.m[1]);
    cameraPosition.y -= Fix(r.m[4]);
  }
  UpdateScreenLayout();
}

// The mode is stored before the camera and the flag are updated, because both read g_viewMode.
// Look angles survive only when the same in-car view is chosen again.
void GameSession::ApplyViewMode(int mode) {
  if (mode != g_viewMode || mode < 3) ResetLookAngles();
  g_viewMode = mode;
  tvZoom = 1.0f;
  tvTurn = 0.0f;
  // Smoother 0 holds the zoom factor and smoother 1 the turn; UpdateTvCamera moves both from here.
  tvSmoothers[0].Init(1.0f, 0.0f);
  tvSmoothers[1].Init(0.0f, 0.0f);
  ApplyViewedCarCamera();
  UpdateOwnCarViewFlag();
}

void GameSession::SetViewMode(int mode) {
  // Modes out of range are ignored, while a refused one falls back to the cockpit.
  if (mode < 0 || mode > 4) return;
  if (ViewRefused(*this, viewedCar, mode)) mode = 3;
  ApplyViewMode(mode);
}

void GameSession::UseDefaultView() { SetViewMode(DefaultInCarView()); }

void GameSession::CycleViewMode(bool backwards) {
  int v = backwards ? (g_viewMode == 0 ? 4 : g_viewMode - 1) : (g_viewMode + 1) % 5;
  // Skips the two refused modes in the direction of travel: forwards from 3 leads to 1, backwards
  // from 1 leads to 3.
  if (viewedCar && viewedCar == ownCar && (g_netSession.hostOptions & 0x100) && (v == 0 || v == 4))
    v = backwards ? 3 : 1;
  ApplyViewMode(v);
}

void GameSession::SetViewedCar(Car* car) {
  ReleaseEditorCamera();
  viewedCar = car;
  // Coming back to the own car can make the current view a refused one. ApplyViewMode also updates
  // camera and flag, hence the early return.
  if (car && car == ownCar && ViewRefused(*this, car, g_viewMode)) {
    ApplyViewMode(3);
    return;
  }
  ApplyViewedCarCamera();
  UpdateOwnCarViewFlag();
}

void GameSession::ViewCar(Car* car) { SetViewedCar(car); }

void GameSession::ViewById(int entrantId) {
  RaceState* rs = g_raceState;
  if (g_dedicatedMode || !g_interfaceUp || !rs) return;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    // An entrant without a car is passed over, and the view stays where it was.
    if (e.driver.entrantId == entrantId && e.car) {
      SetViewedCar(e.car);
      return;
    }
  }
}

// Steps through the cars in running order, then those the order does not contain. With no car at
// all the view is empty, and PlaceCamera falls back to the start position.
void GameSession::CycleViewedCar(bool backwards) {
  RaceState* rs = g_raceState;
  if (!rs || rs->entrantCount == 0) {
    viewedCar = nullptr;
    return;
  }
  Car* list[kMaxEntrants];
  int n = 0;
  auto add = [&](Car* c) {
    // Null cars and repeats are dropped, so a car found in both the order and the entrant list
    // takes one place.
    if (!c || std::find(list, list + n, c) != list + n) return;
    list[n++] = c;
  };
  // In qualifying the cars are simply taken in entry order.
  if (g_racePhase != kPhaseQualifying) {
    for (int i = 0; i < rs->orderLength; ++i) {
      const int e = rs->runningOrder[i];
      if (e < rs->entrantCount) add(rs->entrants[e].car);
    }
  }
  for (int i = 0; i < rs->entrantCount; ++i) add(rs->entrants[i].car);
  if (n == 0) {
    viewedCar = nullptr;
    return;
  }
  // A viewed car that is no longer in the list gives at = n, and the first car is chosen.
  const int at = int(std::find(list, list + n, viewedCar) - list);
  Car* next = list[0];
  // Adding n keeps the index from going negative: with 5 cars, backwards from 0 leads to 4.
  if (at < n) next = list[backwards ? (at + n - 1) % n : (at + 1) % n];
  SetViewedCar(next);
}

void GameSession::SetViewZoom(float newZoom, float newRotation) {
  zoom = newZoom;
  rotation = newRotation;
}

// Sets the target angle from the buttons or the steering and moves lookAngle towards it. Each call
// counts as 0.01 s whatever dt says, so the speed of turning depends on how often it is called.
void GameSession::UpdateLookAngle(float dt) {
  (void)dt;
  const int m = SteerLookMode();
  float target = 0.0f;
  switch (lookState) {
    case 0:
      // With nothing pressed the head follows the steering in mode 1 and otherwise rests at the
      // view's own rotation.
      if (m == 1)
        target = viewedCar ? viewedCar->drive.steerAngle * g_steerLookAmount : 0.0f;
      else
        target = -(g_viewMode == 4 ? g_customView.customRotation : g_customView.cockpitRotation);
      break;
    case 1:
      // Both buttons look twice as far, to the side last looked at: a setting of 45 gives 45
      // degrees for one button and 90 for both.
      target = g_buttonLook * kPi / 90.0f * (lookTargetAngle >= 0.0f ? 1.0f : -1.0f);
      break;
    case 2:
      // Left is positive.
      target = g_buttonLook * kPi / 180.0f;
      break;
    case 3:
      target = -g_buttonLook * kPi / 180.0f;
      break;
    // Looking back leaves the target at 0, since PlaceInCarCamera makes that half turn itself.
    default:
      break;
  }
  lookTargetAngle = target;
  // Instant look jumps to the target, except while the head follows the steering with no button
  // now or in the call before; there it stays smooth.
  if (g_instantLook && !(m == 1 && lookState == 0 && previousLookState == 0)) {
    lookAngle = target;
    lookRate = 0.0f;
  } else {
    // A damped spring: from rest with the target 1 rad away, the first call gives a rate of 5 and
    // moves the angle by 0.05.
    lookRate += ((target - lookAngle) * 500.0f - lookRate * 40.0f) * 0.01f;
    lookAngle += lookRate * 0.01f;
  }
  previousLookState = lookState;
}

// Takes the head over from axes, mouse and tracker until ResetLookAngles. With ms above 0 the
// smoothers glide there in that time, otherwise they jump.
void GameSession::SetLookTarget(float x, float y, float z, float yaw, float pitch, float roll, int ms) {
  if (g_viewMode != 3 && g_viewMode != 4) return;
  lookControlled = 1;
  const float v[6] = {x, y, z, std::clamp(yaw, -kPi, kPi), std::clamp(pitch, -kPi / 2, kPi / 2),
                      std::clamp(roll, -kPi / 2, kPi / 2)};
  for (int i = 0; i < 6; ++i) {
    // Holds the target at once, so GetLookOffsets reports where the head is going and not where it
    // is on the way.
    lookValues[i] = v[i];
    if (ms > 0)
      lookSmoothers[i].SetTarget(v[i], 0.0f, float(ms) * 0.001f);
    else
      lookSmoothers[i].Init(v[i], 0.0f);
  }
}

void GameSession::GetLookOffsets(float out[6]) const {
  for (int i = 0; i < 6; ++i) out[i] = (g_viewMode == 3 || g_viewMode == 4) ? lookValues[i] : 0.0f;
}

// The tracker's pose, when its data is fresh; false leaves the look angle alone.
bool GameSession::ReadTrackerPose(float* yaw, float* pitch, float* roll, float offset[3]) {
  if (g_headTrackerState != 0) return false;
  if (!ReadHeadTracker(&trackerData)) return false;  // logged and unloaded by the reader
  // A bad status counts as stale at once, a repeated frame only after 30 reads in a row; a single
  // new frame makes the data fresh again.
  if (trackerData.status != 0) {
    trackerStaleCount = 30;
  } else if (trackerData.frameSignature == trackerLastFrame) {
    if (trackerStaleCount < 30) ++trackerStaleCount;
  } else {
    trackerLastFrame = trackerData.frameSignature;
    trackerStaleCount = 0;
  }
  if (trackerStaleCount >= 30) return false;
  *yaw = std::clamp(lookAngle / kPi + trackerData.yaw * kTrackerScale, -1.0f, 1.0f) * kPi;
  *pitch = std::clamp(trackerData.pitch * -kTrackerScale, -0.133f, 0.5f) * kPi;
  *roll = std::clamp(trackerData.roll * -kTrackerScale, -0.5f, 0.5f) * kPi;
  // The tracker's second and third axes change places here, because the car's third axis points
  // up.
  offset[0] = trackerData.x * (-1.0f / 65536.0f);
  offset[1] = trackerData.z * (-1.0f / 65536.0f);
  offset[2] = trackerData.y * (1.0f / 65536.0f);
  return true;
}

// The head's yaw, pitch and roll and its offset from the look axes, the mouse or the tracker, by the
// steer-look mode; what none of them gives stays as the look angle and the view pitch left it.
void GameSession::ReadHeadPose(float* yaw, float* pitch, float* roll, float offset[3]) {
  const int m = SteerLookMode();
  if (m == 0) {
    // An active tracker takes precedence over the axes, even in frames where its data is stale.
    if (g_headTrackerState == 0) {
      ReadTrackerPose(yaw, pitch, roll, offset);
      return;
    }
    const ControlOutputs& o = g_controlOutputs;
    const bool heading = AxisBound(kAxisFunctionLookHeading), pitchAxis = AxisBound(kAxisFunctionLookPitch),
               rollAxis = AxisBound(kAxisFunctionLookRoll);
    // With all three axes bound they set the head directly and the look angle has no say. Heading
    // alone is added to the look angle, beyond a small dead zone; other combinations do nothing.
    if (heading && pitchAxis && rollAxis) {
      *yaw = -o.lookHeading * kPi;
      *pitch = -o.lookPitch * kPi / 2.0f;
      *roll = -o.lookRoll * kPi / 2.0f;
    } else if (heading && !pitchAxis && !rollAxis && std::fabs(o.lookHeading) > 0.001f) {
      *yaw = std::clamp(lookAngle / kPi - o.lookHeading, -1.0f, 1.0f) * kPi;
    }
    return;
  }
  // The mouse turns the head only while the window has captured it; mode 3 adds pitch to mode 2's
  // yaw.
  if ((m == 2 || m == 3) && clickCapture) {
    *yaw = std::clamp(lookAngle / kPi + MouseLookTurn(g_mousePixelX, g_display.interfaceWidth), -1.0f, 1.0f) * kPi;
    if (m == 3) *pitch = MouseLookTurn(g_mousePixelY, g_display.interfaceHeight) * kPi / 8.0f;
  }
}

// Works out the orientation first, then the eye point in the car's own axes, and turns both into
// the camera's position and rows. The g-force tilt and the head pose apply only to the forward
// view, not to a mirror or the look back.
void GameSession::PlaceInCarCamera(int look, int mirror, float dt) {
  Car* car = viewedCar;
  if (!car) return;
  const CustomView& cv = g_customView;
  const bool custom = g_viewMode == 4;
  float offset[3] = {};
  Mat3 orientation = car->rotation;
  float blend = 0.0f;
  float gAngles[3] = {};
  bool tilt = false;
  if (mirror || look == 4) {
    Mat3 half;
    RotationAboutZ(kPi, half);
    Mat3::Multiply(car->rotation, half, orientation);
  } else {
    viewPitch = custom ? cv.customPitch : cv.cockpitPitch;
    tilt = g_viewMode == 3 || (custom && cv.accelerationShift);
    if (tilt) {
      const Vec3& g = car->drive.gForce;
      // The arc tangent keeps hard hits in bounds: 1 g gives 0.785, and no force can exceed 1.57.
      gAngles[0] = std::atan(g.x);
      gAngles[1] = std::atan(g.y);
      gAngles[2] = std::atan(g.z);
      if (g_tiltDpg > 0.001f) {
        Mat3 roll;
        const Vec3 forward{car->rotation.m[1], car->rotation.m[4], car->rotation.m[7]};
        // Rolls about the car's forward axis: at 2 degrees per g, a sideways 1 g gives 1.57
        // degrees.
        roll.SetAxisRotation(forward, g_tiltDpg * kPi / 180.0f * gAngles[0]);
        Mat3::Multiply(roll, car->rotation, orientation);
      }
    }
    float yaw = lookAngle, pitch = viewPitch, roll = 0.0f;
    if (!lookControlled) {
      ReadHeadPose(&yaw, &pitch, &roll, offset);
    } else {
      // All six are advanced, though the cockpit uses only the three angles and the offset counts
      // in the custom view alone.
      for (SmoothValue& s : lookSmoothers) s.Update(dt);
      yaw = lookSmoothers[3].value;
      pitch = lookSmoothers[4].value;
      roll = lookSmoothers[5].value;
      if (custom)
        for (int i = 0; i < 3; ++i) offset[i] = lookSmoothers[i].value;
    }
    Mat3 turn, tiltPitch;
    turn.SetRotationZ(yaw);
    tiltPitch.SetRotationXY(pitch, roll);
    // Turn before pitch and roll, so the head nods along the direction it is facing.
    Mat3::Multiply(orientation, turn, orientation);
    Mat3::Multiply(orientation, tiltPitch, orientation);
    // 1 looking ahead, 0.5 to the side and 0 straight back; it weakens the g-force shift of the
    // eye below.
    blend = 1.0f - std::fabs(yaw) / kPi;
    headAngles[0] = yaw;
    headAngles[1] = pitch;
    headAngles[2] = roll;
  }
  for (int i = 0; i < 3; ++i) headOffset[i] = offset[i];

  // The eye point moves with the animated driver only in the cockpit; the custom view keeps still.
  float point[3];
  if (custom || g_disableAnimView || !DriverEyePosition(*car, point))
    std::copy(std::begin(kFixedEyePoint), std::end(kFixedEyePoint), point);
  // A driver seated on the other side has the sideways coordinate reversed.
  const float seat[3] = {car->seatPosition[0] * (car->mirroredDriver ? -1.0f : 1.0f), car->seatPosition[1],
                         car->seatPosition[2]};
  float eye[3];
  for (int i = 0; i < 3; ++i) eye[i] = seat[i] + point[i];
  if (mirror) {
    eye[0] = 0.0f;
    // The mirror looks back from the car's centre line, 0.6 m ahead of the driver's eye.
    eye[1] += 0.6f;
  } else if (look == 4) {
    eye[0] = 0.0f;
  } else if (custom) {
    // The custom eye is placed from the centre line at the driver's eye height, not from the seat.
    for (int i = 0; i < 3; ++i) eye[i] = point[i] + cv.customOffset[i] + offset[i];
    // Inside means at least 0.2 m within the car's sides, front and rear.
    insideCabin = std::fabs(eye[0]) < car->halfWidth - 0.2f && eye[1] > car->minY + 0.2f && eye[1] < car->maxY - 0.2f;
    // View type 2 is split into 4 for an eye inside and 3 for one outside; other types are passed
    // on unchanged.
    inCarHudWord = cv.type == 2 ? (insideCabin ? 4 : 3) : cv.type;
  } else {
    for (int i = 0; i < 3; ++i) eye[i] += offset[i] + cv.cockpitOffset[i];
  }
  if (tilt) {
    const float gs[3] = {g_lspg, g_fspg, g_vspg};
    // The eye moves against the force, as a head would: 0.05 m per g shifts it about 4 cm at 1 g
    // when looking ahead.
    for (int i = 0; i < 3; ++i) eye[i] -= gs[i] * blend * gAngles[i];
  }
  const Vec3 local{eye[0], eye[1], eye[2]};
  FixedVec3 at;
  // Uses the car's rotation and not the head's, so turning the head does not carry the eye round.
  Mat3::TransformToFixed(car->rotation, local, car->position, at);
  cameraPosition = at;
  // View rows: right, up, forward of the orientation's columns.
  const Mat3& o = orientation;
  cameraRows.Set(Fix(o.m[0]), Fix(o.m[3]), Fix(o.m[6]), Fix(o.m[2]), Fix(o.m[5]), Fix(o.m[8]), Fix(o.m[1]),
                 Fix(o.m[4]), Fix(o.m[7]));
  // Tells ApplyCamera to take the rotation from cameraRows instead of cameraBack.
  cameraFromRows = 1;
  // A mirror pass leaves the axis of the main view as it was.
  if (!mirror) {
    referenceAxis[0] = car->rotation.m[1];
    referenceAxis[1] = car->rotation.m[4];
    referenceAxis[2] = car->rotation.m[7];
  }
}

void GameSession::UpdateTvCamera(float dt) {
  float base = 2.0f;
  // PlaceCamera has left either a lamp region with its zoom or a track camera object; with
  // neither, 2.0 stays.
  if (cameraZone >= 0) {
    base = cameraZoom;
  } else if (cameraObject && cameraObject->GetType() == kObjZone) {
    // A track camera's own field of view, when its record gives a usable one.
    const float fov = static_cast<const ZoneObject*>(cameraObject)->referenceValue;
    // 90 degrees gives 2.0, the same as the default; 50 degrees gives about 0.93.
    if (fov >= 1.0f && fov <= 179.0f) base = 2.0f * std::tan(fov * kPi / 360.0f);
  }
  const bool left = g_keyState[kKeyLeft], right = g_keyState[kKeyRight];
  const bool up = g_keyState[kKeyUp], down = g_keyState[kKeyDown];
  const int dir = (right ? 1 : 0) - (left ? 1 : 0);
  if (g_control) {
    // Both keys together reset; held on, they leave the move back under way.
    if (left && right) {
      tvTurn = 0.0f;
      if (tvSmoothers[1].target != 0.0f) tvSmoothers[1].SetTarget(0.0f, 0.0f, g_cameraDelay);
    } else if (dir != 0) {
      // 90 degrees a second, and no more than 90 to either side.
      tvTurn = std::clamp(tvTurn + dt * kPi / 2.0f * float(dir), -kPi / 2.0f, kPi / 2.0f);
      tvSmoothers[1].SetTarget(tvTurn, 0.0f, g_cameraDelay);
    }
    if (up && down) {
      tvZoom = 1.0f;
      if (tvSmoothers[0].target != 1.0f) tvSmoothers[0].SetTarget(1.0f, 0.0f, g_cameraDelay);
    } else if (up || down) {
      tvZoom = std::clamp(tvZoom + (up ? dt : -dt), 1.0f, 3.0f);
      // The smoother gets the reciprocal: zooming in to 2 halves the factor on the field of view.
      tvSmoothers[0].SetTarget(1.0f / tvZoom, 0.0f, g_cameraDelay);
    }
  }
  // Updated even without keys, so a glide under way finishes after they are let go.
  tvSmoothers[0].Update(dt);
  tvSmoothers[1].Update(dt);
  SetViewZoom(tvSmoothers[0].value * base, tvSmoothers[1].value);
}

namespace {

// The field of view the view in use keeps: the custom view's in the custom view of a car, else the
// screen layout's.
float* FieldOfViewInUse() {
  // Returns the stored setting itself, so what UpdateZoomKeys writes through the pointer is kept.
  if (g_viewMode == 4 && HasCustomViewCar())
    return g_layout.severalScreens ? &g_customView.wideFieldOfView : &g_customView.fieldOfView;
  return &g_layout.active->fieldOfView;
}

void ShowFieldOfView(float degrees) {
  char line[32];
  // The translated text serves as the format and must keep its one number field; a long one is cut
  // at the size of the buffer.
  std::snprintf(line, sizeof line, TranslateMessageText("FOV %.0f\260"), double(degrees));
  PostHudNotice(line);
}

}  // namespace

void GameSession::UpdateZoomKeys(float dt) {
  const bool in = IsControlDown(kControlZoomIn, keyboardUsable) != 0;
  const bool out = IsControlDown(kControlZoomOut, keyboardUsable) != 0;
  // A hold other than 0 without a key means the release has still to be settled.
  if (!in && !out && zoomHold == 0) return;
  float low = 0.0f, high = 0.0f;
  float fov = ClampFieldOfView(&low, &high);
  if (in || out) {
    // Held, the change speeds up over half a second to 30 degrees a second.
    zoomHold = std::clamp(zoomHold + (int(out) - int(in)) * g_frameTime, -500, 500);
    // At a hold of 250 the speed is 15 degrees a second, so a frame of 0.02 s changes 0.3 degrees.
    fov = std::clamp(fov + float(zoomHold) * dt * 0.06f, low, high);
  } else {
    // Released: on to the next whole degree the way it was going.
    fov = float(std::lround((zoomHold > 0 ? fov + 1.0f : fov) - 0.499999f));
    fov = std::clamp(fov, low, high);
    // Ends the settling, so the next frame returns at the top.
    zoomHold = 0;
    if (g_viewMode == 4) g_customView.changed = 1;
  }
  *FieldOfViewInUse() = fov;
  ShowFieldOfView(fov);
  UpdateScreenLayout();
}

// Clears the zone, object and rows of the last frame, then lets the view in use fill in its own.
// cameraPosition is not cleared: the follow and track views start from the last place.
void GameSession::PlaceCamera(float dt) {
  cameraZone = -1;
  cameraObject = nullptr;
  cameraFromRows = 0;
  World* w = g_trackWorld;
  if (!viewedCar) {
    // With no car to look at only the track view makes sense.
    if (g_viewMode != 2) g_viewMode = 2;
    if (w) {
      FixedVec3 p, worldP;
      float heading = 0.0f;
      w->GetStartPosition(&p, &heading, 0, 0, &worldP);
      // One metre above the surface found below the start position.
      p.z = ProbeBelow(p.x, p.y, p.z, 1) + kFixedOne;
      cameraPosition = p;
      cameraZone = w->FindLampRegion(p);
      float strength = 0.0f;
      w->PickLampLight(p, cameraZone, &strength);
    }
    return;
  }
  if (g_viewMode == 3 || g_viewMode == 4) {
    PlaceInCarCamera(lookState, 0, dt);
    return;
  }
  FixedVec3 target{Fix(viewedCar->progress.view[0].value), Fix(viewedCar->progress.view[1].value),
                   Fix(viewedCar->progress.view[2].value)};
  if (g_viewMode == 2) {
    // The zone is that of the car, so the camera changes as the car drives into the next one.
    ZoneObject* zone = w ? w->FindVisibilityZone(target.x, target.y) : nullptr;
    bool placed = false;
    if (zone) {
      const FixedVec3 c = zone->referencePoint;
      const FixedVec3 d{c.x - target.x, c.y - target.y, c.z - target.z};
      const double h = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
      const double len = std::sqrt(h * h + double(d.z) * d.z);
      // A track camera almost directly above or below the car, or practically on top of it, gives
      // no usable direction and is passed over.
      if (std::fabs(double(d.z)) / 16.0 < h && len > 256.0) {
        cameraPosition = c;
        UnitOf(d, &cameraBack);
        cameraObject = zone;
        placed = true;
      }
    }
    if (!placed) {
      cameraZone = w ? w->FindLampRegion(target) : -1;
      // A region without an object is treated as none, so UpdateTvCamera keeps its default.
      if (w && !w->Object(cameraZone)) cameraZone = -1;
      // A lamp lights the view, and its strength there doubles as the zone's zoom.
      const WorldObject* lamp = w ? w->Object(cameraZone) : nullptr;
      if (lamp && lamp->GetType() == kObjLamp)
        w->PickLampLight(target, cameraZone, &cameraZoom);
      else
        cameraZoom = 1.0f;
      // Without a track camera the last place is kept, still turned to the car.
      const FixedVec3 d{cameraPosition.x - target.x, cameraPosition.y - target.y, cameraPosition.z - target.z};
      // Too steep a direction leaves the last one in use.
      if (!NearVertical(d)) UnitOf(d, &cameraBack);
    }
    UpdateTvCamera(dt);
    return;
  }
  // From here on the two outside views, which aim at a point above the car.
  target.z += Fix(g_fvHeight);
  // Measured from the camera's last place, so the camera is drawn along behind the car and swings
  // round gradually in bends.
  FixedVec3 dir{target.x - cameraPosition.x, target.y - cameraPosition.y, target.z - cameraPosition.z};
  if (g_viewMode == 0 && g_fvDir) {
    // With g_fvDir set the camera keeps straight behind the car's heading instead.
    dir = FixedVec3{Fix(viewedCar->rotation.m[1]), Fix(viewedCar->rotation.m[4]), 0};
  }
  // Keeps the last place, and keeps the divisions by h below away from 0.
  if (NearVertical(dir)) return;
  const double h = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y);
  // The high view stands 10 m behind and 60 m up. The follow view keeps its full distance
  // horizontally: 8 m at a pitch of 30 degrees gives a height of 4 m.
  const float D = g_viewMode == 1 ? 10.0f : g_fvDist;
  const float H = g_viewMode == 1 ? 60.0f : D * std::sin(g_fvPitch * kPi / 180.0f);
  cameraPosition = FixedVec3{target.x - int32_t(std::lround(dir.x / h * D * 65536.0)),
                             target.y - int32_t(std::lround(dir.y / h * D * 65536.0)), target.z + Fix(H)};
  const FixedVec3 back{cameraPosition.x - target.x, cameraPosition.y - target.y, cameraPosition.z - target.z};
  UnitOf(back, &cameraBack);
}

// Hands the placed camera to the renderer, either as full rows from the driver's eye or as a
// direction from outside.
void GameSession::ApplyCamera() {
  Camera* c = CurrentCamera;
  if (!c) return;
  c->position = cameraPosition;
  if (cameraFromRows) {
    // The third row points forward and the camera wants the axis to the rear, hence the signs.
    c->backAxis = FixedVec3{-cameraRows.At(2, 0), -cameraRows.At(2, 1), -cameraRows.At(2, 2)};
    c->roll = 0;
    BuildViewMatrix();
    FixedMat3& r = ViewMatrixFixed.rotation;
    // Replaces the rotation just built, because a back axis alone cannot carry the tilt of the
    // head.
    r = cameraRows;
    const FixedVec3& p = cameraPosition;
    FixedVec3 t;
    FixedMat3::Transform(r, p, t);
    // The rotated position is negated so that the camera's own place maps to the origin.
    ViewMatrixFixed.position = FixedVec3{-t.x, -t.y, -t.z};
  } else {
    c->backAxis = cameraBack;
    // The TV camera's turn rolls the picture of this view only (65536 a turn).
    c->roll = g_viewMode == 2 ? int16_t(std::lround(rotation * 10430.378f)) : 0;
    BuildViewMatrix();
    c->roll = 0;
  }
}

// Looks straight down for a surface and gives its height in 16.16. With deep set the height range
// is fixed and z is not used; otherwise it follows z. 0 also stands for nothing found.
int32_t ProbeBelow(int32_t x, int32_t y, int32_t z, int deep) {
  World* w = g_trackWorld;
  if (!g_gameSession || !w) return 0;
  const int32_t start = deep ? -20 * kFixedOne : z - 2 * kFixedOne;
  const int32_t motion = deep ? -80 * kFixedOne : -4 * kFixedOne;
  WorldContact contact;
  if (!w->FindContactAt(FixedVec3{x, y, start + motion}, FixedVec3{0, 0, motion}, contact)) return 0;
  return contact.position.z;
}

}  // namespace kvz
