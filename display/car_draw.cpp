#include "display/car_draw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/config.h"
#include "core/program.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/mesh.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "render/render_state.h"
#include "render/scene_node.h"
#include "render/transform.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {

int g_drawListMode = 1;
int g_suspensionView = 0;
float g_lodFactor = 0.0f;
float g_zoomFactor = 1.0f;
float g_viewedCarVelocity = 0.0f;
int g_dashOverlay = 0;
CarDrawResult g_lastCarDraw;

namespace {

constexpr int32_t kMetre = 65536;

// What the drawing keeps in each car: its body per detail level, built from the shared model when
// first needed, the placements of the last draw and what carries to the transparent pass.
struct CarDrawState {
  const ObjectModel* builtFor = nullptr;
  std::unique_ptr<MeshNode> levels[kMaxModelLods];
  FixedTransform worldPlacement, viewPlacement;
  Matrix worldMatrix{};
  int32_t pendingAlphaLevel = -1;
  uint8_t shadowFlags = 0;  // bit 0 sun shadow, bit 1 the car's own light shadow
  uint8_t discFlags[4] = {};
};

void FreeDrawState(void* p) {
  auto* s = static_cast<CarDrawState*>(p);
  if (!s) return;
  for (auto& n : s->levels)
    if (n) n->DestroyTree();
  delete s;
}

CarDrawState& StateOf(Car& car) {
  if (!car.drawState) {
    car.drawState = new CarDrawState();
    car.freeDrawState = FreeDrawState;
  }
  return *static_cast<CarDrawState*>(car.drawState);
}

DrawListEntry g_partList[kCarPartListSize];
int g_partCount = 0;
DrawListEntry g_wheelList[kCarWheelListSize];
int g_wheelCount = 0;

int32_t RoundFixed(double v) { return int32_t(std::lround(v)); }

// Light the car by the current camera: ambient and light colours on the vertex lighting's scale.
void LightFromCamera() {
  if (Camera* c = CurrentCamera) SetVertexLightingFromCamera(*c);
}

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

int CountThresholdsBelow(const int32_t* thresholds, int count, int32_t distance) {
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (thresholds[i] < distance) ++n;
  return n;
}

uint8_t RaiseSkinDetail(uint8_t current, int below) {
  if (below == 0) return 4;
  if (below == 1) return std::max<uint8_t>(current, 2);
  return current == 0 ? 1 : current;
}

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

SceneNode* CarBodyLevel(Car& car, int level) {
  ObjectModel* model = car.model;
  if (!model || level < 0 || level >= model->lodCount || level >= kMaxModelLods) return nullptr;
  // The car's own parts (its colours and dents) serve the finest level once they are built.
  if (level == 0 && car.modelParts[0]) return static_cast<SceneNode*>(car.modelParts[0]);
  CarDrawState& s = StateOf(car);
  if (s.builtFor != model) {
    for (auto& n : s.levels)
      if (n) n->DestroyTree(), n.reset();
    s.builtFor = model;
  }
  std::unique_ptr<MeshNode>& node = s.levels[level];
  if (!node) {
    node = std::make_unique<MeshNode>();
    node->Init();
    LoadModelMaterials(*model, false, true, 0, kAllPartGroups);
    BuildSceneNodes(*model, *node, nullptr, level, 1, 0, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
    node->PruneChildren();
    node->local.rotation.SetScaledIdentity(kFixedOne);
    node->local.position = FixedVec3{};
  }
  return node.get();
}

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
  if (type == kDrawCockpit || type == kDrawCustom) {
    if (g_netSession.multiplayer) car.seenFlag = 1;
    car.skinDetail = 4;
  } else {
    const double x = view.position.x, y = view.position.y, z = view.position.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    const int32_t d = RoundFixed(len);
    if (distanceOut) *distanceOut = d;
    g_lastCarDraw.distance = d;
    const float lodFactor = g_lodFactor > 0.0f ? g_lodFactor : 1.0f / std::max(g_mainLod, 0.1f);
    L = std::max(RoundFixed(double(lodFactor) * double(g_zoomFactor) * double(g_lodScale) * len), kMetre);
    const int32_t D = std::max(RoundFixed(double(g_zoomFactor) * len), kMetre);
    if (g_netSession.multiplayer && !car.seenFlag) {
      const int32_t speedGap = RoundFixed(std::fabs(double(g_viewedCarVelocity) - double(car.speed)) * 65536.0);
      if (g_mpSpeedupOpt == 0 || IsExternalView() || D - speedGap < RoundFixed(double(g_mpDrawDist) * 65536.0))
        car.seenFlag = 1;
    }
    car.skinDetail = RaiseSkinDetail(car.skinDetail, CountThresholdsBelow(thresholds, thresholdCount, D));
    level = CountThresholdsBelow(thresholds, thresholdCount, L);
    if (level >= thresholdCount) return 0;
  }
  g_lastCarDraw.level = level;
  if (car.drawByte == 0) {
    g_dashOverlay = 0;
    return 0;
  }
  const int last = thresholdCount - 1;
  if (type >= 1) {
    // The shadows ask for the sun shadow of every car drawn short of its last level.
    if (g_shadowMode > 0 && level < last) s.shadowFlags |= 1;
    FixedTransformToMatrix(&s.worldMatrix, s.worldPlacement);
  }
  g_partCount = 0;
  g_wheelCount = 0;
  const bool body = type >= kDrawCockpit;
  // Wheels, driver and animated parts join the lists as their drawings land; the lists draw them.
  DrawPartList(car);
  if (body) {
    if (SceneNode* node = CarBodyLevel(car, level)) {
      // Car bodies are wound outward for their physics faces, the opposite of what the device's cull
      // keeps: drawn with the default they show their inside.
      FlipCullMode();
      node->Draw(1, view);
      FlipCullMode();
      g_lastCarDraw.drawn = 1;
    }
    if (level < last) s.pendingAlphaLevel = level;
  }
  DrawWheelList(car);
  ResetWorldMatrix();
  if (g_lastCarDraw.drawn) car.drawnLastFrame = 1;
  return g_lastCarDraw.drawn;
}

void DrawCarTransparent(Car& car, int blend) {
  CarDrawState& s = StateOf(car);
  if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  // The see-through parts are drawn with the body's ranges until the car's own alpha mesh exists.
  s.pendingAlphaLevel = -1;
  std::fill(std::begin(s.discFlags), std::end(s.discFlags), uint8_t(0));
  if (blend) QueueRenderState(gl::kRsAlphaBlendEnable, 0);
}

void DrawCarPreview(Car& car, int32_t heading, int32_t lightHeading, int32_t x, int32_t y, int32_t z,
                    int32_t distance, float layoutScale) {
  if (g_dedicatedMode) return;
  World* savedWorld = g_trackWorld;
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
  const FixedTransform savedView = ViewMatrixFixed;
  BuildViewMatrix();
  SetViewportFromLayout(layoutScale);
  const float savedLod = g_lodFactor;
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
  FixedTransform::Compose(s.worldPlacement, node->local, placed);
  DrawListEntry& e = g_partList[g_partCount++];
  e = DrawListEntry{};
  e.mesh = mesh;
  e.alpha = node->firstAlphaRange != kNoAlphaRange;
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
  e.mirrored = uint8_t(mirrored != 0);
  e.matrix = matrix;
  return true;
}

int PartListCount() { return g_partCount; }
int WheelListCount() { return g_wheelCount; }
void DrawPartList(Car& car) { DrawOneList(car, g_partList, &g_partCount, false); }
void DrawWheelList(Car& car) { DrawOneList(car, g_wheelList, &g_wheelCount, true); }

int CarShadowFlags(const Car& car) {
  const auto* s = static_cast<const CarDrawState*>(car.drawState);
  return s ? s->shadowFlags : 0;
}

void ClearCarShadowFlag(Car& car, int kind) { StateOf(car).shadowFlags &= uint8_t(~(1u << kind)); }

}  // namespace kvz
