// AI track knowledge: the file comes back as written and damaged files are refused whole; the stored
// curves become the racing line inside the drive limits; target speeds, interpolation and the fuel plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/datafile.h"
#include "core/dmath.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "tests/temp_folder.h"
#include "tests/world/circle_path.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "world/ai_path_info.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::CirclePath;

// Knowledge of one link per ten nodes, the line at the offset.
void FillLinks(AiPathInfo& info, int count, float offset) {
  info.nodeCount = count;
  info.linkCount = count / 10;
  info.links = std::make_unique<PathSpline[]>(size_t(info.linkCount));
  for (int l = 0; l < info.linkCount; ++l) {
    info.links[size_t(l)].startNode = l * 10;
    info.links[size_t(l)].endNode = ((l + 1) * 10) % count;
    info.links[size_t(l)].endOffset = offset;
  }
}

class AiKnowledgeTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTrigTables(); }
  test::TempFolder temp_;
};

TEST_F(AiKnowledgeTest, AFileComesBackAsWrittenAndAPathOfAnotherNodeCountRefusesIt) {
  AiPathInfo out;
  FillLinks(out, 40, 1.5f);
  out.key[0] = 7, out.key[1] = 9, out.keyValue = 1234, out.secondValue = -3;
  out.fuelPerLap = 1.75f, out.lapTime = 61.25f, out.tankSize = 60.0f, out.spareValue = 0.5f;
  out.links[1].endHeading = -0.125f;
  ASSERT_TRUE(out.Save("DO1_VEC.knw"));

  AiPathInfo in;
  ASSERT_TRUE(in.Load("DO1_VEC.knw", 40));
  EXPECT_EQ(in.key[0], 7);
  EXPECT_EQ(in.key[1], 9);
  EXPECT_EQ(in.keyValue, 1234);
  EXPECT_EQ(in.secondValue, -3);
  EXPECT_EQ(in.fuelPerLap, 1.75f);
  EXPECT_EQ(in.lapTime, 61.25f);
  EXPECT_EQ(in.tankSize, 60.0f);
  ASSERT_EQ(in.linkCount, 4);
  EXPECT_EQ(in.links[1].startNode, 10);
  EXPECT_EQ(in.links[3].endNode, 0);
  EXPECT_EQ(in.links[1].endHeading, -0.125f);
  EXPECT_EQ(in.links[2].endOffset, 1.5f);
  // The key names the set-up the file was made for: wings and final drive.
  CarSetup setup{};
  EXPECT_FALSE(in.MatchesKey(setup));
  in.GetKey(&setup);
  EXPECT_EQ(setup.rearWing, 7);
  EXPECT_EQ(setup.frontWing, 9);
  EXPECT_EQ(setup.finalDrive, 1234);
  EXPECT_TRUE(in.MatchesKey(setup));
  setup.frontWing = 8;
  EXPECT_FALSE(in.MatchesKey(setup));

  std::string why;
  AiPathInfo other;
  EXPECT_FALSE(other.Load("DO1_VEC.knw", 41, &why));
  EXPECT_EQ(why, "Wrong number of nodes");
  EXPECT_EQ(other.linkCount, 0);
}

TEST_F(AiKnowledgeTest, DamagedFilesAreRefusedWhole) {
  // Each case writes a header and body, with one field spoiled.
  struct Case {
    const char* what;
    int version;
    int linkCount;
    int badNode;  // written as a link's end node
    int links;    // link records really written
  };
  const Case cases[] = {
      {"version 4", 4, 2, 10, 2},
      {"negative link count", 5, -1, 10, 0},
      {"more links than bytes", 5, 500, 10, 2},
      {"end node beyond the path", 5, 2, 20, 2},
      {"negative end node", 5, 2, -1, 2},
  };
  for (const Case& c : cases) {
    {
      DataFile f;
      ASSERT_TRUE(f.Create(nullptr, "bad.knw", kKnowledgeMagic, c.version));
      for (int i = 0; i < 4; ++i) f.WriteByte(i);
      f.WriteShort(0), f.WriteShort(0);
      for (int i = 0; i < 4; ++i) f.WriteFloat(1.0f);
      f.WriteShort(20);
      f.WriteShort(c.linkCount);
      for (int l = 0; l < c.links; ++l) {
        PathSpline s;
        s.startNode = l * 10;
        s.endNode = l == 1 ? c.badNode : 10;
        s.Write(f);
      }
      ASSERT_TRUE(f.Close());
    }
    AiPathInfo info;
    info.lapTime = 5.0f;
    EXPECT_FALSE(info.Load("bad.knw", 20)) << c.what;
    EXPECT_EQ(info.lapTime, 5.0f) << c.what << ": the record is left as it was";
  }
}

