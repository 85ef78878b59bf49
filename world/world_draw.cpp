/*
 * Draws the track world and ties its materials, lighting and meshes to the graphics device that is
 * current. Each frame first prepares the per-world drawing record, dropping references left from
 * an earlier device and binding materials when none are bound. Objects then cull themselves and
 * either draw a level of their own, mark an element of a merged mesh, or queue themselves in the
 * depth sort. The merged meshes, the knocked bodies and finally the blended sorted items follow in
 * that order. Cars that want to be sorted with the world must be queued between ResetDepthSort and
 * DrawWorld.
 */
#include "world/world_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/dmath.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/depth_sort.h"
#include "render/device.h"
#include "render/lod.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render_state.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "render/transform.h"
#include "world/material.h"
#include "world/model_instance.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

// Cleared at the start of each DrawWorld, so the numbers describe one view only.
WorldDrawStats g_worldDrawStats;
int g_worldLightLimit = 32;

namespace {

// Restarted by DrawWorld and stepped after the clear, the opaque pass and the blended pass, so the
// three order entries come out as 1, 2 and 3.
int g_drawSequence = 0;

bool WorldHasDisplay() { return g_engine.state == 2; }

// Creates the record on first use, so callers never have to test for null; FreeWorldDrawing drops
// it and the next call starts an empty one.
WorldDrawing& Drawing(World& w) {
  if (!w.drawing) w.drawing = std::make_shared<WorldDrawing>();
  return *w.drawing;
}

// Ignores case. The name must be longer than the tail, so a texture called just "ALPHA" does not
// count as a match.
bool EndsWith(const char* name, const char* tail) {
  const size_t n = std::strlen(name), t = std::strlen(tail);
  return n > t && strcasecmp(name + n - t, tail) == 0;
}

// Texture class handed to the loader: road surfaces 3, grass and gravel 2, objects and walls 1.
int TextureClass(int surfaceKind) {
  switch (surfaceKind) {
    case 0: case 1: case 3: case 5: case 6: case 12: return 3;
    case 2: case 4: case 7: case 8: return 2;
    default: return 1;
  }
}

// Scales a colour byte by a 16.16 strength.
int32_t Strength(uint8_t channel, float strength) {
  // The product is formed in 64 bits before the shift. A channel of 200 at strength 0.5 gives 200
  // * 32768 >> 16 = 100. Nothing is capped here: strength 1.5 gives 300, which is why the results
  // are kept as wider integers than a byte.
  return static_cast<int32_t>((static_cast<int64_t>(channel) * RoundEven(strength * 65536.0f)) >> 16);
}

// The applied scheme to the camera and the vertex lighting the level builders read.
void SetDrawLighting(const WorldDrawing& d, const LightScheme& s) {
  // Without a current camera only the vertex lighting is set; DrawWorld calls this again for each
  // view, so a camera chosen later still gets the values.
  if (Camera* cam = CurrentCamera) {
    std::memcpy(cam->sunColour, s.sunColour, 4);
    for (int c = 0; c < 3; ++c) {
      cam->sunInts[c] = d.sun[c];
      cam->ambientTopInts[c] = d.sky[c];
      cam->ambientTop[c] = d.skyColour[c];
      cam->ambientBase[c] = d.ground[c];
    }
    cam->lightDirection = d.sunDirection;
  }
  LightingState& L = g_vertexLighting;
  L.worldLight = {d.sunDirection.x, d.sunDirection.y, d.sunDirection.z};
  for (int c = 0; c < 3; ++c) {
    // Light values are scaled so that 200 becomes full 255. Ground 100 gives base 127, and sky 200
    // gives a top of 255, so the range stored below is 128. Base plus range must stay equal to the
    // scaled sky value, hence the range uses the capped base.
    const int32_t base = std::min<int32_t>(d.ground[c] * 255 / 200, 255);
    L.ambientBase[c] = static_cast<uint8_t>(base);
    L.ambientRange[c] = d.sky[c] * 255 / 200 - base;
    L.ambientTop[c] = d.sky[c];
    L.sun[c] = d.sun[c];
  }
}

}  // namespace

