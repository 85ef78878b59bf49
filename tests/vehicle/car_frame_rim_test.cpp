/*
 * Feeds hand-packed byte streams to the readers of frame points, frame tubes and rim designs, and
 * checks both what they accept and what they refuse. Each test packs a body with Bytes, lets
 * BodyFile put a header before it and load it from disk, then runs the reader on the open file.
 * The field order in the packing code must match the readers exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/datafile.h"
#include "tests/vehicle/car_bytes.h"
#include "vehicle/frame.h"
#include "vehicle/rim.h"

namespace kvz {
namespace {

using test::Bytes;

// Opens hand-made body bytes as a data file of the given version.
struct BodyFile {
  std::string path;
  DataFile f;
  int version = 0;
  // The same file name is used each time, so keep one BodyFile alive at a time; the tests do so
  // with inner scopes and loop bodies.
  BodyFile(const Bytes& body, int v) : path(test::TempPath("body.bin")) {
    Bytes all;
    all.Header("KVZTST", v);
    all.b.insert(all.b.end(), body.b.begin(), body.b.end());
    test::WriteRaw(path, all.b);
    // ASSERT macros can't be used in a constructor, so a failed load is only recorded here.
    EXPECT_TRUE(f.Load(nullptr, path.c_str(), "KVZTST", &version, 0xFFFF));
  }
  ~BodyFile() {
    f.Close();
    std::remove(path.c_str());
  }
};

// With flags 0 the value is a cross-section held to 0.5 to 40, and NaN ends at the lower limit;
// with flags 2 it is a thickness and 55 passes unclamped.
TEST(FrameTube, ValueBecomesClampedCrossSectionOrThickness) {
  struct Case {
    float value;
    int flags;
    float cross, thick;
  } cases[] = {{0.2f, 0, 0.5f, 0.0f}, {55.0f, 0, 40.0f, 0.0f}, {12.0f, 0, 12.0f, 0.0f},
               {std::nanf(""), 0, 0.5f, 0.0f}, {55.0f, 2, 0.0f, 55.0f}};
  for (const Case& c : cases) {
    Bytes b;
    b.I16(0).I16(1).F32(c.value).I32(c.flags);
    BodyFile bf(b, 1);
    FrameTube t;
    ReadFrameTube(t, bf.f);
    EXPECT_EQ(t.crossSection, c.cross) << c.value;
    EXPECT_EQ(t.thickness, c.thick) << c.value;
  }
}

TEST(FrameLists, DropsFixedOnlyTubesAndRefusesBadIndices) {
  // Two points are written whatever pointCount claims, which lets a caller declare more than the
  // stream holds.
  const auto make = [](int16_t badFrom, int32_t pointCount) {
    Bytes b;
    b.I32(pointCount);
    for (int i = 0; i < 2; ++i) b.I32(i * 65536).I32(0).I32(0).F32(0.0f).I16(0).U8(i + 1).U8(0);
    b.I32(3);
    b.I16(0).I16(1).F32(3.0f).I32(0);
    b.I16(-1).I16(-3).F32(3.0f).I32(0);  // both fixed points: dropped
    b.I16(badFrom).I16(1).F32(3.0f).I32(1);
    return b;
  };
  {
    BodyFile bf(make(-6, 2), 1);
    std::vector<FramePoint> pts;
    std::vector<FrameTube> tubes;
    ASSERT_TRUE(ReadFrameListsFrom(bf.f, pts, tubes));
    EXPECT_EQ(pts.size(), 2u);
    // Three tubes went in and the middle one was dropped, so the third is now at index 1.
    ASSERT_EQ(tubes.size(), 2u);
    EXPECT_EQ(pts[1].kind, 2);
    EXPECT_EQ(tubes[1].from, -6);
  }
  // Just past the two points, just below the lowest fixed point -6, and far out. One bad tube must
  // empty both lists, even though the points before it were good.
  for (int16_t bad : {int16_t(2), int16_t(-7), int16_t(300)}) {
    BodyFile bf(make(bad, 2), 1);
    std::vector<FramePoint> pts;
    std::vector<FrameTube> tubes;
    EXPECT_FALSE(ReadFrameListsFrom(bf.f, pts, tubes)) << bad;
    EXPECT_TRUE(pts.empty() && tubes.empty());
  }
  {  // a count far beyond the stream
    BodyFile bf(make(0, 1000000), 1);
    std::vector<FramePoint> pts;
    std::vector<FrameTube> tubes;
    EXPECT_FALSE(ReadFrameListsFrom(bf.f, pts, tubes));
  }
}

Bytes RimBytes(float firstY, int width, int height, std::vector<int> spokeFirst) {
  Bytes b;
  b.I32(4);
  b.F32(1.0f).F32(firstY).F32(2.0f).F32(3.0f).F32(4.0f).F32(5.0f).F32(6.0f).F32(7.0f);
  b.I16(width).I16(height);
  for (int i = 0; i < width * height * 16; ++i) b.U8(i / 16);
  b.U8(int(spokeFirst.size())).U8(1).U8(8).U8(9);
  // The second index is a neighbour of the first: 0 gives 1, 3 gives 2, and -1 gives 0.
  for (int v : spokeFirst) b.I16(v).I16(v + 1 > 3 ? v - 1 : v + 1).I16(-5).I16(77);
  return b;
}

TEST(RimDesign, OlderDesignsSwapTheirFirstPoints) {
  {
    BodyFile bf(RimBytes(0.0f, 1, 1, {0, 1, 2, 3, -1}), 251);
    RimDesign r;
    ASSERT_TRUE(r.Read(bf.f, 251));
    ASSERT_EQ(r.outline.size(), 4u);
    EXPECT_EQ(r.outline[0][0], 4.0f);
    EXPECT_EQ(r.outline[1][0], 6.0f);
    EXPECT_EQ(r.outline[2][0], 1.0f);
    EXPECT_EQ(r.outline[3][1], 3.0f);
    // Points 0 and 1 change places with 2 and 3, and the spoke indices follow: 0 becomes 2, 3
    // becomes 1. Even -1 is accepted here, as it moves up by two to 1.
    const int expect[5] = {2, 3, 0, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.spokes[size_t(i)].v[0], expect[i]) << i;
    EXPECT_EQ(r.spokes[0].v[2], -5);  // only the first two values index points
    EXPECT_EQ(r.flags, 1);
  }
  {
    BodyFile bf(RimBytes(0.0f, 1, 1, {0, 1}), 252);
    RimDesign r;
    ASSERT_TRUE(r.Read(bf.f, 252));
    EXPECT_EQ(r.outline[0][0], 1.0f);
    EXPECT_EQ(r.spokes[1].v[0], 1);
  }
}

TEST(RimDesign, WideGridIsOneColumnAndBadDataIsRefused) {
  {
    // The stream still carries all 3 x 2 cells of 16 bytes, yet two materials are kept, one per
    // row.
    BodyFile bf(RimBytes(0.5f, 3, 2, {}), 252);
    RimDesign r;
    ASSERT_TRUE(r.Read(bf.f, 252));
    EXPECT_EQ(r.materialWidth, 1);
    EXPECT_EQ(r.materialHeight, 2);
    EXPECT_EQ(r.materials.size(), 2u);
  }
  {  // spoke index beyond the outline
    // Four outline points allow indices 0 to 3. The outline itself was valid but must be emptied
    // too.
    BodyFile bf(RimBytes(0.5f, 1, 1, {7}), 252);
    RimDesign r;
    EXPECT_FALSE(r.Read(bf.f, 252));
    EXPECT_TRUE(r.outline.empty() && r.spokes.empty());
  }
  {  // a grid of 65535 x 65535 cells in a tiny stream
    Bytes b;
    // As unsigned 16-bit values, -1 and -1 ask for over four billion cells, more than a signed
    // 32-bit product can hold.
    b.I32(0).I16(-1).I16(-1);
    BodyFile bf(b, 252);
    RimDesign r;
    EXPECT_FALSE(r.Read(bf.f, 252));
  }
}

}  // namespace
}  // namespace kvz
