// Trees and flags as the world keeps them: hostile tree records grow within their bounds, the same seed
// grows the same tree, the shared direction table sways and settles; flag records are held to their
// sizes, the sheet's springs push and pull as they should and the sheet droops and blows. Objects taken
// out of a world keep the paths' lists and the world's tables in step; the rubber file per configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "tests/temp_folder.h"
#include "tests/world/generated_world.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
namespace {

// The object as the world file holds it, read back through the object factory.
std::unique_ptr<WorldObject> RoundTrip(const WorldObject& o) {
  test::TempFolder temp;
  DataFile out;
  // Failures here are EXPECTs because gtest's fatal checks can return only from a void function;
  // the callers test the returned pointer instead. The tag and the number 251 are given alike to
  // Create and Load, and the factory gets the version that Load reports.
  EXPECT_TRUE(out.Create(nullptr, "object.bin", "QJWORL", 251));
  SaveWorldObject(o, out);
  // Closed and checked before the file is opened again, so the reader sees all that was written.
  EXPECT_TRUE(out.Close());
  DataFile in;
  int version = 0;
  EXPECT_TRUE(in.Load(nullptr, "object.bin", "QJWORL", &version, 251));
  return CreateWorldObject(in, version);
}

// The direction table is shared and SwaySphereTable changes it, so it is built again before each
// test and no sway carries over.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    BuildSpherePointTable();
  }
};

TEST_F(TreeTest, HostileRecordsGrowWithinTheirBounds) {
  // Each record goes wrong in one field or more: spreads of zero, below zero and far too large,
  // then leaf counts of zero, below zero and 1 << 30, with leaf textures 9 and -1 outside the
  // permitted 0 to 3.
  struct Case {
    int spread, leafCount, leafTexture;
  } cases[] = {{0, 32, 0}, {-5, 32, 1}, {99, 32, 2}, {3, 0, 9}, {3, -7, -1}, {3, 1 << 30, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spread << " " << c.leafCount << " " << c.leafTexture);
    TreeObject t;
    t.spread = c.spread, t.leafCount = c.leafCount, t.leafTexture = c.leafTexture;
    std::unique_ptr<WorldObject> o = RoundTrip(t);
    ASSERT_NE(o, nullptr);
    // The limits are checked on the object read back, not on the one filled in above. The cast is
    // unchecked and relies on the factory making a tree from a tree's record.
    auto& read = static_cast<TreeObject&>(*o);
    EXPECT_GE(read.spread, 1);
    EXPECT_LE(read.spread, kMaxTreeSpread);
    EXPECT_GE(read.leafCount, 1);
    EXPECT_LE(read.leafCount, kMaxTreeLeaves);
    EXPECT_GE(read.leafTexture, 0);
    EXPECT_LE(read.leafTexture, 3);
    read.Init();  // a spread of 0 would redraw a pair of branches for ever
    EXPECT_GT(read.boundingRadius, 0);
  }
}

TEST_F(TreeTest, TheSeedAloneShapesTheTree) {
  // The bounding sphere stands in for the whole shape: two trees count as equal when centre and
  // radius match exactly.
  auto grown = [](int seed, uint8_t green, int leaves) {
    TreeObject t;
    t.seed = seed, t.leafColour[1] = green, t.leafCount = leaves;
    t.Init();
    return std::make_pair(t.centre, t.boundingRadius);
  };
  EXPECT_EQ(grown(17, 110, 32), grown(17, 200, 32)) << "colours change no geometry";
  // The centre alone is compared, so a difference in radius only would not be enough to pass.
  EXPECT_NE(grown(17, 110, 32).first, grown(18, 110, 32).first);
  // One leaf: a bare trunk, its sphere about the trunk's middle.
  TreeObject bare;
  // The trunk runs from 1 m up to 5 m, so its middle is at 3 m and half its length, 2 m, is the
  // radius.
  bare.leafCount = 1, bare.trunkHeight = 4.0f, bare.baseHeight = 1.0f;
  bare.Init();
  EXPECT_EQ(bare.depth, 0);
  EXPECT_EQ(bare.centre.z, 3 * kFixedOne);
  EXPECT_EQ(bare.boundingRadius, 2 * kFixedOne);
}