// Resolves each track material to a render material and fills the parallel surface table, index
// for index. It can run again at any time: both tables are rebuilt from the texture names. It
// never applies the light scheme itself, which lets ApplyWorldLightScheme call it without looping.
void BindWorldMaterials(World& w) {
  WorldDrawing& d = Drawing(w);
  d.device = g_engine.created;
  const int n = std::max(0, w.materials.count);
  d.materials.assign(size_t(n), nullptr);
  d.surfaces.assign(size_t(n), BatchSurface{});
  for (int i = 0; i < n; ++i) {
    TrackMaterial& m = w.materials.materials[i];
    m.bindFlags = 0;
    Material* r = nullptr;
    uint8_t base[4] = {m.baseColour[0], m.baseColour[1], m.baseColour[2], m.baseColour[3]};
    if (!m.textureName[0]) {
      r = GetDefaultMaterial();
      base[0] = base[1] = base[2] = 255, base[3] = 0;
    } else if (strcasecmp(m.textureName, "s_sky") == 0 || strcasecmp(m.textureName, "s_env") == 0) {
      m.bindFlags = 4;
      r = strcasecmp(m.textureName, "s_sky") == 0 ? d.skyMaterial : d.environmentMaterial;
      // The scheme may have no picture, or may not have been applied yet on the first bind; the
      // fallback holds the place until the scheme binds again.
      if (!r) r = GetFallbackMaterial(0, false);
      base[0] = base[1] = base[2] = 255, base[3] = 0;
    } else {
      if (EndsWith(m.textureName, "ALPHA") || EndsWith(m.textureName, "ALP15") || EndsWith(m.textureName, "ALP24"))
        m.bindFlags = 1;
      else if (EndsWith(m.textureName, "ATEST"))
        m.bindFlags = 2;
      // Without a display the material stays null, and the surface below then carries a null
      // texture while its name, colour and flags are still filled in.
      if (WorldHasDisplay()) {
        r = GetMaterialByName(m.textureName, 0, 0, 0, 0, TextureClass(m.surfaceKind), nullptr);
        CheckTextureLoaded(r, m.textureName);
      }
    }
    std::memcpy(m.baseColour, base, 4);
    m.UpdateColour();
    d.materials[size_t(i)] = r;
    BatchSurface& s = d.surfaces[size_t(i)];
    s.material = r;
    s.texture = r ? r->texture : nullptr;
    std::memcpy(s.textureName, m.textureName, sizeof s.textureName);
    s.textureName[sizeof s.textureName - 1] = 0;
    // Bit 2 is set on every surface and 8 is added for the alpha and alpha-test names. A bindFlags
    // of 1 gives 10, while the sky's 4 is masked away and gives 2.
    s.flags[0] = static_cast<uint8_t>(2 | ((m.bindFlags & 3) ? 8 : 0));
    std::memcpy(s.colour, m.litColour, 4);
    // The mapping's second value: rings of the sweep per texture repeat.
    s.repeatCount = m.mapping[1] > 0.0f ? m.mapping[1] : 0.0f;
  }
  // The batch code is given the address of this vector's storage, so the paths that release the
  // vector also hand over a null table.
  SetBatchSurfaces(d.surfaces.data(), int(d.surfaces.size()), nullptr, 0, false);
}

