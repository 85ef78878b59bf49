/*
 * Checks the curves that join two nodes of a looped track, from building them to storing them on
 * disk. StraightPath supplies a track whose results can be worked out by hand, and Curve builds a
 * spline on it between two nodes at given lateral offsets. The tests then read the coefficients,
 * write the inner points into per-node records, or ask whether the curve is blocked. For the last,
 * TestProbe stands in for the ground query; it answers from a global and logs its points in
 * another, so both must be set up before each call. Lengths are metres in floats and 16.16 fixed
 * point in integers.
 */
#include "world/path_spline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/datafile.h"
#include "core/fileutil.h"

using namespace kvz;

namespace {

// 16.16 fixed point, cut toward zero; the result fits for lengths below 32768 m. M(10) is 655360.
constexpr int32_t M(float metres) { return static_cast<int32_t>(metres * 65536.0f); }

// A straight looped path along x: nodes 10 m apart heading +x, road ±5 m, outer limits ±10 m.
struct StraightPath {
  TrackPath path;
  explicit StraightPath(int n) {
    path.nodes.reset(new PathNode[n]);
    for (int i = 0; i < n; i++) {
      PathNode& p = path.nodes[i];
      p.position.x = M(10.0f * i);
      p.dir[0] = 1.0f;
      // Lateral offsets are negative to the left. With the road heading +x, left is +y, so an
      // offset of 2 lies at y = -2.
      p.outerLeft = -10.0f, p.outerRight = 10.0f, p.driveLeft = -5.0f, p.driveRight = 5.0f;
    }
    path.flags = 1;
    path.nodeCount = n;
  }
};

// Sets the same percentage at both ends before Build, which scales the tangents by it. The last
// argument of Build is the car's half-width, 1 m here, and without records the directions come
// from the nodes.
PathSpline Curve(const TrackPath& path, int start, int end, float startOffset, float endOffset, int pct = 0) {
  PathSpline s;
  s.startPercent = static_cast<int8_t>(pct);
  s.endPercent = static_cast<int8_t>(pct);
  s.Build(path, nullptr, start, end, startOffset, endOffset, 1.0f);
  return s;
}

}  // namespace


