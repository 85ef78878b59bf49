/*
 * Loads the materials that many drawing parts share into g_shared, turns texture names into
 * materials for callers and model builds, and frees materials together with the texture under
 * them. LoadCommonTextures resets the slots and fills them, and LoadPendingCommonTextures adds the
 * race part when that was put off. Loads go through g_textureLoader, whose fields are changed for
 * one load and then put back. The slots and the reflective list hold plain pointers, so
 * ForgetSlotsOf has to run before a texture and its materials are deleted. GetModelMaterial ties
 * together the special names, the fallbacks, the reflective list and the skin purge.
 */
#include "render/shared_textures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/log.h"
#include "core/services.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/texture.h"

namespace kvz {

SharedMaterials g_shared;
int g_backgroundPicturesOn = 1;
ModelMaterialLookup g_modelLookup;
Material* g_reflectiveMaterials[kMaxReflectiveMaterials] = {};
int g_reflectiveMaterialCount = 0;

namespace {

std::string g_backgroundName;
Material g_presentMarker;

// State 2 is what the code below takes as graphics being available; functions that test it return
// early in other states.
bool Graphics() { return g_engine.state == 2; }
int Overbright() { return g_vertexLighting.overbright ? 1 : 0; }

// Folds only A to Z, so the result does not depend on the locale and bytes above 127 must match
// exactly. Both pointers must be non-null. Inequality is tested before the end, so "s_env" against
// "s_env2" stops at 0 against '2' and neither string is read past its end.
bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}


// A long name is cut, since snprintf writes at most 95 characters and the ending zero.
void ReportFailedCreate(const char* file) {
  char line[96];
  std::snprintf(line, sizeof line, "Failed to create : %s", file);
  AddMessage(line, kColError);
}

// A 16x16 picture of one grey level, made in memory.
Material* MakePlain(const char* name, int level) {
  std::vector<uint8_t> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = px[i + 1] = px[i + 2] = static_cast<uint8_t>(level);
    px[i + 3] = 255;
  }
  // The loader is pointed at the local buffer, so the saved copy must be back before px goes out
  // of scope, or memPicture would dangle.
  TextureLoader saved = g_textureLoader;
  g_textureLoader.memPicture = px.data();
  g_textureLoader.memPictureSize = 16;
  g_textureLoader.memPictureGiven = true;
  Material* m = GetMaterialByName(name, Overbright(), 0, 0, 0, 0, nullptr);
  g_textureLoader = saved;
  // Success is judged by the texture having an image, not by m, which is returned either way.
  const Texture* t = FindTexture(name);
  if (!t || !t->image) {
    ReportFailedCreate((std::string(name) + ".raw").c_str());
  }
  return m;
}

// A picture of data/pic, with the loader's size limit and compression as given for this load.
Material* LoadShared(const char* name, int sizeLimit, bool compression) {
  TextureLoader saved = g_textureLoader;
  g_textureLoader.rawSizeLimit = sizeLimit;
  // The argument can only switch compression off: when the loader's own setting is false, passing
  // true still loads without it.
  g_textureLoader.compression = compression && saved.compression;
  Material* m = GetMaterialByName(name, Overbright(), 0, 0, 0, 0, nullptr);
  // Has to run before the loader is put back, because the message is worded from
  // g_textureLoader.state.
  CheckTextureLoaded(m, name);
  const int state = g_textureLoader.state;
  g_textureLoader = saved;
  // The state is carried over the restore, so that it still tells the outcome of this load
  // afterwards.
  g_textureLoader.state = state;
  return m;
}

// A texture of this name that already has an image is used as it stands, so size and format count
// only when it is first created.
Material* RenderTextureMaterial(const char* name, int size, uint32_t format) {
  Texture* t = FindTexture(name);
  if (!t || !t->image) {
    if (CreateNamedTexture(name, size, size, format, &t, true, 0, 1, 0) != 0 || !t || !t->image) {
      ReportFailedCreate(name);
      return nullptr;
    }
  }
  return CreateMaterial(t, 0, 0, 0, 0, nullptr);
}

