/*
 * Draws a car in two passes. DrawCar places the car against the camera, picks a detail level from
 * the scaled distance, prepares shadow and lighting, runs the parts, driver and wheel code, and
 * draws the shared part and wheel lists around the solid body. What must wait for blending is
 * noted in a per-car state, which DrawCarTransparent draws later and clears. The lists and the
 * last result are shared by all cars, so DrawCar has to finish one car before the next starts. The
 * preview runs both passes with its own camera.
 */
#include "display/car_draw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/config.h"
#include "core/program.h"
#include "display/car_lighting.h"
#include "display/car_parts.h"
#include "display/car_shadow.h"
#include "display/car_wheels.h"
#include "display/driver_pose.h"
#include "display/lamps.h"
#include "display/links.h"
#include "display/overlays.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/card_config.h"
#include "render/device.h"
#include "render/light_map.h"
#include "render/mesh.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "render/render_state.h"
#include "render/scene_node.h"
#include "render/transform.h"
#include "vehicle/car.h"
#include "vehicle/body_deform.h"
#include "vehicle/car_draw_lists.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

// Non-zero culls off-screen cars in types 2 and up and takes the body from the draw lists; zero
// draws the body through its scene node.
int g_drawListMode = 1;
int g_suspensionView = 0;
// Above 0 it replaces 1 / g_mainLod as the distance scale for detail levels; a smaller value keeps
// finer levels farther out.
float g_lodFactor = 0.0f;
float g_zoomFactor = 1.0f;
float g_viewedCarVelocity = 0.0f;
int g_dashOverlay = 0;
// Cleared at the start of DrawCar, so it describes the last car passed in, even one that was not
// drawn.
CarDrawResult g_lastCarDraw;

namespace {

constexpr int32_t kMetre = 65536;

// What the drawing keeps in each car: the placements of the last draw and what carries to the transparent pass.
struct CarDrawState {
  FixedTransform worldPlacement, viewPlacement;
  Matrix worldMatrix{};
  // The body level whose alpha list awaits the transparent pass, -1 for none.
  int32_t pendingAlphaLevel = -1;
  uint8_t shadowFlags = 0;  // bit 0 sun shadow, bit 1 the car's own light shadow
  uint8_t headlightBeams = 0;  // the transparent pass throws the headlamps' light on the road
  CarShadowState shadow;
  CarLighting lighting;
  CarShadowProjector projector;  // the car's lighting for its meshes
  DriverState driver;
  CarWheelMeshes wheels;
  NameTag tag;  // prepared by the views, drawn by the transparent pass
};

// Car holds the state as a void pointer, so the delete must go through the real type for the
// members' destructors to run.
void FreeDrawState(void* p) {
  auto* s = static_cast<CarDrawState*>(p);
  delete s;
}

// Creates the state on first use and gives the car the function that frees it. The returned
// reference holds until that function runs.
CarDrawState& StateOf(Car& car) {
  if (!car.drawState) {
    car.drawState = new CarDrawState();
    car.freeDrawState = FreeDrawState;
  }
  return *static_cast<CarDrawState*>(car.drawState);
}

// Shared by all cars: the Add functions append and drawing empties. Entries store world matrices,
// so drawing them needs no placement from the car.
DrawListEntry g_partList[kCarPartListSize];
int g_partCount = 0;
DrawListEntry g_wheelList[kCarWheelListSize];
int g_wheelCount = 0;

int32_t RoundFixed(double v) { return int32_t(std::lround(v)); }

void FillProjector(CarShadowProjector& p, const CarLighting& l) {
  for (int j = 0; j < 3; ++j) {
    p.sunColour[j] = l.light[j];
    p.skyColour[j] = l.ambient[j];
    p.groundFactor[j] = 0.7f;
    p.sunDirection[j] = l.direction[j];
  }
  p.sunColour[3] = 0.0f;
  p.skyColour[3] = p.groundFactor[3] = 1.0f;
  p.lightMap = nullptr;
}

// The camera's light for the rest of the car's drawing (its driver and wheels light themselves from
// the camera): the grid's ambient, twice each byte, and its light colour.
struct CameraLightGuard {
  // Null when nothing was changed, which makes the destructor leave the camera alone.
  Camera* camera = nullptr;
  Camera saved;
  void Apply(const CarLighting& l) {
    camera = CurrentCamera;
    if (!camera || !l.fromGrid) {
      camera = nullptr;
      return;
    }
    saved = *camera;
    for (int j = 0; j < 3; ++j) {
      // A grid ambient of 80 gives 112 here and 160 for the top. The cap of 200 also keeps the
      // value within the byte.
      camera->ambientBase[j] = uint8_t(std::min(200, l.gridAmbient[j] * 2 * 7 / 10));
      camera->ambientTopInts[j] = std::min(200, l.gridAmbient[j] * 2);
      camera->sunInts[j] = int32_t(std::lround(std::min(l.light[j], 1.6f) * 200.0f));
    }
    camera->lightDirection = FixedVec3{RoundFixed(l.direction[0] * 65536.0), RoundFixed(l.direction[1] * 65536.0),
                                       RoundFixed(l.direction[2] * 65536.0)};
    SetVertexLightingFromCamera(*camera);
  }
  ~CameraLightGuard() {
    if (!camera) return;
    *camera = saved;
    SetVertexLightingFromCamera(*camera);
  }
};

// Light the car by the current camera: ambient and light colours on the vertex lighting's scale.
void LightFromCamera() {
  if (Camera* c = CurrentCamera) SetVertexLightingFromCamera(*c);
}

// Draws the entries in order and empties the list through count. A mirrored wheel has its winding
// reversed, so culling is flipped for that one draw and then flipped back; blending is switched on
// and off in the same way for parts marked alpha.
void DrawOneList(Car& car, DrawListEntry* list, int* count, bool wheels) {
  for (int i = 0; i < *count; ++i) {
    DrawListEntry& e = list[i];
    const bool blend = !wheels && e.alpha;
    if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    if (wheels && e.mirrored) FlipCullMode();
    SetWorldMatrix(e.matrix);
    e.mesh->MarkElement(e.element, 0);
    e.mesh->DrawElementsReflected();
    if (wheels && e.mirrored) FlipCullMode();
    if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  }
  *count = 0;
  (void)car;
}

}  // namespace

