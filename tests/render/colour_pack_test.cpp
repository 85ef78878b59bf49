// Colour packing, fixed-point vertex lighting, colour records and their files; the 16-bit fill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "render/colour.h"
#include "render/softfill.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

// Packed words carry red above green above blue: 250, 140, 120 are the bytes FA, 8C, 78.
// PackColour sets the top byte to FF and PackColourNoAlpha leaves it zero. The 16-bit forms keep
// the upper bits of each channel.
TEST(ColourPack, PackersAndUnpackers) {
  EXPECT_EQ(PackColour(250, 140, 120), 0xFFFA8C78u);
  EXPECT_EQ(PackColourNoAlpha(250, 140, 120), 0x00FA8C78u);
  EXPECT_EQ(PackColour565(255, 255, 255), 0xFFFFu);
  EXPECT_EQ(PackColour555(255, 255, 255), 0x7FFFu);
  EXPECT_EQ(PackColour565(255, 0, 0), 0xF800u);
  EXPECT_EQ(PackColour565(0, 255, 0), 0x07E0u);
  int r, g, b;
  // Unpacking shifts the kept bits back and leaves the lost ones zero, so a full red of 31 returns
  // as 31 * 8 = 248, not 255.
  UnpackColour565(0xF800u, &r, &g, &b);
  EXPECT_EQ(r, 248);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // 80, 160 and 240 are multiples of 8, so five bits hold them exactly and the round trip loses
  // nothing.
  UnpackColour555(PackColour555(80, 160, 240), &r, &g, &b);
  EXPECT_EQ(r, 80);
  EXPECT_EQ(g, 160);
  EXPECT_EQ(b, 240);
  InitNamedColours();
  EXPECT_EQ(MessageColours[kColError].r, 250);
  EXPECT_EQ(MessageColours[kColInfo].g, 200);
  EXPECT_EQ(MessageColours[kColSky].b, 220);
}

// The lighting functions read the global g_vertexLighting, so each test gets a known state and the
// earlier one is put back afterwards. Vectors are 16.16 fixed point, 0x10000 being 1.0; up lies
// along y and the light along x, which lets a normal pick out one term at a time.
class Lighting : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_vertexLighting;
    g_vertexLighting = LightingState{};
    g_vertexLighting.ambientBase[0] = g_vertexLighting.ambientBase[1] = g_vertexLighting.ambientBase[2] = 40;
    for (int i = 0; i < 3; ++i) g_vertexLighting.ambientRange[i] = 60, g_vertexLighting.sun[i] = 255;
    g_vertexLighting.viewUp = {0, 0x10000, 0};
    g_vertexLighting.viewLight = {0x10000, 0, 0};
    g_vertexLighting.packer = PackColour;
  }
  void TearDown() override { g_vertexLighting = saved_; }
  LightingState saved_;
};

TEST_F(Lighting, AmbientOnlyAwayFromLightAndBaseOnlyUpsideDown) {
  ColourBytes white{255, 255, 255, 0};
  // Facing up, away from the light: base + full range = 100 per channel.
  uint32_t up = LightVertexColour({0, 0x10000, 0}, white);
  // Base and range are the same for all three channels, so a white vertex must come out grey; the
  // tolerance of 1 below leaves room for fixed-point rounding.
  EXPECT_EQ(up & 0xFF, (up >> 8) & 0xFF);
  EXPECT_NEAR(int(up & 0xFF), 100, 1);
  // Opposite to the camera's up: the base alone.
  uint32_t down = LightVertexColour({0, -0x10000, 0}, white);
  EXPECT_NEAR(int(down & 0xFF), 40, 1);
  // Facing the light: saturates.
  EXPECT_EQ(LightVertexColour({0x10000, 0, 0}, white), 0xFFFFFFFFu);
}

TEST_F(Lighting, OverbrightHalvesThroughEachPacker) {
  ColourBytes white{255, 255, 255, 0};
  g_vertexLighting.overbright = true;
  // The saturated 255 becomes 127 (7F). The alpha byte is halved along with the colours, while the
  // packer without alpha keeps it at zero.
  EXPECT_EQ(LightVertexColour({0x10000, 0, 0}, white), 0x7F7F7F7Fu);
  g_vertexLighting.packer = PackColourNoAlpha;
  EXPECT_EQ(LightVertexColour({0x10000, 0, 0}, white), 0x007F7F7Fu);
}

