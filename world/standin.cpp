// Least track-world services until they are built: the sphere point table, and the writer of the laid
// rubber until its reader lands beside it.
#include <algorithm>
#include <string>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "core/log.h"
#include "render/colour.h"
#include "world/ai_path_info.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}

void World::SaveRubber() {
  if (configuration < 1 || !lappedPath || lappedPath->nodeCount <= 0) return;
  const std::string name = "data/knw/" + KnowledgeTrackCode(*this) + ".trs";
  MakeFolder("data/knw");
  DataFile f;
  bool ok = f.Create(nullptr, name, "QJTRST", 246);
  if (ok) {
    f.WriteInt(lappedPath->nodeCount);
    for (int i = 0; i < lappedPath->nodeCount; ++i)
      for (const RubberPoint& r : lappedPath->nodes[i].rubber) {
        f.WriteFloat(r.across);
        f.WriteFloat(r.weight);
      }
    ok = f.Close();
  }
  if (!ok) AddMessage(name.c_str(), kColError);
}
}  // namespace kvz