// Derives sun, sky and ground light from the chosen scheme, then passes them on to the camera, the
// vertex lighting, the fog and the sky-named materials. The order matters: the sky picture can
// change the sky colour, which feeds the sky light, which in turn feeds the ground light. With no
// schemes it only clears the two sky materials.
void ApplyWorldLightScheme(World& w) {
  WorldDrawing& d = Drawing(w);
  d.skyMaterial = d.environmentMaterial = nullptr;
  if (w.lightSchemeCount <= 0) return;
  const LightScheme& s = w.lightSchemes[std::clamp(w.lightScheme, 0, w.lightSchemeCount - 1)];
  std::memcpy(d.skyColour, s.skyColour, 3);
  if (WorldHasDisplay() && s.picture[0]) {
    char name[24];
    // The precision stops the read after 16 characters, so a picture field filled to its end
    // without a terminator is still copied correctly.
    std::snprintf(name, sizeof name, "%.16s", s.picture);
    d.skyMaterial = GetMaterialByName(name, 0, 0, 0, 0, 0, nullptr);
    const Texture* t = CheckTextureLoaded(d.skyMaterial, name);
    // A sky of the world's own gives the sky light its colour (a picture without an average keeps the
    // scheme's).
    if (t && d.skyMaterial != GetDefaultMaterial() && (t->average[0] | t->average[1] | t->average[2]))
      std::memcpy(d.skyColour, t->average, 3);
    if (FindEnvironmentPicture(w, name, sizeof name)) d.environmentMaterial = GetMaterialByName(name, 0, 0, 0, 0, 0, nullptr);
  }
  for (int c = 0; c < 3; ++c) {
    d.sun[c] = Strength(s.sunColour[c], s.sunStrength);
    d.sky[c] = Strength(d.skyColour[c], s.skyStrength);
  }
  const float h = s.sunHeading, e = s.sunElevation;
  // A unit vector in 16.16 pointing towards the sun. Heading and elevation 0 give (0, 65536, 0);
  // raising the elevation moves length from the flat part into z.
  d.sunDirection = {RoundEven(-DSin(h) * DCos(e) * 65536.0f), RoundEven(DCos(h) * DCos(e) * 65536.0f),
                    RoundEven(DSin(e) * 65536.0f)};
  const TrackMaterial* first = w.materials.Get(0);
  // The first palette colour of material 0 stands for the ground; without a palette a middle grey
  // of 128 is used for all three channels.
  const uint8_t* P = first && first->paletteCount > 0 ? first->palette.get() : nullptr;
  for (int c = 0; c < 3; ++c) {
    const int64_t p = P ? P[c] : 128;
    // Light falling on flat ground times the ground colour. With p 128, sun 200, sky 100 and a sun
    // z of 32768, the sun part is 25600 / 2 = 12800 and the sky part 128 * 127 = 16256; together
    // 29056 >> 8 = 113.
    const int64_t lit = ((int64_t(d.sun[c]) * p) * d.sunDirection.z >> 16) + p * (int64_t(d.sky[c]) * 255 / 200);
    d.ground[c] = static_cast<uint8_t>(std::min<int64_t>(lit >> 8, 255));
  }
  SetDrawLighting(d, s);
  LoadEnvironmentTexture(w);
  const uint32_t fog = (uint32_t(s.fogColour[0]) << 16) | (uint32_t(s.fogColour[1]) << 8) | s.fogColour[2];
  SetFogRange(fog, 4.0f, s.fogEnd);
  // Materials named for the sky take the new scheme's picture.
  if (!d.materials.empty()) BindWorldMaterials(w);
}

// Switches the world to the scheme now selected in lightScheme. Built levels are thrown away after
// the new light is set, so the next draw builds them again with it.
void RelightWorld(World& w) {
  // The merged meshes hold the old light: every object draws from its own levels until the next rebuild.
  FreeWorldMeshes(w);
  ApplyWorldLightScheme(w);
  for (int i = 0; i < w.objectCount; ++i)
    if (w.objects[i]->IsSolid()) static_cast<LodMeshObject&>(*w.objects[i]).FreeCurrentLevel();
}

namespace {
void ForgetReleasedDevice(World& w, WorldDrawing& d);
}  // namespace

// Releases everything the world holds for drawing; the world itself stays and can be drawn again,
// since the record and levels are remade on demand.
void FreeWorldDrawing(World& w) {
  // Without the device that made them, the meshes and materials are gone already: only forget them.
  if (w.drawing && (g_engine.state != 2 || w.drawing->device != g_engine.created)) ForgetReleasedDevice(w, *w.drawing);
  for (int i = 0; i < w.objectCount; ++i) {
    WorldObject& o = *w.objects[i];
    if (o.IsSolid()) static_cast<LodMeshObject&>(o).FreeCurrentLevel();
    if (o.GetType() == kObjAnimatedInstance) static_cast<AnimatedInstance&>(o).node.reset();
  }
  for (int i = 0; i < w.modelCount; ++i) w.models[i].FreeObject();
  FreeWorldMeshes(w);
  // The batch table must be let go before the reset below destroys the surfaces it was given.
  if (w.drawing) SetBatchSurfaces(nullptr, 0, nullptr, 0, false);
  w.drawing.reset();
}

