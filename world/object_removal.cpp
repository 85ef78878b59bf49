// Objects taken out of a loaded world: one at a time (the last object moves into the freed slot and
// takes its index in the paths' object lists) or every layout object at once.
#include "core/fixed.h"
#include "vehicle/physics_object.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/world.h"

namespace kvz {

namespace {

// Ids in the lists are 16-bit; the world holds at most 16384 objects.
int16_t Id(int index) { return int16_t(index); }

template <typename F>
void ForEachPathList(World& w, bool nodesToo, F f) {
  for (int c = 0; c < w.configurationCount; ++c) {
    TrackPath& p = w.configurations[c].path;
    for (IdList& l : p.initialMasks) f(l);
    if (!nodesToo) continue;
    for (int n = 0; n < p.nodeCount; ++n)
      for (IdList& l : p.nodes[n].lists) f(l);
  }
}

}  // namespace

void World::AddObjectToNodeLists(int index, bool resetDrivers) {
  if (resetDrivers) ResetDriversForLayout();
  ForEachPathList(*this, false, [&](IdList& l) { l.Append(Id(index)); });
}

void World::RemoveObjectFromNodeLists(int index, bool resetDrivers) {
  if (resetDrivers) ResetDriversForLayout();
  ForEachPathList(*this, true, [&](IdList& l) { l.Remove(Id(index)); });
}

void World::SwapObjectInNodeLists(int a, int b) {
  ForEachPathList(*this, true, [&](IdList& l) { l.SwapIds(Id(a), Id(b)); });
}

int World::RemoveObject(int index, bool resetDrivers) {
  if (index < 0 || index >= objectCount) return 0;
  RemoveObjectFromNodeLists(index, resetDrivers);
  objects[index]->Free();
  const int last = objectCount - 1;
  if (index != last) {
    objects[index] = std::move(objects[last]);
    SwapObjectInNodeLists(last, index);
  }
  objects.pop_back();
  --objectCount;
  return 1;
}

void World::ClearLayoutObjects() {
  FreeObjectGrid();
  if (g_activeObjectList) ClearObjectList(g_activeObjectList);
  // The drivers are reset once: nothing steps between the removals.
  if (dynamicObjectCount > 0) ResetDriversForLayout();
  for (; dynamicObjectCount > 0; --dynamicObjectCount) RemoveObject(objectCount - 1, false);
  ClearLayoutCircles();
  ClearLayoutRoute();
}

}  // namespace kvz
