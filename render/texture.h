#pragma once
// The texture set: named textures loaded from ".raw", JPEG, ".jbw" and DDS files or made empty or
// as render targets, stage binding, and the release and re-creation of render targets around a
// device reset.
#include <cstdint>
#include <string>

#include "platform/gl_device.h"

namespace kvz {

constexpr uint8_t kTextureRenderTarget = 1;
constexpr uint8_t kTextureReleased = 2;

struct Texture {
  gl::Handle image = 0;  // 0: no image
  uint32_t format = 0;
  int32_t managed = 1;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t average[4] = {};  // red, green, blue, 0
  uint8_t alphaRef = 0;     // 128 for alpha-tested pictures, else 0
  uint8_t flags = 0;
  uint8_t mipClass = 0;
  uint16_t id = 0;
  uint8_t levels = 0;
  char path[64] = {};
  char name[35] = {};
};

// Settings callers change around a load, and the state of the last load. "Half Tex Res", the
// texture size limit, the compressed-texture capability and "MIP_0".."MIP_3" are the program's
// settings.
struct TextureLoader {
  bool compression = true;
  int levels = 0;           // 0 = full chain
  int rawSizeLimit = 0;     // 0 = none
  bool force32 = false;
  int folderMode = 0;       // 1 skins, 2 skins_x, 3 skins_y, 4 training, else pictures
  const uint8_t* memPicture = nullptr;  // memPictureSize x memPictureSize r, g, b, a pixels
  int memPictureSize = 0;
  bool memPictureGiven = false;
  const uint8_t* memFile = nullptr;
  size_t memFileSize = 0;
  int cacheWrites = 0;
  int state = 0;            // 0 loaded, 1 invalid picture, 2 picture too big
};
extern TextureLoader g_textureLoader;
extern int g_lastAppliedMipClass;

int CreateNamedTexture(const char* name, int width, int height, uint32_t format, Texture** out,
                       bool renderTarget, int mipClass, int levels, uint16_t id);
Texture* FindTexture(const char* name);
// Every loaded texture in name order (without regard to case).
void VisitTextures(void (*visit)(Texture* texture, void* context), void* context);
// The next skin use stamp (1..65534, wrapping): the skin stamped last is purged last.
uint16_t NextSkinId();
Texture* FindOrLoadTexture(const char* name, int mipClass);
int LoadNamedTexture(const char* name, Texture** out, int mipClass);
// Empty when the name is empty or not a plain file name.
std::string ResolveTexturePath(const char* name, uint16_t* id);
int LoadTextureFile(const char* name, const char* path, Texture** out, int mipClass, uint16_t id);
int UpdateAlphaTexture(Texture* texture, const uint8_t* pixels, int size, int cellX, int cellY, int levels);
void BindTexture(int stage, Texture* texture);
void BindTextureWithAlphaTest(Texture* texture, int stage);
void UnbindTexture(Texture* texture);
void DeleteTexture(Texture* texture);
uint32_t GetTextureMemory();
void FreeAllTextures(bool makePlaceholder);
void InitTextureSet();
void ReleaseRenderTextures();
int RestoreRenderTextures();
void CreateReadbackSurfaces();
void ReleaseReadbackSurfaces();
gl::Handle GetReadbackSurface(int index);
Texture* GetPlaceholderTexture();
int CountTextures();

// Alpha kind of a picture path by its last nine characters: 0, 1, 4, 8 or 32.
int RawAlphaKind(const char* path);
// Edge of a square ".raw" picture of that many bytes, or 0 when the size fits no picture.
int RawPictureSize(long bytes, bool alphaOnly);
// A texture made from r, g, b, a pixels in a format with levels (0 = full chain).
gl::Handle CreateTextureFromPixels(const uint8_t* rgba, int width, int height, int levels, uint32_t format);
// Writes a texture's levels as a DDS file (temporary name, then renamed into place).
bool SaveTextureToDds(gl::Handle image, const std::string& path);

// Set by the shadow system to be told when textures are dropped (not made here).
extern void (*g_freeShadowTexturesHook)();

}  // namespace kvz