TEST_F(TreeTest, TheDirectionTableSwaysFourStepsAFrameAtMostAndSettlesWithoutWind) {
  const float wind[3] = {6.0f, 2.0f, 0.0f}, still[3] = {};
  auto snapshot = [] {
    std::vector<int32_t> v;
    for (int i = 0; i < kSphereRings; ++i)
      for (int j = 0; j < kSphereSegments; ++j) {
        const FixedVec3& c = GetSpherePoint(i, j).current;
        v.insert(v.end(), {c.x, c.y, c.z});
      }
    return v;
  };
  // One call with 100 must leave the table just as four calls with 10 do. The fifth short call
  // below then has to move it on, which shows that the match was not merely a table that had
  // stopped moving.
  SwaySphereTable(100, wind);
  const std::vector<int32_t> longFrame = snapshot();
  // Both runs must start from the same resting table, or their results could not be compared.
  BuildSpherePointTable();
  for (int i = 0; i < 4; ++i) SwaySphereTable(10, wind);
  EXPECT_EQ(snapshot(), longFrame);
  SwaySphereTable(10, wind);
  EXPECT_NE(snapshot(), longFrame);
  // Blown about, then left in still air: every entry comes back to rest.
  for (int i = 0; i < 300; ++i) SwaySphereTable(40, wind);
  const SpherePoint& side = GetSpherePoint(8, 6);
  // Shows that the wind really moved an entry well away from rest; otherwise the settling check
  // below would pass on a table that never moved. The limits, 2000 here and 64 there, are in the
  // table's raw integer units.
  EXPECT_GT(std::abs(side.current.x - side.rest.x) + std::abs(side.current.y - side.rest.y), 2000);
  for (int i = 0; i < 3000; ++i) SwaySphereTable(40, still);
  for (int i = 0; i < kSphereRings; ++i)
    for (int j = 0; j < kSphereSegments; ++j) {
      const SpherePoint& p = GetSpherePoint(i, j);
      EXPECT_LE(std::abs(p.current.x - p.rest.x) + std::abs(p.current.y - p.rest.y) + std::abs(p.current.z - p.rest.z), 64);
    }
}