// Reads the texture pointer of each material, so it must run while those materials still exist.
// The slot list is written by hand: a field added to SharedMaterials must be added here too, or it
// would keep pointing at a freed material.
void ForgetSlotsOf(Texture* texture) {
  Material** slots[] = {&g_shared.plainBlack, &g_shared.plainGrey, &g_shared.plainWhite, &g_shared.environmentBlack,
                        &g_shared.whiteShape, &g_shared.leaves[0], &g_shared.leaves[1], &g_shared.leaves[2],
                        &g_shared.leaves[3], &g_shared.raceLine, &g_shared.discSolid, &g_shared.discDrilled,
                        &g_shared.tyre, &g_shared.logo, &g_shared.dust, &g_shared.needleCentre, &g_shared.light,
                        &g_shared.start, &g_shared.flags, &g_shared.button, &g_shared.smallButton,
                        &g_shared.nameLogo, &g_shared.background, &g_shared.mirror, &g_shared.clocks};
  for (Material** s : slots) {
    if (*s && (*s)->texture == texture) *s = nullptr;
  }
  for (int i = 0; i < g_reflectiveMaterialCount;) {
    if (g_reflectiveMaterials[i]->texture == texture) {
      // The last entry fills the gap and i stays put, so the moved entry is tested next. With A,
      // B, C and A matching, the list becomes C, B and C is looked at again; the order is not
      // kept.
      g_reflectiveMaterials[i] = g_reflectiveMaterials[--g_reflectiveMaterialCount];
    } else {
      ++i;
    }
  }
}

}  // namespace

// Frees one more than the excess, to leave room for the skin about to load: with e 12 and limit
// 10, n is 3 and 9 remain. Entries still in use or not found are reported but count toward n, so
// fewer may go. The limit must be at least 1, or n would exceed e.
void PurgeSkins(const SkinInUse* list, int e, int limit) {
  if (e < limit) return;
  const int n = e - limit + 1;
  WriteLogFormat("Must purge %d skin%s", n, n == 1 ? "" : "s");
  for (int i = 0; i < n; ++i) {
    // One byte longer than the listed name and filled with zeros, so a name that uses its whole
    // field is still terminated.
    char name[sizeof list[i].name + 1] = {};
    std::memcpy(name, list[i].name, sizeof list[i].name);
    if (list[i].marker == 0xFFFF) {
      const std::string line = std::string("Texture is still in use : ") + name;
      AddMessage(line.c_str(), kColError);
      continue;
    }
    Texture* t = FindTexture(name);
    if (!t) {
      const std::string line = std::string("Could not find listed texture : ") + name;
      AddMessage(line.c_str(), kColError);
      continue;
    }
    // Slots first, then materials, then the texture: each step needs what the next one frees.
    ForgetSlotsOf(t);
    int count = 0;
    while (DeleteMaterialOfTexture(t)) ++count;
    DeleteTexture(t);
    WriteLogFormat("Deleted %d material%s for %s", count, count == 1 ? "" : "s", name);
  }
}

namespace {
void PurgeSkinsIfNeeded() {
  SkinInUse list[kMaxSkinsInUse];
  // The clamp keeps the count within the local array, whatever number comes back.
  const int e = std::clamp(ListSkinsInUse(list, kMaxSkinsInUse), 0, kMaxSkinsInUse);
  PurgeSkins(list, e, SkinLimit(RaceEntrantCount()));
}
}  // namespace

// 20 entrants give 48; from 30 entrants on it stays at 68. A negative count is treated as none and
// gives 8.
int SkinLimit(int entrants) { return std::min(68, 8 + 2 * std::max(0, entrants)); }

// The address of one static object, non-null so that callers can tell a material is present; it is
// not made by the material functions.
Material* PresentMaterialMarker() { return &g_presentMarker; }