TEST_F(AiKnowledgeTest, TheStoredCurvesPlaceTheLineAndALineOutsideTheRoadFailsTheBuild) {
  TrackPath path = CirclePath(180, 200.0f);
  AiPathInfo info;
  FillLinks(info, 180, 2.0f);
  ASSERT_TRUE(info.Build(path, 0.9f));
  for (int i = 0; i < 180; ++i) EXPECT_NEAR(info.nodes[size_t(i)].offset, 2.0f, 0.05f) << i;
  // A left turn of radius 202 m: curvature about +1/202, the direction along the path.
  EXPECT_NEAR(info.nodes[5].curvature, 1.0f / 202.0f, 0.0005f);
  EXPECT_NEAR(info.nodes[5].direction[0], path.nodes[5].dir[0], 0.01f);
  EXPECT_NEAR(info.nodes[5].normal[2], 1.0f, 1e-4f);

  // The road narrows to 1 m at one node: the 2 m line no longer fits there.
  path.nodes[25].driveLeft = -0.5f, path.nodes[25].driveRight = 0.5f;
  AiPathInfo narrow;
  FillLinks(narrow, 180, 2.0f);
  EXPECT_FALSE(narrow.Build(path, 0.9f));
}

TEST_F(AiKnowledgeTest, StraightNodesGetTopSpeedAndTheOpenLineBrakesIntoItsEnds) {
  std::string why;
  auto car = MakeRigCar("rig.veh", &why);
  ASSERT_TRUE(car) << why;
  // An open straight of 300 nodes 1 m apart along +y.
  constexpr int kNodes = 300;
  TrackPath path;
  path.nodeCount = kNodes;
  path.nodes = std::make_unique<PathNode[]>(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    PathNode& n = path.nodes[size_t(i)];
    n.position = {0, i * 65536, 0};
    n.dir[1] = 1.0f;
    n.driveLeft = n.outerLeft = -8.0f, n.driveRight = n.outerRight = 8.0f;
  }
  AiPathInfo info;
  info.nodeCount = kNodes;
  info.linkCount = 1;
  info.links = std::make_unique<PathSpline[]>(1);
  info.links[0].startNode = 0, info.links[0].endNode = kNodes - 1;
  ASSERT_TRUE(info.Build(path, 0.9f));
  info.car = car.get();
  info.Prepare();
  EXPECT_GT(info.fullBrakeDecel, 5.0f);
  info.ComputeSpeeds(false, 1.0f, -1, false, nullptr);
  const float top = car->topSpeedEstimate;
  EXPECT_EQ(info.nodes[0].speed, 1.0f);
  EXPECT_EQ(info.nodes[kNodes - 1].speed, 1.0f);
  EXPECT_EQ(info.nodes[30].speed, top);
  // From the last node back the speeds rise by what the brakes can take off in each step.
  for (int i = 200; i < kNodes - 1; ++i) {
    EXPECT_GE(info.nodes[size_t(i)].speed, info.nodes[size_t(i + 1)].speed) << i;
  }
  EXPECT_LT(info.nodes[kNodes - 3].speed, top);
  EXPECT_GT(info.nodes[kNodes - 3].brake, 0);
  // Generating adds the engine's limit: the speeds rise from the start.
  info.ComputeSpeeds(true, 1.0f, -1, false, nullptr);
  EXPECT_LT(info.nodes[1].speed, info.nodes[20].speed);
  EXPECT_GT(info.nodes[1].throttle, 0);
  info.car = nullptr;
}