// The count serves as the detail level when the thresholds rise. Equality stays on the nearer
// side: with 20, 50, 100 a distance of 50 gives 1, and 51 gives 2.
int CountThresholdsBelow(const int32_t* thresholds, int count, int32_t distance) {
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (thresholds[i] < distance) ++n;
  return n;
}

// No threshold passed gives 4, one gives at least 2, more give at least 1, so a car that moves
// away keeps the detail it has reached: with one threshold passed, 3 stays 3 and 0 becomes 2.
uint8_t RaiseSkinDetail(uint8_t current, int below) {
  if (below == 0) return 4;
  if (below == 1) return std::max<uint8_t>(current, 2);
  return current == 0 ? 1 : current;
}

// Transposes on the way: matrix row r is column r of the fixed rotation, with the position in
// elements 12 to 14. The scale turns 65536 into 1.0.
void FixedTransformToMatrix(Matrix* out, const FixedTransform& t) {
  const float k = 1.0f / 65536.0f;
  Matrix m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r * 4 + c] = float(t.rotation.At(c, r)) * k;
  m.m[12] = float(t.position.x) * k;
  m.m[13] = float(t.position.y) * k;
  m.m[14] = float(t.position.z) * k;
  m.m[15] = 1.0f;
  *out = m;
}

// Fills worldPlacement and view, which culling, level choice and the part lists rely on, so
// DrawCar calls it before them. The float rotation is turned into 16.16, and the camera position
// is subtracted before the view rotation is applied. Without a camera a default position is used.
void SetLightingForCar(Car& car, FixedTransform* view) {
  CarDrawState& s = StateOf(car);
  for (int i = 0; i < 9; ++i) s.worldPlacement.rotation.m[i] = RoundFixed(double(car.rotation.m[i]) * 65536.0);
  s.worldPlacement.position = car.position;
  LightFromCamera();
  const Camera* c = CurrentCamera;
  const FixedVec3 camera = c ? c->position : FixedVec3{};
  FixedMat3::Multiply(ViewMatrixFixed.rotation, s.worldPlacement.rotation, view->rotation);
  const FixedVec3 d{car.position.x - camera.x, car.position.y - camera.y, car.position.z - camera.z};
  FixedMat3::Transform(ViewMatrixFixed.rotation, d, view->position);
}

SceneNode* CarBodyLevel(Car& car, int level) { return CarModelPart(car, level); }

