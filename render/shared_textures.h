#pragma once
// Materials many parts share (plain colours, effect textures, the mirror and dashboard-clock render
// textures, the menu background and the name logo), the special texture names of object models,
// and the material lookup used when object models are built, with the purge of unneeded car skins.
#include <cstdint>

namespace kvz {

struct Material;
struct Texture;

struct SharedMaterials {
  Material* plainBlack = nullptr;
  Material* plainGrey = nullptr;
  Material* plainWhite = nullptr;
  Material* environmentBlack = nullptr;  // fallback of reflective lookups
  Material* whiteShape = nullptr;        // bare shape meshes
  Material* leaves[4] = {};
  Material* raceLine = nullptr;
  Material* discSolid = nullptr;
  Material* discDrilled = nullptr;
  Material* tyre = nullptr;
  Material* logo = nullptr;
  Material* dust = nullptr;
  Material* needleCentre = nullptr;
  Material* light = nullptr;
  Material* start = nullptr;
  Material* flags = nullptr;
  Material* button = nullptr;
  Material* smallButton = nullptr;
  Material* nameLogo = nullptr;
  Material* background = nullptr;
  Material* mirror = nullptr;
  Material* clocks = nullptr;
};
extern SharedMaterials g_shared;

// Menu background pictures are shown (a display option).
extern int g_backgroundPicturesOn;

// What a model build asks of GetModelMaterial beside its arguments.
struct ModelMaterialLookup {
  bool existingOnly = false;    // a car built without loading its textures
  bool missingTexture = false;  // set when such a lookup found nothing
};
extern ModelMaterialLookup g_modelLookup;

constexpr int kMaxReflectiveMaterials = 24;
extern Material* g_reflectiveMaterials[kMaxReflectiveMaterials];
extern int g_reflectiveMaterialCount;

// Always 1; without graphics only the slots are cleared. With raceTexturesLater the pictures that only a
// race draws (leaves to start lights) and the mirror and clock render textures are left for
// LoadPendingCommonTextures: a start-up's first screen shows none of them.
int LoadCommonTextures(bool raceTexturesLater = false);
void LoadPendingCommonTextures();
// The name logo of the menus; a session frees it while it runs and loads it again at its end.
void LoadNameLogo();
// Forgets every slot (their materials and textures are being freed); the background too.
void ForgetCommonTextures();
// Releases the material's texture (and every material on it), the material, and clears the slot.
void DeleteMaterial(Material** slot);
// The material's texture when its picture loaded; otherwise a message line and 0.
Texture* CheckTextureLoaded(Material* material, const char* name);
Material* GetSpecialTextureMaterial(const char* name, bool withPlates);
// The dashboard clock textures by style (1..6 index 0..5).
constexpr int kClockStyleCount = 6;
extern const char* const kClockTextureNames[kClockStyleCount];
bool IsClockName(const char* name);
// Names of the mirror, clock and plate slots, compared without regard to case.
bool IsSpecialSlotName(const char* name);
Material* GetTextureMaterial(const char* name);
Texture* GetEnvironmentTexture();
void UpdateEnvironmentMaterials();
void SetBackgroundPicture(const char* name);
// True when the background picture in use has this name.
bool BackgroundPictureIs(const char* name);
void LoadBackgroundPicture();
Material* CreateClockRenderTexture(const char* name);
Material* CreateMirrorRenderTexture(const char* name);
void ClearRenderTexture(Material* material, uint32_t colour);
void ResetRenderTextures();
void AddReflectiveMaterial(Material* material);
void ClearReflectiveMaterials();
Material* GetFallbackMaterial(int kind, bool env);
// kind 0 plain, 1 skin-aware, 2 skin-aware and reflective. Without graphics a marker that only says
// the material is present.
Material* GetModelMaterial(const char* name, int kind, bool env, int platePage, int* envMappedOut);
Material* PresentMaterialMarker();
// Skins that may stay loaded: 8 + 2 per entrant, at most 68.
int SkinLimit(int entrants);
struct SkinInUse;
// With count skins listed (in purge order) and at least limit of them, frees the first
// count - limit + 1 that are not in use, with their materials.
void PurgeSkins(const SkinInUse* list, int count, int limit);
// Index of value in the counted array, appended when absent; -1 when the array is full.
int FindOrAddIndex(int* count, Material** array, int capacity, Material* value);

// The number-plate materials of a plate page (none until plates are made).
Material* PlatePageMaterial(int page, bool alphaTest);

}  // namespace kvz
