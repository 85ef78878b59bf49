/*
 * Turns a car's model into render meshes and draws them: a solid list, an alpha list when some
 * material needs one, a shadow shape and one mesh per lamp slot found. BuildDrawLists collects the
 * materials, has SetupLightMeshes match lamp parts by name, then fills the lists part by part. The
 * meshes hang on the Car, with the render mesh generation they were built in; when that no longer
 * matches, the pointers are dropped instead of deleted. At draw time LitLampMask turns the drive
 * state into slot bits, which DrawCarModel takes to choose the lamp meshes. Skin names and plate
 * coordinates are written into the model's own texture and material records.
 */
#include "vehicle/car_draw_lists.h"

#include "vehicle/vehicle_class.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/textutil.h"
#include "platform/gl_device.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/number_plates.h"
#include "render/object_file.h"
#include "render/render_state.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/drive_state.h"
#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

int g_drawListNumber = 0;   // one count for the body meshes of every car
int g_lightListNumber = 0;  // the lamp meshes count apart

bool HasGraphics() { return g_engine.state == 2; }

// Visits the parent before its children, to any depth, so f also reaches textures and materials
// held by nested models.
template <typename F>
void ForEachModel(ObjectModel& m, F&& f) {
  f(m);
  for (ObjectModel& c : m.children) ForEachModel(c, f);
}

// A skin name as it may stand in a file name: at most 15 bytes of a possibly unterminated record;
// anything else falls back to the default skin name.
void SkinName(const char* raw, char out[16]) {
  std::memset(out, 0, 16);
  std::memcpy(out, raw, 15);
  if (!IsPlainFileName(out, 15)) std::snprintf(out, 16, "%s", "DEFAULT");
}

// Null and repeated materials are skipped, and once the list holds kMaxNodeMaterials further ones
// are dropped without notice. The order of first appearance is kept.
void AddDistinct(std::vector<Material*>& list, Material* m) {
  if (!m || list.size() >= size_t(kMaxNodeMaterials)) return;
  for (Material* x : list)
    if (x == m) return;
  list.push_back(m);
}

// Sub-mesh i gets materials[i], so the list's order fixes the sub-mesh order. Prefix and number
// form the name: "SOL" and 3 give SOL3.
RenderMesh* MeshOfMaterials(const char* prefix, int number, const std::vector<Material*>& materials) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%d", prefix, number);
  RenderMesh* mesh = CreateRenderMesh(name);
  mesh->CreateSubMeshes(int(materials.size()), kCarModelParts);
  for (size_t i = 0; i < materials.size(); ++i) mesh->SetSubMeshMaterial(int(i), materials[i]);
  return mesh;
}

// The model part names that make up one lamp slot. Only the first count entries are set; kind
// limits the slot to one side of the car, 1 keeping points with x below 0, 2 those above 0, and 0
// keeping both.
struct LightNames {
  const char* names[4];
  int count;
  int kind;
};
// Rows are read by slot number, the same number that serves as bit position in the lamp mask, so a
// row can't move without its kLight constant. The two indicator rows share their names and differ
// only in kind.
const LightNames kLightNames[kCarLightSlots] = {
    {{"l_brk", "l_sbrk", "l_tbrk", "l_cbrk"}, 4, 0},
    {{"l_head", "l_side"}, 2, 0},
    {{"l_tail"}, 1, 0},
    {{"l_rind", "l_find", "l_rsind", "l_fsind"}, 4, 1},
    {{"l_rind", "l_find", "l_rsind", "l_fsind"}, 4, 2},
    {{"l_rfog"}, 1, 0},
    {{"l_ffog"}, 1, 0},
    {{"l_rev"}, 1, 0},
};
// Leaves out l_cbrk, so a model whose only brake part is that one gets no tail lamp from the
// fallback.
const char* const kTailFallback[3] = {"l_brk", "l_sbrk", "l_tbrk"};