TEST_F(Lighting, FixedColoursAreNotLit) {
  // The last byte marks the colour as fixed when it is 1, as against 0 in the lit colours. The
  // normals below face away from up or from the light, yet 10, 20, 30 comes back unchanged as 0A,
  // 14, 1E.
  ColourBytes fixed{10, 20, 30, 1};
  EXPECT_EQ(LightMeshVertex({0, -0x10000, 0}, fixed, 0), 0xFF0A141Eu);
  EXPECT_EQ(LightVertexOrFixed({0, 0, -0x10000}, fixed), PackColour(10, 20, 30));
  // Lit mesh colours never exceed a byte per channel and keep full alpha.
  ColourBytes lit{255, 255, 255, 0};
  EXPECT_EQ(LightMeshVertex({0x10000, 0, 0}, lit, 0), 0xFFFFFFFFu);
  EXPECT_EQ(LightVertexShiny({0x10000, 0, 0}, lit) >> 24, 0xFFu);
  g_vertexLighting.highlight1 = {0x10000, 0, 0};
  g_vertexLighting.highlight2 = {0, 0, 0x10000};
  EXPECT_EQ(ComputeHighlightColour({-0x10000, 0, 0}), 0xFF000000u);  // no highlight behind
  EXPECT_GT(ComputeHighlightColour({0x10000, 0, 0}) & 0xFF, 0u);
}

TEST(ColourConfigFile, DiffersOnAnyByte) {
  ColourConfig a, b;
  EXPECT_EQ(ColourConfigDiffers(a, b), 0);
  b.colours[7].a = 1;
  EXPECT_EQ(ColourConfigDiffers(a, b), 1);
  // Copying a over b removes the first difference, so the name's last byte alone must be noticed.
  b = a;
  b.name[15] = 'x';
  EXPECT_EQ(ColourConfigDiffers(a, b), 1);
}

TEST(ColourConfigFile, RoundTripClampsChannelsAndRefusesBadFiles) {
  test::TempFolder folder;
  const std::string dir = folder.path;
  std::string path = dir + "/VEC_red.col";
  ColourConfig c;
  std::strcpy(c.name, "red");
  // Channels come back limited to 10..160: 0 returns as 10 and 200 as 160, while 100 and the whole
  // second colour lie inside the range and survive. The fourth byte is not limited, so 7 stays 7.
  SetColourBytes(&c.colours[0], 0, 200, 100);
  c.colours[0].a = 7;
  SetColourBytes(&c.colours[7], 50, 60, 70);
  ASSERT_EQ(SaveColourConfig(c, path.c_str()), 1);
  ColourConfig back;
  ASSERT_EQ(LoadColourConfig(&back, path.c_str()), 1);
  EXPECT_STREQ(back.name, "red");
  EXPECT_EQ(back.colours[0].r, 10);
  EXPECT_EQ(back.colours[0].g, 160);
  EXPECT_EQ(back.colours[0].b, 100);
  EXPECT_EQ(back.colours[0].a, 7);
  EXPECT_EQ(back.colours[7].g, 60);
  // The file is 8 header bytes and 48 body bytes.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 56);
  std::fclose(f);
  // A truncated file and a missing one are refused without touching the record.
  ASSERT_EQ(truncate(path.c_str(), 40), 0);
  // At 40 bytes the file still has its whole header but only 32 of the 48 body bytes.
  ColourConfig keep;
  std::strcpy(keep.name, "keep");
  EXPECT_EQ(LoadColourConfig(&keep, path.c_str()), 0);
  EXPECT_STREQ(keep.name, "keep");
  EXPECT_EQ(LoadColourConfig(&keep, (dir + "/none.col").c_str()), 0);
  EXPECT_EQ(SaveColourConfig(c, (dir + "/no/such/folder.col").c_str()), 0);
}

// ---- software fill ----

