// What the world answers the race: the start-light sequence, the wind, zones and lamp regions, the start
// slots of the generated track, and the crowd and figure choices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dmath.h"
#include "core/fixed.h"
#include "render/camera.h"
#include "tests/world/generated_world.h"
#include "world/crowd.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

using namespace kvz;

namespace {

class WorldRulesTest : public test::GeneratedWorldTest {
 protected:
  static void Load(World& w, int reversed) { ASSERT_EQ(GeneratedWorldTest::Load(w, 1, reversed), kLoadFinished); }

  // World clock times (ms) at which the start-light state reached 1, 2, 3 and 4 (green).
  static std::vector<uint32_t> LightTimes(World& w, const RaceClockStart& race) {
    w.ResetClock(&race);
    std::vector<uint32_t> times;
    for (int step = 0; step < 2000 && times.size() < 4; ++step) {
      const int before = w.startLightState;
      const uint32_t clock = w.worldClock;
      w.Step();
      if (w.startLightState != before) times.push_back(clock);
    }
    return times;
  }

};

TEST_F(WorldRulesTest, TheRandomStartDelayMovesOnlyTheRedLights) {
  World w;
  Load(w, 0);
  RaceClockStart race;
  race.startDelay = 6;
  // Practice draws no delay: reds at 3, 4 and 5 s, green at 6 s.
  EXPECT_EQ(LightTimes(w, race), (std::vector<uint32_t>{3000, 4000, 5000, 6000}));
  race.raceLengthCode = 5;
  std::set<uint32_t> delays;
  for (int seed : {1, 777, 4242, 60000}) {
    g_worldRandomState = seed;
    const std::vector<uint32_t> t = LightTimes(w, race);
    const uint32_t d = w.randomStartDelay;
    EXPECT_LT(d, 3000u);
    delays.insert(d);
    // The clock runs in steps of 10 ms: a red lights at the first step at or after its time.
    const uint32_t first = (3000 - d + 9) / 10 * 10;
    EXPECT_EQ(t, (std::vector<uint32_t>{first, first + 1000, first + 2000, 6000})) << seed;
  }
  EXPECT_GT(delays.size(), 1u);
  // Qualifying keeps the table exact.
  race.setupPhase = 2;
  EXPECT_EQ(LightTimes(w, race), (std::vector<uint32_t>{3000, 4000, 5000, 6000}));
}

TEST_F(WorldRulesTest, TheWindWandersWithinItsBand) {
  World w;
  Load(w, 0);
  RaceClockStart race;
  race.startDelay = 8;
  race.raceLengthCode = 5;
  struct Case {
    int setting;
    float low, high;
  } cases[] = {{1, 1.0f, 6.6665f}, {2, 6.6665f, 13.333f}};
  for (const Case& c : cases) {
    for (int seed = 0; seed < 65536; seed += 4099) {
      g_worldRandomState = seed;
      race.wind = c.setting;
      w.ResetClock(&race);
      const WindState base = w.wind;
      EXPECT_GE(base.baseStrength, c.low);
      EXPECT_LT(base.baseStrength, c.high);
      EXPECT_FLOAT_EQ(base.gustScale, std::sqrt(base.baseStrength));
      for (int step = 0; step < 3000; ++step) {
        w.Step();
        ASSERT_GE(w.wind.strength, 0.667f * base.baseStrength * 0.9999f);
        ASSERT_LE(w.wind.strength, 1.333f * base.baseStrength * 1.0001f);
        ASSERT_GE(w.wind.direction, base.baseDirection - kPi / 6.0f - 1e-4f);
        ASSERT_LE(w.wind.direction, base.baseDirection + kPi / 6.0f + 1e-4f);
        ASSERT_NEAR(std::hypot(w.wind.vector[0], w.wind.vector[1]), w.wind.strength, 1e-3f);
      }
    }
  }
  // No wind setting: the walk keeps the wind still.
  race.wind = 0;
  w.ResetClock(&race);
  for (int step = 0; step < 500; ++step) w.Step();
  EXPECT_EQ(w.wind.strength, 0.0f);
}

TEST_F(WorldRulesTest, ThirtyTwoStartSlotsLieApartOnTheRoadForwardAndReversed) {
  for (int reversed : {0, 1}) {
    SCOPED_TRACE(reversed);
    World w;
    Load(w, reversed);
    ASSERT_EQ(w.GetStartPositionCount(), 32);
    const TrackPath& path = *w.currentPath;
    std::vector<FixedVec3> slots;
    for (int slot = 0; slot < 32; ++slot) {
      FixedVec3 p, world;
      float heading = 0.0f;
      w.GetStartPosition(&p, &heading, slot, 0, &world);
      EXPECT_EQ(p, world);
      // On the road at its nearest node, facing along the path.
      int best = 0;
      double bestD = 1e30;
      for (int i = 0; i < path.nodeCount; ++i) {
        const double dx = double(p.x - path.nodes[i].position.x), dy = double(p.y - path.nodes[i].position.y);
        if (dx * dx + dy * dy < bestD) bestD = dx * dx + dy * dy, best = i;
      }
      const PathNode& n = path.nodes[best];
      const float across = n.Across(p.x, p.y);
      EXPECT_GT(across, n.driveLeft) << slot;
      EXPECT_LT(across, n.driveRight) << slot;
      EXPECT_GT(-DSin(heading) * n.dir[0] + DCos(heading) * n.dir[1], 0.95f) << slot;
      for (const FixedVec3& q : slots) EXPECT_GT(std::hypot(double(p.x - q.x), double(p.y - q.y)) / 65536.0, 3.0) << slot;
      slots.push_back(p);
    }
    // A slot past the row is the origin, not a read past the table.
    FixedVec3 p;
    float heading = 1.0f;
    w.GetStartPosition(&p, &heading, 40, 0, nullptr);
    EXPECT_EQ(p, FixedVec3{});
    EXPECT_EQ(heading, 0.0f);
  }
}

TEST(StartRowTest, CurvedRowsFollowTheCurveAndOneColumnStaysOnTheCentreLine) {
  BuildTrigTables();
  StartRowObject row;
  row.columns = 1;
  row.rows = 4;
  row.rowSpacing = 10.0f;
  row.Init();
  for (int slot = 0; slot < 4; ++slot) {
    FixedVec3 p;
    float h = 0.0f;
    row.GetSlotPose(slot, &p, &h);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, -slot * 10 * 65536);
  }
  // Two straight rows, then a quarter turn to the left ending 40 m back and 40 m to the side.
  StartRowObject curved;
  curved.rowFlags = 2;
  curved.columns = 1, curved.rows = 8, curved.straightRows = 2;
  curved.rowSpacing = 10.0f, curved.stagger = 0.0f;
  curved.curveEndX = -40 * 65536, curved.curveEndY = -60 * 65536;
  curved.curveEndHeading = -kPi / 2.0f;
  curved.Init();
  FixedVec3 straight, onCurve;
  float h0 = 0.0f, h1 = 0.0f;
  curved.GetSlotPose(1, &straight, &h0);
  EXPECT_EQ(straight.y, -10 * 65536);
  EXPECT_FLOAT_EQ(h0, 0.0f);
  curved.GetSlotPose(2, &onCurve, &h1);
  EXPECT_NEAR(onCurve.x / 65536.0, 0.0, 0.01);
  EXPECT_NEAR(onCurve.y / 65536.0, -20.0, 0.01);
  for (int slot = 3; slot < 8; ++slot) {
    FixedVec3 p;
    float h = 0.0f;
    curved.GetSlotPose(slot, &p, &h);
    EXPECT_LT(p.x, onCurve.x) << slot;
    EXPECT_LT(h, h1 + 0.01f) << slot;
    onCurve = p, h1 = h;
  }
  // A row read with no columns is one column: no division by zero.
  StartRowObject empty;
  empty.columns = 0;
  empty.Init();
  FixedVec3 p;
  float h = 0.0f;
  empty.GetSlotPose(3, &p, &h);
  SUCCEED();
}

