// The rubber laid on the lapped path, kept between sessions: one file per configuration and direction
// holding the three rubber points (across factor, weight) of every main node.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "render/colour.h"
#include "world/ai_path_info.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr char kRubberMagic[] = "QJTRST";
constexpr int kRubberVersion = 246;
constexpr size_t kRubberNodeBytes = 3 * 8;

void SetDefaultRubber(TrackPath& p) {
  for (int i = 0; i < p.nodeCount; ++i)
    for (int k = 0; k < 3; ++k) {
      p.nodes[i].rubber[k].across = static_cast<float>(k - 1);
      p.nodes[i].rubber[k].weight = 0.0f;
    }
}

}  // namespace

std::string World::GetRubberFileName() const { return "data/knw/" + KnowledgeTrackCode(*this) + ".trs"; }

int World::LoadRubber() {
  TrackPath* p = lappedPath;
  if (ConfigurationBit() == 0 || !p || p->nodeCount <= 0) return 1;
  const std::string name = GetRubberFileName();
  DataFile f;
  int version = 0;
  if (f.Load(nullptr, name, kRubberMagic, &version, kRubberVersion)) {
    const int32_t n = f.ReadInt();
    if (!f.Failed() && n == p->nodeCount) {
      // Everything is read before anything is taken: a short or damaged file leaves the defaults.
      std::vector<float> values(size_t(n) * 6);
      bool ok = f.HasRoom(n, kRubberNodeBytes);
      for (size_t i = 0; ok && i < values.size(); ++i) {
        values[i] = f.ReadFloat();
        ok = std::isfinite(values[i]) && !f.Failed();
      }
      if (ok) {
        for (int i = 0; i < n; ++i)
          for (int k = 0; k < 3; ++k) {
            p->nodes[i].rubber[k].across = values[size_t(i) * 6 + size_t(k) * 2];
            p->nodes[i].rubber[k].weight = values[size_t(i) * 6 + size_t(k) * 2 + 1];
          }
        return 0;
      }
      AddMessage(("Corrupted file " + name).c_str(), kColError);
    } else {
      AddMessage("Path info changed");
    }
  }
  SetDefaultRubber(*p);
  return 1;
}

void World::SaveRubber() {
  const TrackPath* p = lappedPath;
  if (ConfigurationBit() == 0 || !p || p->nodeCount <= 0) return;
  const std::string name = GetRubberFileName();
  DataFile f;
  if (!MakeFolder("data/knw") || !f.Create(nullptr, name, kRubberMagic, kRubberVersion)) {
    AddMessage(name.c_str(), kColError);
    return;
  }
  f.WriteInt(p->nodeCount);
  for (int i = 0; i < p->nodeCount; ++i)
    for (const RubberPoint& r : p->nodes[i].rubber) {
      f.WriteFloat(r.across);
      f.WriteFloat(r.weight);
    }
  // A write that fails keeps the file of the last save.
  if (!f.Close()) AddMessage(name.c_str(), kColError);
}

}  // namespace kvz