DriverState& DriverStateOf(Car& car) { return StateOf(car).driver; }
NameTag& NameTagOf(Car& car) { return StateOf(car).tag; }

CarWheelMeshes& WheelMeshesOf(Car& car) { return StateOf(car).wheels; }

const FixedTransform& CarViewPlacement(Car& car) { return StateOf(car).viewPlacement; }

const CarLighting& LastCarLighting(Car& car) { return StateOf(car).lighting; }

// The world matrix of the device from the car's float orientation: its columns become rows.
void CarWorldMatrix(const Car& car, Matrix* out) {
  Matrix m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r * 4 + c] = car.rotation.m[c * 3 + r];
  m.m[12] = float(car.position.x) / 65536.0f;
  m.m[13] = float(car.position.y) / 65536.0f;
  m.m[14] = float(car.position.z) / 65536.0f;
  m.m[15] = 1.0f;
  *out = m;
}

namespace {

// Lit lamps glow over the body at the same depth: added to what is under them.
void DrawLitLamps(Car& car, int level) {
  // No world matrix is set in this function: the lamps rely on the one DrawCar has set for the
  // solid body.
  const uint32_t lit = LitLampMask(car);
  bool begun = false;
  for (int i = 0; i < kCarLightSlots; ++i) {
    RenderMesh* mesh = car.lightSlots[i].drawList;
    if (!((lit >> i) & 1u) || !mesh || level >= mesh->elementCount) continue;
    // Blend states are touched only when the first lit lamp with a mesh at this level turns up, so
    // a car without one costs no state changes.
    if (!begun) {
      QueueRenderState(gl::kRsAlphaBlendEnable, 1);
      QueueRenderState(gl::kRsDestBlend, gl::kBlendOne);
      begun = true;
    }
    mesh->MarkElement(level, 0);
    mesh->DrawElementsReflected();
  }
  if (begun) {
    QueueRenderState(gl::kRsAlphaBlendEnable, 0);
    QueueRenderState(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
  }
}

}  // namespace

int DrawCar(Car& car, int type, int32_t* distanceOut, const uint8_t*, int) {
  g_lastCarDraw = CarDrawResult{};
  CarDrawState& s = StateOf(car);
  s.shadowFlags = 0;
  SetLightingForCar(car, &s.viewPlacement);
  const FixedTransform& view = s.viewPlacement;
  const int32_t radius = RoundFixed(double(car.radius) * 65536.0);
  if (type >= 2 && g_drawListMode && TestSphereInFrustum(view.position, radius) == kSphereOutside) return 0;
  if (g_suspensionView) type = kDrawNoBody;

  const ObjectModel* model = car.model;
  const int thresholdCount = model ? std::min<int>(model->lodCount, kMaxModelLods) : 0;
  const int32_t* thresholds = model ? model->lodDistance : nullptr;
  int32_t L = kMetre;
  int level = 0;
  int32_t cosines[3] = {0, 0, 0};
  if (type == kDrawCockpit || type == kDrawCustom) {
    if (g_netSession.multiplayer) car.remote.drawnMark = 1;
    car.skinDetail = 4;
  } else {
    const double x = view.position.x, y = view.position.y, z = view.position.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    const int32_t d = RoundFixed(len);
    if (distanceOut) *distanceOut = d;
    g_lastCarDraw.distance = d;
    // At a metre or less the cosines stay 0, which also keeps zero out of the division.
    if (d > kMetre) {
      // How squarely the view meets each car axis: wheels seen edge-on need fewer segments.
      for (int a = 0; a < 3; ++a) {
        const int64_t dot = (int64_t(view.rotation.At(0, a)) * view.position.x +
                             int64_t(view.rotation.At(1, a)) * view.position.y +
                             int64_t(view.rotation.At(2, a)) * view.position.z) >> 16;
        // Dividing by the distance leaves the cosine in 16.16: 10 m straight along an axis gives
        // 655360 over 655360, stored as 65536.
        cosines[a] = int32_t((std::llabs(dot) << 16) / d);
      }
    }
    const float lodFactor = g_lodFactor > 0.0f ? g_lodFactor : 1.0f / std::max(g_mainLod, 0.1f);
    // L carries the detail settings, D below only the zoom. With g_mainLod at 0.5, g_lodFactor at
    // 0 and the other factors at 1, a car at 30 m counts as 60 m for the level but as 30 m for
    // skin detail.
    L = std::max(RoundFixed(double(lodFactor) * double(g_zoomFactor) * double(g_lodScale) * len), kMetre);
    const int32_t D = std::max(RoundFixed(double(g_zoomFactor) * len), kMetre);
    if (g_netSession.multiplayer && !car.remote.drawnMark) {
      // The speed difference widens the marking range: a gap of 50 with a draw distance of 100
      // marks cars up to just under 150 away.
      const int32_t speedGap = RoundFixed(std::fabs(double(g_viewedCarVelocity) - double(car.speed)) * 65536.0);
      if (g_mpSpeedupOpt == 0 || IsExternalView() || D - speedGap < RoundFixed(double(g_mpDrawDist) * 65536.0))
        car.remote.drawnMark = 1;
    }
    car.skinDetail = RaiseSkinDetail(car.skinDetail, CountThresholdsBelow(thresholds, thresholdCount, D));
    level = CountThresholdsBelow(thresholds, thresholdCount, L);
    // Past the last threshold the car is not drawn. A car without a model has no thresholds and
    // also ends here.
    if (level >= thresholdCount) return 0;
  }
  g_lastCarDraw.level = level;
  if (car.drawByte == 0) {
    g_dashOverlay = 0;
    return 0;
  }
  // This is -1 without thresholds, which switches off shadow, alpha list and lamps, as they
  // require level < last.
  const int last = thresholdCount - 1;
  const bool listMode = g_drawListMode && type >= 1;
  if (type >= 1) {
    if (listMode) {
      // A car made before graphics were up, or for a window-less step, has no model parts yet.
      if (car.model && !CarModelPart(car, 0)) RebuildCarModel(car);
      RefreshCarGraphics(car);
    }
    const World* world = g_trackWorld;
    if (listMode && g_cardConfig.simpleTrack != 2 && g_shadowMode > 0 && type >= kDrawOutside && level < last &&
        world && !world->IsLoading() && WorldRenderMesh(*world, 0) && CurrentCamera && !(type == kDrawCustom && (car.vehicleFlags & 0x20)) &&
        PrepareCarShadow(car, *world, *CurrentCamera, s.shadow))
      s.shadowFlags = uint8_t((s.shadow.sun ? 1 : 0) | (s.shadow.near ? 2 : 0));
    CarWorldMatrix(car, &s.worldMatrix);
    ComputeCarLighting(car, s.lighting);
    FillProjector(s.projector, s.lighting);
  }
  // Lives to the end of DrawCar, so its destructor restores the camera after driver, wheels and
  // lists are drawn.
  CameraLightGuard cameraLight;
  if (type >= 1) cameraLight.Apply(s.lighting);
  // Suspension links of the cars that show them, near and at the finest level.
  if (type >= kDrawCockpit && (car.vehicleFlags & 0x200) && L < 28 * kMetre && level == 0)
    g_lastCarDraw.links = DrawSuspensionLinks(car, view, false, L, cosines[2]);
  // Entries left over from earlier Add calls must not be drawn with this car.
  g_partCount = 0;
  g_wheelCount = 0;
  const int32_t driverX = RoundFixed(double(car.seatPosition[0]) * (car.mirroredDriver ? -65536.0 : 65536.0));
  // The animated parts and the driver: in the cockpit and custom views as their settings say, from
  // outside at the finest level, and in the hidden-body view only with the suspension view or the
  // animated parts shown.
  const bool animated = g_suspensionView || (type == kDrawNoBody && g_showAnimatedParts);
  if ((type >= kDrawCockpit || animated) && !(type == kDrawOutside && level != 0)) {
    // The limit runs from 12 m, when the car's third axis lies across the view, to 24 m when it
    // points along it: (3 * 65536 + 3 * 65536) * 4 = 24 * 65536. Only cars with flag bit 0 lose
    // the near flag beyond it, and not in the suspension view.
    const int64_t nearLimit = (int64_t(3) * cosines[2] + 3 * kMetre) * 4;
    const bool nearFlag = g_suspensionView || !(L >= nearLimit && (car.vehicleFlags & 1));
    const int partType = type == kDrawNoBody && !g_suspensionView && animated ? kDrawOutside : type;
    g_lastCarDraw.parts = DrawAnimatedParts(car, partType, listMode, nearFlag, L, driverX);
    const int driverType = type == kDrawNoBody && animated ? 3 : type;
    g_lastCarDraw.driver = DrawDriver(car, view, L, driverType, nearFlag, listMode);
  }
  // Seen from outside, the coarsest level goes without wheels, except for a model with a single
  // level, where last is 0.
  const bool wheels = type != kDrawNone && !((type == kDrawCockpit || type == kDrawCustom) && (car.vehicleFlags & 0x20)) &&
                      !(type == kDrawOutside && level == last && last != 0);
  if (wheels) g_lastCarDraw.wheels = DrawCarWheels(car, view, L, listMode, cosines[0], cosines[1]);
  if (type >= 1) SetTextureProjector(&s.projector);
  if (listMode) {
    // The car's helmets wear its driver's helmet skin.
    SetHelmetMeshSkin(&s.driver.helmet);
    DrawPartList(car);
    SetHelmetMeshSkin(nullptr);
    RenderMesh* solid = car.drawLists[kListSolid];
    if (type >= kDrawCockpit && solid && level < solid->elementCount) {
      SetWorldMatrix(s.worldMatrix);
      solid->MarkElement(level, 0);
      solid->DrawElementsReflected();
      g_lastCarDraw.drawn = 1;
      if (level < last) {
        // Left for DrawCarTransparent, since blended surfaces need what lies behind them drawn
        // first.
        if (car.drawLists[kListAlpha]) s.pendingAlphaLevel = level;
        ClearTextureProjector();
        DrawLitLamps(car, level);
        SetTextureProjector(&s.projector);
      }
    }
  } else if (type >= kDrawCockpit) {
    if (SceneNode* node = CarBodyLevel(car, level)) {
      node->Draw(0, view);
      g_lastCarDraw.drawn = 1;
    }
  }
  DrawWheelList(car);
  if (type >= 1) ClearTextureProjector();
  ResetWorldMatrix();
  if (g_suspensionView) DrawSuspensionView(car, view);
  // Lit headlamps throw their light on the road ahead, over the track drawn after the cars.
  s.headlightBeams = type >= kDrawCockpit && (LitLampMask(car) >> kLightHead & 1u);
  if (g_lastCarDraw.wheels) g_lastCarDraw.drawn = 1;
  if (g_lastCarDraw.drawn) car.drawnLastFrame = 1;
  return g_lastCarDraw.drawn;
}

void DrawCarTransparent(Car& car, int blend) {
  CarDrawState& s = StateOf(car);
  if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  RenderMesh* alpha = car.drawLists[kListAlpha];
  if (s.pendingAlphaLevel >= 0 && alpha && s.pendingAlphaLevel < alpha->elementCount) {
    SetWorldMatrix(s.worldMatrix);
    alpha->MarkElement(s.pendingAlphaLevel, 0);
    alpha->DrawElementsReflected();
    ResetWorldMatrix();
  }
  // Cleared even when nothing was drawn, so a second call without a new DrawCar does not repeat
  // the body's alpha list.
  s.pendingAlphaLevel = -1;
  DrawBrakeDiscs(car);
  if (s.headlightBeams) DrawHeadlightBeams(car, s.viewPlacement);
  s.headlightBeams = 0;
  DrawNameTag(car);
  if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 0);
}