// LodMeshObject drawing.

const ColourBytes* BakedColours(const LevelLighting& l) {
  // Null tells the caller that the level has no baked colours. The pointer looks into the
  // lighting's own storage and lives only as long as that does.
  return l.count2 > 0 && l.words2 ? reinterpret_cast<const ColourBytes*>(l.words2.get()) : nullptr;
}
const int32_t* BakedEdges(const LevelLighting& l) {
  // A count of 1 is treated like an empty table; at least two words are needed.
  return l.count3 > 1 && l.words3 ? reinterpret_cast<const int32_t*>(l.words3.get()) : nullptr;
}

LodMeshObject::~LodMeshObject() = default;

void LodMeshObject::FreeCurrentLevel() {
  if (currentLevel) currentLevel->Reset();
  currentLevel.reset();
}

// Sets the distance band in which DrawLevel keeps the built level. With reaches of 100 and 200,
// level 0 holds up to 105 and level 1 from 95 to 210. An object moving away therefore changes at
// 105 but changes back only below 95.
void LodMeshObject::SetLevelReach(int level) {
  if (!currentLevel || level < 0 || level >= kMaxLodLevels) return;
  currentLevel->far = RoundEven(float(levels[level].maxDistance) * 1.05f);
  currentLevel->near = level > 0 ? RoundEven(float(levels[level - 1].maxDistance) * 0.95f) : 0;
}

void LodMeshObject::Draw() {
  if (gridFlags[0]) return;
  const Camera* cam = CurrentCamera;
  if (!cam) return;
  // Subtracting in 64 bits avoids signed overflow for far apart positions. Rotation and frustum
  // test then work on camera-relative values.
  const FixedVec3 rel{Low32(int64_t(centre.x) - cam->position.x), Low32(int64_t(centre.y) - cam->position.y),
                      Low32(int64_t(centre.z) - cam->position.z)};
  FixedVec3 inView;
  FixedMat3::Transform(ViewMatrixFixed.rotation, rel, inView);
  if (TestSphereInFrustum(inView, boundingRadius) == kSphereOutside) {
    // The mask belongs to one frame, so an object out of view must drop it too, or old shadows
    // would show up when it returns.
    shadowMask = 0;
    return;
  }
  ++g_worldDrawStats.objectsDrawn;
  int32_t distance = 0;
  // Measured to the near side of the bounding sphere and held at 0 when the camera is inside it.
  // The square root is skipped for opaque objects that have neither distance levels nor a merged
  // mesh.
  if (transparency || usesDistance || levels[0].mesh != -1) distance = std::max(0, IntLength3D(rel.x, rel.y, rel.z) - boundingRadius);
  if (transparency) {
    DepthSortNode* n = transparency == 2 ? InsertUnsortedNode(distance) : InsertDepthSortNode(distance);
    // When no node is to be had the object is left out of this frame. Kind 0 is what makes the
    // walk in DrawWorld read the payload as a LodMeshObject, so it must match the payload's type.
    if (n) {
      n->payload = this;
      n->key = distance;
      n->kind = 0;
    }
  } else {
    DrawLevel(distance, false);
  }
  shadowMask = 0;
}