TEST(ClothTest, RecordsAreHeldToTheSheetsSizes) {
  BuildTrigTables();
  // Widths are held to 1 to 4 and heights to 0.5 to 3. A sheet that is too wide keeps its
  // proportions: 8 by 3 is halved to 4 by 1.5. One that is only too high keeps its width: 2 by 5
  // becomes 2 by 3.
  struct Case {
    float width, height, wantWidth, wantHeight;
  } cases[] = {{6.0f, 2.0f, 4.0f, 2.0f * 4.0f / 6.0f}, {8.0f, 3.0f, 4.0f, 1.5f}, {0.5f, 0.2f, 1.0f, 0.5f},
               {2.0f, 5.0f, 2.0f, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ClothObject flag;
    flag.width = c.width, flag.height = c.height;
    std::unique_ptr<WorldObject> o = RoundTrip(flag);
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(static_cast<ClothObject&>(*o).width, c.wantWidth);
    EXPECT_FLOAT_EQ(static_cast<ClothObject&>(*o).height, c.wantHeight);
  }
}

TEST(ClothTest, SpringsPullHarderThanTheyPushAndNeverBeyondHalfTheirLength) {
  // Puts one point at the origin and the other at the given length along x, joined by a spring of
  // rest length 1 and stiffness 100. A positive result pulls the first point towards the second.
  // This needs new points to start at zero position and force.
  auto pull = [](float length) {
    ClothPoint a, b;
    b.position.x = RoundEven(length * 65536.0f);
    ClothSpring(a, b, 1.0f, 100.0f);
    // The two ends get equal and opposite forces. A NaN equals nothing, so this would also catch
    // one.
    EXPECT_EQ(a.force[0], -b.force[0]);
    return a.force[0];
  };
  // Stretch counts in full: 0.2 times 100 gives 20. Compression counts an eighth: 0.2 short gives
  // -2.5. Both are cut at half the rest length, so a length of 3 gives 0.5 times 100 and a length
  // of 0.1 gives an eighth of that, pushing. The tolerance covers rounding the length to 1/65536.
  EXPECT_NEAR(pull(1.2f), 20.0f, 0.01f);
  EXPECT_NEAR(pull(0.8f), -20.0f / 8.0f, 0.01f);
  EXPECT_NEAR(pull(3.0f), 50.0f, 0.01f) << "no more than half the rest length of stretch";
  EXPECT_NEAR(pull(0.1f), -50.0f / 8.0f, 0.01f);
  // Two points in one place: no direction, no force, and no NaN.
  EXPECT_EQ(pull(0.0f), 0.0f);
}

TEST(ClothTest, ASheetDroopsFromItsPoleAndBlowsWithTheWind) {
  BuildTrigTables();
  for (int blow = 0; blow < 2; ++blow) {
    SCOPED_TRACE(blow ? "wind along +y" : "still air");
    ClothObject flag;
    flag.poleHeight = 4.0f, flag.width = 2.0f, flag.height = 1.5f;
    flag.Init();
    // A second sheet of the same sizes that is never stepped, kept as the reference for where each
    // point began.
    ClothObject rest;
    rest.poleHeight = 4.0f, rest.width = 2.0f, rest.height = 1.5f;
    rest.Init();
    const float wind[3] = {0.0f, blow ? 8.0f : 0.0f, 0.0f};
    for (int i = 0; i < 300; ++i) flag.Step(wind, -9.81f);
    double sideways = 0.0;
    for (int r = 0; r < kClothRows; ++r)
      for (int c = 0; c < kClothColumns; ++c) {
        const ClothPoint& p = flag.At(r, c);
        for (float n : p.normal) ASSERT_TRUE(std::isfinite(n));
        // Column 0 is fixed to the pole and must match exactly, so it is left out of the droop and
        // drift checks.
        if (c == 0) {
          EXPECT_EQ(p.position, rest.At(r, c).position) << "the pole's column stays";
          continue;
        }
        if (!blow) {
          EXPECT_LT(p.position.z, rest.At(r, c).position.z) << "droops";
        }
        sideways += (p.position.y - rest.At(r, c).position.y) / 65536.0;
      }
    // The drift is summed in metres over all the free points. With wind the sum must exceed 16
    // times 0.05, or 0.8 m; in still air it must stay within a millimetre of zero.
    if (blow)
      EXPECT_GT(sideways / 16.0, 0.05) << "blown downwind";
    else
      EXPECT_NEAR(sideways, 0.0, 1e-3);
  }
}

class WorldEditTest : public test::GeneratedWorldTest {};

TEST_F(WorldEditTest, RemovedObjectsLeaveThePathListsAndTablesInStep) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  ASSERT_NE(w.startRow, nullptr);
  int row = -1;
  for (int i = 0; i < w.objectCount; ++i)
    if (w.objects[size_t(i)].get() == w.startRow) row = i;
  ASSERT_GE(row, 0);
  const int n = w.objectCount, last = n - 1;
  // The row must not be the last object, or its removal would move nothing into its slot and the
  // renaming would go untested.
  ASSERT_LT(row, last);
  // The ground under the first node, as the path finds it.
  const FixedVec3 below = w.currentPath->nodes[0].position;
  const FixedVec3 ground{below.x, below.y, below.z - 2 * kFixedOne}, down{0, 0, -3 * kFixedOne};
  WorldContact contact;
  // The same probe is repeated after the removal, to show that the ground is still found once the
  // tables have been made again.
  ASSERT_TRUE(w.FindContactAt(ground, down, contact));
  const WorldObject* lastObject = w.objects[size_t(last)].get();
  // Sorted, so the checks do not depend on the order in which a removal leaves a list. The
  // expected lists below are written as 7 then row, which holds only while the row's number is
  // above 7.
  auto ids = [](const IdList& l) {
    std::vector<int> v;
    for (int i = 0; i < l.count; ++i) v.push_back(l.entries[i].id);
    std::sort(v.begin(), v.end());
    return v;
  };
  auto fill = [](IdList& l, std::vector<int> v) {
    l.Clear();
    l.entries.reset(new IdEntry[v.size()]);
    for (size_t i = 0; i < v.size(); ++i) IdList::InitEntry(l.entries[i], int16_t(v[i]));
    l.count = int32_t(v.size());
  };
  // Every configuration gets the numbers, not just the loaded one, because a removal has to
  // renumber them all. From row, last and 7, the row is dropped and last becomes row. A
  // configuration without nodes has no node list to fill.
  for (int c = 0; c < w.configurationCount; ++c) {
    fill(w.configurations[c].path.initialMasks[0], {row, last, 7});
    if (w.configurations[c].path.nodeCount > 0) fill(w.configurations[c].path.nodes[0].lists[1], {last, row});
  }
  // The start row goes; the last object takes its slot and its number in every list.
  EXPECT_EQ(w.RemoveObject(row, false), 1);
  EXPECT_EQ(w.objectCount, n - 1);
  EXPECT_EQ(w.objects[size_t(row)].get(), lastObject);
  for (int c = 0; c < w.configurationCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(ids(w.configurations[c].path.initialMasks[0]), (std::vector<int>{7, row}));
    if (w.configurations[c].path.nodeCount > 0) {
      EXPECT_EQ(ids(w.configurations[c].path.nodes[0].lists[1]), std::vector<int>{row});
    }
  }
  // The configuration's tables were made again: no start row is left of the forward grid.
  EXPECT_EQ(w.startRow, nullptr);
  EXPECT_TRUE(w.FindContactAt(ground, down, contact));
  // The last object: nothing is renamed.
  EXPECT_EQ(w.RemoveObject(w.objectCount - 1, false), 1);
  // The list is unchanged only if the object just removed is not the one now numbered row, so the
  // start row must have stood at least two places before the end.
  EXPECT_EQ(ids(w.configurations[0].path.initialMasks[0]), (std::vector<int>{7, row}));
  // An index equal to the count is one past the last object: nothing is removed and 0 comes back.
  EXPECT_EQ(w.RemoveObject(w.objectCount, false), 0);
}