TEST(ZoneTest, EdgesAreOutsideAndLampRegionsNeedAFloorBelow) {
  BuildTrigTables();
  World w;
  auto zone = std::make_unique<ZoneObject>();
  zone->x = 100 * 65536, zone->y = 50 * 65536;
  zone->halfAlong = 5.0f, zone->halfAcross = 30.0f;
  zone->speedLimit = 60;
  zone->Init();
  w.speedZones[0] = zone.get();
  w.speedZoneCount = 1;
  w.speedZoneCentre[0] = zone->x, w.speedZoneCentre[1] = zone->y;
  w.speedZoneReach = 40.0f * 40.0f;
  struct Case {
    float dx, dy;
    bool inside;
  } cases[] = {{0, 0, true}, {4.99f, 29.9f, true}, {5.0f, 0, false}, {0, 30.0f, false}, {-5.0f, 0, false}, {0, -31, false}};
  for (const Case& c : cases)
    EXPECT_EQ(w.FindSpeedZone(zone->x + int32_t(c.dx * 65536), zone->y + int32_t(c.dy * 65536)) != nullptr, c.inside)
        << c.dx << "," << c.dy;
  EXPECT_EQ(w.GetLowestSpeedLimit(), 60);
  w.speedZoneCount = 0;
  EXPECT_EQ(w.GetLowestSpeedLimit(), 255);

  // One triangle lit by lamp 7 over a floor at 2 m, another by lamp 9 at 5 m.
  // Wound so that the inside lies where every edge test is not positive.
  const int32_t pts[3][2] = {{0, 0}, {100 * 65536, 0}, {0, 100 * 65536}};
  for (int i = 0; i < 3; ++i) w.lampPoints[i][0] = pts[i][0], w.lampPoints[i][1] = pts[i][1];
  w.lampPointCount = 3;
  w.lampTriangles[0] = {{0, 1, 2}, 7, 2.0f};
  w.lampTriangles[1] = {{0, 1, 2}, 9, 5.0f};
  w.lampTriangleCount = 2;
  const int32_t m = 65536;
  EXPECT_EQ(w.FindLampRegion({10 * m, 10 * m, 3 * m}), 7);
  EXPECT_EQ(w.FindLampRegion({10 * m, 10 * m, 6 * m}), 9);
  EXPECT_EQ(w.FindLampRegion({10 * m, 10 * m, 1 * m}), -1);
  EXPECT_EQ(w.FindLampRegion({80 * m, 80 * m, 6 * m}), -1);
}

