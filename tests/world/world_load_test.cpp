// The generated world loads through the program's loader; paths, follower and checkpoints work on it;
// damaged files are refused with everything freed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "tests/temp_folder.h"
#include "tests/world/generated_world.h"
#include "world/path_follower.h"
#include "world/world.h"

using namespace kvz;

namespace {

class WorldTest : public test::GeneratedWorldTest {};

TEST_F(WorldTest, EveryConfigurationLoadsWithItsCheckpoints) {
  struct Case {
    int config, reversed;
    bool expectReversed, lapped, rallycross;
  } cases[] = {{1, 0, false, true, false}, {1, 1, true, true, false}, {2, 0, false, true, true},
               {2, 1, true, true, true},  {3, 0, false, false, false}, {3, 1, false, false, false},
               {0, 0, false, true, false}, {9, 0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config * 10 + c.reversed);
    World w;
    ASSERT_EQ(Load(w, c.config, c.reversed), kLoadFinished);
    EXPECT_STREQ(w.progressText, "FINISHED");
    EXPECT_EQ(w.configuration, c.config < 1 ? 1 : std::min(c.config, 3));
    EXPECT_EQ(w.reversed != 0, c.expectReversed);
    EXPECT_EQ(w.lappedPath != nullptr, c.lapped);
    EXPECT_EQ(w.CheckRallycross(), c.rallycross);
    EXPECT_EQ(w.lightSchemeCount, 4);
    EXPECT_EQ(w.materials.count, 11);  // the surfaces and the flag cloth
    EXPECT_NE(w.startRow, nullptr);
    if (c.lapped) {
      const TrackPath& p = *w.currentPath;
      EXPECT_EQ(w.checkpointCount, 3);
      for (int slot = 0; slot < 3; ++slot) EXPECT_GE(p.checkpointNode[slot], 0);
      // The finish node holds the whole lap, which is the sum of the steps between the nodes.
      EXPECT_NEAR(p.nodes[p.checkpointNode[0]].distance, p.LineLength(), 0.5f);
      EXPECT_GT(p.LineLength(), 550.0f);
    }
  }
}

TEST_F(WorldTest, AFollowerMovedRoundTheLapPassesTheCheckpointsInOrder) {
  for (int reversed : {0, 1}) {
    World w;
    ASSERT_EQ(Load(w, 1, reversed), kLoadFinished);
    const TrackPath& p = *w.currentPath;
    PathFollower f;
    std::vector<int> passed;
    int first = p.checkpointNode[0];
    for (int k = 0; k <= p.nodeCount; ++k) {
      const PathNode& n = p.nodes[(first + k) % p.nodeCount];
      // 1 m along the segment and 2 m left of the line.
      FixedVec3 point{n.position.x + RoundEven((n.dir[0] - 2.0f * n.dir[1]) * 65536.0f),
                      n.position.y + RoundEven((n.dir[1] + 2.0f * n.dir[0]) * 65536.0f), n.position.z};
      int node = f.FindPosition(point, true);
      ASSERT_EQ(node, (first + k) % p.nodeCount);
      for (int c = 0; c < 3; ++c)
        if (p.checkpointNode[c] == node) passed.push_back(c + 1);
    }
    EXPECT_EQ(passed, (std::vector<int>{1, 2, 3, 1})) << "reversed " << reversed;
  }
}

TEST_F(WorldTest, FollowerLimitsAndOpenEnds) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  const TrackPath& p = *w.currentPath;
  const PathNode& n = p.nodes[10];
  auto across = [&](float s) {
    return FixedVec3{n.position.x + RoundEven((0.5f * n.dir[0] + s * n.dir[1]) * 65536.0f),
                     n.position.y + RoundEven((0.5f * n.dir[1] - s * n.dir[0]) * 65536.0f), 0};
  };
  PathFollower f;
  EXPECT_EQ(f.FindPosition(across(n.outerRight + 1.9f), false), 10);
  EXPECT_EQ(f.FindPosition(across(n.outerRight + 2.1f), false), -1);
  EXPECT_EQ(f.lost, 1u);
  EXPECT_EQ(f.EnsurePosition(across(0.0f)), 1u);  // stays lost until reset
  f.Reset();
  EXPECT_EQ(f.EnsurePosition(across(0.0f)), 0u);
  EXPECT_EQ(f.currentNode, 10);
  // Static objects start at 0, the rest of the tables at 0xFF.
  EXPECT_EQ(f.tables[1][w.objectCount - 1], 0);
  EXPECT_EQ(f.tables[1][w.objectCount], 0xFF);
}

