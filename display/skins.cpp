/*
 * Finds skin files, puts helmet skins on the helmet model, reports which skins are in use and
 * turns jpg skins into dds files. Skins go by the name "<code>_<skin>", built by MakeSkinName and
 * shared by files, textures and the in-use test. One helmet model serves all cars: its meshes
 * carry the default skin, and a car's own material is swapped in for its draw and taken out again.
 * Meshes belong to a device generation and are rebuilt when that changes. Conversion starts with
 * ScanSkinsToConvert and goes on one file per ConvertNextSkins call until that returns 0.
 */
#include "display/skins.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "platform/gl_device.h"
#include "platform/gl_dxt.h"
#include "platform/jpeg.h"
#include "render/dds.h"
#include "ui/file_list.h"
#include "ui/message.h"
#include "display/driver_pose.h"
#include "display/human_system.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "vehicle/car.h"

namespace kvz {

// Which folder the chosen helmet skin comes from: 1 for the local skins (or the default), 2 for
// skins_x, 3 for skins_y. ChooseHelmetSkin sets it and SetHelmetSkin hands it to the texture
// loader, then puts it back to 0.
int g_skinSource = 0;

namespace {

ObjectModel* g_helmetModel = nullptr;

MeshNode* g_helmetObjects[4] = {};
int g_helmetMeshCounter = 0;
// The render mesh generation in which the helmet meshes were built; a different current one means
// that they are gone.
uint32_t g_helmetGeneration = 0;

bool Graphics() { return g_engine.state == 2 && !g_dedicatedHost; }

}  // namespace

// Builds "<code>_<skin>" of at most 19 characters: a three-letter code leaves 15 for the skin.
// snprintf returns the length it wanted, so a cut name is noticed, and the output is emptied
// rather than left cut.
bool MakeSkinName(char* out, size_t size, const char* code, const char* skin) {
  const int n = std::snprintf(out, size, "%s_%s", code, skin);
  if (n < 0 || size_t(n) >= size || n > 19) {
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

bool IsDefaultSkin(const char* skin) { return !skin || !skin[0] || strcasecmp(skin, "DEFAULT") == 0; }

void CheckSkinName(char* name, size_t size) {
  if (size == 0) return;
  // The terminator comes first, so that a full field without one can be read as a string. Names
  // that are empty, too long, not plain file names or start with a dot become "DEFAULT".
  name[size - 1] = 0;
  const std::string s(name);
  if (s.empty() || s.size() > kSkinNameChars || !IsPlainFileName(s, kSkinNameChars) || s[0] == '.')
    std::snprintf(name, size, "%s", "DEFAULT");
}

int SkinFileExists(const char* name) {
  // The jpg is tried first unless g_localSkinsDds limits the search to dds files.
  if (!g_localSkinsDds && FileExists(std::string("data/skins/") + name + ".jpg")) return 1;
  return FileExists(std::string("data/skins_dds/") + name + ".dds") ? 1 : 0;
}

int CarSkinFileExists(const char* code, const char* skin) {
  char name[24];
  return MakeSkinName(name, sizeof name, code, skin) && IsPlainFileName(name, 19) ? SkinFileExists(name) : 0;
}

uint32_t GetSkinFileTime(const char* code, const char* skin) {
  char name[24];
  if (!MakeSkinName(name, sizeof name, code, skin) || !IsPlainFileName(name, 19)) return 0;
  uint32_t t = 0;
  if (!g_localSkinsDds) t = GetFileTimeMinutes(std::string("data/skins/") + name + ".jpg");
  // A time of 0 stands for no file, so the dds is asked when the jpg gave none, and a result of 0
  // means that neither was found.
  if (t == 0) t = GetFileTimeMinutes(std::string("data/skins_dds/") + name + ".dds");
  return t;
}

uint32_t GetHelmetSkinTime(const char* skin) { return IsDefaultSkin(skin) ? 0 : GetSkinFileTime(kHelmetCode, skin); }

uint32_t SkinFileTime(const char* code, const char* skin) {
  return IsDefaultSkin(skin) ? 0 : GetSkinFileTime(code, skin);
}

// Tries the local files first, then the one download folder picked by g_helmetSkins, and falls
// back to "DEFAULT" with a message. The returned name goes together with g_skinSource, which the
// caller must use before the next choice.
std::string ChooseHelmetSkin(const char* skin, uint32_t senderTime) {
  char s[20];
  std::snprintf(s, sizeof s, "%s", skin ? skin : "");
  CheckSkinName(s, sizeof s);
  // Set before the first return, so that no earlier choice's source stays behind.
  g_skinSource = 1;
  if (IsDefaultSkin(s)) return "DEFAULT";
  if (CarSkinFileExists(kHelmetCode, s)) return s;
  char name[24];
  MakeSkinName(name, sizeof name, kHelmetCode, s);
  const int source = g_helmetSkins == 2 ? 3 : 2;
  const uint32_t t = GetFileTimeMinutes(std::string(source == 3 ? "data/skins_y/" : "data/skins_x/") + name + ".dds");
  // A downloaded copy is used even when older than the sender's: fetching a newer one is the
  // downloads' business, and they are not asked from here.
  (void)senderTime;
  if (t != 0) {
    g_skinSource = source;
    return s;
  }
  char line[64];
  std::snprintf(line, sizeof line, "%s %s_%s", "Can't load skin :", kHelmetCode, s);
  AddMessage(line, kColInfo);
  return "DEFAULT";
}

void SetHelmetSkin(HelmetSkin& h, const char* skin, uint32_t senderTime) {
  // Cleared first: without graphics or a helmet model both stay null, and the drawing code then
  // keeps the model's own material.
  h.reflective = h.plain = nullptr;
  if (!Graphics() || !g_helmetModel) {
    std::snprintf(h.name, sizeof h.name, "%s", "");
    return;
  }
  const std::string n = ChooseHelmetSkin(skin, senderTime);
  MakeSkinName(h.name, sizeof h.name, kHelmetCode, n.c_str());
  // Holds just while the two materials are fetched. It has to be reset afterwards, or later
  // textures would be looked up with the helmet's folder mode.
  g_textureLoader.folderMode = g_skinSource;
  int env = 0;
  h.reflective = GetModelMaterial(h.name, 2, true, 0, &env);
  h.plain = GetModelMaterial(h.name, 1, false, 0, &env);
  g_textureLoader.folderMode = 0;
  g_skinSource = 0;
}

namespace {

// Gives the model's skin textures, those with flag bit 0, the name of a real skin file; it must
// run before the materials are loaded.
void NameHelmetSkinTextures(const char* skin) {
  if (!g_helmetModel) return;
  for (ModelTexture& t : g_helmetModel->textures)
    if (t.flags & 1) MakeSkinName(t.name, sizeof t.name, kHelmetCode, skin);
}

// The helmet's render mesh "HEL%d": one sub-mesh per material of its levels, one element per level; the
// sub-meshes of the per-car skin take each car's helmet material while its part list is drawn.
RenderMesh* g_helmetMesh = nullptr;
// Sub-mesh numbers that wear the car's skin, and their own materials while a car's is in place;
// entry k of one belongs to entry k of the other.
std::vector<int> g_helmetSkinSubMeshes;
std::vector<Material*> g_helmetSkinSaved;

void FreeHelmetMeshes() {
  const bool live = g_helmetGeneration == RenderMeshGeneration();
  for (MeshNode*& n : g_helmetObjects) {
    if (n) {
      // The nodes still point to a render mesh that went with its device, so they drop it before
      // they are destroyed.
      if (!live) n->ClearRenderMesh();
      n->DestroyTree();
      delete n;
    }
    n = nullptr;
  }
  // A mesh made on a device that has gone went with it.
  if (live) DeleteRenderMesh(&g_helmetMesh);
  g_helmetMesh = nullptr;
  g_helmetSkinSubMeshes.clear();
}

// Gathers the distinct materials of all levels, makes one sub-mesh for each and lets every level's
// node fill in its part. Sub-mesh i has materials[i], which is how the last loop finds the per-car
// sub-meshes; a material used by several ranges is listed once.
void BuildHelmetRenderMesh() {
  Material* materials[kMaxNodeMaterials];
  int count = 0;
  for (MeshNode* n : g_helmetObjects)
    if (n)
      for (const MaterialRange& r : n->ranges) FindOrAddIndex(&count, materials, kMaxNodeMaterials, r.material);
  // Without materials no mesh is made, and HelmetRenderMesh returns null.
  if (count == 0) return;
  char name[16];
  std::snprintf(name, sizeof name, "HEL%d", g_helmetMeshCounter++);
  g_helmetMesh = CreateRenderMesh(name);
  g_helmetMesh->CreateSubMeshes(count, HelmetLevelCount());
  for (int i = 0; i < count; ++i) g_helmetMesh->SetSubMeshMaterial(i, materials[i]);
  for (MeshNode* n : g_helmetObjects)
    if (n) n->FillRenderMesh(g_helmetMesh, 2);
  g_helmetMesh->Finish(false);
  for (MeshNode* n : g_helmetObjects)
    if (n)
      for (const MaterialRange& r : n->ranges)
        if (r.flags & kRangePerCar)
          for (int i = 0; i < count; ++i)
            if (materials[i] == r.material && std::find(g_helmetSkinSubMeshes.begin(), g_helmetSkinSubMeshes.end(), i) == g_helmetSkinSubMeshes.end())
              g_helmetSkinSubMeshes.push_back(i);
}

}  // namespace

bool HelmetModelLoaded() { return g_helmetModel != nullptr; }
MeshNode* HelmetObject(int level) { return level >= 0 && level < 4 ? g_helmetObjects[level] : nullptr; }
// Limited to the four places in g_helmetObjects: a model with six levels uses its first four.
int HelmetLevelCount() { return g_helmetModel ? std::min<int>(4, g_helmetModel->lodCount) : 0; }

// Can be called again at any time, as it frees the former meshes first. Materials are loaded
// before the nodes are built, and the nodes before the render mesh that gathers their ranges.
void BuildHelmetMeshes() {
  FreeHelmetMeshes();
  if (!g_helmetModel || !Graphics()) return;
  NameHelmetSkinTextures("DEFAULT");
  // Set after the freeing, which compares the old number to tell whether the old mesh still
  // exists.
  g_helmetGeneration = RenderMeshGeneration();
  LoadModelMaterials(*g_helmetModel, true, false, 0, kAllPartGroups);
  for (int j = 0; j < HelmetLevelCount(); ++j) {
    auto* node = new MeshNode();
    node->Init();
    BuildSceneNodes(*g_helmetModel, *node, nullptr, j, 0, 0, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
    g_helmetObjects[j] = node;
  }
  BuildHelmetRenderMesh();
}

RenderMesh* HelmetRenderMesh() { return g_helmetMesh; }

// A skin puts the car's material on the shared mesh; null puts the mesh's own back. Each call with
// a skin must be followed by one with null: a second skin in a row would save the first one's
// material as the mesh's own.
void SetHelmetMeshSkin(const HelmetSkin* skin) {
  if (!g_helmetMesh) return;
  if (skin) {
    g_helmetSkinSaved.clear();
    for (int i : g_helmetSkinSubMeshes) {
      // Saved even when the skin has no material, so that the two lists stay in step.
      g_helmetSkinSaved.push_back(g_helmetMesh->subMeshes[size_t(i)].material);
      if (skin->plain) g_helmetMesh->subMeshes[size_t(i)].material = skin->plain;
    }
  } else {
    // Bounded by both lists, since freeing the meshes empties the sub-mesh list but not the saved
    // materials.
    for (size_t k = 0; k < g_helmetSkinSaved.size() && k < g_helmetSkinSubMeshes.size(); ++k)
      g_helmetMesh->subMeshes[size_t(g_helmetSkinSubMeshes[k])].material = g_helmetSkinSaved[k];
    g_helmetSkinSaved.clear();
  }
}

void RefreshHelmetMeshes() {
  if (g_helmetModel && Graphics() && g_helmetGeneration != RenderMeshGeneration()) BuildHelmetMeshes();
}

void DrawHelmet(int level, const FixedTransform& placement, const HelmetSkin* skin) {
  MeshNode* node = HelmetObject(level);
  if (!node) return;
  // The skin's ranges take the car's helmet material for the draw.
  Material* saved[kMaxNodeMaterials] = {};
  // No more ranges are swapped than saved has room for, so each change can be undone.
  const int n = std::min<int>(node->RangeCount(), kMaxNodeMaterials);
  for (int i = 0; i < n; ++i) {
    MaterialRange& r = node->ranges[size_t(i)];
    saved[i] = r.material;
    if ((r.flags & kRangePerCar) && skin && skin->plain) r.material = skin->plain;
  }
  node->Draw(0, placement);
  // The node is shared by all cars, so the next draw must find its own materials again.
  for (int i = 0; i < n; ++i) node->ranges[size_t(i)].material = saved[i];
}

void LoadHelmetObject() {
  if (g_helmetModel || g_dedicatedHost) return;
  auto* m = new ObjectModel();
  InitObjectModel(*m);
  // On failure g_helmetModel stays null, which the other helmet functions treat as having no
  // helmets.
  if (!LoadObjectFile(*m, nullptr, "data/hmn/helmet.sre", true, nullptr)) {
    FreeObjectModel(*m);
    delete m;
    WriteLog("No helmet model : cars are drawn without helmets");
    return;
  }
  g_helmetModel = m;
  BuildHelmetMeshes();
}

void ReloadHumansAndHelmets() {
  // The meshes went with the device: building again forgets them without freeing.
  if (g_humans.loaded) g_humans.Rebuild();
  if (g_helmetModel && Graphics()) BuildHelmetMeshes();
}

void FreeHelmetObject() {
  FreeHelmetMeshes();
  if (g_helmetModel) {
    FreeObjectModel(*g_helmetModel);
    delete g_helmetModel;
    g_helmetModel = nullptr;
  }
}

void UpdateHelmetReflections() {
  // The reflective helmet materials of the race's cars mirror the current environment (skins of
  // cars in the race are never dropped, so their materials live).
  // Materials chosen on a device that has gone since are left alone.
  if (!Graphics()) return;
  Texture* e = GetEnvironmentTexture();
  const RaceState* rs = g_raceState;
  for (int i = 0; rs && i < rs->entrantCount && i < kMaxEntrants; ++i)
    if (Car* car = rs->entrants[i].car) {
      const DriverState& d = DriverStateOf(*car);
      if (d.helmet.reflective && d.helmetGeneration == int32_t(RenderMeshGeneration()))
        SetMaterialSecondTexture(d.helmet.reflective, e);
    }
}

Car* g_previewCars[2] = {};
HelmetSkin g_optionsHelmet;

namespace {

// The car's helmet texture name (a helmet) or its car skin texture name is the name.
bool MatchesCarTextureName(const Car& car, const char* name, bool helmet) {
  if (!helmet) return strcasecmp(car.skinTextureName, name) == 0;
  char helmetName[24] = {};
  MakeSkinName(helmetName, sizeof helmetName, kHelmetCode, IsDefaultSkin(car.helmetSkin) ? "DEFAULT" : car.helmetSkin);
  return strcasecmp(helmetName, name) == 0;
}

}  // namespace

// Takes a full texture name. With a three-letter code, "<code>_RED" gives the part "RED", and a
// name of four characters or fewer gives an empty part.
int IsSkinInUse(const char* name) {
  const bool helmet = strncasecmp(name, kHelmetCode, 3) == 0;
  const char* part = std::strlen(name) > 4 ? name + 4 : "";
  // The shared helmet meshes are built with the default skin, so it counts as used whatever the
  // cars wear.
  if (helmet && IsDefaultSkin(part)) return 1;
  const RaceState* rs = g_raceState;
  for (int i = 0; rs && i < rs->entrantCount && i < kMaxEntrants; ++i) {
    const RaceEntry& e = rs->entrants[i];
    if (e.car) {
      if (MatchesCarTextureName(*e.car, name, helmet)) return 1;
    } else if (helmet) {
      // An entrant without a car has no texture name yet, so its chosen skin is compared with the
      // part after the code. The 16-byte field may lack a terminator, so it is copied and ended
      // here.
      char s[17];
      std::memcpy(s, e.driver.helmetSkin, 16);
      s[16] = 0;
      if (strcasecmp(s, part) == 0) return 1;
    } else {
      char s[17];
      std::memcpy(s, e.choice.colours.name, 16);
      s[16] = 0;
      if (strcasecmp(s, part) == 0) return 1;
    }
  }
  // The cars the race set-up and garage screens show, and the driver options tab's helmet.
  for (const Car* car : g_previewCars)
    if (car && MatchesCarTextureName(*car, name, helmet)) return 1;
  return helmet && strcasecmp(g_optionsHelmet.name, name) == 0 ? 1 : 0;
}

namespace {
// The state of one walk over the textures, handed to the visitor through its context pointer.
struct SkinWalk {
  SkinInUse* list;
  int capacity;
  int count;
  bool full;
};
}  // namespace

// Lists loaded textures sorted by marker: unused ones by texture id, those in use at 0xFFFF. Ids
// 12 and 9 unused and 7 in use give 9, 12, then the used one. Returns the number of entries, at
// most the smaller of capacity and kMaxSkinsInUse.
int ListSkinsInUse(SkinInUse* list, int capacity) {
  SkinWalk w{list, std::min(capacity, kMaxSkinsInUse), 0, false};
  VisitTextures(
      [](Texture* t, void* ctx) {
        auto& w = *static_cast<SkinWalk*>(ctx);
        if (w.full || !t || t->id == 0 || !t->image) return;
        if (w.count >= w.capacity) {
          AddMessage("Too many skins in use", kColError);
          // The flag ends the collecting, so the message appears once per walk and the entries
          // found so far remain.
          w.full = true;
          return;
        }
        const uint32_t v = IsSkinInUse(t->name) ? 0xFFFFu : t->id;
        int at = w.count;
        for (int i = 0; i < w.count; ++i)
          if (w.list[i].marker > v) {
            at = i;
            break;
          }
        // Shifts from the end down, so that no entry is overwritten before it has moved.
        for (int i = w.count; i > at; --i) w.list[i] = w.list[i - 1];
        w.list[at] = SkinInUse{};
        w.list[at].marker = v;
        std::snprintf(w.list[at].name, sizeof w.list[at].name, "%.23s", t->name);
        ++w.count;
      },
      &w);
  return w.count;
}

namespace {

FileList g_jpgSkins, g_ddsSkins;
// The place in the jpg list, the files written, the files that needed converting when scanned, and
// the files tried, failures included.
int g_convertIndex = 0, g_converted = 0, g_toConvert = 0, g_attempted = 0;

// The rounded mean of four texels, all four channels at once: two channels to a word, each in a 16-bit
// half with room for the sum.
uint32_t MeanOfFour(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d) {
  constexpr uint32_t kHalves = 0x00FF00FFu;
  uint32_t ta, tb, tc, td;
  std::memcpy(&ta, a, 4), std::memcpy(&tb, b, 4), std::memcpy(&tc, c, 4), std::memcpy(&td, d, 4);
  // The added 2 in each half rounds: channels 1, 2, 2, 2 give (7 + 2) >> 2 = 2. The largest sum, 4
  // * 255 + 2 = 1022, stays within its 16 bits, so nothing carries into the neighbour; the mask
  // drops the bits that the shift brings down from the upper half.
  const uint32_t even = (ta & kHalves) + (tb & kHalves) + (tc & kHalves) + (td & kHalves) + 0x00020002u;
  const uint32_t odd =
      ((ta >> 8) & kHalves) + ((tb >> 8) & kHalves) + ((tc >> 8) & kHalves) + ((td >> 8) & kHalves) + 0x00020002u;
  return ((even >> 2) & kHalves) | (((odd >> 2) & kHalves) << 8);
}

// Half the size, each texel the rounded mean of the four it covers (an odd last row or column counts
// its own texels twice).
std::vector<uint8_t> Halve(const std::vector<uint8_t>& px, int w, int h, int* nw, int* nh) {
  *nw = std::max(1, w / 2), *nh = std::max(1, h / 2);
  std::vector<uint8_t> out(size_t(*nw) * size_t(*nh) * 4);
  for (int y = 0; y < *nh; ++y) {
    const uint8_t* row0 = &px[size_t(std::min(h - 1, 2 * y)) * size_t(w) * 4];
    // The limit matters for a side of 1, where both rows are the same one; this is what lets a 4
    // by 1 level shrink to 2 by 1.
    const uint8_t* row1 = &px[size_t(std::min(h - 1, 2 * y + 1)) * size_t(w) * 4];
    uint8_t* o = &out[size_t(y) * size_t(*nw) * 4];
    for (int x = 0; x < *nw; ++x) {
      const size_t a = size_t(std::min(w - 1, 2 * x)) * 4, b = size_t(std::min(w - 1, 2 * x + 1)) * 4;
      const uint32_t mean = MeanOfFour(row0 + a, row0 + b, row1 + a, row1 + b);
      std::memcpy(o + size_t(x) * 4, &mean, 4);
    }
  }
  return out;
}

// The next jpg from the index on without a current dds; the list's count when none.
int NextToConvert(int from) {
  while (from < g_jpgSkins.count && HasCurrentDds(g_jpgSkins.entries[size_t(from)])) ++from;
  return from;
}

void ShowName(const FileListEntry& e) { AddMessage(e.name, kColInfo); }

}  // namespace

int HasCurrentDds(const FileListEntry& jpg) {
  // Newest first: only the stretch of dds files no older than the jpg can hold a current one.
  for (int i = 0; i < g_ddsSkins.count; ++i) {
    const FileListEntry& d = g_ddsSkins.entries[size_t(i)];
    // Equal times do not stop the search, so a dds as old as its jpg counts as current.
    if (d.writeTime < jpg.writeTime) return 0;
    if (strcasecmp(d.name, jpg.name) == 0) return 1;
  }
  return 0;
}

// Fills both lists, counts the jpgs without a current dds and remembers the first as the starting
// point. With none, the lists are released at once; otherwise they stay for ConvertNextSkins.
int ScanSkinsToConvert(bool print) {
  g_jpgSkins.Fill("data/skins/*.jpg", kSortNewest, 20);
  g_ddsSkins.Fill("data/skins_dds/*.dds", kSortNewest, 20);
  g_convertIndex = g_converted = g_toConvert = g_attempted = 0;
  bool first = true;
  for (int i = 0; i < g_jpgSkins.count; ++i) {
    if (HasCurrentDds(g_jpgSkins.entries[size_t(i)])) continue;
    if (first) {
      g_convertIndex = i;
      if (print) ShowName(g_jpgSkins.entries[size_t(i)]);
      first = false;
    }
    ++g_toConvert;
  }
  const int n = g_toConvert;
  if (n == 0) EndSkinConversion();
  return n;
}

// Converts one file and then announces the next, so each name is shown before the call that works
// on it. The index moves on after a failure too, so a bad file is tried once and does not hold up
// the rest.
int ConvertNextSkins(bool print) {
  if (g_convertIndex < g_jpgSkins.count) {
    ++g_attempted;
    g_converted += ConvertSkinToDds(g_jpgSkins.entries[size_t(g_convertIndex)].name);
  }
  g_convertIndex = NextToConvert(g_convertIndex + 1);
  if (g_convertIndex < g_jpgSkins.count) {
    if (print) ShowName(g_jpgSkins.entries[size_t(g_convertIndex)]);
    return 1;
  }
  EndSkinConversion();
  return 0;
}

int ConvertSkinToDds(const char* listed) {
  // The list shows names without their extension; a name from a listing is still checked.
  std::string name(listed ? listed : "");
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".jpg") == 0) name.resize(name.size() - 4);
  WriteLogFormat("convert : %s", name.c_str());
  const std::string jpg = "data/skins/" + name + ".jpg", dds = "data/skins_dds/" + name + ".dds";
  // Checked before any folder is made or file is opened; the paths built above are used just for
  // the report until then.
  if (!IsPlainFileName(name, 31)) {
    ReportLoadFailure(jpg.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes, px;
  int w = 0, h = 0;
  std::string error;
  MakeFolder("data/skins_dds");  // a data set that has never been converted has no folder for them
  if (!ReadWholeFile(jpg, bytes) || !platform::DecodeJpeg(bytes.data(), bytes.size(), &w, &h, &px, &error)) {
    ReportLoadFailure(jpg.c_str());
    return 0;
  }
  return WriteSkinDds(std::move(px), w, h, dds) ? 1 : 0;
}

// Takes the pixels by value because they are overwritten level by level. Expects four bytes a
// pixel and sides of at least 1; a 512 by 256 picture gives ten levels, down to 1 by 1.
bool WriteSkinDds(std::vector<uint8_t> px, int w, int h, const std::string& dds) {
  DdsImage image;
  image.width = w, image.height = h, image.format = gl::kFmtDXT1;
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;  // opaque: no DXT1 block turns transparent
  while (true) {
    image.levels.push_back(gl::EncodeDxt(false, px.data(), w, h));
    if (w == 1 && h == 1) break;
    int nw, nh;
    px = Halve(px, w, h, &nw, &nh);
    w = nw, h = nh;
  }
  const std::vector<uint8_t> file = WriteDds(image);
  if (!WriteFileAtomic(dds, file.data(), file.size())) {
    ReportSaveFailure(dds.c_str());
    return false;
  }
  return true;
}

// Returns false with the reason in why when the picture does not decode or is too large; a failed
// write is reported by WriteSkinDds and leaves why untouched.
bool SaveDownloadedSkin(const uint8_t* jpeg, size_t size, int maxSide, const std::string& dds, std::string* why) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  std::string error;
  if (!platform::DecodeJpeg(jpeg, size, &w, &h, &px, &error)) {
    if (why) *why = error;
    return false;
  }
  // Pictures from a server: nothing larger than the size asked for reaches the encoder.
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
    if (why) *why = "picture too large";
    return false;
  }
  return WriteSkinDds(std::move(px), w, h, dds);
}

// Leaves g_converted as it is, so SkinsConverted still gives the result after the end, until the
// next scan resets it.
void EndSkinConversion() {
  g_jpgSkins.Clear();
  g_ddsSkins.Clear();
  g_convertIndex = g_toConvert = 0;
}

int SkinsConverted() { return g_converted; }

// Gives the number, counted from 1, and the name of the file that the next ConvertNextSkins call
// will work on, or 0 and an empty name. The name points into the jpg list, so it must not be kept
// past the end of the conversion.
void ConvertingSkin(int* number, const char** name) {
  const bool pending = g_convertIndex < g_jpgSkins.count && g_attempted < g_toConvert;
  *number = pending ? g_attempted + 1 : 0;
  *name = pending ? g_jpgSkins.entries[size_t(g_convertIndex)].name : "";
}

}  // namespace kvz