void LoadNameLogo() { g_shared.nameLogo = LoadShared("NTolvaneALP24", 0, false); }

namespace {
// The pictures only a race draws, and the race's render textures, while a start-up has left them for later.
bool g_raceTexturesPending = false;

void LoadRaceTextures() {
  // Cleared first, so that a later LoadPendingCommonTextures does not load the same set again.
  g_raceTexturesPending = false;
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "LEAF%dATEST", i);
    g_shared.leaves[i] = LoadShared(name, 0, true);
  }
  g_shared.raceLine = LoadShared("RACELINEALPHA", 0, true);
  g_shared.discSolid = LoadShared("DISCSOLIDALP24", 256, true);
  g_shared.discDrilled = LoadShared("DISCDRILLALP24", 256, true);
  g_shared.tyre = LoadShared("TYRE", 512, true);
  g_shared.logo = LoadShared("LOGOALPHA", 512, true);
  g_shared.dust = LoadShared("DUSTALPHA", 0, true);
  g_shared.needleCentre = LoadShared("NDLCTRALPHA", 0, true);
  g_shared.light = LoadShared("LIGHTALPHA", 0, true);
  g_shared.start = LoadShared("STARTALPHA", 0, true);
}

void MakeRenderTextures() {
  g_shared.mirror = CreateMirrorRenderTexture("MIRROR~T");
  g_shared.clocks = CreateClockRenderTexture("CLOCKS~T");
  // Both start opaque black, which is what they show until something is drawn into them.
  ClearRenderTexture(g_shared.mirror, 0xFF000000u);
  ClearRenderTexture(g_shared.clocks, 0xFF000000u);
}
}  // namespace

int LoadCommonTextures(bool raceTexturesLater) {
  // The slots are only emptied here; nothing they point at is freed, so that must have been done
  // before a repeated call.
  g_shared = SharedMaterials{};
  g_reflectiveMaterialCount = 0;
  g_display.background = nullptr;
  g_raceTexturesPending = false;
  if (!Graphics()) return 1;
  // The plain pictures come first because environmentBlack and whiteShape are built on their
  // textures.
  g_shared.plainBlack = MakePlain("PLAIN~B", 0);
  g_shared.plainGrey = MakePlain("PLAIN~G", 128);
  g_shared.plainWhite = MakePlain("PLAIN~W", 255);
  Texture* black = g_shared.plainBlack ? g_shared.plainBlack->texture : nullptr;
  // Black goes in as the environment picture; UpdateEnvironmentMaterials later swaps in the
  // world's own.
  g_shared.environmentBlack = CreateMaterial(nullptr, Overbright(), 1, 0, 0, black);
  g_shared.whiteShape =
      CreateMaterial(g_shared.plainWhite ? g_shared.plainWhite->texture : nullptr, Overbright(), 1, 0, 0, nullptr);
  if (!raceTexturesLater) LoadRaceTextures();
  g_shared.flags = LoadShared("KVZFLAGSALPHA", 0, false);
  g_shared.button = LoadShared("BUTTALPHA", 0, true);
  g_shared.smallButton = LoadShared("SMLBALPHA", 0, true);
  // While the second slot is in use nameLogo stays null, and LoadNameLogo can fill it later.
  if (!SecondLogoSlotInUse()) LoadNameLogo();
  LoadBackgroundPicture();
  if (raceTexturesLater) {
    // Until the pending part is loaded, mirror and clocks are null and their names fall through to
    // an ordinary lookup by name, so load it before building models that use them.
    g_raceTexturesPending = true;
  } else {
    MakeRenderTextures();
  }
  return 1;
}

void LoadPendingCommonTextures() {
  // Without graphics the flag stays set, so a later call can still do the work.
  if (!g_raceTexturesPending || !Graphics()) return;
  LoadRaceTextures();
  MakeRenderTextures();
}