TEST_F(WorldEditTest, ClearingTheLayoutRemovesTheDynamicObjectsAndTheRoute) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  // Static so that the hook's lambda can count without a capture. It is set to zero separately
  // because the initialiser runs once per process, and a repeated test would otherwise go on from
  // the old count.
  static int resets = 0;
  resets = 0;
  // The hooks are global, so they are put back at the end. Once the hook is set the checks are all
  // EXPECTs, which do not return early and skip that.
  const WorldHooks saved = g_worldHooks;
  g_worldHooks.resetDrivers = [] { ++resets; };
  const int n = w.objectCount;
  // None dynamic: the count stays, the route goes.
  w.routeStart.set = true;
  w.ClearLayoutObjects();
  EXPECT_EQ(w.objectCount, n);
  EXPECT_FALSE(w.routeStart.set);
  EXPECT_EQ(resets, 0);
  // The last two as a layout's objects.
  w.dynamicObjectCount = 2;
  // The dynamic objects are counted from the end of the object list, so setting the count to 2 is
  // enough to make the last two go.
  w.ClearLayoutObjects();
  EXPECT_EQ(w.objectCount, n - 2);
  EXPECT_EQ(w.dynamicObjectCount, 0);
  EXPECT_EQ(resets, 2) << "the drivers are reset before each removal";
  g_worldHooks = saved;
}

class RubberFileTest : public test::GeneratedWorldTest {
 protected:
  void SetUp() override {
    test::GeneratedWorldTest::SetUp();
    // The sink keeps only the latest message, in a static member that the lambda can reach without
    // a capture.
    SetMessageSink([](const char* text, int) { g_lastMessage = text; });
    MakeFolder("data/knw");
  }
  void TearDown() override {
    // A rubber file left here would be read by a later load in the same folder. Results are
    // ignored since a test need not have written all three.
    for (const char* f : {"data/knw/DO1.trs", "data/knw/DO1R.trs", "data/knw/DO2.trs"}) std::remove(f);
    SetMessageSink(nullptr);
    test::GeneratedWorldTest::TearDown();
  }
  static float Weight(const World& w, int node, int k) { return w.lappedPath->nodes[node].rubber[k].weight; }
  static inline std::string g_lastMessage;
};