// The brakes split their force in a fixed ratio: the axle that locks first limits the car, so a
// balance away from the static load brakes less than the two axles' grip together.
TEST_F(AiKnowledgeTest, TheBrakeBalanceLimitsBrakingToTheAxleThatLocksFirst) {
  std::string why;
  auto car = MakeRigCar("rig.veh", &why);
  ASSERT_TRUE(car) << why;
  AiPathInfo info;
  info.car = car.get();
  info.Prepare();
  info.rearDownforce = info.frontDownforce = 0.0f;
  AiPathNode n{};
  n.frontGrip = n.rearGrip = 1.0f;
  n.camberFactor = 1.0f;
  const float sr = info.RearShare(), sf = 1.0f - sr;
  const float g = kGravityAccel;
  struct Case {
    float front;     // front share of the brake force
    float expected;  // m/s^2
  };
  for (const Case& c : {Case{sf, g}, Case{0.8f, g * sf / 0.8f}, Case{0.2f, g * sr / 0.8f}}) {
    SCOPED_TRACE(c.front);
    info.frontBrakeShare = c.front;
    EXPECT_NEAR(info.BiasedBrakeGrip(n, 1.0f, 0.0f, 0.0f), std::min(c.expected, g), 1e-3f);
  }
  // Downforce on the rear axle alone does not help a car that brakes mostly with its front wheels.
  info.frontBrakeShare = 0.8f;
  info.rearDownforce = 0.01f;
  EXPECT_NEAR(info.BiasedBrakeGrip(n, 1.0f, 900.0f, 0.0f), g * sf / 0.8f, 1e-3f);
  info.car = nullptr;
}

TEST_F(AiKnowledgeTest, CurvedNodesInterpolateOnTheirArcAndNearlyStraightOnesOnTheChord) {
  for (const float k : {0.0004f, 0.0006f}) {
    AiPathNode a, b;
    a.curvature = b.curvature = k;
    // Two points 100 m apart along x.
    b.point = {100 * 65536, 0, 0};
    a.direction[0] = b.direction[0] = 1.0f;
    AiPathNode mid;
    InterpolateAiNode(mid, a, b, 0.5f, true);
    const float y = float(mid.point.y) / 65536.0f;
    if (k < 0.0005f) {
      EXPECT_EQ(mid.point.y, 0) << "on the chord";
    } else {
      // Radius 1/k round a centre on the left: the arc's middle bulges the sagitta to the right.
      const float r = 1.0f / k, sagitta = r - std::sqrt(r * r - 50.0f * 50.0f);
      EXPECT_NEAR(y, -sagitta, 0.01f);
    }
    EXPECT_EQ(mid.point.x, 50 * 65536);
  }
}

TEST_F(AiKnowledgeTest, TheFuelPlanCoversTheRaceWithAFivePercentMargin) {
  TrackPath path = CirclePath(40, 100.0f);
  World world;
  world.drivenPath = &path;
  world.pitBoxCount = 4;
  World* saved = g_trackWorld;
  g_trackWorld = &world;
  RaceState rs;
  g_raceState = &rs;
  g_racePhase = kPhaseRace;
  AiPathInfo info;
  info.fuelPerLap = 4.5f, info.tankSize = 100.0f, info.lapTime = 60.0f;
  struct Case {
    int code;
    bool required;
    int fuel, stints;
  };
  const Case cases[] = {
      {10, false, 52, 1},  // round(4.5 x 11 x 1.05 + 0.5)
      {10, true, 29, 2},   // round(4.5 x 6 x 1.05 + 0.5)
      {0, false, 50, 1},   // no race length
      {30, false, 76, 2},  // 146 % in one stint does not fit
  };
  for (const Case& c : cases) {
    rs.raceLengthCode = uint8_t(c.code);
    g_netSession.hostOptions = c.required ? 0x40 : 0;
    int stints = 0;
    EXPECT_EQ(info.PlanFuel(false, &stints), c.fuel) << c.code << (c.required ? " with a stop" : "");
    EXPECT_EQ(stints, c.stints) << c.code;
  }
  g_netSession.hostOptions = 0;
  g_racePhase = kPhaseNone;
  g_raceState = nullptr;
  g_trackWorld = saved;
  world.drivenPath = nullptr;
}

}  // namespace
}  // namespace kvz