void ForgetCommonTextures() {
  // Dropped as well, or a later LoadPendingCommonTextures would fill slots that have been given
  // up.
  g_raceTexturesPending = false;
  g_shared = SharedMaterials{};
  g_reflectiveMaterialCount = 0;
  g_display.background = nullptr;
}

void DeleteMaterial(Material** slot) {
  if (!slot || !*slot) return;
  // The slot may lie outside g_shared, where ForgetSlotsOf would not reach it, so it is cleared
  // here.
  Material* m = *slot;
  *slot = nullptr;
  Texture* t = m->texture;
  // A picture that failed to load shares the placeholder with others: only this material goes.
  if (!t || t == GetPlaceholderTexture()) {
    DestroyMaterial(m);
    return;
  }
  // Every material on the texture goes with it, so that none is left pointing at it.
  ForgetSlotsOf(t);
  // One material goes per call until none is left on the texture; m lies on it too and is freed by
  // this loop.
  while (DeleteMaterialOfTexture(t)) {
  }
  DeleteTexture(t);
}

Texture* CheckTextureLoaded(Material* material, const char* name) {
  // The texture is looked up by name as well, because a failed picture's material can carry the
  // shared placeholder, so a non-null material->texture proves nothing.
  const Texture* named = FindTexture(name);
  if (material && material->texture && named && named->image) return material->texture;
  // This is the state of the latest load, so the check belongs straight after the load it is
  // about.
  const int state = g_textureLoader.state;
  const char* why = state == 1 ? "Invalid" : state == 2 ? "Too big" : "Can't open";
  char line[96];
  // The name is cut at 60 characters: with the longest reason that makes 10 + 3 + 60 = 73, which
  // fits the line.
  std::snprintf(line, sizeof line, "%s : %.60s", why, name ? name : "");
  AddMessage(line, kColError);
  return nullptr;
}

const char* const kClockTextureNames[kClockStyleCount] = {"s_clock",    "s_clock_white", "s_clock_formula",
                                                         "s_clock_gp", "s_clock_q3",    "s_clock_jnr"};

bool IsClockName(const char* name) {
  for (const char* c : kClockTextureNames)
    if (SameName(name, c)) return true;
  return false;
}

bool IsSpecialSlotName(const char* name) {
  return name && (SameName(name, "s_mirr") || IsClockName(name) || SameName(name, "s_plate") ||
                  SameName(name, "s_plate_atest"));
}

// With withPlates false the plate names give null, since GetModelMaterial handles them itself with
// its own page; here page 0 is used. Every clock style leads to the same render texture.
Material* GetSpecialTextureMaterial(const char* name, bool withPlates) {
  if (!name) return nullptr;
  if (SameName(name, "s_mirr")) return g_shared.mirror;
  if (IsClockName(name)) return g_shared.clocks;
  if (withPlates) {
    if (SameName(name, "s_plate")) return PlatePageMaterial(0, false);
    if (SameName(name, "s_plate_atest")) return PlatePageMaterial(0, true);
  }
  return nullptr;
}

namespace {
Material* SkyOrDefault() {
  Material* m = WorldSkyMaterial();
  return m ? m : GetDefaultMaterial();
}
Material* EnvironmentOrDefault() {
  Material* m = WorldEnvironmentMaterial();
  return m ? m : GetDefaultMaterial();
}
}  // namespace

Material* GetTextureMaterial(const char* name) {
  // The name must not be null, since SameName below reads it at once.
  if (Material* m = GetSpecialTextureMaterial(name, true)) return m;
  if (SameName(name, "s_sky")) return SkyOrDefault();
  if (SameName(name, "s_env")) return EnvironmentOrDefault();
  return LoadShared(name, 0, false);
}

// Plain black stands in when the world has no environment texture; null remains for no graphics or
// a missing plainBlack.
Texture* GetEnvironmentTexture() {
  if (!Graphics()) return nullptr;
  if (Texture* t = WorldEnvironmentTexture()) return t;
  return g_shared.plainBlack ? g_shared.plainBlack->texture : nullptr;
}