void DrawCarPreview(Car& car, int32_t heading, int32_t lightHeading, int32_t x, int32_t y, int32_t z,
                    int32_t distance, float layoutScale) {
  if (g_dedicatedMode) return;
  World* savedWorld = g_trackWorld;
  // With no world set DrawCar prepares no shadow; the pointer is put back at the end.
  g_trackWorld = nullptr;
  Camera* savedCamera = CurrentCamera;
  static Camera preview;
  preview = savedCamera ? *savedCamera : Camera{};
  CurrentCamera = &preview;
  FixedMat3 r;
  MakeRotationZX(r, heading, 0x444);
  FixedVec3 u;
  FixedMat3::Transform(r, FixedVec3{0, kFixedOne, 0}, u);
  preview.backAxis = u;
  preview.position = FixedVec3{x + RoundFixed(double(distance) * u.x / 65536.0),
                               y + RoundFixed(double(distance) * u.y / 65536.0),
                               z + RoundFixed(double(distance) * u.z / 65536.0)};
  MakeRotationZX(r, (heading + lightHeading) & 0xFFFF, 0x2AAA);
  FixedMat3::Transform(r, FixedVec3{0, kFixedOne, 0}, preview.lightDirection);
  preview.roll = 0;
  // The view matrix is global, so the preview keeps a copy and puts it back for whatever is drawn
  // afterwards.
  const FixedTransform savedView = ViewMatrixFixed;
  BuildViewMatrix();
  SetViewportFromLayout(layoutScale);
  const float savedLod = g_lodFactor;
  // Levels are picked from a tenth of the usual zoomed distance, which favours the fine ones
  // whatever g_mainLod says.
  g_lodFactor = 0.1f;
  DrawCar(car, kDrawOutside, nullptr, nullptr, 0);
  DrawCarTransparent(car, 1);
  g_lodFactor = savedLod;
  SetViewRect(0, 0, 0, 0);
  g_trackWorld = savedWorld;
  CurrentCamera = savedCamera;
  ViewMatrixFixed = savedView;
}