void LodMeshObject::DrawLevel(int32_t distance, bool sorted) {
  // Objects that ignore distance count as being at 0, which selects their first level.
  const int32_t d = usesDistance ? distance : 0;
  // A level merged into a world render mesh is marked there; the mesh draws it with the others.
  if (levels[0].mesh != -1 && g_trackWorld && WorldRenderMesh(*g_trackWorld, 0)) {
    // The first level that reaches d decides, so the levels have to be in order of rising
    // maxDistance. Beyond the last one nothing is marked and the object is not seen.
    for (int i = 0; i < levelCount && i < kMaxLodLevels; ++i) {
      if (levels[i].maxDistance < d) continue;
      if (RenderMesh* mesh = WorldRenderMesh(*g_trackWorld, levels[i].mesh)) {
        mesh->MarkElement(levels[i].element, shadowMask);
        // The sorted walk runs after the merged meshes were drawn, so a mark made now would wait
        // for a later pass; the mesh is drawn on the spot instead.
        if (sorted) {
          if (shadowMask)
            mesh->DrawLitElements(g_worldLightLimit);
          else
            mesh->DrawElements();
        }
      }
      break;
    }
    return;
  }
  // Outside the built level's band (near, far] the level gives way; the band is wider than the level's
  // reach both ways, so an object at a boundary does not rebuild every frame.
  if (currentLevel && (d < currentLevel->near || (currentLevel->far != -1 && d > currentLevel->far)))
    FreeCurrentLevel();
  if (!currentLevel) {
    int pick = -1;
    for (int i = 0; i < levelCount && i < kMaxLodLevels; ++i)
      if (levels[i].maxDistance >= d) {
        pick = i;
        break;
      }
    // A true result is relied on to mean that currentLevel is set, as it is used below without a
    // test.
    if (pick >= 0 && BuildLod(pick, 0)) {
      ++g_worldDrawStats.levelsBuilt;
    } else if (!currentLevel) {
      // Beyond the last level: an empty level that stays until the object comes back within reach.
      currentLevel = std::make_unique<LodLevel>();
      // This also covers a failed build. The distance is then usually below near, so the next draw
      // discards the empty level and tries the build again. With no levels at all near is 0 and
      // the empty level stays.
      currentLevel->near = levelCount > 0 ? levels[std::min<int>(levelCount, kMaxLodLevels) - 1].maxDistance : 0;
      currentLevel->far = -1;
    }
  }
  currentLevel->Draw();
}

// The world.

namespace {

void ForgetNodeMeshes(SceneNode& n) {
  n.ClearRenderMesh();
  for (int i = 0; i < n.ChildCount(); ++i) ForgetNodeMeshes(*n.Child(i));
}

// The device that made the materials, meshes and textures was released: they are gone with it. Only the
// references are dropped; everything is bound and built again on the new device.
void ForgetReleasedDevice(World& w, WorldDrawing& d) {
  d.materials.clear();
  d.surfaces.clear();
  SetBatchSurfaces(nullptr, 0, nullptr, 0, false);
  d.skyMaterial = d.environmentMaterial = nullptr;
  d.meshes.clear();
  for (int i = 0; i < w.objectCount; ++i) {
    WorldObject& o = *w.objects[i];
    if (o.IsSolid()) {
      auto& m = static_cast<LodMeshObject&>(o);
      m.FreeCurrentLevel();
      // Element numbers refer to the meshes just dropped. With -1 DrawLevel takes the path that
      // builds the object's own level.
      for (LodLevelDef& l : m.levels) l.mesh = -1;
    } else if (o.GetType() == kObjAnimatedInstance) {
      auto& a = static_cast<AnimatedInstance&>(o);
      if (a.node) ForgetNodeMeshes(*a.node);
      a.node.reset();
    }
  }
  for (int i = 0; i < w.modelCount; ++i) {
    if (w.models[i].node) ForgetNodeMeshes(*w.models[i].node);
    w.models[i].FreeObject();
  }
}

}  // namespace

namespace {

// The drawing of the current device, its materials bound and lit on first use.
WorldDrawing& PreparedDrawing(World& w) {
  WorldDrawing& d = Drawing(w);
  if (d.device != g_engine.created) {
    // A device value of 0 means nothing was ever bound, so there is nothing to forget.
    if (d.device != 0) ForgetReleasedDevice(w, d);
    d.device = g_engine.created;
  }
  if (d.materials.empty() && w.materials.count > 0) {
    // Binding comes first because the scheme only rebinds when the material list is filled. That
    // second bind is what gives sky-named materials their picture in place of the fallback.
    BindWorldMaterials(w);
    ApplyWorldLightScheme(w);
  }
  return d;
}

void ClearToSky(const WorldDrawing& d) {
  // Uses the sky colour before skyStrength is applied, so the background does not dim with the sky
  // light.
  ClearScreen((0xFFu << 24) | (uint32_t(d.skyColour[0]) << 16) | (uint32_t(d.skyColour[1]) << 8) | d.skyColour[2], 3);
}

}  // namespace