// AI drivers start from the boxes and the grid: a place off the path leaves them without a line.
TEST_F(WorldTest, EveryStartPlaceAndPitBoxLiesOnThePath) {
  for (int config : {1, 2}) {
    for (int reversed : {0, 1}) {
      World w;
      ASSERT_EQ(Load(w, config, reversed), kLoadFinished);
      PathFollower f;
      for (int slot = 0; slot < w.GetStartPositionCount(); ++slot) {
        FixedVec3 at, world;
        float heading = 0.0f;
        w.GetStartPosition(&at, &heading, slot, 1, &world);
        EXPECT_GE(f.FindPosition(at, false), 0) << "config " << config << " reversed " << reversed << " slot " << slot;
      }
      if (config == 1) {
        EXPECT_GT(w.pitBoxCount, 0);
      }
      for (int slot = 0; slot < w.pitBoxCount; ++slot) {
        FixedVec3 at;
        float heading = 0.0f;
        w.GetPitBoxPose(&at, &heading, slot, nullptr, 0);
        EXPECT_GE(f.FindPosition(at, false), 0) << "config " << config << " reversed " << reversed << " box " << slot;
      }
    }
  }
}

TEST_F(WorldTest, SelectingConfigurationsAndSchemes) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  FixedVec3 first = w.currentPath->nodes[0].position;
  w.SelectConfiguration(1, 1);
  EXPECT_EQ(w.reversed, 1);
  EXPECT_EQ(w.currentPath->nodes[w.currentPath->nodeCount - 1].position, first);
  w.SelectConfiguration(1, 0);
  EXPECT_EQ(w.reversed, 0);
  EXPECT_EQ(w.currentPath->nodes[0].position, first);
  w.SelectConfiguration(3, 1);  // the lot cannot be driven reversed
  EXPECT_EQ(w.configuration, 3);
  EXPECT_EQ(w.reversed, 0);
  EXPECT_EQ(w.timingPath, nullptr);
  for (auto [in, out] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 2}, {7, 3}}) {
    w.SelectLightScheme(in);
    EXPECT_EQ(w.lightScheme, out);
  }
  EXPECT_EQ(w.GetLightSchemeName(0), "Clear Day");
  EXPECT_EQ(w.GetLightSchemeName(3), "Clear Night");
  EXPECT_EQ(w.GetLightSchemeName(4), "");
}

TEST_F(WorldTest, OpenFailures) {
  World w;
  EXPECT_EQ(w.Open("Nowhere", "NO", 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(g_trackWorld, nullptr);
  EXPECT_EQ(w.Open("Hovrin", "HO", 0, 0, 1, 0, 0), 0);  // in the site table, no file
  // An obsolete version.
  {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, "data/wld/Hovrin.wld", kWorldFileMagic, 249));
    f.WriteZeros(64);
    ASSERT_TRUE(f.Close());
  }
  EXPECT_EQ(w.Open("Hovrin", "HO", 0, 0, 1, 0, 0), 0);
  std::remove("data/wld/Hovrin.wld");
}

// Every cut of the file and a table of damaged counts are refused with the contents freed.
TEST_F(WorldTest, DamagedFilesAreRefusedAndFreed) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("data/wld/Dozezedov.wld", bytes));
  auto loadBytes = [&](const std::vector<uint8_t>& b) {
    EXPECT_TRUE(WriteFileAtomic("data/wld/Kelvadi Bay.wld", b.data(), b.size()));
    World w;
    int r = Load(w, 1, 0, "Kelvadi Bay");
    if (r == kLoadFailed) {
      EXPECT_EQ(w.objectCount, 0);
      EXPECT_EQ(w.configurationCount, 0);
      EXPECT_EQ(w.modelCount, 0);
      EXPECT_TRUE(w.failed);
    }
    return r;
  };
  EXPECT_EQ(loadBytes(bytes), kLoadFinished);
  for (size_t cut : {size_t(20), size_t(70), bytes.size() / 3, bytes.size() / 2, bytes.size() - 30})
    EXPECT_EQ(loadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)), kLoadFailed) << cut;
  struct Patch {
    size_t offset;
    uint8_t value;
  } patches[] = {{8 + 48, 16}, {8 + 49, 2}, {8 + 50, 2}, {8 + 51, 1},  // count, flags, lighting, reserved
                 {8 + 52 + 32 + 9, 0x80}};                              // node count negative
  for (const Patch& p : patches) {
    std::vector<uint8_t> b = bytes;
    b[p.offset] = p.value;
    EXPECT_EQ(loadBytes(b), kLoadFailed) << p.offset;
  }
  std::remove("data/wld/Kelvadi Bay.wld");
}