TEST(ZoneTest, ALampLightsTheViewFromItsPlaceWithItsStrengthThere) {
  const int32_t m = 65536;
  World w;
  auto lamp = std::make_unique<LampObject>();
  LampObject* L = lamp.get();
  L->x = 10 * m, L->y = 0, L->height = 0.0f;
  L->brightness = 2.0f, L->nearBrightness = 4.0f, L->nearDistance = 10.0f, L->range = 30.0f;
  w.objects.push_back(std::make_unique<ZoneObject>());
  w.objects.push_back(std::move(lamp));
  w.objectCount = 2;
  Camera cam;
  Camera* const saved = CurrentCamera;
  CurrentCamera = &cam;
  const FixedVec3 unset{7, 7, 7};
  struct Case {
    int flags;
    float px, pz;       // the lit point, metres; the lamp stands at x = 10 on the ground
    float brightness;   // what comes back
    bool lit;           // the camera's light now comes from the lamp
  } cases[] = {
      {4, 5.0f, 0.0f, 4.0f, true},     // falling off: inside the near distance
      {4, -10.0f, 0.0f, 3.0f, true},   // half way from near to range
      {4, -30.0f, 0.0f, 2.0f, true},   // beyond the range
      {2, 5.0f, 0.0f, 2.0f, true},     // a plain point lamp keeps its brightness
      {6, 5.0f, 0.0f, 2.0f, true},     // bit 1 turns the fall-off off
      {0, 0.0f, 0.0f, 3.0f, true},     // any other lamp: 15 x 2 / 10 m
      {0, 9.0f, 0.0f, 6.0f, true},     // ...at most 6
      {0, 10.0f, -5.0f, 2.0f, false},  // straight below: only the brightness
  };
  for (const Case& c : cases) {
    L->lampFlags = c.flags;
    cam.lightDirection = cam.lightPosition = unset;
    float b = -1.0f;
    w.PickLampLight({int32_t(c.px * m), 0, int32_t(c.pz * m)}, 1, &b);
    EXPECT_FLOAT_EQ(b, c.brightness) << c.flags << " at " << c.px;
    EXPECT_EQ(cam.lightPosition.x, c.lit ? 10 * m : 7) << c.flags << " at " << c.px;
    if (c.lit) {
      EXPECT_EQ(cam.lightDirection.x, c.px < 10.0f ? m : -m) << c.flags << " at " << c.px;
    }
  }
  // A spot shines the way it faces: heading 0, pitched down 90 degrees, lights from straight above.
  L->lampFlags = 1, L->heading = 0.0f, L->pitch = -1.5707963f, L->height = 8.0f;
  w.PickLampLight({0, 0, 0}, 1, nullptr);
  EXPECT_EQ(cam.lightPosition.z, 8 * m);
  EXPECT_EQ(cam.lightDirection.z, m);
  EXPECT_EQ(cam.lightDirection.y, 0);
  // Anything but a lamp is left alone.
  cam.lightPosition = unset;
  float b = -1.0f;
  w.PickLampLight({0, 0, 0}, 0, &b);
  w.PickLampLight({0, 0, 0}, 5, &b);
  EXPECT_EQ(b, -1.0f);
  EXPECT_EQ(cam.lightPosition.x, 7);
  CurrentCamera = saved;
}