void ClearToWorldSky(World& w) { ClearToSky(PreparedDrawing(w)); }

namespace {
// Set by ResetDepthSort and used up by the next DrawWorld, which then keeps the nodes already
// queued. If it is not set, DrawWorld empties the sort itself.
bool g_depthSortKept = false;
Car* g_pendingTransparentCar = nullptr;
}  // namespace

void ResetDepthSort() {
  g_depthSort.Reset();
  g_depthSortKept = true;
  g_pendingTransparentCar = nullptr;
}

// Returns false when no node could be had; the car is then not queued and the caller has to deal
// with it. The car is not owned and must live until DrawWorld has walked the tree.
bool NewCarSortNode(Car& car, int32_t distance) {
  DepthSortNode* n = InsertDepthSortNode(distance);
  if (!n) return false;
  n->payload = &car;
  n->key = distance;
  n->kind = 1;
  return true;
}

// Holds one car only: a second call replaces the first, and null cancels it. Call it after
// ResetDepthSort, which clears it.
void SetPendingTransparentCar(Car* car) { g_pendingTransparentCar = car; }

void DrawWorld(World& w, bool clearToSky) {
  g_worldDrawStats = {};
  g_drawSequence = 0;
  WorldDrawing& d = PreparedDrawing(w);
  // Repeated for every view because the camera may not be the one that was current when the scheme
  // was applied.
  if (w.lightSchemeCount > 0) SetDrawLighting(d, w.lightSchemes[std::clamp(w.lightScheme, 0, w.lightSchemeCount - 1)]);
  ClearTextureProjector();
  if (clearToSky) ClearToSky(d);
  g_worldDrawStats.order[0] = ++g_drawSequence;

  if (!g_depthSortKept) {
    g_depthSort.Reset();
    g_pendingTransparentCar = nullptr;
  }
  g_depthSortKept = false;
  // Trees and flags as the detail settings allow this view; flags stay still and unseen without wind.
  g_sceneryDraw.sphereViewDone = false;
  g_sceneryDraw.hideTrees = g_noTrees & 6;
  g_sceneryDraw.hideCloth = (g_noFlags & 6) || w.raceStart.wind == 0;
  const uint32_t bit = w.ConfigurationBit();
  for (int i = 0; i < w.objectCount; ++i) {
    WorldObject& o = *w.objects[i];
    if (o.InConfiguration(bit)) o.Draw();
  }
  // The merged meshes with the elements marked by the objects above.
  if (w.drawing)
    for (RenderMesh* m : w.drawing->meshes)
      if (m) {
        m->DrawElements();
        m->DrawLitElements(g_worldLightLimit);  // the elements that receive car shadows
      }
  // Knocked instances where their bodies lie.
  for (int i = 0; i < w.objectCount; ++i) {
    // Drawn in a loop of their own after the merged meshes, and only for the instances that report
    // they are drawn from their body.
    WorldObject& o = *w.objects[i];
    if (o.GetType() != kObjModelInstance || !o.InConfiguration(bit)) continue;
    auto& m = static_cast<ModelInstance&>(o);
    if (m.DrawnFromBody()) {
      m.DrawBody();
      ++g_worldDrawStats.bodiesDrawn;
    }
  }
  g_worldDrawStats.order[1] = ++g_drawSequence;

  QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  WalkDepthSortTree(
      [](DepthSortNode& n, void*) {
        if (!n.payload) return;
        if (n.kind == 1)
          DrawCarTransparent(*static_cast<Car*>(n.payload), 0);
        else
          static_cast<LodMeshObject*>(n.payload)->DrawLevel(n.key, true);
        ++g_worldDrawStats.sortedDrawn;
      },
      nullptr);
  ReportDepthSortPool(OrthoScale != 0);
  // Drawn after the whole sorted walk but while blending is still on, so it lies over every sorted
  // item.
  if (g_pendingTransparentCar) DrawCarTransparent(*g_pendingTransparentCar, 0);
  g_pendingTransparentCar = nullptr;
  QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  g_worldDrawStats.order[2] = ++g_drawSequence;
}

