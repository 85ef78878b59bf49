// Least track-world services until the world loader lands: no world is loaded.
#include "core/services.h"

namespace kvz {
bool IsWorldLoading() { return false; }
void BuildSpherePointTable() {}
void ReadAiNames() {}
void LoadFKeyMessages() {}
const char* FunctionKeyMessage(int) { return ""; }
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}
}  // namespace kvz
