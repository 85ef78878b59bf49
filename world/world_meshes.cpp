// The world render meshes: the static objects' levels merged into a few large meshes ("World%d"), built
// level by level in time slices after a load, a scheme change or a device reset, then every texture the
// track uses drawn once so that the race does not wait for an upload ("Preloading").
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "core/log.h"
#include "platform/clock.h"
#include "render/batch.h"
#include "render/card_config.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/lod.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "render/object_file.h"
#include "render/colour.h"
#include "world/material.h"
#include "world/model_instance.h"
#include "world/road_section.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"
#include "world/world_model.h"

namespace kvz {

namespace {

// Limits of one merged mesh: CollectMeshBatch stops at this many objects, and the two constants
// below bound the materials and the triangles per material in AddToMaterialBatch.
constexpr int kBatchObjects = 512;
constexpr int kBatchMaterials = 32;
// Counted in triangles for one material, not for the whole mesh: with 5000 already held, a further
// run of 200 makes 5200 and is refused, while a run of 100 still joins.
constexpr int kBatchElements = 5120;

// The levels' colours are lit already: the merged mesh draws them as they are, as the level would.
Material* PreLitMaterial(Material* m) {
  // A null or already pre-lit material passes through unchanged; otherwise the same settings are
  // requested again with the pre-lit argument set to 1.
  if (!m || m->preLit) return m;
  return CreateMaterial(m->texture, m->modulate2x, m->reflectionPass, 1, m->environmentMapped, m->secondTexture);
}

struct BatchEntry {
  Material* material = nullptr;
  int total = 0;
};

// The drawing state is created on first use, so callers need no null check.
WorldDrawing& DrawingOf(World& w) {
  if (!w.drawing) w.drawing = std::make_shared<WorldDrawing>();
  return *w.drawing;
}

// The cast relies on IsSolid being true for LodMeshObject kinds alone, so it must stay behind that
// test. Objects with a zero bounding radius are skipped as well.
LodMeshObject* MergeCandidate(World& w, int i) {
  WorldObject& o = *w.objects[i];
  if (!o.IsSolid() || o.boundingRadius == 0) return nullptr;
  return &static_cast<LodMeshObject&>(o);
}

// The level's material runs into the batch; the batch is left as it was when they do not fit. A
// transparent run moves its material to the front of the batch.
bool AddToMaterialBatch(const LitMeshLevel& level, std::vector<BatchEntry>& batch) {
  // The copy makes the call all or nothing: runs accepted before a refused one are undone too, so
  // the batch never holds part of an object.
  const std::vector<BatchEntry> before = batch;
  for (const MaterialRange& r : level.ranges) {
    if (r.triangleCount <= 0) continue;
    const bool transparent = r.flags & 3;
    auto it = std::find_if(batch.begin(), batch.end(), [&](const BatchEntry& e) { return e.material == r.material; });
    BatchEntry entry{r.material, r.triangleCount};
    if (it != batch.end()) {
      // The total is carried into the new entry because a transparent run erases the old one and
      // inserts this one at the front. With batch [A, B], a transparent run of B gives [B, A] with
      // B's triangles summed.
      entry.total = it->total + r.triangleCount;
      if (entry.total > kBatchElements) {
        batch = before;
        return false;
      }
      if (!transparent) {
        it->total = entry.total;
        continue;
      }
      batch.erase(it);
    } else if (int(batch.size()) >= kBatchMaterials) {
      batch = before;
      return false;
    }
    if (transparent)
      batch.insert(batch.begin(), entry);
    else
      batch.push_back(entry);
  }
  return true;
}

// The object's current level as one element of the mesh; its level definition points there.
void AddLevelToRenderMesh(LodMeshObject& o, RenderMesh& mesh, int meshNumber, int level) {
  if (level >= o.levelCount || level >= kMaxLodLevels) return;
  // The link is set even when there is no lit level to copy; the element is then empty, but it is
  // still opened and closed so that element numbers stay in step with the objects.
  o.levels[level].mesh = meshNumber;
  o.levels[level].element = mesh.BeginElement();
  auto* lit = o.currentLevel && o.currentLevel->GetKind() == 2 ? static_cast<LitMeshLevel*>(o.currentLevel.get()) : nullptr;
  if (lit) {
    size_t firstVertex = 0, firstTriangle = 0;
    std::vector<int> local;
    for (const MaterialRange& r : lit->ranges) {
      // Runs lie end to end in the level's arrays, so running sums give where each one starts. The
      // sums advance before any skip below, otherwise the following runs would read the wrong
      // vertices.
      const size_t v0 = firstVertex, t0 = firstTriangle;
      firstVertex += size_t(std::max(0, r.pointCount));
      firstTriangle += size_t(std::max(0, r.triangleCount));
      if (firstVertex > lit->vertices.size() || firstTriangle > lit->triangles.size()) break;
      // Looked up by the pre-lit material, since BuildMeshStep assigned those to the sub meshes
      // and not the level's own.
      SubMesh* sub = mesh.FindSubMesh(PreLitMaterial(r.material));
      if (!sub) continue;
      sub->Reserve(r.triangleCount, r.pointCount);
      // Maps a vertex of this run to its index in the sub mesh; -1 marks one that was not added.
      local.assign(firstVertex - v0, -1);
      for (size_t i = v0; i < firstVertex; ++i) {
        const LitVertex& lv = lit->vertices[i];
        MeshVertex v;
        v.x = float(lv.position.x) * kFixedToFloat;
        v.y = float(lv.position.y) * kFixedToFloat;
        v.z = float(lv.position.z) * kFixedToFloat;
        v.nx = lv.normal[0], v.ny = lv.normal[1], v.nz = lv.normal[2];
        v.u = lv.u, v.v = lv.v;
        v.diffuse = lv.colour;
        // The second colour, without the sun, travels in the specular slot beside the lit one in
        // diffuse.
        v.specular = lv.colourNoSun;
        local[i - v0] = sub->AddVertex(v);
      }
      // Triangle corners index the whole level; a corner outside this run's vertices drops the triangle.
      auto at = [&](int32_t index) {
        // For a run holding vertices 100 to 149, corner 120 reads local[20], while corner 150
        // gives -1.
        return index >= int32_t(v0) && size_t(index) < firstVertex ? local[size_t(index) - v0] : -1;
      };
      for (size_t t = t0; t < firstTriangle; ++t) {
        const int32_t* c = lit->triangles[t].index;
        // The second and third corners change places here, which reverses the winding from the
        // level's order to the mesh's.
        const int a = at(c[0]), b = at(c[2]), d = at(c[1]);
        if (a >= 0 && b >= 0 && d >= 0) sub->AddTriangle(a, b, d);
      }
    }
  }
  mesh.EndElement();
}

// Up to 512 objects whose levels fit one material batch, from the cursor on.
void CollectMeshBatch(World& w, WorldRebuildState& r, std::vector<LodMeshObject*>& objects,
                      std::vector<BatchEntry>& batch) {
  // The cursor, phase and passDone live in the rebuild state, so successive calls continue one
  // pass. Phase 0 takes model instances and phase 1 takes curves; a simple track goes straight to
  // phase 1.
  const int last = w.StaticObjectCount();
  const bool simple = g_cardConfig.simpleTrack != 0;
  if (r.phase == 0 && simple) r.phase = 1, r.cursor = 0;
  while (int(objects.size()) < kBatchObjects && !r.passDone) {
    if (r.cursor >= last) {
      if (r.phase == 0) {
        r.phase = 1, r.cursor = 0;
        continue;
      }
      r.passDone = 1;
      break;
    }
    const int type = r.phase == 0 ? kObjModelInstance : kObjCurve;
    WorldObject& o = *w.objects[r.cursor];
    LodMeshObject* m = o.GetType() == type ? MergeCandidate(w, r.cursor) : nullptr;
    // An object that does not use distance counts as having one level, so it is merged in the
    // level 0 pass and ignored in later ones.
    const int levels = m ? (m->usesDistance ? m->levelCount : 1) : 0;
    bool take = m && levels > r.level;
    if (take && type == kObjModelInstance && (static_cast<ModelInstance&>(o).instanceFlags & kInstanceSpecial)) take = false;
    if (take && type == kObjCurve && simple && !o.HasBounds()) take = false;
    if (!take) {
      ++r.cursor;
      continue;
    }
    // The level built here has to be the pass's level, so whatever the object held before is
    // released first. This also drops a level left over from an object that was refused by the
    // previous batch.
    m->FreeCurrentLevel();
    if (m->BuildLod(r.level, 0) && m->currentLevel && m->currentLevel->GetKind() == 2) {
      const auto& lit = static_cast<const LitMeshLevel&>(*m->currentLevel);
      if (!AddToMaterialBatch(lit, batch)) {
        // Starts the next mesh, unless it cannot fit even an empty batch: then it stays drawn on its own.
        if (!objects.empty()) break;
        m->FreeCurrentLevel();
        ++r.cursor;
        continue;
      }
      // A transparent curve on a simple track is not collected, so it gets no mesh link here and
      // keeps the level just built.
      if (!(simple && type == kObjCurve && m->transparency)) objects.push_back(m);
    }
    ++r.cursor;
  }
}

// One merged mesh; false when nothing was collected.
bool BuildMeshStep(World& w, WorldDrawing& d) {
  std::vector<LodMeshObject*> objects;
  std::vector<BatchEntry> batch;
  CollectMeshBatch(w, d.rebuild, objects, batch);
  // Collected objects whose levels have no triangles leave the batch empty; their levels are
  // released and no mesh is made.
  if (objects.empty() || batch.empty()) {
    for (LodMeshObject* o : objects) o->FreeCurrentLevel();
    return false;
  }
  char name[24];
  std::snprintf(name, sizeof name, "World%d", int(d.meshes.size()));
  RenderMesh* mesh = CreateRenderMesh(name);
  if (!mesh) return false;
  mesh->CreateSubMeshes(int(batch.size()), int(objects.size()));
  // Sub meshes follow the batch order, so the materials that AddToMaterialBatch moved to the front
  // come first in the mesh.
  for (size_t i = 0; i < batch.size(); ++i) mesh->SetSubMeshMaterial(int(i), PreLitMaterial(batch[i].material));
  // Taken before the push below, so it equals the index the new mesh will have in the list;
  // WorldRenderMesh uses that same number.
  const int number = int(d.meshes.size());
  for (LodMeshObject* o : objects) {
    AddLevelToRenderMesh(*o, *mesh, number, d.rebuild.level);
    // The geometry has been copied into the mesh by now, so the object's own level can go.
    o->FreeCurrentLevel();
  }
  mesh->Finish(false);
  d.meshes.push_back(mesh);
  return true;
}

// Starts a pass over the objects for the current level. A world without models has no instances to
// look for and begins with the curves.
void ResetRebuildPass(World& w, WorldRebuildState& r) {
  r.cursor = 0;
  r.passDone = 0;
  r.phase = w.modelCount == 0 ? 1 : 0;
}

void AddTextureName(WorldRebuildState& r, const char* name) {
  if (!name || !name[0]) return;
  // Names are compared without regard to case, so "Road" and "ROAD" take one place in the list.
  for (const std::string& n : r.textures)
    if (strcasecmp(n.c_str(), name) == 0) return;
  if (int(r.textures.size()) >= kMaxPreloadTextures) {
    // The flag keeps the message to one per listing however many names are turned away.
    if (!r.tooMany) AddMessage("Too many textures", kColError);
    r.tooMany = true;
    return;
  }
  r.textures.emplace_back(name, strnlen(name, 23));
}

void ListTextures(World& w, WorldRebuildState& r) {
  r.textures.clear();
  r.tooMany = false;
  // Materials are marked by index first, so one shared by many objects is looked up once. Indices
  // past the table are ignored.
  std::vector<bool> used(size_t(std::max(0, w.materials.count)), false);
  for (int i = 0; i < w.objectCount; ++i) {
    const WorldObject& o = *w.objects[i];
    if (o.GetType() == kObjCurve) {
      const auto& c = static_cast<const CurveObject&>(o);
      for (int p = 0; p < c.partCount; ++p)
        if (c.parts[p].material < used.size()) used[c.parts[p].material] = true;
    } else if (o.GetType() == kObjProfile) {
      const auto& p = static_cast<const ProfileObject&>(o);
      if (p.capMaterial < used.size()) used[p.capMaterial] = true;
    } else if (o.GetType() == kObjCloth) {
      const auto& c = static_cast<const ClothObject&>(o);
      if (c.material < used.size()) used[c.material] = true;
    }
  }
  for (int i = 0; i < w.modelCount; ++i)
    if (const OutlineObject* o = w.models[i].kind == 1 ? w.models[i].outline.get() : nullptr)
      for (int e = 0; e < o->edgeCount; ++e)
        if (o->edges[e].material < used.size()) used[o->edges[e].material] = true;
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    // The stored name may fill all 16 bytes without a terminator; the zeroed 17th byte supplies
    // it.
    char name[17] = {};
    std::memcpy(name, w.materials.materials[i].textureName, 16);
    AddTextureName(r, name);
  }
  for (int i = 0; i < w.modelCount; ++i) {
    const WorldModel& m = w.models[i];
    if (m.kind != 0 || !m.model) continue;
    for (const ModelTexture& t : m.model->textures) {
      char name[17] = {};
      std::memcpy(name, t.name, 16);
      if (strcasecmp(name, "s_sky") != 0 && strcasecmp(name, "s_env") != 0) AddTextureName(r, name);
    }
  }
  for (int i = 0; i < w.objectCount; ++i) {
    if (w.objects[i]->GetType() != kObjTree) continue;
    const int leaf = static_cast<const TreeObject&>(*w.objects[i]).leafTexture;
    if (leaf < 0 || leaf > 3) continue;
    char name[16];
    // Leaf 2 gives "LEAF2ATEST"; numbers outside 0 to 3 were skipped above.
    std::snprintf(name, sizeof name, "LEAF%dATEST", leaf);
    AddTextureName(r, name);
  }
}

// A small quad in a corner with the texture's first texel row: the upload happens now, not in the race.
void DrawPreloadQuad(Material* material, float v) {
  Begin2DBatch(material);
  const int a = Add2DVertexPixels(0, 0, 0, 0, 0xFF404040u);
  const int b = Add2DVertexPixels(4, 0, 1, 0, 0xFF404040u);
  const int c = Add2DVertexPixels(4, 4, 1, v, 0xFF404040u);
  const int d = Add2DVertexPixels(0, 4, 0, v, 0xFF404040u);
  Add2DQuad(a, b, c, d);
}

}  // namespace

