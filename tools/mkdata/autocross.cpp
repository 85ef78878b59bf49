// The Autocross site and its layouts: the lot written through the world writer, then loaded, and the
// layouts placed on it and saved through the layout writer: a slalom (start, a line of cones, a
// checkpoint, a route checker before the finish, restricted areas either side) and a figure of eight.
// The check reads each layout back and builds its route.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/sites.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/world.h"

namespace kvz::mkdata {
namespace {

constexpr uint8_t kNorth = 128, kSouth = 0;  // heading bytes

LayoutObject At(double x, double y, uint8_t flags, uint8_t kind, uint8_t heading) {
  LayoutObject o;
  o.x = int16_t(RoundEven(float(x * 16.0)));
  o.y = int16_t(RoundEven(float(y * 16.0)));
  o.flags = flags;
  o.kind = kind;
  o.heading = heading;
  return o;
}
LayoutObject Start(double x, double y, uint8_t heading) { return At(x, y, kLayoutMarkerBit, 0, heading); }
// index 0 the finish line, 1..3 the checkpoints; half the line's width in metres.
LayoutObject Line(double x, double y, uint8_t heading, int index, int halfWidth) {
  return At(x, y, uint8_t(kLayoutMarkerBit | halfWidth << 2 | index), 0, heading);
}
LayoutObject Restricted(double x, double y, int radius, int figure) {
  return At(x, y, uint8_t(kLayoutMarkerBit | radius << 2 | figure), kLayoutCircleKind, kNorth);
}
LayoutObject Checker(double x, double y, int radius, int order) {
  return At(x, y, uint8_t(radius << 2), kLayoutCircleKind, uint8_t(order));
}

struct LayoutSpec {
  const char* name;
  int routeCount;  // finish line and checkpoints
  std::vector<LayoutObject> records;
};

std::vector<LayoutSpec> Layouts(int cone) {
  const uint8_t c = uint8_t(cone);
  LayoutSpec slalom{"AU1_slalom", 2, {Start(0.0, -85.0, kNorth)}};
  for (int k = 0; k < 8; ++k) slalom.records.push_back(At(0.0, -60.0 + 15.0 * k, 0, c, kNorth));
  slalom.records.push_back(Line(0.0, -7.5, kNorth, 1, 10));
  slalom.records.push_back(Line(0.0, 80.0, kNorth, 0, 10));
  slalom.records.push_back(Checker(0.0, 62.0, 6, 0));
  slalom.records.push_back(Restricted(14.0, -30.0, 4, 1));
  slalom.records.push_back(Restricted(-14.0, 30.0, 4, 2));

  // North through the crossing, round the north ring, south through it, round the south ring, and
  // north again over the finish line.
  LayoutSpec eight{"AU1_figure8", 3, {Start(0.0, -90.0, kNorth)}};
  for (int ring = -1; ring <= 1; ring += 2)
    for (int k = 0; k < 10; ++k) {
      const float a = float(k) * 0.62831855f;
      eight.records.push_back(At(12.0 * DCos(a), 35.0 * ring + 12.0 * DSin(a), 0, c, kNorth));
    }
  eight.records.push_back(Line(0.0, 0.0, kNorth, 1, 6));
  eight.records.push_back(Line(0.0, 3.0, kSouth, 2, 6));
  eight.records.push_back(Line(0.0, -12.0, kNorth, 0, 6));
  return {slalom, eight};
}

int FindModel(const World& w, const char* name) {
  for (int i = 0; i < w.modelCount; ++i)
    if (w.models[i].Name() == name) return i;
  return -1;
}

// Loads the written site (from the program folder) for the layouts to be placed on.
bool LoadSite(World& w, std::string* error) {
  int r = w.Open("Autocross", "AU", 0, 0, 1, 0, 0) ? kLoadWorking : kLoadFailed;
  while (r == kLoadWorking) r = w.LoadStep();
  if (r == kLoadFinished) return true;
  if (error) *error = "Autocross did not load";
  return false;
}

bool WriteAutocross(Context& ctx, std::string* error) {
  {
    World w;
    if (!BuildAutocrossWorld(w, error)) return false;
    if (!MakeFolders(ctx.Path("data/wld"), error)) return false;
    if (!SaveWorldFile(ctx.Path("data/wld/Autocross.wld"), w)) {
      if (error) *error = "write failed: Autocross.wld";
      return false;
    }
  }
  if (!MakeFolders(ctx.Path("data/layout"), error)) return false;
  return InRoot(ctx, error, [&] {
    World w;
    if (!LoadSite(w, error)) return false;
    const int cone = FindModel(w, "cone");
    SetSessionRaceLength(1);
    for (const LayoutSpec& spec : Layouts(cone)) {
      w.ClearLayoutObjects();
      for (const LayoutObject& o : spec.records)
        if (!AddLayoutObject(o, false, false, nullptr, nullptr, 0)) {
          if (error) *error = std::string(spec.name) + ": an object was refused";
          return false;
        }
      if (!SaveLayout(spec.name, nullptr)) {
        if (error) *error = std::string("write failed: ") + spec.name;
        return false;
      }
      std::printf("layout: %s, %d objects, %d circles\n", spec.name, LayoutObjectCount(), g_layoutState.circleCount);
    }
    w.ClearLayoutObjects();
    return true;
  });
}

// Every layout reads back whole and forms its route.
bool CheckAutocross(Context& ctx, std::string* error) {
  return InRoot(ctx, error, [&] {
    World w;
    if (!LoadSite(w, error)) return false;
    for (const LayoutSpec& spec : Layouts(FindModel(w, "cone"))) {
      w.ClearLayoutObjects();
      DataFile f;
      int version = 0;
      const bool read = f.Load(nullptr, LayoutFilePath(spec.name), kLayoutMagic, &version, kLayoutFileVersion) &&
                        ReadLayoutBody(f, version, false, true);
      BuildLayoutRoute(false);
      const int placed = LayoutObjectCount() + g_layoutState.circleCount;
      if (!read || placed != int(spec.records.size()) || g_layoutRoute.routeCount != spec.routeCount ||
          !LayoutHasStartPosition()) {
        if (error) *error = std::string(spec.name) + ": read back wrong";
        return false;
      }
    }
    w.ClearLayoutObjects();
    return true;
  });
}

}  // namespace

KVZ_MKDATA_FAMILY("autocross", 62, WriteAutocross, CheckAutocross);

}  // namespace kvz::mkdata
