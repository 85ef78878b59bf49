// Drawing the world's model table: outlines turned into meshes, the entries' scene nodes, placed
// instances at their levels or where their knocked bodies lie, and the wind-turned models.
#include <algorithm>
#include <vector>

#include "core/dmath.h"
#include "core/fixed.h"
#include "render/camera.h"
#include "render/lod.h"
#include "render/mesh_batcher.h"
#include "render/model_build.h"
#include "render/scene_node.h"
#include "vehicle/physics_object.h"
#include "world/material.h"
#include "world/model_instance.h"
#include "world/world.h"
#include "world/world_model.h"

namespace kvz {

namespace {

// Outline models keep their scene node to this reach (16.16 metres).
constexpr int32_t kOutlineNodeReach = 64 * kFixedOne;

int32_t Fixed(float metres) { return RoundEven(metres * 65536.0f); }

// The outline's two points of every edge, turned by the angle of (s, c) and placed.
void FillOutlineRing(const OutlineObject& o, const FixedTransform& placement, float s, float c,
                     std::vector<FixedVec3>& ring) {
  ring.resize(size_t(o.edgeCount) * 2);
  for (int e = 0; e < o.edgeCount; ++e) {
    const SurfacePart& edge = o.edges[e];
    const int ends[2] = {edge.curveA, edge.curveB};
    for (int k = 0; k < 2; ++k) {
      // An index beyond the outline is held to its last point.
      const int p = std::min(ends[k], o.pointCount - 1);
      const float x = o.points[2 * p], y = o.points[2 * p + 1];
      // x is the distance from the turning axis and y the height, so s = 0, c = 1 puts the point
      // at (0, x, y). An edge stores its own two points, at 2e and 2e + 1, and so can have its own
      // normals.
      const FixedVec3 local{Fixed(-s * x), Fixed(c * x), Fixed(y)};
      FixedTransform::ToWorld(placement, local, ring[size_t(2 * e + k)]);
    }
  }
}

// Runs the batcher over the turned outline; false when there is nothing to turn.
bool TurnOutline(const OutlineObject& o, const FixedTransform& placement, const LodLevelDef& lod,
                 const LevelLighting* lighting, int32_t value) {
  if (o.edgeCount <= 0 || o.pointCount <= 0 || !o.edges || !o.points) return false;
  const int n = std::max<int>(lod.along, 3);
  float widest = 0.0f;
  for (int i = 0; i < o.pointCount; ++i) widest = std::max(widest, o.points[2 * i]);
  std::vector<BatchSegment> segments(size_t(o.edgeCount));
  for (int e = 0; e < o.edgeCount; ++e) {
    segments[size_t(e)].surface = o.edges[e].material;
    segments[size_t(e)].value = o.edges[e].stripByte;
  }
  std::vector<FixedVec3> ring, normals;
  FillOutlineRing(o, placement, 0.0f, 1.0f, ring);
  o.ComputeEdgeNormals(normals, placement.rotation, 0.0f, 1.0f);
  g_meshBatcher.Setup(false, lighting ? BakedColours(*lighting) : nullptr, lighting ? lighting->count2 : 0, o.edgeCount, segments.data(), int(ring.size()), ring.data(), normals.data(), n,
                      lod.across != 0, value, widest / float(n), 1.0f, false);
  // With n = 8 the step is 45 degrees: the first ring went in with Setup, seven more follow, and
  // the eighth step passes null instead of points, since at a full turn they would repeat the
  // first ring.
  const float step = kTwoPi / float(n);
  for (int i = 1; i <= n; ++i) {
    if (i == n) {
      g_meshBatcher.AddSegment(nullptr, nullptr);
      break;
    }
    const float s = DSin(float(i) * step), c = DCos(float(i) * step);
    FillOutlineRing(o, placement, s, c, ring);
    o.ComputeEdgeNormals(normals, placement.rotation, s, c);
    // When the batcher takes no more rings the loop ends early, yet true is returned and the
    // callers use what the batcher holds.
    if (!g_meshBatcher.AddSegment(ring.data(), normals.data())) break;
  }
  return true;
}

// Camera-relative view transform of a world placement.
FixedTransform ToView(const FixedMat3& rotation, const FixedVec3& position) {
  // The camera position is subtracted before the turn, so the result is relative to the viewer.
  // CurrentCamera must not be null; both callers test it first.
  const Camera* cam = CurrentCamera;
  const FixedVec3 rel{Low32(int64_t(position.x) - cam->position.x), Low32(int64_t(position.y) - cam->position.y),
                      Low32(int64_t(position.z) - cam->position.z)};
  FixedTransform t;
  FixedMat3::Multiply(ViewMatrixFixed.rotation, rotation, t.rotation);
  FixedMat3::Transform(ViewMatrixFixed.rotation, rel, t.position);
  return t;
}

}  // namespace

void OutlineObject::ComputeEdgeNormals(std::vector<FixedVec3>& normals, const FixedMat3& rotation, float sin,
                                       float cos) const {
  normals.resize(size_t(std::max(edgeCount, 0)) * 2);
  for (int e = 0; e < edgeCount; ++e) {
    const int p0 = std::min<int>(edges[e].curveA, pointCount - 1), p1 = std::min<int>(edges[e].curveB, pointCount - 1);
    // The normal is the edge turned by a quarter in the outline's plane, so the order of its
    // points picks the side: an edge from (1, 2) down to (1, 0) has a radial part of 2, outward,
    // and the reverse order -2, inward.
    const float r = (points[2 * p0 + 1] - points[2 * p1 + 1]) * 65536.0f;
    const FixedVec3 n{RoundEven(-sin * r), RoundEven(cos * r), Fixed(points[2 * p1] - points[2 * p0])};
    FixedVec3 turned;
    FixedMat3::Transform(rotation, n, turned);
    turned.Normalise();
    // Both ends share one normal, so the shading does not blend across the outline's corners.
    normals[size_t(2 * e)] = normals[size_t(2 * e + 1)] = turned;
  }
}

// Turns the outline about the origin, scaled and unlit, so that the node can be drawn anywhere
// through a transform. If there is nothing to turn, the node stays as it was.
void OutlineObject::BuildNode(MeshNode& node, const LodLevelDef& lod, int32_t scale16) const {
  FixedTransform placement;
  placement.rotation.SetScaledIdentity(scale16);
  if (!TurnOutline(*this, placement, lod, nullptr, 0)) return;
  g_meshBatcher.ToMeshNode(node);
  node.ComputeBounds();
}

// Unlike in BuildNode, the placement is worked into the points, so the mesh fits one instance
// only. Null means there was nothing to turn.
std::unique_ptr<LitMeshLevel> OutlineObject::BuildMesh(const FixedTransform& placement, const LodLevelDef& lod,
                                                       const LevelLighting* lighting, int32_t value) const {
  if (!TurnOutline(*this, placement, lod, lighting, value)) return nullptr;
  return lighting ? g_meshBatcher.Flush(BakedEdges(*lighting), lighting->count3 / 2) : g_meshBatcher.Flush(nullptr, 0);
}

// Fills the entry's node for drawing by a transform. Other kinds, or a missing model or outline,
// leave it as it is; DrawBody therefore tests it again after the call.
void SetUpWorldModel(WorldModel& entry) {
  const int32_t scale16 = RoundEven(entry.scale * 65536.0f);
  if (entry.kind == 0 && entry.model) {
    entry.node = std::make_unique<MeshNode>();
    entry.node->Init();
    LoadModelMaterials(*entry.model, false, false, 0, kAllPartGroups);
    BuildSceneNodes(*entry.model, *entry.node, nullptr, 0, 0, 0, nullptr, scale16, scale16, kAllPartGroups);
  } else if (entry.kind == 1 && entry.outline) {
    LodLevelDef lod;
    lod.maxDistance = kOutlineNodeReach;
    // Held to at least 3 for a closed ring and at most 32767, the limit of int16_t.
    lod.along = static_cast<int16_t>(std::clamp(entry.outline->segmentCount, 3, 32767));
    lod.across = 1;
    entry.node = std::make_unique<MeshNode>();
    entry.node->Init();
    entry.outline->BuildNode(*entry.node, lod, scale16);
  }
}

void ModelInstance::Draw() {
  // Drawn by the world from the body once its meshes are down.
  if (DrawnFromBody()) return;
  LodMeshObject::Draw();
}

// An invalid request is refused before the old level is freed and leaves it in place; once it is
// freed, a failed build leaves the instance without a level.
bool ModelInstance::BuildLod(int level, int mode) {
  const World* w = g_trackWorld;
  const WorldModel* entry = Entry();
  if (model == -1 || !entry || level < 0 || level >= levelCount || level >= kMaxLodLevels) return false;
  FreeCurrentLevel();
  const FixedTransform placement = Placement();
  if (entry->kind == 1 && entry->outline) {
    const OutlineObject& o = *entry->outline;
    const int scheme = w ? w->lightScheme : 0;
    const int32_t value = schemeLighting && scheme >= 0 && scheme < schemeCount
                              ? static_cast<int32_t>(schemeLighting[scheme].value)
                              : 0;
    currentLevel = o.BuildMesh(placement, levels[level], GetLevelLighting(level, scheme), value);
    // One edge whose material has the flag 1 is enough to mark the whole mesh.
    transparency = 0;
    for (int e = 0; e < o.edgeCount; ++e) {
      const TrackMaterial* m = w ? w->materials.Get(o.edges[e].material) : nullptr;
      if (m && (m->flags & 1)) transparency = 1;
    }
    if (mode != 0) return currentLevel != nullptr;
  } else if (entry->kind == 0 && entry->model && mode == 0) {
    auto lit = std::make_unique<LitMeshLevel>();
    ObjectModel& m = *entry->model;
    LoadModelMaterials(m, true, false, 0, kAllPartGroups);
    // Normals turn with the unscaled rotation.
    FixedMat3 turn;
    MakeRotationZXY(turn, AngleWord(heading), AngleWord(tiltX), AngleWord(tiltY));
    BuildLitLevel(m, *lit, placement, turn, level, 0);
    // 0 when there is no alpha range, otherwise 1, or 2 when the entry has the flag 1.
    transparency = lit->firstAlphaRange == kNoAlphaRange ? 0 : ((entry->flags & 1) ? 2 : 1);
    currentLevel = std::move(lit);
  }
  if (!currentLevel) return false;
  SetLevelReach(level);
  return true;
}

// Draws an instance from its physics body: the body's position and rotation count, not the
// instance's own. The node belongs to the model's table entry, is made on first use and then
// serves every instance of that model drawn this way.
void ModelInstance::DrawBody() {
  const PhysicsObject* body = movable.physicsPart;
  World* w = g_trackWorld;
  if (!body || !CurrentCamera || !w || model < 0 || model >= w->modelCount) return;
  WorldModel& entry = w->models[model];
  if (!entry.node) SetUpWorldModel(entry);
  if (!entry.node) return;
  FixedMat3 turn;
  for (int i = 0; i < 9; ++i) turn.m[i] = RoundEven(body->rotation.m[i] * 65536.0f);
  entry.node->Draw(0, ToView(turn, body->position));
}

void AnimatedInstance::Draw() {
  World* w = g_trackWorld;
  if (model == -1 || !w || !CurrentCamera || model < 0 || model >= w->modelCount) return;
  const FixedVec3 place{x, y, Fixed(height)};
  FixedMat3 facing;
  facing.SetRotationZ(AngleWord(w->wind.direction));
  FixedTransform view = ToView(facing, place);
  FixedVec3 centreInView;
  {
    const FixedTransform c = ToView(facing, centre);
    centreInView = c.position;
  }
  if (TestSphereInFrustum(centreInView, boundingRadius) == kSphereOutside) return;
  WorldModel& entry = w->models[model];
  // Made only once the instance has passed the frustum test. The node is the instance's own, not
  // the entry's, because the spin below is written into its first child.
  if (!node) {
    if (entry.kind != 0 || !entry.model) return;
    node = std::make_unique<MeshNode>();
    node->Init();
    LoadModelMaterials(*entry.model, false, false, 0, kAllPartGroups);
    BuildSceneNodes(*entry.model, *node, nullptr, 0, 1, 0, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
  }
  if (node->ChildCount() > 0) {
    // A rotor not drawn for a while catches up by at most four steps.
    const uint8_t clock = g_worldStepHooks.raceStepNumber ? uint8_t(g_worldStepHooks.raceStepNumber()) : lastStep;
    // The step counter is a byte and wraps: from 254 to 3 is 5 steps, held to 4. Without a counter
    // the clock equals lastStep and the rotor stands still.
    const int steps = std::min((clock - lastStep) & 0xFF, 4);
    lastStep = clock;
    // At a gust scale of 1 a step is about 69.57 angle units, so four steps take off 278. The
    // 16-bit angle wraps: 100 becomes 65358.
    spinAngle = static_cast<uint16_t>(spinAngle - RoundEven(0.01f * 6956.81f * w->wind.gustScale * float(steps)));
    node->Child(0)->local.rotation.SetRotationY(spinAngle);
  }
  node->Draw(1, view);
}

}  // namespace kvz