void UpdateEnvironmentMaterials() {
  if (g_shared.environmentBlack) SetMaterialSecondTexture(g_shared.environmentBlack, GetEnvironmentTexture());
  UpdateHelmetReflections();
}

void SetBackgroundPicture(const char* name) {
  if (!g_backgroundPicturesOn || !Graphics()) return;
  // A repeated name skips the release and goes straight to loading, which helps when the earlier
  // attempt was turned down. Null only removes the picture.
  if (!name || g_backgroundName != name) {
    DeleteMaterial(&g_shared.background);
    // This points into the texture just released, so it must go along with it.
    g_display.background = nullptr;
    g_backgroundName.clear();
  }
  if (name) {
    g_backgroundName = name;
    LoadBackgroundPicture();
  }
}

// Compares the remembered name, case included; true does not mean that the picture loaded.
bool BackgroundPictureIs(const char* name) { return g_backgroundName == name; }

void LoadBackgroundPicture() {
  if (g_backgroundName.empty() || !Graphics()) return;
  // Once g_quitState is set only "entry" may load, and only while SetupShowsEntryBackground
  // agrees.
  if (g_quitState != 0 && (g_backgroundName != "entry" || !SetupShowsEntryBackground())) return;
  const std::string file = "bkg_" + g_backgroundName + ".jpg";
  // The name becomes part of a path, so it must pass as a plain file name first. A refused name or
  // missing file leaves the slot unchanged, without a message.
  if (!IsPlainFileName(file, 34) || !FileExists("data/pic/" + file)) return;
  g_shared.background = LoadShared(file.c_str(), 0, false);
  const Texture* t = g_shared.background ? g_shared.background->texture : nullptr;
  // The display gets the texture only when it has an image, even though the slot may hold a
  // material whose picture failed.
  g_display.background = t && t->image ? g_shared.background->texture : nullptr;
}

Material* CreateClockRenderTexture(const char* name) { return RenderTextureMaterial(name, 256, gl::kFmtR5G6B5); }

Material* CreateMirrorRenderTexture(const char* name) {
  const uint32_t format = g_engine.present.backBufferFormat ? g_engine.present.backBufferFormat : gl::kFmtX8R8G8B8;
  return RenderTextureMaterial(name, 512, format);
}

void ClearRenderTexture(Material* material, uint32_t colour) {
  if (!material || !material->texture) return;
  // EndRenderToTexture must pair with a successful begin, so a failed one returns at once.
  if (!BeginRenderToTexture(material->texture, false)) return;
  ClearScreen(colour, 1);
  EndRenderToTexture();
}

void ResetRenderTextures() {
  // Returns with deviceResetFlag untouched, so the reset is still due at the next call that finds
  // no scene open.
  if (g_display.noDraw || g_engine.sceneOpen) return;
  if (Graphics()) {
    ClearRenderTexture(g_shared.mirror, 0xFF000000u);
    ClearRenderTexture(g_shared.clocks, 0xFF000000u);
  }
  if (g_display.deviceResetFlag == 2 && g_freeShadowTexturesHook) g_freeShadowTexturesHook();
  g_display.deviceResetFlag = 0;
}

void AddReflectiveMaterial(Material* material) {
  // Null, duplicates and entries beyond the capacity are dropped silently, so callers may add the
  // same material on every lookup.
  if (!material || g_reflectiveMaterialCount >= kMaxReflectiveMaterials) return;
  for (int i = 0; i < g_reflectiveMaterialCount; ++i) {
    if (g_reflectiveMaterials[i] == material) return;
  }
  g_reflectiveMaterials[g_reflectiveMaterialCount++] = material;
}

// Only the count is reset; old pointers remain in the array and must not be read past it.
void ClearReflectiveMaterials() { g_reflectiveMaterialCount = 0; }

Material* GetFallbackMaterial(int kind, bool env) {
  if (kind == 2 && env) {
    AddReflectiveMaterial(g_shared.environmentBlack);
    return g_shared.environmentBlack;
  }
  if (kind == 2) return g_shared.whiteShape;
  return g_shared.plainWhite;
}

