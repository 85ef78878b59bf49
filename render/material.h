#pragma once
// Materials: shared (texture, second texture, four flag bytes) records, and the program's fog.
#include <cstdint>

namespace kvz {

struct Texture;

struct Material {
  Texture* texture = nullptr;
  Texture* secondTexture = nullptr;
  uint8_t unlisted = 0;
  uint8_t reflectionPass = 0;
  uint8_t preLit = 0;
  uint8_t modulate2x = 0;
  uint8_t environmentMapped = 0;
};

// Vertex kind a material draws with: 1, 4 or 10.
int MaterialVertexKind(const Material* m);

Material* CreateMaterial(Texture* texture, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                         Texture* secondTexture);
Material* FindMaterial(Texture* texture, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                       Texture* secondTexture);
Material* FindMaterialByName(const char* name, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                             Texture* secondTexture);
Material* GetMaterialByName(const char* name, int modulate2x, int reflectionPass, int preLit, int environmentMapped,
                            int mipClass, Texture* secondTexture);
bool DeleteMaterialOfTexture(Texture* texture);
// Changes the second texture of a listed material, keeping the material set in order.
void SetMaterialSecondTexture(Material* material, Texture* secondTexture);
void DestroyMaterial(Material* material);
void ForgetCurrentMaterial();
void FreeAllMaterials(bool makeDefault);
int CountMaterials();

Material* GetDefaultMaterial();
Material* GetCurrentMaterial();
// Makes a material's drawing state current for a vertex kind (null: the default material).
void MakeMaterialCurrent(Material* material, int vertexKind);

// Fog.
struct FogState {
  uint8_t allowed = 0;
  int32_t mode = 0;
  uint32_t colour = 0;  // 0xRRGGBB
  float start = 0.0f;
  float end = 0.0f;
};
extern FogState g_fog;
void SetFogAllowed(int allowed);
void SetFogMode(int mode);
void SetFogRange(uint32_t colour, float start, float end);

}  // namespace kvz
