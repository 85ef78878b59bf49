// Outline files of the track sites' routes: what the writer writes reads back with its length and box,
// damaged or foreign files are refused whole, and a site's outlines are read where the table has them.
#include "core/track_outline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/fileutil.h"
#include "tests/temp_folder.h"

using namespace kvz;

namespace {

constexpr int32_t kMetre = 65536;

// A square of side metres, its corner nearest the origin at (x0, y0).
TrackOutline Square(int32_t x0, int32_t y0, int32_t side, int start) {
  TrackOutline o;
  o.pointCount = 4;
  o.startIndex = start;
  o.points.reset(new OutlinePoint[4]);
  const int32_t xs[4] = {0, side, side, 0}, ys[4] = {0, 0, side, side};
  for (int i = 0; i < 4; ++i) {
    OutlinePoint& p = o.points[size_t(i)];
    p.x = (x0 + xs[i]) * kMetre;
    p.y = (y0 + ys[i]) * kMetre;
    p.z = 2 * kMetre;
    p.dirX = 1.0f;
    p.left = -4.0f - float(i);
    p.right = 5.0f;
    p.spare[1] = 0.25f;
  }
  return o;
}

TEST(TrackOutline, WrittenOutlineReadsBackRoundTheClosedLine) {
  test::TempFolder dir;
  ASSERT_TRUE(SaveTrackOutline("sq.pth", Square(5, 5, 10, 2)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("sq.pth", bytes));
  ASSERT_EQ(bytes.size(), 16u + 4 * 40);
  EXPECT_EQ(std::memcmp(bytes.data(), "KVZPTH\0\0", 8), 0);

  TrackOutline o;
  OutlineBox box;
  ASSERT_TRUE(LoadTrackOutline("sq.pth", &o, &box));
  EXPECT_EQ(o.pointCount, 4);
  EXPECT_EQ(o.startIndex, 2);
  // Three sides from point to point and the fourth back to the first.
  EXPECT_FLOAT_EQ(o.length, 40.0f);
  EXPECT_EQ(o.points[2].x, 15 * kMetre);
  EXPECT_EQ(o.points[3].left, -7.0f);
  EXPECT_EQ(o.points[1].spare[1], 0.25f);
  // The box starts at the origin.
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxX, 15 * kMetre);
  EXPECT_EQ(box.maxY, 15 * kMetre);
}

TEST(TrackOutline, DamagedOrForeignFilesAreRefusedWhole) {
  test::TempFolder dir;
  ASSERT_TRUE(SaveTrackOutline("good.pth", Square(0, 0, 10, 0)));
  std::vector<uint8_t> good;
  ASSERT_TRUE(ReadWholeFile("good.pth", good));
  auto with = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    PutLe32(b.data() + at, value);
    return b;
  };
  std::vector<uint8_t> version1 = good, magic = good, truncated = good;
  version1[7] = 1;
  magic[0] = 'Q';
  truncated.resize(good.size() - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"version 1", version1},
      {"another magic", magic},
      {"no points", with(8, 0)},
      {"negative count", with(8, 0xFFFFFFFFu)},
      {"count past the bytes", with(8, 5)},
      {"huge count", with(8, 0x7FFFFFFFu)},
      {"start before the first point", with(12, 0xFFFFFFFFu)},
      {"start past the last point", with(12, 4)},
      {"last point cut short", truncated},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileAtomic("bad.pth", c.bytes.data(), c.bytes.size()));
    TrackOutline o;
    OutlineBox box{-1, 1, -1, 1};
    EXPECT_FALSE(LoadTrackOutline("bad.pth", &o, &box)) << c.what;
    EXPECT_EQ(o.pointCount, 0) << c.what;
    EXPECT_EQ(o.points, nullptr) << c.what;
    EXPECT_EQ(o.length, 0.0f) << c.what;
    EXPECT_EQ(box.minX, -1) << c.what;
    EXPECT_EQ(box.maxY, 1) << c.what;
  }
  TrackOutline o;
  EXPECT_FALSE(LoadTrackOutline("missing.pth", &o, nullptr));
  EXPECT_FALSE(SaveTrackOutline("start.pth", Square(0, 0, 10, 4)));
  EXPECT_FALSE(FileExists("start.pth"));
}

// Dozezedov's first two configurations have outlines, the third none: a file there is not read. A
// missing file leaves its configuration without a map; the box spans every outline read.
TEST(TrackOutline, SiteOutlinesAreReadWhereTheTableHasThem) {
  test::TempFolder dir;
  ASSERT_TRUE(MakeFolder("data/smx"));
  ASSERT_EQ(OutlinePath(0, 1), "data/smx/DO1.pth");
  ASSERT_TRUE(SaveTrackOutline(OutlinePath(0, 1), Square(-20, 10, 10, 0)));
  ASSERT_TRUE(SaveTrackOutline(OutlinePath(0, 3), Square(100, 100, 10, 0)));
  TrackOutline outlines[kMaxSiteConfigurations];
  OutlineBox box;
  EXPECT_EQ(LoadSiteOutlines(0, outlines, &box), 1);
  EXPECT_EQ(outlines[0].pointCount, 4);
  EXPECT_EQ(outlines[1].pointCount, 0);
  EXPECT_EQ(outlines[2].pointCount, 0);
  EXPECT_EQ(box.minX, -20 * kMetre);
  EXPECT_EQ(box.maxX, 0);
  EXPECT_EQ(box.maxY, 20 * kMetre);

  ASSERT_TRUE(SaveTrackOutline(OutlinePath(0, 2), Square(30, -40, 20, 3)));
  EXPECT_EQ(LoadSiteOutlines(0, outlines, &box), 2);
  EXPECT_EQ(outlines[1].startIndex, 3);
  EXPECT_FLOAT_EQ(outlines[1].length, 80.0f);
  EXPECT_EQ(box.minX, -20 * kMetre);
  EXPECT_EQ(box.maxX, 50 * kMetre);
  EXPECT_EQ(box.minY, -40 * kMetre);
  EXPECT_EQ(box.maxY, 20 * kMetre);
}

}  // namespace