// Resets the rebuild state and unlinks the static objects from merged meshes, then leaves the work
// to WorldRebuildStep. The mesh list is not emptied here; FreeWorldMeshes does that.
void BeginWorldRebuild(World& w, int mode) {
  WorldDrawing& d = DrawingOf(w);
  d.rebuild = WorldRebuildState{};
  d.rebuild.mode = mode;
  d.rebuild.subStage = 1;
  w.SetProgress("Rebuilding");
  w.loadStage = 16;
  for (int i = 0; i < w.StaticObjectCount(); ++i)
    if (LodMeshObject* o = MergeCandidate(w, i))
      for (LodLevelDef& l : o->levels) l.mesh = -1;
}

void RequestWorldPreload(World& w) {
  // Ignored while a load or rebuild is under way, whose state it would overwrite.
  if (w.loadStage != 0) return;
  WorldDrawing& d = DrawingOf(w);
  w.SetProgress("Preloading");
  w.loadStage = 16;
  // Entering at sub-stage 5 skips the merging and goes straight to listing and drawing the
  // textures.
  d.rebuild.subStage = 5;
}

// Runs one slice of the sub-stage machine and returns true when it has finished. The normal path
// is 1 light, 2 free old levels, 3 merge, 4 build leftovers, 5 list textures, 6 draw them.
// loadStage is not written here, so the caller acts on the result.
bool WorldRebuildStep(World& w, uint32_t budgetMs) {
  WorldDrawing& d = DrawingOf(w);
  WorldRebuildState& r = d.rebuild;
  const uint32_t start = platform::TimeMs();
  // The unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  auto deadlinePassed = [&] { return platform::TimeMs() - start >= budgetMs; };
  const int statics = w.StaticObjectCount();
  switch (r.subStage) {
    case 1:
      // Without a device there is nothing to merge or preload.
      if (g_engine.state != 2) {
        r.subStage = 0;
        w.SetProgress("FINISHED");
        return true;
      }
      // Must come before the merging, because the lit colours are copied into the meshes.
      ApplyWorldLightScheme(w);
      r.position = 0;
      r.subStage = 2;
      return false;
    case 2:
      // With simpleTrack at 2 nothing is merged, and sub-stage 4 gives the objects their own
      // levels instead.
      if (g_cardConfig.simpleTrack == 2 || statics == 0) {
        w.SetProgress("Preloading");
        r.position = 0;
        r.subStage = 4;
        return false;
      }
      // The deadline is tested after the work, so even a budget of 0 advances one object per call.
      do {
        if (r.position >= statics) break;
        if (LodMeshObject* o = MergeCandidate(w, r.position)) o->FreeCurrentLevel();
        ++r.position;
      } while (!deadlinePassed());
      if (r.position >= statics) {
        r.level = 0;
        r.subStage = 3;
        ResetRebuildPass(w, r);
        w.SetProgress("Generating");
      }
      return false;
    case 3:
      do {
        BuildMeshStep(w, d);
        // Objects not yet merged keep mesh -1 and are picked up by sub-stage 4.
        if (int(d.meshes.size()) >= kMaxWorldMeshes) {
          AddMessage("MAX MESHES", kColError);
          w.SetProgress("Preloading");
          r.position = 0;
          r.subStage = 4;
          return false;
        }
        // In a do-while, continue jumps to the deadline test, so the same level goes on with its
        // next mesh, now or in the next call.
        if (!r.passDone) continue;
        if (++r.level >= kMaxLodLevels) {
          WriteLogFormat("Meshes : %d", int(d.meshes.size()));
          w.SetProgress("Preloading");
          r.position = 0;
          r.subStage = 4;
          return false;
        }
        WriteLog("Next LOD");
        ResetRebuildPass(w, r);
      } while (!deadlinePassed());
      return false;
    case 4:
      // Objects left out of every mesh get their nearest level now.
      do {
        if (r.position >= statics) break;
        // An object that already holds a level is left alone, which spares building it twice.
        if (LodMeshObject* o = MergeCandidate(w, r.position))
          if (o->levels[0].mesh == -1 && !o->currentLevel) o->BuildLod(0, 0);
        ++r.position;
      } while (!deadlinePassed());
      if (r.position >= statics) r.subStage = 5;
      return false;
    case 5:
      ListTextures(w, r);
      if (r.textures.empty()) {
        r.subStage = 0;
        w.SetProgress("FINISHED");
        return true;
      }
      r.subStage = 6;
      r.position = 0;
      return false;
    case 6:
      // The device state is read again after BeginFrame, before anything is drawn.
      if (g_engine.state == 2) BeginFrame();
      if (g_engine.state == 2 && !g_display.noDraw) {
        DrawPreloadQuad(nullptr, 1.0f);
        do {
          if (r.position >= int(r.textures.size())) break;
          Material* m = GetMaterialByName(r.textures[size_t(r.position)].c_str(), 0, 0, 0, 0, 0, nullptr);
          // A texture 256 texels high gives v = 1/256, one row. The height test also prevents a
          // division by zero.
          if (m && m->texture && m->texture->height > 0) DrawPreloadQuad(m, 1.0f / float(m->texture->height));
          ++r.position;
        } while (!deadlinePassed());
        // Flushed in the same call that queued the quads, so the uploads are not carried over to a
        // later slice.
        Flush2DBatch();
      } else {
        // When nothing can be drawn the list counts as done, so the rebuild ends instead of
        // waiting.
        r.position = int(r.textures.size());
      }
      if (r.position < int(r.textures.size())) return false;
      r.textures.clear();
      r.subStage = 0;
      w.SetProgress("FINISHED");
      return true;
    default:
      r.subStage = 0;
      w.SetProgress("FINISHED");
      return true;
  }
}

void FreeWorldMeshes(World& w) {
  if (!w.drawing) return;
  for (RenderMesh*& m : w.drawing->meshes) DeleteRenderMesh(&m);
  w.drawing->meshes.clear();
  // Covers all objects, not just the static ones, since a number left behind would point into the
  // emptied list or at a different mesh after a rebuild.
  for (int i = 0; i < w.objectCount; ++i)
    if (w.objects[i]->IsSolid())
      for (LodLevelDef& l : static_cast<LodMeshObject&>(*w.objects[i]).levels) l.mesh = -1;
  // Also abandons a rebuild or preload that was still running.
  if (w.loadStage == 16) w.loadStage = 0;
}

// Gives null for -1, the mark of an unmerged level, and for numbers past the list. The list keeps
// ownership of the mesh.
RenderMesh* WorldRenderMesh(const World& w, int number) {
  if (!w.drawing || number < 0 || number >= int(w.drawing->meshes.size())) return nullptr;
  return w.drawing->meshes[size_t(number)];
}

}  // namespace kvz