class SoftFill : public ::testing::Test {
 protected:
  void SetUp() override { px_ = BeginSoftwareImage(16); }
  void TearDown() override { EndSoftwareImage(); }
  // Ink and Count take any nonzero pixel as drawn, so the tests must fill with a nonzero colour.
  int Ink(int x, int y) const { return px_[y * 16 + x] != 0; }
  int Count() const {
    int n = 0;
    for (int i = 0; i < 256; ++i) n += px_[i] != 0;
    return n;
  }
  uint16_t* px_;
};

TEST_F(SoftFill, SpansFillHalfOpenRangesAndStayInsideTheRow) {
  SetFillColour(0x1234);
  SetFillRow(3);
  FillSpan(1, 3);
  EXPECT_EQ(px_[3 * 16 + 0], 0);
  EXPECT_EQ(px_[3 * 16 + 1], 0x1234);
  EXPECT_EQ(px_[3 * 16 + 2], 0x1234);
  EXPECT_EQ(px_[3 * 16 + 3], 0);
  // Spans reaching outside the image are clipped to the row.
  ClearImage(0);
  SetFillColour(0x1234);
  SetFillRow(5);
  FillSpan(-4, 40);
  EXPECT_EQ(Count(), 16);
  // The image is one run of 16 x 16 pixels, so an unclipped span in row 5 would spill into the end
  // of row 4 and the start of row 6.
  EXPECT_EQ(px_[4 * 16 + 15], 0);
  EXPECT_EQ(px_[6 * 16 + 0], 0);
  FillRect(2, 8, 6, 8, 0xFFFF);  // y0 >= y1: nothing
  EXPECT_EQ(Count(), 16);
}

TEST_F(SoftFill, TrianglesAboveTheImageAreDroppedAndOthersFill) {
  // Shape coordinates are in quarter pixels: 40 stands for pixel 10, and -1 is a quarter pixel
  // above the image.
  SetTriangle(0, -1, 40, 40, 0, 40);
  FillTriangle(0xFFFF);
  EXPECT_EQ(Count(), 0);
  // A counter-clockwise (on screen: top, lower left, lower right) triangle over rows 0..7.
  SetTriangle(0, 0, 0, 32, 32, 32);
  FillTriangle(0xFFFF);
  EXPECT_GT(Count(), 20);
  // The slanted edge runs from (0, 0) to (8, 8) in pixels, so row 6 is filled to about x = 6 and
  // row 1 only to about x = 1.
  EXPECT_TRUE(Ink(1, 6));
  EXPECT_FALSE(Ink(7, 1));
  EXPECT_FALSE(Ink(0, 9));
  // Shapes wider than the image stay inside it.
  ClearImage(0);
  // In pixels the corners are (-100, 1), (-100, 10) and (100, 10). The slanted edge crosses x = 15
  // a little below y = 6, so row 9 is filled there and row 1 is not; row 10 is the excluded end.
  SetTriangle(-400, 4, -400, 40, 400, 40);
  FillTriangle(0xFFFF);
  EXPECT_TRUE(Ink(0, 8));
  EXPECT_TRUE(Ink(15, 9));
  EXPECT_FALSE(Ink(15, 1));
  for (int x = 0; x < 16; ++x) EXPECT_FALSE(Ink(x, 10)) << x;
}

TEST_F(SoftFill, EllipseOfFourSegmentsIsADiamond) {
  FillEllipse(32, 32, 24, 24, 0xFFFF, 4);  // centre (8, 8), radius 6 pixels
  EXPECT_TRUE(Ink(8, 8));
  EXPECT_TRUE(Ink(4, 8));
  EXPECT_TRUE(Ink(8, 4));
  // This pixel is 4 + 4 = 8 from the centre along the axes, beyond the diamond's 6, but a round
  // ellipse would cover it at a distance of about 5.7.
  EXPECT_FALSE(Ink(4, 4));   // corner of the bounding square: outside the diamond
  EXPECT_FALSE(Ink(12, 12));
  EXPECT_FALSE(Ink(8, 15));
  // The diamond's area is 2 * 6 * 6 = 72 pixels, with 12 more allowed for its edges; a full circle
  // of about 113 would fail.
  EXPECT_LT(Count(), 6 * 6 * 2 + 12);
}

}  // namespace
}  // namespace kvz