TEST_F(RubberFileTest, OneFilePerConfigurationAndDirection) {
  struct Case {
    int config, reversed;
    const char* name;
  } cases[] = {{1, 0, "data/knw/DO1.trs"}, {1, 1, "data/knw/DO1R.trs"}, {2, 0, "data/knw/DO2.trs"}};
  for (const Case& c : cases) {
    World w;
    ASSERT_EQ(Load(w, c.config, c.reversed), kLoadFinished);
    EXPECT_EQ(w.GetRubberFileName(), c.name);
  }
  // Laid on configuration 1, it is there on 1 and not on 1 reversed or on 2.
  {
    World w;
    ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
    // 0.75 and 1.5 are exact in binary, so they can be compared for equality after the trip
    // through the file. Both differ from the defaults, 0 for the weight and 1 for this point's
    // across factor.
    w.lappedPath->nodes[3].rubber[1].weight = 0.75f;
    w.lappedPath->nodes[3].rubber[2].across = 1.5f;
    w.SaveRubber();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so values laid earlier can come only from the file.
    World w;
    ASSERT_EQ(Load(w, c.config, c.reversed), kLoadFinished);
    const bool same = c.config == 1 && !c.reversed;
    EXPECT_EQ(Weight(w, 3, 1), same ? 0.75f : 0.0f);
    EXPECT_EQ(w.lappedPath->nodes[3].rubber[2].across, same ? 1.5f : 1.0f);
  }
}

TEST_F(RubberFileTest, ADamagedFileLeavesTheDefaultsAndTheFile) {
  World w;
  ASSERT_EQ(Load(w, 1, 0), kLoadFinished);
  // Every node gets a weight other than the default 0, so a refused file that had been partly
  // applied would show at whichever node it reached.
  for (int i = 0; i < w.lappedPath->nodeCount; ++i) w.lappedPath->nodes[i].rubber[0].weight = 0.5f;
  w.SaveRubber();
  std::vector<uint8_t> good;
  ASSERT_TRUE(ReadWholeFile("data/knw/DO1.trs", good));
  // A 12-byte header, then 24 bytes a node: three points of 8 bytes. The cases below rely on this
  // layout, with the node count at offset 8 and the first point's across factor and weight at 12
  // and 16.
  ASSERT_EQ(good.size(), 12u + 24u * size_t(w.lappedPath->nodeCount));
  struct Case {
    const char* what;
    size_t keep;              // bytes kept
    int poke;                 // offset changed, -1 none
    uint32_t value;
    const char* message;
  } cases[] = {
      {"cut short", good.size() - 5, -1, 0, "Corrupted file"},
      {"another node count", good.size(), 8, 3, "Path info changed"},
      {"a weight that is not a number", good.size(), 16, 0x7FC00000u, "Corrupted file"},
      {"an infinite across factor", good.size(), 12, 0x7F800000u, "Corrupted file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad(good.begin(), good.begin() + long(c.keep));
    // Overwrites four bytes, lowest first: 0x7FC00000 goes in as 00 00 C0 7F.
    if (c.poke >= 0)
      for (int k = 0; k < 4; ++k) bad[size_t(c.poke + k)] = uint8_t(c.value >> (8 * k));
    ASSERT_TRUE(WriteFileAtomic("data/knw/DO1.trs", bad.data(), bad.size()));
    // Emptied so that a message from the case before cannot satisfy this one.
    g_lastMessage.clear();
    EXPECT_NE(w.LoadRubber(), 0);
    EXPECT_NE(g_lastMessage.find(c.message), std::string::npos) << g_lastMessage;
    for (int i = 0; i < w.lappedPath->nodeCount; ++i) {
      ASSERT_EQ(Weight(w, i, 0), 0.0f) << i;
      ASSERT_EQ(w.lappedPath->nodes[i].rubber[0].across, -1.0f) << i;
    }
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadWholeFile("data/knw/DO1.trs", after));
    EXPECT_EQ(after, bad) << "a refused file is left as it is";
  }
}

}  // namespace
}  // namespace kvz
