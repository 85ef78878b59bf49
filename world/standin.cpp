// Least track-world services until they are built: the sphere point table.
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
}  // namespace kvz
