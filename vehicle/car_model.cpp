/*
 * Turns the ObjectModel that cars share into one car's own node trees, and frees them again.
 * LoadCarModel settles which skin can be shown, then RebuildModel sets plate and skin names and
 * has BuildModelParts make the nodes. The undamaged shape is saved next and the car's damage goes
 * on top of it. Colours and the mirrored side are written into the shared model itself, so they
 * must be set for this car right before its nodes are built.
 */
#include "vehicle/car_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "render/device.h"
#include "render/colour.h"
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/number_plates.h"
#include "render/object_file.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/vehdef.h"

namespace kvz {

namespace {

// Puts the model back on its own side however the build ends, so other cars of the model are unharmed.
struct SideSwapGuard {
  ObjectModel* model = nullptr;
  ~SideSwapGuard() {
    if (model) SwapModelSide(*model);
  }
};

// The variant bits of the active configuration; no configurations, no setup or a variant of 0 all
// mean every part group. An index past the end is set to 0 in the setup itself, so the correction
// lasts.
uint32_t VariantMask(Car& car) {
  if (car.configCount <= 0 || !car.activeSetup) return kAllPartGroups;
  if (car.activeSetup->configuration >= car.configCount) car.activeSetup->configuration = 0;
  const int32_t v = car.configs[car.activeSetup->configuration].variant;
  return v != 0 ? uint32_t(v) : kAllPartGroups;
}

}  // namespace

void ApplyColourRules(ModelPart* entries, int count, const ColourBytes colours[4]) {
  for (int i = 0; i < count; ++i) {
    ModelPart& e = entries[i];
    // '1' to '4' become 0 to 3; any other character falls outside that range and the entry keeps
    // its colour.
    const int slot = e.name[1] - '1';
    if (slot < 0 || slot > 3) continue;
    const ColourBytes& c = colours[slot];
    int num = 0;
    switch (e.name[0]) {
      case 'C': case 'M': num = 5; break;
      case 'D': num = 3; break;
      case 'E': num = 2; break;
      // This continues the loop, not the switch, so an entry with another letter is left as it is.
      default: continue;
    }
    // Multiplied before dividing, rounding down: a component of 200 gives 120 for 'D' and 80 for
    // 'E'.
    e.red = uint8_t(c.r * num / 5);
    e.green = uint8_t(c.g * num / 5);
    e.blue = uint8_t(c.b * num / 5);
  }
}

void ApplyPartColours(Car& car) {
  if (!car.model || !car.activeColour) return;
  ApplyColourRules(car.model->parts.data(), int(car.model->parts.size()), car.activeColour->colours);
}

void ClearMarkerNodes(Car& car) {
  for (void*& m : car.markerNodes) m = nullptr;
}

void FindMarkerNodes(Car& car) {
  ClearMarkerNodes(car);
  MeshNode* part0 = CarModelPart(car, 0);
  if (!part0) return;
  for (int c = 0; c < part0->ChildCount(); ++c) {
    SceneNode* n = part0->Child(c);
    if (n->type != 1 && n->type != 5) continue;
    const FixedVec3 p = n->local.position;
    int slot = p.x > 0 ? 5 : (p.x == 0 ? 4 : 3);
    if (p.y <= 0) slot -= 3;
    // Slots 0 to 5 hold type 1 and 6 to 11 type 5. A type 5 node with x below zero and y above
    // goes to 6 + 3 = 9; of two nodes in one slot the later stays.
    car.markerNodes[(n->type == 5 ? 6 : 0) + slot] = n;
    n->local.rotation.SetScaledIdentity(kFixedOne);
    // Only the signs of the position are kept. A y of zero becomes -1, matching the slot chosen
    // above, so a second search finds the same slots.
    n->local.position = FixedVec3{p.x > 0 ? 1 : (p.x < 0 ? -1 : 0), p.y > 0 ? 1 : -1, 0};
  }
}

void BuildModelParts(Car& car) {
  ClearMarkerNodes(car);
  if (!car.model) return;
  const uint32_t mask = VariantMask(car);
  // Comes before the trees are destroyed, so that meshes of a device that has gone are forgotten
  // rather than freed with their nodes.
  ForgetStaleNodeMeshes(car);
  for (int i = 0; i < kCarModelParts; ++i) {
    if (MeshNode* node = CarModelPart(car, i)) node->DestroyTree();
  }
  SideSwapGuard guard;
  if (car.mirroredDriver) {
    SwapModelSide(*car.model);
    // Set only once the swap is made: the guard undoes that one swap and does nothing for an
    // unmirrored car.
    guard.model = car.model;
  }
  ApplyPartColours(car);
  // Emptied first, so that the list copied into envMaterials below carries nothing over from
  // another car's build.
  ClearReflectiveMaterials();
  LoadModelMaterials(*car.model, false, true, car.plateSlot > 0 ? car.plateSlot / 4 : 0, mask);
  // Part i is the body at detail level i; only the finest carries the child nodes.
  const int parts = std::clamp(int(car.model->lodCount), 1, kCarModelParts);
  car.modelDetail = 0;
  for (int i = 0; i < parts; ++i) {
    auto* node = static_cast<MeshNode*>(car.modelParts[i]);
    // The top nodes outlive a rebuild: only their trees were destroyed above, and FreeCarModel
    // deletes them.
    if (!node) {
      node = new MeshNode();
      car.modelParts[i] = node;
    }
    node->Init();
    BuildSceneNodes(*car.model, *node, nullptr, i, i == 0 ? 1 : 0, 0, nullptr, kFixedOne, kFixedOne, mask);
    node->PruneChildren();
    node->local.rotation.SetScaledIdentity(kFixedOne);
    node->local.position = FixedVec3{};
    car.modelDetail = std::max(car.modelDetail, int32_t(node->points.size()));
  }
  if (!g_dedicatedHost) {
    car.envMaterialCount = std::min(g_reflectiveMaterialCount, kMaxCarEnvMaterials);
    for (int i = 0; i < car.envMaterialCount; ++i) car.envMaterials[i] = g_reflectiveMaterials[i];
    FindMarkerNodes(car);
  }
}

namespace {
int SkinFolderKind(const Car& car);
}  // namespace

void RebuildModel(Car& car, bool defaultSkin) {
  if (car.activeSetup && car.activeSetup->configuration >= car.configCount) car.activeSetup->configuration = 0;
  SetPlateUVs(car);
  SetSkinTextureNames(car, defaultSkin);
  // A downloaded skin loads from the download cache; the user's own and the default from the skins.
  g_carSkinFolderKind = defaultSkin ? 1 : SkinFolderKind(car);
  BuildModelParts(car);
  g_carSkinFolderKind = 1;
  // Must run while the new nodes are still undented, since the dents start from this copy.
  SaveUndamagedShape(car);
  if (!g_dedicatedHost) {
    RestoreUndamagedShape(car, false);
    DeformBody(car);
  }
}

namespace {

// A colour record's name as a skin name: at most 15 of its bytes, which may lack a terminator.
void SkinOf(const ColourConfig& c, char out[16]) {
  std::memset(out, 0, 16);
  std::memcpy(out, c.name, 15);
}

// 1 the user's skins (and the default), 2 the download cache, 3 its high-resolution half.
int SkinFolderKind(const Car& car) {
  if (!car.activeColour) return 1;
  char skin[16];
  SkinOf(*car.activeColour, skin);
  if (!skin[0] || !IsPlainFileName(skin, 15) || !IsPlainFileName(car.shortName, 4)) return 1;
  const std::string pair = std::string(car.shortName) + "_" + skin;
  // The user's own files win over downloads. The high-resolution cache is tried only at setting 2,
  // and the ordinary one is the fallback.
  if (FileExists("data/skins/" + pair + ".jpg") || FileExists("data/skins_dds/" + pair + ".dds")) return 1;
  if (g_autoGetSkins == 2 && FileExists("data/skins_y/" + pair + ".dds")) return 3;
  return FileExists("data/skins_x/" + pair + ".dds") ? 2 : 1;
}

}  // namespace

int SkinNeedsRequest(const Car& car) {
  if (!car.activeColour) return 1;
  char skin[16], first[16];
  SkinOf(*car.activeColour, skin);
  if (!skin[0]) return 1;
  if (!car.colours.empty()) {
    SkinOf(car.colours[0], first);
    if (std::strcmp(skin, first) == 0) return 0;
  }
  // Names come from other players: only a plain name reaches a path.
  if (!IsPlainFileName(skin, 15) || !IsPlainFileName(car.shortName, 4)) return 1;
  const std::string pair = std::string(car.shortName) + "_" + skin;
  if (FileExists("data/skins/" + pair + ".jpg")) return 0;
  // At setting 2 a copy in skins_x alone does not count, so the high-resolution one is still
  // requested.
  const char* cache = g_autoGetSkins == 2 ? "data/skins_y/" : "data/skins_x/";
  return FileExists(cache + pair + ".dds") ? 0 : 1;
}

void LoadCarModel(Car& car, ObjectModel* model) {
  car.model = model;
  const int request = SkinNeedsRequest(car);
  if (request && car.activeColour) {
    // The car shows its default skin until a download of its own has come.
    char skin[16];
    SkinOf(*car.activeColour, skin);
    // A result of 0 only leads to a message; the build goes on with the default skin either way.
    if (QueueSkinDownload(car.shortName, skin, 1, g_autoGetSkins == 2 ? 1 : 0, 0) == 0) {
      char line[64];
      std::snprintf(line, sizeof line, "%s %.4s_%.15s", "Can't load skin :", car.shortName, skin);
      AddMessage(line, kColError);
    }
  }
  car.envMaterialCount = 0;
  RebuildModel(car, request != 0);
  BuildCarShape(car);
  // With part -1 only the lamps' names and kinds are set, no meshes.
  if (g_engine.state == 2 && !g_dedicatedHost) SetupLightMeshes(car, -1);
}

void SetSkinName(Car& car, const char* name, int value) {
  car.helmetValue = value;
  std::memset(car.helmetSkin, 0, sizeof car.helmetSkin);
  // Cut to 15 characters before the check, so a longer name is judged by the part that is kept. A
  // refused name leaves the skin empty, but the value stays set.
  if (name && IsPlainFileName(std::string(name).substr(0, 15), 15))
    std::snprintf(car.helmetSkin, sizeof car.helmetSkin, "%.15s", name);
}

void FreeCarModel(Car& car) {
  FreeDrawLists(car);
  ReleaseNumberPlate(car.plateSlot);
  car.plateSlot = -1;
  car.envMaterialCount = 0;
  // The markers point into the trees destroyed below, so they are cleared with them.
  ClearMarkerNodes(car);
  for (void*& p : car.modelParts) {
    auto* node = static_cast<MeshNode*>(p);
    if (node) node->DestroyTree();
    delete node;
    p = nullptr;
  }
  FreeSavedMeshVertices(car);
}

}  // namespace kvz