// A world whose paths and lighting records lie in its lighting file loads as the same world; without
// that file, or with it cut short, the load is refused.
TEST_F(WorldTest, AWorldWithItsLightingApartLoadsTheSameAndNeedsThatFileWhole) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  ASSERT_TRUE(SaveWorldFile("inline.wld", w));
  ASSERT_TRUE(SaveWorldFile("data/wld/Kelvadi Bay.wld", w, "data/wld/DO.lgh"));
  std::vector<uint8_t> inlined, apart, lighting;
  ASSERT_TRUE(ReadWholeFile("inline.wld", inlined));
  ASSERT_TRUE(ReadWholeFile("data/wld/Kelvadi Bay.wld", apart));
  ASSERT_TRUE(ReadWholeFile("data/wld/DO.lgh", lighting));
  EXPECT_EQ(apart[8 + 50], 1) << "the lighting flag";
  EXPECT_LT(apart.size(), inlined.size());
  {
    World split;
    ASSERT_EQ(Load(split, 1, 0, "Kelvadi Bay"), kLoadFinished);
    ASSERT_TRUE(SaveWorldFile("again.wld", split));
    std::vector<uint8_t> again;
    ASSERT_TRUE(ReadWholeFile("again.wld", again));
    EXPECT_EQ(again, inlined) << "the same world, written inline again";
  }
  ASSERT_TRUE(WriteFileAtomic("data/wld/DO.lgh", lighting.data(), lighting.size() - 40));
  {
    World cut;
    EXPECT_EQ(Load(cut, 1, 0, "Kelvadi Bay"), kLoadFailed);
  }
  std::remove("data/wld/DO.lgh");
  {
    World missing;
    EXPECT_EQ(Load(missing, 1, 0, "Kelvadi Bay"), kLoadFailed);
  }
  for (const char* f : {"inline.wld", "again.wld", "data/wld/Kelvadi Bay.wld"}) std::remove(f);
}

TEST(PathNodeTest, ReversalSmoothingAndInterpolation) {
  // Smoothing: a node 3 m wider than its neighbours is narrowed until no step widens by more than 1 m.
  std::vector<PathNode> nodes(8);
  for (PathNode& n : nodes) n.driveLeft = -3.0f, n.driveRight = 3.0f;
  nodes[4].driveLeft = -6.0f;
  RelaxDriveLimits(nodes.data(), 8, 1.0f);
  for (int i = 0; i < 8; ++i) EXPECT_LE(nodes[(i + 1) % 8].driveLeft - nodes[i].driveLeft, 1.0f + 1e-4f);
  EXPECT_NEAR(nodes[4].driveLeft, -4.0f, 0.01f);
  EXPECT_FLOAT_EQ(nodes[0].driveLeft, -3.0f);
  // Narrow node: any offset at or above the low limit gives the high limit.
  PathNode narrow;
  narrow.dir[1] = 1.0f;
  narrow.driveLeft = -1.0f, narrow.driveRight = 1.0f;
  EXPECT_EQ(narrow.GetPointAcross(0.5f, 0.6f).x, RoundAway(-0.5f * 65536.0f));
  // Reversal mirrors limits and directions and swaps the order.
  PathNode pair[2];
  pair[0].position.x = 1, pair[0].dir[0] = 1.0f, pair[0].driveLeft = -2.0f, pair[0].driveRight = 5.0f;
  pair[0].sideSamples[0] = 7;
  ReversePathNodes(pair, 2);
  EXPECT_EQ(pair[1].position.x, 1);
  EXPECT_EQ(pair[1].dir[0], -1.0f);
  EXPECT_EQ(pair[1].driveLeft, -5.0f);
  EXPECT_EQ(pair[1].driveRight, 2.0f);
  EXPECT_EQ(pair[1].sideSamples[7 * 16 + 8], 7);
  // t = 0 copies position, direction and limits but not flags.
  PathNode a, b, n;
  a.flags = 8, a.position = {100, 200, 300}, a.dir[0] = 1.0f, a.outerLeft = -4.0f;
  b.position = {500, 600, 700};
  n.Interpolate(a, b, 0.0f, true);
  EXPECT_EQ(n.position, a.position);
  EXPECT_EQ(n.outerLeft, -4.0f);
  EXPECT_EQ(n.flags, 0);
  EXPECT_EQ(n.extra, -1);
}

// A node whose direction is not a unit vector is refused: offsets across it would leave the world.
TEST(PathNodeTest, DirectionsFromFilesAreChecked) {
  for (float d : {1.0f, -1.5f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    PathNode written;
    written.position = {INT32_MAX - 10, 0, 0};
    written.dir[0] = d;
    {
      DataFile f;
      ASSERT_TRUE(f.Create(nullptr, "node.bin", "KVZTST", 1));
      written.Write(f, false);
      ASSERT_TRUE(f.Close());
    }
    DataFile f;
    int version;
    ASSERT_TRUE(f.Load(nullptr, "node.bin", "KVZTST", &version, 1));
    PathNode read;
    EXPECT_EQ(read.Read(f, 252, false), std::fabs(d) <= 2.0f) << d;
  }
  std::remove("node.bin");
}

}  // namespace
