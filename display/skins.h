#pragma once
// Car and helmet skins: how they are named and found on disk, which copy a car shows, the list of
// loaded skins in the order they may be dropped, and the helmet model with each car's helmet skin.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

struct Material;
class MeshNode;

constexpr int kSkinNameChars = 15;

// "%s_%s" of a code and a skin, bounded to 19 characters; false (out empty) when it does not fit.
bool MakeSkinName(char* out, size_t size, const char* code, const char* skin);
// A skin name from a file or another computer: a plain name of at most 15 characters, else "DEFAULT".
void CheckSkinName(char* name, size_t size);
bool IsDefaultSkin(const char* skin);
int SkinFileExists(const char* name);
int CarSkinFileExists(const char* code, const char* skin);
uint32_t GetSkinFileTime(const char* code, const char* skin);
uint32_t GetHelmetSkinTime(const char* skin);

// Where the texture loader takes a skin: 1 the user's folders, 2 downloaded, 3 downloaded large.
extern int g_skinSource;
// The skin to load for a sender's skin and time, and sets g_skinSource. Without a usable copy the
// default is shown; downloads are not requested here.
std::string ChooseHelmetSkin(const char* skin, uint32_t senderTime);

struct HelmetSkin {
  Material* reflective = nullptr;
  Material* plain = nullptr;
  char name[20] = {};
};
void SetHelmetSkin(HelmetSkin& h, const char* skin, uint32_t senderTime);

// The helmet model and its drawn objects (one per level of detail).
bool HelmetModelLoaded();
MeshNode* HelmetObject(int level);
int HelmetLevelCount();
void BuildHelmetMeshes();
// Builds the helmet objects again when the device they were built on has gone.
void RefreshHelmetMeshes();
// Draws the helmet object of a level at a placement with the given skin (null: the default).
void DrawHelmet(int level, const struct FixedTransform& placement, const HelmetSkin* skin);
// The helmet's render mesh (one element per level of detail), named "HEL" and a number that grows at
// every build; null without a helmet model or graphics.
struct RenderMesh* HelmetRenderMesh();
// The skin's material into the mesh's per-car sub-meshes for a car's part list (null: put back).
void SetHelmetMeshSkin(const HelmetSkin* skin);

// The two cars the race set-up and garage screens show (set by those screens, null when none) and the
// helmet the driver options tab shows: their skins are in use.
extern class Car* g_previewCars[2];
extern HelmetSkin g_optionsHelmet;
// 1 when a race entrant, a preview car or the driver options tab needs the skin texture.
int IsSkinInUse(const char* textureName);

// Converting the user's jpg skins to DXT1 dds files (while "Local Skins DDS " is set), one a frame.
struct FileListEntry;
// The number of jpg skins without a current dds; the first is remembered (and shown when print).
int ScanSkinsToConvert(bool print);
// Converts the remembered skin and finds the next; 1 while more remain, 0 when done.
int ConvertNextSkins(bool print);
// A dds of the same name at least as new as the jpg.
int HasCurrentDds(const FileListEntry& jpg);
// "data/skins/<name>.jpg" to "data/skins_dds/<name>.dds" with a full chain of levels; 1 on success.
int ConvertSkinToDds(const char* name);
void EndSkinConversion();
// The skin the next call converts: its number among those to convert (from 1) and its name; 0 and ""
// when none is left.
void ConvertingSkin(int* number, const char** name);
// RGBA pixels to a DXT1 dds with a full chain of levels, written through a temporary; false (and
// reported) when it could not be written.
bool WriteSkinDds(std::vector<uint8_t> rgba, int width, int height, const std::string& ddsPath);
// A downloaded JPEG to its dds in the cache; false, with nothing written, for a picture that does
// not decode whole or is larger than maxSide either way.
bool SaveDownloadedSkin(const uint8_t* jpeg, size_t size, int maxSide, const std::string& ddsPath, std::string* why);
int SkinsConverted();

}  // namespace kvz