bool AddNodeToPartList(Car& car, SceneNode* node) {
  if (g_partCount >= kCarPartListSize || !node) return false;
  RenderMesh* mesh = node->GetRenderMesh();
  if (!mesh) return false;
  CarDrawState& s = StateOf(car);
  FixedTransform placed;
  // Relies on the worldPlacement that SetLightingForCar stored for this car, so nodes are added
  // after that call.
  FixedTransform::Compose(s.worldPlacement, node->local, placed);
  DrawListEntry& e = g_partList[g_partCount++];
  e = DrawListEntry{};
  e.mesh = mesh;
  e.alpha = node->firstAlphaRange != kNoAlphaRange;
  FixedTransformToMatrix(&e.matrix, placed);
  return true;
}

bool AddHelmetToPartList(Car& car, const FixedTransform& helmet, int element) {
  RenderMesh* mesh = HelmetRenderMesh();
  if (g_partCount >= kCarPartListSize || !mesh) return false;
  FixedTransform placed;
  FixedTransform::Compose(StateOf(car).worldPlacement, helmet, placed);
  DrawListEntry& e = g_partList[g_partCount++];
  e = DrawListEntry{};
  e.mesh = mesh;
  e.element = uint8_t(element);
  FixedTransformToMatrix(&e.matrix, placed);
  return true;
}

