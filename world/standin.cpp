// Least track-world services until their Parts land: the sky and environment textures, the AI names and
// function-key messages, and the tree table.
#include "core/services.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}
void ReadAiNames() {}
void LoadFKeyMessages() {}
const char* FunctionKeyMessage(int) { return ""; }
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}

Material* WorldSkyMaterial() { return nullptr; }
Material* WorldEnvironmentMaterial() { return nullptr; }
Texture* WorldEnvironmentTexture() { return nullptr; }
}  // namespace kvz
