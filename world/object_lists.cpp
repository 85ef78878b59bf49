// Objects taken out of a loaded world one at a time, or all layout objects at once. The paths name
// objects by their index in the object list, so every configuration's lists follow each change.
#include <algorithm>

#include "vehicle/physics_object.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {

namespace {

template <typename Each>
void ForEveryPathList(World& w, bool withNodes, Each each) {
  for (int c = 0; c < w.configurationCount; ++c) {
    TrackPath& p = w.configurations[c].path;
    for (IdList& l : p.initialMasks) each(l);
    if (!withNodes) continue;
    for (int i = 0; i < p.nodeCount; ++i)
      for (IdList& l : p.nodes[i].lists) each(l);
  }
}

void ResetDriversWhen(bool reset) {
  if (reset && g_worldHooks.resetDrivers) g_worldHooks.resetDrivers();
}

}  // namespace

void World::AddObjectToNodeLists(int index, bool resetDrivers) {
  ResetDriversWhen(resetDrivers);
  ForEveryPathList(*this, false, [index](IdList& l) { l.Append(static_cast<int16_t>(index)); });
}

void World::RemoveObjectFromNodeLists(int index, bool resetDrivers) {
  ResetDriversWhen(resetDrivers);
  ForEveryPathList(*this, true, [index](IdList& l) { l.Remove(static_cast<int16_t>(index)); });
}

void World::SwapObjectInNodeLists(int a, int b) {
  ForEveryPathList(*this, true, [a, b](IdList& l) { l.SwapIds(static_cast<int16_t>(a), static_cast<int16_t>(b)); });
}

namespace {

// Takes the object out of the list; the last object moves into its slot. The world's tables still
// point at the old objects until RefreshTables.
void TakeOut(World& w, int index, bool resetDrivers) {
  w.RemoveObjectFromNodeLists(index, resetDrivers);
  w.objects[size_t(index)]->Free();
  const int last = w.objectCount - 1;
  if (index != last) {
    w.objects[size_t(index)] = std::move(w.objects[size_t(last)]);
    w.SwapObjectInNodeLists(last, index);
  }
  w.objects.pop_back();
  w.objectCount = last;
}

// The configuration's object tables and the map squares hold pointers to objects: they are made again
// from the list as it now stands.
void RefreshTables(World& w) {
  w.BuildConfiguration();
  w.BuildSquareTable();
}

}  // namespace

int World::RemoveObject(int index, bool resetDrivers) {
  if (index < 0 || index >= objectCount) return 0;
  TakeOut(*this, index, resetDrivers);
  RefreshTables(*this);
  return 1;
}

void World::ClearLayoutObjects() {
  FreeObjectGrid();
  if (g_activeObjectList) ClearObjectList(g_activeObjectList);
  const int dynamic = std::min(dynamicObjectCount, objectCount);
  for (int i = 0; i < dynamic; ++i) TakeOut(*this, objectCount - 1, true);
  dynamicObjectCount = 0;
  if (dynamic > 0) RefreshTables(*this);
  ClearLayoutCircles();
  ClearLayoutRoute();
  routeStart.set = false;
}

}  // namespace kvz