bool AddMeshToPartList(SceneNode* node, const Matrix& matrix) {
  if (g_partCount >= kCarPartListSize || !node) return false;
  RenderMesh* mesh = node->GetRenderMesh();
  if (!mesh) return false;
  DrawListEntry& e = g_partList[g_partCount++];
  e = DrawListEntry{};
  e.mesh = mesh;
  e.matrix = matrix;
  return true;
}

bool AddToWheelList(const Matrix& matrix, RenderMesh* mesh, int element, int mirrored) {
  if (g_wheelCount >= kCarWheelListSize || !mesh) return false;
  DrawListEntry& e = g_wheelList[g_wheelCount++];
  e = DrawListEntry{};
  e.mesh = mesh;
  e.element = uint8_t(element);
  // Reduced to 0 or 1 before the cast, as a flag of 256 would become 0 in a byte.
  e.mirrored = uint8_t(mirrored != 0);
  e.matrix = matrix;
  return true;
}

int PartListCount() { return g_partCount; }
int WheelListCount() { return g_wheelCount; }
void DrawPartList(Car& car) { DrawOneList(car, g_partList, &g_partCount, false); }
void DrawWheelList(Car& car) { DrawOneList(car, g_wheelList, &g_wheelCount, true); }

bool CarWantsTransparentPass(const Car& car) {
  // Reads the pointer directly, because StateOf would create a state; a car without one has
  // nothing waiting.
  const auto* s = static_cast<const CarDrawState*>(car.drawState);
  if (!s) return false;
  bool discs = false;
  for (uint8_t f : s->wheels.discFlags) discs = discs || f != 0;
  return s->pendingAlphaLevel >= 0 || s->headlightBeams || discs || s->tag.text[0];
}

int CarShadowFlags(const Car& car) {
  const auto* s = static_cast<const CarDrawState*>(car.drawState);
  return s ? s->shadowFlags : 0;
}

void SetupCarShadow(Car& car, int slot, int kind, int highQuality) {
  FillShadowSlot(car, StateOf(car).shadow, slot, kind, highQuality);
}

// kind is the bit number: with both flags set (3), kind 0 leaves 2.
void ClearCarShadowFlag(Car& car, int kind) { StateOf(car).shadowFlags &= uint8_t(~(1u << kind)); }

}  // namespace kvz