TEST(CrowdTest, TheSameSeedGivesTheSameFiguresWithoutMovingTheWorldGenerator) {
  BuildTrigTables();
  BodyCatalogue catalogue;
  BodyModelInfo figure;
  figure.flags = 4 | 2;
  figure.baseScale = 1.0f;
  figure.poses = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1 | 8, 1, 0.2f, 0.8f}, {8, 0, 0, 0}};
  BodyModelInfo other;
  other.flags = 2;
  other.baseScale = 0.9f;
  other.poses = {{8, 1, 0.1f, 0.9f}};
  catalogue.models = {figure, other};

  World w;
  auto add = [&](std::unique_ptr<WorldObject> o) {
    o->Init();
    w.objects.push_back(std::move(o));
    w.objectCount = int32_t(w.objects.size());
  };
  auto crowd = std::make_unique<CrowdObject>();
  crowd->rowLength = 4.4f;
  crowd->poseGroup = 3;
  CrowdObject* row = crowd.get();
  add(std::move(crowd));
  auto fig = std::make_unique<FigureObject>();
  FigureObject* standing = fig.get();
  add(std::move(fig));

  g_worldRandomState = 1234;
  BuildWorldFigures(w, catalogue, 1.0f);
  EXPECT_EQ(g_worldRandomState, 1234);
  ASSERT_EQ(row->figures.size(), 5u);
  EXPECT_EQ(standing->bodyModel, 0);
  EXPECT_TRUE(standing->pose == 1 || standing->pose == 2);
  std::vector<std::pair<int, int>> first;
  for (const CrowdFigure& f : row->figures) {
    first.push_back({f.bodyModel, f.pose});
    EXPECT_EQ(f.pose == -1, false);
    EXPECT_NEAR(f.scale, catalogue.models[size_t(f.bodyModel)].baseScale, 0.1001f);
  }
  const int firstPose = standing->pose;
  BuildWorldFigures(w, catalogue, 1.0f);
  for (size_t i = 0; i < row->figures.size(); ++i)
    EXPECT_EQ(std::make_pair(row->figures[i].bodyModel, row->figures[i].pose), first[i]);
  EXPECT_EQ(standing->pose, firstPose);

  BuildWorldFigures(w, catalogue, 0.0f);
  EXPECT_TRUE(row->figures.empty());
  // No pose of the row's group: the figures stand in the rest pose instead of drawing for ever.
  row->poseGroup = 40;
  BuildWorldFigures(w, catalogue, 1.0f);
  ASSERT_EQ(row->figures.size(), 5u);
  for (const CrowdFigure& f : row->figures) EXPECT_EQ(f.pose, -1);
  catalogue.models[0].poses = {{0, 0, 0, 0}};
  BuildWorldFigures(w, catalogue, 1.0f);
  EXPECT_EQ(standing->pose, -1);
  EXPECT_EQ(g_worldRandomState, 1234);
}

TEST(StartPlacesTest, AWorldWithoutStartPlacesSaysSo) {
  World w;
  EXPECT_STREQ(w.MissingStartPlaces(false), "No start positions on this track");
  FixedVec3 p{1, 2, 3};
  float h = 1.0f;
  w.GetPitBoxPose(&p, &h, 5, nullptr, 1);
  EXPECT_EQ(p, FixedVec3{});
  EXPECT_EQ(w.GetStartPositionCount(), 1);
}

}  // namespace
