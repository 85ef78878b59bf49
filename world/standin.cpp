// Least track-world services until they are built: the sky and environment textures.
#include <algorithm>

#include "core/dmath.h"
#include "core/services.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}

Material* WorldSkyMaterial() { return nullptr; }
Material* WorldEnvironmentMaterial() { return nullptr; }
Texture* WorldEnvironmentTexture() { return nullptr; }
}  // namespace kvz