TEST(PathSplineTest, SpansAndTangents) {
  StraightPath p(12);
  PathSpline s;
  // The span counts steps forward and wraps at the node count: 10 to 1 on 12 nodes is 1 - 10 + 12
  // = 3.
  struct Case {
    int start, end, span;
  } spans[] = {{3, 3, 0}, {3, 4, 1}, {10, 1, 3}, {1, 10, 9}, {11, 0, 1}};
  for (const Case& c : spans) {
    s.startNode = c.start;
    s.endNode = c.end;
    EXPECT_EQ(s.GetNodeSpan(p.path), c.span) << c.start << "->" << c.end;
  }

  // Percentages 0: tangents are span x node spacing along the node directions.
  PathSpline a = Curve(p.path, 2, 5, 0.0f, 0.0f);
  // d is the start point and c the tangent there; Eval takes 0x10000 as the far end, here node 5
  // at 50 m.
  EXPECT_EQ(a.x.c, 3 * M(10.0f));
  EXPECT_EQ(a.y.c, 0);
  EXPECT_EQ(a.x.d, M(20.0f));
  EXPECT_EQ(a.x.Eval(0x10000), M(50.0f));
  // -100 makes both tangents zero; +50 makes them half as long again.
  PathSpline z = Curve(p.path, 2, 5, 0.0f, 0.0f, -100);
  EXPECT_EQ(z.x.c, 0);
  PathSpline l = Curve(p.path, 2, 5, 0.0f, 0.0f, 50);
  EXPECT_EQ(l.x.c, 3 * M(15.0f));

  // Offsets place the ends across the road and are kept inside it less half-width + 1 m.
  PathSpline o = Curve(p.path, 2, 5, 2.0f, 100.0f);
  std::vector<float> offsets(12, -99.0f);
  o.GetLateralOffsets(p.path, offsets.data());
  EXPECT_EQ(o.y.d, M(-2.0f));
  EXPECT_EQ(o.y.Eval(0x10000), M(-3.0f));  // 100 m clamped to 5 - 2
  EXPECT_EQ(offsets[2], -99.0f);  // only inner nodes are written
  EXPECT_EQ(offsets[5], -99.0f);
  // The offset runs from 2 at node 2 to the clamped 3 at node 5, so the inner nodes fall between.
  EXPECT_GT(offsets[3], 2.0f);
  EXPECT_LT(offsets[4], 3.0f);

  // Records give the directions when present.
  std::vector<AiPathNode> records(12);
  // The records head along +y while the nodes head along +x, so the axis of the tangent shows
  // which source was used.
  for (AiPathNode& r : records) r.direction[1] = 1.0f;
  PathSpline fromRecords;
  fromRecords.Build(p.path, records.data(), 2, 5, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(fromRecords.x.c, 0);
  EXPECT_EQ(fromRecords.y.c, 3 * M(10.0f));

  PathSpline pts;
  pts.BuildFromPoints(p.path, 2, 5, FixedVec3{0, 0, 0}, FixedVec3{M(30.0f), M(10.0f), 0}, 1.0f, 0.0f, 0.0f, 1.0f,
                      M(4.0f), M(2.0f));
  // The start direction (1, 0) times 4 m for each of 3 node steps gives 12 m. The end comes from
  // the given point, not from node 5.
  EXPECT_EQ(pts.x.c, M(12.0f));
  EXPECT_EQ(pts.y.c, 0);
  EXPECT_EQ(pts.y.Eval(0x10000), M(10.0f));
}

TEST(PathSplineTest, StoreToNodesWrapsInsideTheRecords) {
  StraightPath p(12);
  PathSpline s = Curve(p.path, 10, 1, 0.0f, 0.0f);  // visits nodes 11 and 0
  std::vector<AiPathNode> records(12);
  // A marker no stored point can match, since stored points have z = 0; it shows which records
  // were left alone.
  for (AiPathNode& r : records) r.point = FixedVec3{7, 7, 7};
  s.StoreToNodes(p.path, records.data(), 12, 10);
  for (int i = 0; i < 12; i++) {
    if (i == 11 || i == 0) {
      EXPECT_EQ(records[i].point.z, 0) << i;
    } else {
      EXPECT_EQ(records[i].point, (FixedVec3{7, 7, 7})) << i;
    }
  }
  int32_t px, py;
  // Node 11 is the first of the three steps from 10 to 1.
  s.PointAt(1, 3, px, py);
  EXPECT_EQ(records[11].point.x, px);
  EXPECT_EQ(records[11].point.y, py);

  // A neighbour has no inner steps: nothing is written.
  PathSpline n = Curve(p.path, 4, 5, 0.0f, 0.0f);
  n.StoreToNodes(p.path, records.data(), 12, 4);
  EXPECT_EQ(records[4].point, (FixedVec3{7, 7, 7}));
}

namespace {
int g_probeKind = -1;
std::vector<FixedVec3> g_probePoints;
int TestProbe(const FixedVec3& point, const FixedVec3& motion) {
  // An expectation and not an assertion: gtest's fatal assertions return without a value, which a
  // function returning int can't do.
  EXPECT_EQ(motion, (FixedVec3{0, 0, -80 * 65536}));
  g_probePoints.push_back(point);
  return g_probeKind;
}
}  // namespace

TEST(PathSplineTest, IsBlocked) {
  StraightPath p(12);
  std::vector<float> ref(12, 0.0f);
  int flag = 0;

  // Stays 3 m left of the reference line at offset 0, while the next curve changes sides and
  // counts as blocked. Between neighbours there is no inner node to test.
  PathSpline straight = Curve(p.path, 1, 6, -3.0f, -3.0f);
  EXPECT_EQ(straight.IsBlocked(p.path, ref.data(), flag, 1.0f, 0, nullptr), 0);
  PathSpline crossing = Curve(p.path, 1, 6, -3.0f, 3.0f);
  EXPECT_EQ(crossing.IsBlocked(p.path, ref.data(), flag, 1.0f, 0, nullptr), 1);
  PathSpline neighbour = Curve(p.path, 1, 2, -3.0f, 3.0f);
  EXPECT_EQ(neighbour.IsBlocked(p.path, ref.data(), flag, 1.0f, 0, nullptr), 0);

  StraightPath narrow(12);
  narrow.path.nodes[3].outerRight = -3.5f;  // the car's right side would be off the track
  EXPECT_EQ(straight.IsBlocked(narrow.path, ref.data(), flag, 1.0f, 0, nullptr), 1);

  StraightPath once(12);  // leaves the road at node 3 and stays off: one change is allowed
  // The car's left side is at -3 - 1 = -4, outside this drive limit but well inside the outer one
  // at -10.
  for (int i = 3; i < 12; i++) once.path.nodes[i].driveLeft = -3.5f;
  EXPECT_EQ(straight.IsBlocked(once.path, ref.data(), flag, 1.0f, 0, nullptr), 0);
  StraightPath twice(12);  // off the road at node 3 only: off and back on
  twice.path.nodes[3].driveLeft = -3.5f;
  EXPECT_EQ(straight.IsBlocked(twice.path, ref.data(), flag, 1.0f, 0, nullptr), 1);

  // Kind returned by the probe, kind allowed by the caller, expected result and expected flag.
  // Kind 2 blocks unless it is the allowed one; kind 1 doesn't block but sets the flag.
  struct Case {
    int kind, allowed, blocked, touched;
  } kinds[] = {{-1, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 1, 0}, {2, 2, 0, 0},
               {13, 0, 1, 0}, {6, 0, 0, 0}, {8, 3, 1, 0}, {11, 11, 0, 0}};
  for (const Case& c : kinds) {
    g_probeKind = c.kind;
    g_probePoints.clear();
    flag = 0;
    EXPECT_EQ(straight.IsBlocked(p.path, ref.data(), flag, 1.0f, c.allowed, TestProbe), c.blocked) << c.kind;
    EXPECT_EQ(flag, c.touched) << c.kind;
  }
  // Both sides of the first inner node at the half-width, from 20 m below.
  g_probeKind = -1;
  g_probePoints.clear();
  straight.IsBlocked(p.path, ref.data(), flag, 1.0f, 0, TestProbe);
  // Four inner nodes, 2 to 5, with two sides each.
  ASSERT_EQ(g_probePoints.size(), 8u);
  EXPECT_EQ(g_probePoints[0].y, M(4.0f));  // curve at 3 m left of +x is y = +3; side -1 is one more
  EXPECT_EQ(g_probePoints[1].y, M(2.0f));
  EXPECT_EQ(g_probePoints[0].z, -20 * 65536);
}

TEST(PathSplineTest, NodesFromFilesAreChecked) {
  StraightPath p(12);
  std::vector<float> ref(12, 0.0f);
  std::vector<AiPathNode> records(12);
  int flag = 0;
  for (auto [start, end] : {std::pair{12, 3}, std::pair{-1, 3}, std::pair{2, 1000}}) {
    PathSpline s = Curve(p.path, 1, 6, 0.0f, 0.0f);
    // The curve was built with good nodes, so only the node numbers are bad: below 0, one past the
    // last, or far beyond.
    s.startNode = start;
    s.endNode = end;
    EXPECT_EQ(s.GetNodeSpan(p.path), 0);
    // Bad nodes count as blocked, so a caller won't take such a curve.
    EXPECT_EQ(s.IsBlocked(p.path, ref.data(), flag, 1.0f, 0, nullptr), 1);
    for (AiPathNode& r : records) r.point.x = r.point.y = r.point.z = 77;
    s.StoreToNodes(p.path, records.data(), 12, 0);
    for (const AiPathNode& r : records) {
      EXPECT_EQ(r.point.x, 77) << "a curve with bad nodes stores nothing";
      EXPECT_EQ(r.point.y, 77);
      EXPECT_EQ(r.point.z, 77);
    }
    // Has no expectation of its own: Build just has to return when given nodes outside the path.
    s.Build(p.path, nullptr, start, end, 0.0f, 0.0f, 1.0f);
  }
  TrackPath empty;
  PathSpline s;
  EXPECT_FALSE(s.NodesValid(empty));
}

TEST(PathSplineTest, StoredFormIs24Bytes) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char tmpl[] = "/tmp/kvz_spline_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string name = std::string(tmpl) + "/s.bin";
  PathSpline s;
  // -300 needs more than one byte and 70000 more than two, so a field stored too narrow would
  // show. The two floats are exact in binary and can be compared for equality.
  s.value = -300;
  s.startPercent = -100;
  s.endPercent = 27;
  s.startNode = 5;
  s.endNode = 70000;
  s.endHeading = 0.25f;
  s.endOffset = -1.5f;
  DataFile w;
  ASSERT_TRUE(w.Create(nullptr, name, "KVZTST", 1));
  s.Write(w);
  ASSERT_TRUE(w.Close());
  std::vector<uint8_t> raw;
  ASSERT_TRUE(ReadWholeFile(name, raw));
  // Eight bytes come before the spline's own data, so the comparison starts at offset 8.
  ASSERT_EQ(raw.size(), 8u + PathSpline::kStoredSize);
  const uint8_t expect[24] = {0xD4, 0xFE, 0, 0, 0x9C, 27, 0, 0, 5, 0, 0, 0, 0x70, 0x11, 0x01, 0,
                              0, 0, 0x80, 0x3E, 0, 0, 0xC0, 0xBF};
  EXPECT_EQ(std::memcmp(raw.data() + 8, expect, 24), 0);

  DataFile r;
  int version;
  ASSERT_TRUE(r.Load(nullptr, name, "KVZTST", &version, 1));
  PathSpline back;
  back.Read(r);
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(back.value, -300);
  EXPECT_EQ(back.startPercent, -100);
  EXPECT_EQ(back.endPercent, 27);
  EXPECT_EQ(back.startNode, 5);
  EXPECT_EQ(back.endNode, 70000);
  EXPECT_EQ(back.endHeading, 0.25f);
  EXPECT_EQ(back.endOffset, -1.5f);
  std::system((std::string("rm -rf ") + tmpl).c_str());
}