// The relative position is written even when the sphere is out of view, but without a camera
// neither output is touched. Both outputs may be null.
bool SphereInView(const FixedVec3& at, int32_t radius, FixedVec3* relative, int* planes) {
  const Camera* cam = CurrentCamera;
  if (!cam) return false;
  const FixedVec3 rel{Low32(int64_t(at.x) - cam->position.x), Low32(int64_t(at.y) - cam->position.y),
                      Low32(int64_t(at.z) - cam->position.z)};
  if (relative) *relative = rel;
  FixedVec3 inView;
  FixedMat3::Transform(ViewMatrixFixed.rotation, rel, inView);
  const int cut = TestSphereInFrustum(inView, radius);
  if (planes) *planes = cut;
  return cut != kSphereOutside;
}

void AddQuadSeenFromCamera(const int v[4], const float* const c[4]) {
  // The first triangle turns clockwise on the screen when its normal points back at the camera.
  float e1[3], e2[3];
  for (int a = 0; a < 3; ++a) e1[a] = c[1][a] - c[0][a], e2[a] = c[2][a] - c[0][a];
  // The corners must be relative to the camera, as corner 0 doubles as the line of sight. For
  // corners (0,1,0), (1,1,0), (1,1,1) the normal is (0,-1,0) and turn is -1, so the given order is
  // kept. An edge-on quad gives 0 and takes the reversed order.
  const float turn = (e1[1] * e2[2] - e1[2] * e2[1]) * c[0][0] + (e1[2] * e2[0] - e1[0] * e2[2]) * c[0][1] +
                     (e1[0] * e2[1] - e1[1] * e2[0]) * c[0][2];
  if (turn < 0.0f)
    Add3DQuad(v[0], v[1], v[2], v[3]);
  else
    Add3DQuad(v[0], v[3], v[2], v[1]);
}

void SetWorldStartCamera(const World& w, Camera* camera, int width, int height, float eyeHeight, float back) {
  FixedVec3 place;
  float heading = 0.0f;
  w.GetStartPosition(&place, &heading, 0, 1, nullptr);
  SetWorldCameraBehind(w, camera, place, -DSin(heading), DCos(heading), width, height, eyeHeight, back);
}

void SetWorldCameraBehind(const World& w, Camera* camera, const FixedVec3& place, float forwardX, float forwardY,
                          int width, int height, float eyeHeight, float back) {
  float fx = forwardX, fy = forwardY;
  const float flat = std::sqrt(fx * fx + fy * fy);
  // A direction with almost no flat part cannot be normalised, so the view falls back to +y.
  if (flat < 1e-4f) {
    fx = 0.0f, fy = 1.0f;
  } else {
    fx /= flat, fy /= flat;
  }
  // Looking along +y from the origin with back 6 and eyeHeight 2 puts the eye at (0, -6, 2).
  const FixedVec3 eye{Low32(int64_t(place.x) - RoundEven(fx * back * 65536.0f)),
                      Low32(int64_t(place.y) - RoundEven(fy * back * 65536.0f)),
                      Low32(int64_t(place.z) + RoundEven(eyeHeight * 65536.0f))};
  // Back axis: against the view, tilted so that the view dips about 8 degrees.
  const float dip = 0.14f, n = std::sqrt(1.0f + dip * dip);
  const FixedVec3 backAxis{RoundEven(-fx / n * 65536.0f), RoundEven(-fy / n * 65536.0f), RoundEven(dip / n * 65536.0f)};
  // Before anything has been prepared for drawing there is no sun direction, so light from
  // straight above is used.
  const FixedVec3 light = w.drawing ? w.drawing->sunDirection : FixedVec3{0, 0, kFixedOne};
  InitCamera(camera, eye, backAxis, 2.0f, light);
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, width, height, 0.0f, 0.0f, 2.0f, 1.0f);
}

// Null until a track world has a drawing record and its scheme has supplied a picture, so callers
// must test the result.
Material* WorldSkyMaterial() {
  return g_trackWorld && g_trackWorld->drawing ? g_trackWorld->drawing->skyMaterial : nullptr;
}
Material* WorldEnvironmentMaterial() {
  return g_trackWorld && g_trackWorld->drawing ? g_trackWorld->drawing->environmentMaterial : nullptr;
}

}  // namespace kvz