// The order of tests matters: kind 0 leaves before any reflective handling, and the plate, mirror,
// clock, sky and environment names are settled before a picture is searched for or loaded.
Material* GetModelMaterial(const char* name, int kind, bool env, int platePage, int* envMappedOut) {
  if (!Graphics()) return PresentMaterialMarker();
  if (!name) name = "";
  if (kind == 0) {
    if (!name[0]) return g_shared.plainWhite;
    if (SameName(name, "s_sky") || SameName(name, "s_env")) {
      // Written only here and only as 1, so the caller must set it to 0 beforehand.
      if (envMappedOut) *envMappedOut = 1;
      return SameName(name, "s_sky") ? SkyOrDefault() : EnvironmentOrDefault();
    }
    Material* m = GetMaterialByName(name, Overbright(), 0, 0, 0, 0, nullptr);
    CheckTextureLoaded(m, name);
    return m;
  }
  if (!name[0]) return GetFallbackMaterial(kind, env);
  if (SameName(name, "s_plate") || SameName(name, "s_plate_atest")) {
    Material* m = PlatePageMaterial(platePage, SameName(name, "s_plate_atest"));
    if (m && env) AddReflectiveMaterial(m);
    return m;
  }
  if (Material* m = GetSpecialTextureMaterial(name, false)) return m;
  if (SameName(name, "s_sky")) return SkyOrDefault();
  if (SameName(name, "s_env")) return EnvironmentOrDefault();

  Texture* envTexture = env ? GetEnvironmentTexture() : nullptr;
  const int reflective = kind == 2 ? 1 : 0;
  // Searches with the same values as the load below but reads no file. A miss sets missingTexture,
  // which is not cleared here, so one flag can cover a whole model build.
  if (g_modelLookup.existingOnly) {
    Material* m = FindMaterialByName(name, Overbright(), reflective, 0, 0, envTexture);
    if (m) {
      if (env) AddReflectiveMaterial(m);
      return m;
    }
    g_modelLookup.missingTexture = true;
    return GetFallbackMaterial(kind, env);
  }
  const int folder = g_textureLoader.folderMode;
  const bool skin = folder >= 1 && folder <= 3;
  const bool savedCompression = g_textureLoader.compression;
  if (skin) {
    // Changed for this load only and put back below; a return added in between would leave the
    // setting changed.
    if (folder == 1) g_textureLoader.compression = g_localSkinsDds != 0;
    if (Texture* t = FindTexture(name); t && t->image) {
      t->id = NextSkinId();
    } else {
      // A skin that did not load before (not yet downloaded) is read again: its file may be there now.
      if (t && t != GetPlaceholderTexture()) {
        ForgetSlotsOf(t);
        while (DeleteMaterialOfTexture(t)) {
        }
        DeleteTexture(t);
      }
      // Runs before the load so that the total stays at the limit: with limit 10 and 10 listed,
      // one goes and the new skin makes it 10 again, provided that one was not in use.
      PurgeSkinsIfNeeded();
    }
  }
  Material* m = GetMaterialByName(name, Overbright(), reflective, 0, 0, 0, envTexture);
  if (m && env) AddReflectiveMaterial(m);
  // Folder mode 1 skips the check, so a skin that fails to load there gives no message.
  if (skin && folder == 1) {
    g_textureLoader.compression = savedCompression;
  } else {
    CheckTextureLoaded(m, name);
  }
  return m;
}

// A value already present is found even when the array is full. A new one with *count at 3 is
// stored at index 3, which is returned, and *count becomes 4.
int FindOrAddIndex(int* count, Material** array, int capacity, Material* value) {
  for (int i = 0; i < *count; ++i) {
    if (array[i] == value) return i;
  }
  if (*count >= capacity) return -1;
  array[*count] = value;
  return (*count)++;
}

}  // namespace kvz
