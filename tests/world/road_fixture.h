#pragma once
// Small worlds built in code, written with the world file writer into a temporary data folder and loaded
// back through the loader: profiles, road sections between them, model instances.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/textutil.h"
#include "world/model_instance.h"
#include "world/road_section.h"
#include "world/world.h"

namespace kvz::test {

inline int32_t Fix(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }
inline FixedVec3 Point(double x, double y, double z) { return {Fix(x), Fix(y), Fix(z)}; }

// A point across a profile: lateral offset and height (metres), and the material of the part to the
// next point (-1 for the last).
struct Across {
  double offset, height;
  int material;
};

class WorldBuilder {
 public:
  explicit WorldBuilder(std::vector<std::pair<const char*, int>> materials) {
    w_.worldFlags = kWorldFlagsColourBands;
    w_.materials.count = static_cast<int32_t>(materials.size());
    w_.materials.materials.reset(new TrackMaterial[materials.size()]);
    for (size_t i = 0; i < materials.size(); ++i) {
      TrackMaterial& m = w_.materials.materials[i];
      CopyText(m.name, materials[i].first, sizeof m.name);
      m.surfaceKind = static_cast<uint8_t>(materials[i].second);
      m.rowCount = m.columnCount = m.paletteCount = 1;
      m.palette.reset(new uint8_t[4]{128, 128, 128, 0});
      m.columns.reset(new int32_t[1]{65536});
      m.cells.reset(new uint8_t[4]{0, 255, 255, 255});
    }
    w_.lightSchemeCount = 1;
    w_.lightSchemes.reset(new LightScheme[1]);
    w_.configurationCount = 1;
    w_.configurations.reset(new WorldConfiguration[1]);
    CopyText(w_.configurations[0].name, "Fixture", sizeof w_.configurations[0].name);
    w_.configurations[0].path.lightGridCount = 1;
    w_.configurations[0].path.lightGrids.reset(new LightGrid[1]);
  }

  // A profile at (x, y) whose road runs along (dx, dy) (unit); its lateral axis is the road's right-hand
  // vector. One facing back (the far end of a section) stores its points in the other order.
  int Profile(double x, double y, double dx, double dy, const std::vector<Across>& points, bool facingBack) {
    auto p = std::make_unique<ProfileObject>();
    p->x = Fix(x), p->y = Fix(y);
    double ax = facingBack ? -dx : dx, ay = facingBack ? -dy : dy;
    p->heading = static_cast<float>(DAtan2(-ax, ay));
    int n = static_cast<int>(points.size());
    p->pointCount = static_cast<uint8_t>(n);
    p->points.reset(new ProfilePoint[n]);
    for (int i = 0; i < n; ++i) {
      const Across& a = points[facingBack ? n - 1 - i : i];
      p->points[i].lateralOffset = Fix(facingBack ? -a.offset : a.offset);
      p->points[i].height = Fix(a.height);
      p->points[i].edgeKind = static_cast<uint8_t>(i == 0 ? 1 : (i == n - 1 ? 2 : 0));
    }
    return Add(std::move(p));
  }

  // A road section between two profiles of the same points, one curve per point.
  int Section(int from, int to, const std::vector<Across>& points, int checkpoint = 0, int32_t mask = -1) {
    auto c = std::make_unique<CurveObject>();
    c->sectionFlags = 1;
    c->endIndex[0] = static_cast<uint16_t>(from);
    c->endIndex[1] = static_cast<uint16_t>(to);
    c->checkpoint = static_cast<uint8_t>(checkpoint);
    c->configMaskCheckpoint = checkpoint ? mask : -1;
    int n = static_cast<int>(points.size());
    c->curveCount = static_cast<uint8_t>(n);
    c->curves.reset(new SectionCurve[n]);
    for (int i = 0; i < n; ++i) {
      c->curves[i].endPoint[0] = static_cast<uint8_t>(i);
      c->curves[i].endPoint[1] = static_cast<uint8_t>(n - 1 - i);
    }
    c->partCount = static_cast<uint8_t>(n - 1);
    c->parts.reset(new SurfacePart[n - 1]);
    for (int i = 0; i < n - 1; ++i) {
      c->parts[i].material = static_cast<uint16_t>(points[i].material);
      c->parts[i].collide = 1;
      c->parts[i].curveA = static_cast<uint8_t>(i);
      c->parts[i].curveB = static_cast<uint8_t>(i + 1);
    }
    c->segmentLength = 4.0f;
    return Add(std::move(c));
  }

  // A straight road from (x, y0) to (x, y1) along +y.
  int Road(double x, double y0, double y1, const std::vector<Across>& points, int checkpoint = 0, int32_t mask = -1) {
    int a = Profile(x, y0, 0.0, 1.0, points, false);
    int b = Profile(x, y1, 0.0, 1.0, points, true);
    return Section(a, b, points, checkpoint, mask);
  }

  int Add(std::unique_ptr<WorldObject> o) {
    w_.objects.push_back(std::move(o));
    w_.objectCount = static_cast<int32_t>(w_.objects.size());
    return w_.objectCount - 1;
  }

  World& world() { return w_; }

  // Writes the world as the site "Kelvadi Bay" (code KE) into the current folder's data/wld.
  bool Save() {
    MakeFolder("data");
    MakeFolder("data/wld");
    return SaveWorldFile("data/wld/Kelvadi Bay.wld", w_);
  }

 private:
  World w_;
};

// Loads "Kelvadi Bay" configuration 1 to the end; the world becomes the loaded one.
inline int LoadFixture(World& w) {
  if (!w.Open("Kelvadi Bay", "KE", 0, 0, 1, 0, 0)) return kLoadFailed;
  int r = kLoadWorking;
  for (int i = 0; r == kLoadWorking && i < 100000; ++i) r = w.LoadStep();
  return r;
}

// Runs each test in its own temporary folder.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    char tmpl[] = "/tmp/kvz-fixture-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::system(("rm -rf " + folder_).c_str());
  }
  std::string home_, folder_;
};

}  // namespace kvz::test
