// The drawn strips of a road section: each surface part is a band between its two curves, swept from
// the first end profile to the second with the level's count of rows along it.
#include <algorithm>
#include <vector>

#include "core/fixed.h"
#include "render/lod.h"
#include "render/mesh_batcher.h"
#include "world/road_section.h"
#include "world/world.h"

namespace kvz {

bool CurveObject::BuildLod(int level, int mode) {
  if (mode != 0 || level < 0 || level >= levelCount || level >= kMaxLodLevels) return false;
  FreeCurrentLevel();
  const int along = std::max<int>(levels[level].along, 1);
  std::vector<FixedVec3> rows;
  BuildRows(along, rows);
  if (rows.empty() || partCount == 0) return false;
  const World* w = g_trackWorld;
  transparency = 0;
  std::vector<BatchSegment> segments(partCount);
  for (int p = 0; p < partCount; ++p) {
    segments[size_t(p)].surface = parts[p].material;
    const TrackMaterial* m = w ? w->materials.Get(parts[p].material) : nullptr;
    if (m && (m->flags & 1)) transparency = (sectionFlags & 0x20) ? 2 : 1;
  }
  // A ring holds each part's two curve points, in part order; the normals follow the same pairs.
  const int along1 = static_cast<int>(rows.size()) / curveCount - 1;
  std::vector<FixedVec3> ring(size_t(partCount) * 2), normals;
  auto fillRing = [&](int k) {
    const FixedVec3* row = &rows[size_t(k) * curveCount];
    for (int p = 0; p < partCount; ++p) {
      ring[size_t(2 * p)] = row[std::min<int>(parts[p].curveB, curveCount - 1)];
      ring[size_t(2 * p + 1)] = row[std::min<int>(parts[p].curveA, curveCount - 1)];
    }
    GetNormals(k == along1 ? kFixedOne : static_cast<int32_t>((int64_t(k) << 16) / along1), normals);
  };
  fillRing(0);
  const float step = float(spineLength) * kFixedToFloat / float(along1);
  // Baked light of this level under the current scheme: vertex colours, and the edges it splits.
  const LevelLighting* lit = GetLevelLighting(level, w ? w->lightScheme : 0);
  const int32_t value = lit ? static_cast<int32_t>(schemeLighting[w->lightScheme].value) : 0;
  g_meshBatcher.Setup(false, lit ? BakedColours(*lit) : nullptr, lit ? lit->count2 : 0, partCount, segments.data(),
                      int(ring.size()), ring.data(), normals.data(), along1, true, value, step, batchScale, false);
  for (int k = 1; k <= along1; ++k) {
    fillRing(k);
    if (!g_meshBatcher.AddSegment(ring.data(), normals.data())) break;
  }
  currentLevel = lit ? g_meshBatcher.Flush(BakedEdges(*lit), lit->count3 / 2) : g_meshBatcher.Flush(nullptr, 0);
  SetLevelReach(level);
  return currentLevel != nullptr;
}

}  // namespace kvz
