// Least track-world services until they are built: the sky and environment textures, the AI names and
// function-key messages, and the AI drivers (none exist yet).
#include <algorithm>

#include "core/dmath.h"
#include "core/services.h"
#include "world/ai_driver.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}
void ReadAiNames() {}
void LoadFKeyMessages() {}
const char* FunctionKeyMessage(int) { return ""; }
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}

void FreeAiDriver(AiDriver*) {}
void StepAiDriver(AiDriver*, float, bool) {}
void ResetAiDriver(AiDriver*, int, int) {}
void FreeAiPathInfo(AiPathInfo*) {}
void DecidePitStop(AiDriver*, int) {}
void UpdatePitStop(AiDriver*) {}

Material* WorldSkyMaterial() { return nullptr; }
Material* WorldEnvironmentMaterial() { return nullptr; }
Texture* WorldEnvironmentTexture() { return nullptr; }
}  // namespace kvz
