// The rubber laid on the lapped path, kept between sessions: one file per configuration and direction
// holding the three rubber points (across factor, weight) of every main node.
#include <algorithm>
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

int ReadRubberFile(const std::string& name, TrackPath& path) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, name, kRubberMagic, &version, kRubberVersion)) return kRubberMissing;
  const int32_t n = f.ReadInt();
  if (!f.Failed() && n != path.nodeCount) return kRubberOtherPath;
  // Everything is read before anything is taken: a short or damaged file leaves the path as it was.
  std::vector<float> values(size_t(std::max(n, 0)) * 6);
  bool ok = !f.Failed() && f.HasRoom(n, kRubberNodeBytes);
  for (size_t i = 0; ok && i < values.size(); ++i) {
    values[i] = f.ReadFloat();
    ok = std::isfinite(values[i]) && !f.Failed();
  }
  if (!ok) return kRubberDamaged;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      path.nodes[i].rubber[k].across = values[size_t(i) * 6 + size_t(k) * 2];
      path.nodes[i].rubber[k].weight = values[size_t(i) * 6 + size_t(k) * 2 + 1];
    }
  return kRubberRead;
}

bool WriteRubberFile(const std::string& name, const TrackPath& path) {
  DataFile f;
  if (!f.Create(nullptr, name, kRubberMagic, kRubberVersion)) return false;
  f.WriteInt(path.nodeCount);
  for (int i = 0; i < path.nodeCount; ++i)
    for (const RubberPoint& r : path.nodes[i].rubber) {
      f.WriteFloat(r.across);
      f.WriteFloat(r.weight);
    }
  // A write that fails keeps the file of the last save.
  return f.Close();
}

std::string World::GetRubberFileName() const { return "data/knw/" + KnowledgeTrackCode(*this) + ".trs"; }

int World::LoadRubber() {
  TrackPath* p = lappedPath;
  if (ConfigurationBit() == 0 || !p || p->nodeCount <= 0) return 1;
  const std::string name = GetRubberFileName();
  const int result = ReadRubberFile(name, *p);
  if (result == kRubberRead) return 0;
  if (result == kRubberOtherPath) AddMessage("Path info changed");
  if (result == kRubberDamaged) AddMessage(("Corrupted file " + name).c_str(), kColError);
  SetDefaultRubber(*p);
  return 1;
}

void World::SaveRubber() {
  const TrackPath* p = lappedPath;
  if (ConfigurationBit() == 0 || !p || p->nodeCount <= 0) return;
  const std::string name = GetRubberFileName();
  if (!MakeFolder("data/knw") || !WriteRubberFile(name, *p)) AddMessage(name.c_str(), kColError);
}

}  // namespace kvz