// Doubled for the lamp's glow, unless the display already shades twice as bright.
uint32_t LampColour(const uint8_t c[4]) {
  int rgb[3];
  // Without overbright, 100 becomes 200 and 127 becomes 254; from 128 up the result is held at
  // 255, which keeps it within a byte. The fourth byte of c is not read.
  for (int i = 0; i < 3; ++i) rgb[i] = g_vertexLighting.overbright ? c[i] : (c[i] >= 128 ? 255 : c[i] * 2);
  return PackColour(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

void SetSkinTextureNames(Car& car, bool defaultSkin) {
  if (!car.model) return;
  // A car with an empty colour list uses its active colour even when the default skin is asked
  // for.
  const ColourConfig* config = defaultSkin && !car.colours.empty() ? &car.colours[0] : car.activeColour;
  char skin[16];
  SkinName(config ? config->name : "DEFAULT", skin);
  // At most four characters of the short name are taken: "ABCD" with skin "RED" gives "ABCD_RED".
  std::snprintf(car.skinTextureName, sizeof car.skinTextureName, "%.4s_%s", car.shortName, skin);
  ForEachModel(*car.model, [&](ObjectModel& m) {
    for (ModelTexture& t : m.textures) {
      // Bit 0 marks the textures that take the car's skin; the others keep the names they have.
      if (!(t.flags & 1)) continue;
      std::memset(t.name, 0, sizeof t.name);
      std::snprintf(t.name, sizeof t.name, "%s", car.skinTextureName);
    }
  });
  ApplyPartColours(car);
}

void SetPlateUVs(Car& car) {
  if (!car.model) return;
  // The plate texture holds four rows of 16, counted from offset 48 downwards: slot 1 gives 32,
  // slot 3 gives 0, and slot 5 wraps to row 1 and gives 32 again. Slot 0 and the -1 of a car
  // without a plate both use row 0.
  const int row = car.plateSlot > 0 ? car.plateSlot % 4 : 0;
  ForEachModel(*car.model, [&](ObjectModel& m) {
    for (ModelMaterial& mat : m.materials) {
      if (mat.texture >= m.textures.size()) continue;
      const char* name = m.textures[mat.texture].name;
      if (!EqualsNoCase(name, "s_plate") && !EqualsNoCase(name, "s_plate_atest")) continue;
      mat.offsetU = 0;
      mat.offsetV = uint8_t(48 - row * 16);
      mat.scaleU = 64;
      mat.scaleV = 16;
    }
  });
}

// Returns how many of the names the model has and stores the matching parts' addresses as keys,
// which ColourLightMesh compares with those in points and triangles; they hold only while
// model.parts stays in place. A negative part fills the keys but creates no mesh.
int SetupLightSlot(CarLightSlot& slot, ObjectModel& model, int part, const char* const* names, int nameCount,
                   int kind) {
  for (const void*& k : slot.keys) k = nullptr;
  slot.kind = uint8_t(kind);
  slot.textured = 0;
  slot.material = nullptr;
  int found = 0;
  const ModelPart* first = nullptr;
  for (const ModelPart& p : model.parts) {
    for (int i = 0; i < nameCount && i < 4; ++i) {
      if (!EqualsNoCase(p.name, names[i])) continue;
      // When several parts share a name, the first is kept and the rest are not counted.
      if (!slot.keys[i]) {
        slot.keys[i] = &p;
        ++found;
        // First in the model's order, not in the order of names; its mapping decides the material
        // for the whole slot.
        if (!first) first = &p;
      }
    }
  }
  if (!found || part < 0) return found;
  Material* material = nullptr;
  // Each index on the way from part to mapping to material to texture is checked; a break anywhere
  // leaves material null, and the slot falls back to plain white, untextured.
  if (first->mapping < model.mappings.size()) {
    const int32_t mi = model.mappings[first->mapping].material;
    if (mi >= 0 && size_t(mi) < model.materials.size()) {
      const ModelMaterial& mat = model.materials[size_t(mi)];
      if (mat.texture < model.textures.size() && model.textures[mat.texture].name[0] && mat.resolved) {
        material = static_cast<Material*>(mat.resolved);
        slot.textured = 1;
      }
    }
  }
  slot.material = material ? material : g_shared.plainWhite;
  char name[16];
  std::snprintf(name, sizeof name, "PRT%d", g_lightListNumber++);
  // Overwrites the pointer, so an earlier mesh must be released first, as SetupLightMeshes does.
  slot.drawList = CreateRenderMesh(name);
  slot.drawList->CreateSubMeshes(1, kCarModelParts);
  slot.drawList->SetSubMeshMaterial(0, slot.material);
  return found;
}

void SetupLightMeshes(Car& car, int part) {
  if (!car.model) return;
  for (int s = 0; s < kCarLightSlots; ++s) {
    CarLightSlot& slot = car.lightSlots[s];
    DeleteRenderMesh(&slot.drawList);
    std::memcpy(slot.colour, car.lightColours[s], 4);
    const LightNames& n = kLightNames[s];
    const int found = SetupLightSlot(slot, *car.model, part, n.names, n.count, n.kind);
    // A model without tail lamps shows its brake lamps dimmed as tail lamps.
    if (s == kLightTail && found == 0) SetupLightSlot(slot, *car.model, part, kTailFallback, 3, 0);
  }
}

// Adds one element to the lamp mesh for this part. The element is opened and closed even when the
// part has no node or no point matches, which keeps element numbers equal to part numbers.
void ColourLightMesh(Car& car, RenderMesh* list, int part, const CarLightSlot& slot, uint32_t colour) {
  const MeshNode* node = CarModelPart(car, part);
  if (!list) return;
  list->BeginElement();
  SubMesh* sub = list->SubMeshCount() > 0 ? &list->subMeshes[0] : nullptr;
  if (node && sub) {
    const auto matches = [&](ColourRef key) {
      for (const void* k : slot.keys)
        if (k && k == key) return true;
      return false;
    };
    // New indices by point; a lamp may have any number of vertices.
    std::vector<int32_t> index(node->points.size(), -1);
    for (size_t i = 0; i < node->points.size(); ++i) {
      const MeshPoint& p = node->points[i];
      if (!matches(p.colour)) continue;
      // A point at exactly x = 0 belongs to neither side, and a triangle that loses a corner here
      // is dropped below, so one that crosses the centre line shows in neither indicator.
      if ((slot.kind == 1 && p.position.x >= 0) || (slot.kind == 2 && p.position.x <= 0)) continue;
      MeshVertex v = ToMeshVertex(p);
      v.u = p.u;
      v.v = p.v;
      v.diffuse = colour;
      index[i] = sub->AddVertex(v);
    }
    for (const MeshTriangle& t : node->triangles) {
      if (!matches(t.part)) continue;
      // -1 stands both for a corner outside the point list and for a point left out above.
      const int32_t a = t.corners[0] < index.size() ? index[t.corners[0]] : -1;
      const int32_t b = t.corners[1] < index.size() ? index[t.corners[1]] : -1;
      const int32_t c = t.corners[2] < index.size() ? index[t.corners[2]] : -1;
      if (a >= 0 && b >= 0 && c >= 0) sub->AddTriangle(a, c, b);  // device winding, as the body's
    }
  }
  list->EndElement();
}

// An existing solid list counts as already built and makes this return at once, so stale pointers
// must be cleared before a rebuild.
void BuildDrawLists(Car& car) {
  if (!HasGraphics() || g_dedicatedHost || car.drawLists[kListSolid] || !car.model) return;
  std::vector<Material*> solid, alpha;
  for (int i = 0; i < kCarModelParts; ++i) {
    const MeshNode* node = CarModelPart(car, i);
    if (!node) continue;
    // Gathered over the whole car before any mesh is created, because the parts share one set of
    // sub-meshes per list.
    for (const MaterialRange& r : node->ranges) AddDistinct((r.flags & kRangeAlpha) ? alpha : solid, r.material);
  }
  car.drawListGeneration = RenderMeshGeneration();
  const int number = g_drawListNumber++;
  car.drawLists[kListSolid] = MeshOfMaterials("SOL", number, solid);
  if (!alpha.empty()) car.drawLists[kListAlpha] = MeshOfMaterials("ALP", number, alpha);
  car.drawLists[kListShadow] = MeshOfMaterials("SHD", number, {g_shared.whiteShape});
  SetupLightMeshes(car, 0);
  ApplyPartColours(car);
  for (int i = 0; i < kCarModelParts; ++i) {
    const MeshNode* node = CarModelPart(car, i);
    for (CarLightSlot& slot : car.lightSlots) {
      if (slot.drawList) ColourLightMesh(car, slot.drawList, i, slot, LampColour(slot.colour));
    }
    if (node) {
      node->FillRenderMesh(car.drawLists[kListSolid], 0);
      if (car.drawLists[kListAlpha]) node->FillRenderMesh(car.drawLists[kListAlpha], 1);
      if (i == 1 && node->GetTriangleCount() > 0) node->FillShapeMesh(car.drawLists[kListShadow]);
    } else {
      // Every list keeps one element per part, so that element i is always part i.
      car.drawLists[kListSolid]->BeginElement(), car.drawLists[kListSolid]->EndElement();
      if (car.drawLists[kListAlpha]) car.drawLists[kListAlpha]->BeginElement(), car.drawLists[kListAlpha]->EndElement();
    }
  }
  // A model whose body is all in its first part casts the shadow of that part.
  if (car.drawLists[kListShadow]->elementCount == 0)
    if (const MeshNode* body = CarModelPart(car, 0)) body->FillShapeMesh(car.drawLists[kListShadow]);
  for (CarLightSlot& slot : car.lightSlots)
    if (slot.drawList) slot.drawList->Finish(false);
  car.drawLists[kListSolid]->Finish(false);
  if (car.drawLists[kListAlpha]) car.drawLists[kListAlpha]->Finish(false);
  car.drawLists[kListShadow]->Finish(true);
}

void FreeDrawLists(Car& car) {
  // Lists built before the device let its meshes go are already freed.
  if (car.drawListGeneration != RenderMeshGeneration()) return ClearDrawLists(car);
  for (RenderMesh*& m : car.drawLists) DeleteRenderMesh(&m);
  for (CarLightSlot& slot : car.lightSlots) DeleteRenderMesh(&slot.drawList);
}

// Drops the pointers without deleting the meshes, so it suits only lists that went with their
// device; live ones would be lost to FreeDrawLists. The zero count keeps SetEnvironmentTexture off
// the old materials.
void ClearDrawLists(Car& car) {
  for (RenderMesh*& m : car.drawLists) m = nullptr;
  for (CarLightSlot& slot : car.lightSlots) slot.drawList = nullptr;
  car.envMaterialCount = 0;
  RefreshModelNodes(car);
}

void RefreshModelNodes(Car& car) {
  // The body's child parts got their meshes in the lists' generation: they went with the same device.
  if (MeshNode* body = CarModelPart(car, 0))
    for (int i = 0; i < body->ChildCount(); ++i) body->Child(i)->ClearRenderMesh();
}

// Touches only the child parts' meshes; the car's own list pointers stay as they are.
void ForgetStaleNodeMeshes(Car& car) {
  if (car.drawListGeneration != RenderMeshGeneration()) RefreshModelNodes(car);
}

// The old plate slot is given back before a new one is requested, and the new slot is set before
// the model is rebuilt.
void RebuildCarModel(Car& car) {
  ReleaseNumberPlate(car.plateSlot);
  car.plateSlot = HasGraphics() && !g_dedicatedHost ? GetNumberPlate(car.plateText) : -1;
  RebuildModel(car, false);
}

void RefreshCarGraphics(Car& car) {
  if (!HasGraphics()) return;
  // Clearing empties the solid list pointer, which lets BuildDrawLists run again; lists of the
  // current generation pass through untouched.
  if (car.drawLists[kListSolid] && car.drawListGeneration != RenderMeshGeneration()) ClearDrawLists(car);
  BuildDrawLists(car);
}

void SetEnvironmentTexture(Car& car) {
  UpdateEnvironmentMaterials();
  if (!CarModelPart(car, 0)) return;
  Texture* env = GetEnvironmentTexture();
  for (int i = 0; i < car.envMaterialCount && i < kMaxCarEnvMaterials; ++i)
    if (car.envMaterials[i]) SetMaterialSecondTexture(car.envMaterials[i], env);
}

// Bit s stands for lamp slot s, as DrawCarModel tests it.
uint32_t LitLampMask(const Car& car) {
  const CarDrive& d = car.drive;
  uint32_t mask = 0;
  // The grand prix car flashes its brake lamps while its pit limiter is on; others light them on braking.
  const bool brake = car.typeIndex == kClassGrandPrix ? (d.pitLimiter != 0 && d.blinkTimer < 100) : d.brake >= 0.05f;
  if (brake) mask |= 1u << kLightBrake;
  // Flashing lights the head lamps alone; the tail lamps follow the headlight switch.
  if (d.headlights || car.controls[kCtlFlash] != 0) mask |= 1u << kLightHead;
  if (d.headlights) mask |= 1u << kLightTail;
  // Both bits may be set: indicators 3 with the timer at 200 lights both sides, and at 600
  // neither.
  if (d.indicators && d.blinkTimer < 500) {
    if (d.indicators & 1) mask |= 1u << kLightLeftIndicator;
    if (d.indicators & 2) mask |= 1u << kLightRightIndicator;
  }
  if (car.gear == 0) mask |= 1u << kLightReverse;
  return mask;
}

// Draws solid parts, then lit lamps, then the alpha list, so that blended surfaces mix with what
// already lies behind them.
void DrawCarModel(Car& car, const Matrix& world, uint32_t lamps) {
  if (!car.drawLists[kListSolid]) return;
  SetWorldMatrix(world);
  const auto drawAll = [](RenderMesh* m) {
    if (!m) return;
    for (int e = 0; e < m->elementCount; ++e) m->MarkElement(e, 0);
    m->DrawElements();
  };
  drawAll(car.drawLists[kListSolid]);
  // Lamps lie on the body's own triangles: drawn again at the same depth, in their colour.
  for (int s = 0; s < kCarLightSlots; ++s)
    if ((lamps >> s) & 1) drawAll(car.lightSlots[s].drawList);
  if (car.drawLists[kListAlpha]) {
    QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    drawAll(car.drawLists[kListAlpha]);
    // Blending and the world matrix are put back so that later draws don't inherit the car's.
    QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  }
  SetWorldMatrix(gl::IdentityMatrix());
}

}  // namespace kvz
