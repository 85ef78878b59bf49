// Screenshots: Ctrl+S saves the drawn frame as a BMP under the next free number, and the file reads
// back with the frame's pixels; names asked for from outside stay plain names in the shots folder.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "gfx_test_util.h"
#include "render/batch.h"
#include "render/bmp.h"
#include "render/screenshot.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

using test::GfxTest;


TEST_F(GfxTest, CtrlSSavesTheFrameAsABmpThatReadsBackWithItsPixels) {
  test::TempFolder folder;
  MakeFolder("data/shots");
  std::ofstream("data/shots/kvz_00000011.bmp") << "an older shot";
  g_nextShot = 11;
  g_displayFlag = 1;
  StartFrame();
  Begin2DBatch(nullptr);
  test::PixelQuad(0, 0, 160, 120, 0xFFFF0000u);
  test::PixelQuad(100, 60, 300, 200, 0xFF20C040u);
  test::PixelQuad(310, 230, 320, 240, 0xFF0000FFu);
  EndFrame();
  InjectKey(1, 0, 0, 'S');
  ASSERT_EQ(g_screenshotRequested, 1);
  SaveScreenshot();  // as the frame loop does between drawing and presenting
  EXPECT_EQ(g_screenshotRequested, 0);

  // The older shot is kept; the new one takes the next free number and the setting moves past it.
  std::vector<uint8_t> old;
  ASSERT_TRUE(ReadWholeFile("data/shots/kvz_00000011.bmp", old));
  EXPECT_EQ(std::string(old.begin(), old.end()), "an older shot");
  EXPECT_EQ(g_nextShot, 13);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("data/shots/kvz_00000012.bmp", bytes));
  int w = 0, h = 0;
  std::vector<uint32_t> shot;
  std::string error;
  ASSERT_TRUE(DecodeBmp(bytes.data(), bytes.size(), &w, &h, &shot, &error)) << error;
  std::vector<uint32_t> frame;
  int fw = 0, fh = 0;
  ASSERT_TRUE(gl::ReadBackBuffer(&frame, &fw, &fh));
  ASSERT_EQ(w, fw);
  ASSERT_EQ(h, fh);
  size_t differ = 0;
  for (size_t i = 0; i < frame.size(); ++i) differ += (frame[i] & 0xFFFFFF) != (shot[i] & 0xFFFFFF);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(shot[size_t(10) * size_t(w) + 10] & 0xFFFFFF, 0xFF0000u);  // top left is the red quad
  EXPECT_EQ(shot[size_t(235) * size_t(w) + 315] & 0xFFFFFF, 0x0000FFu);
  PresentFrame();
}

TEST(ScreenshotNames, NumbersAdvanceAndOutsideNamesStayPlain) {
  test::TempFolder folder;
  int next = 11;
  EXPECT_EQ(ScreenshotName(nullptr, false, &next), "kvz_00000011");
  EXPECT_EQ(next, 12);
  EXPECT_EQ(ScreenshotName("", true, &next), "kvz_00000012");  // an empty asked name is automatic
  EXPECT_EQ(ScreenshotName("lap one", true, &next), "lap one");
  EXPECT_EQ(next, 13);
  for (const char* bad : {"../cfg", "a/b", ".hidden", "x\ty", "this name is longer than thirty one"})
    EXPECT_EQ(ScreenshotName(bad, true, &next), "") << bad;
}

TEST(BmpFiles, EncodedPicturesDecodeAndDamagedOnesAreRefused) {
  const uint32_t pixels[6] = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
  std::vector<uint8_t> bmp = EncodeBmp(3, 2, pixels);
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);  // rows padded to four bytes
  int w = 0, h = 0;
  std::vector<uint32_t> back;
  std::string error;
  ASSERT_TRUE(DecodeBmp(bmp.data(), bmp.size(), &w, &h, &back, &error));
  ASSERT_EQ(back.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[size_t(i)] & 0xFFFFFF, pixels[i]);
  std::vector<uint8_t> cut(bmp.begin(), bmp.end() - 1);
  EXPECT_FALSE(DecodeBmp(cut.data(), cut.size(), &w, &h, &back, &error));
  std::vector<uint8_t> huge = bmp;
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
  EXPECT_FALSE(DecodeBmp(huge.data(), huge.size(), &w, &h, &back, &error));
  std::vector<uint8_t> offset = bmp;
  offset[10] = 0xF0;
  EXPECT_FALSE(DecodeBmp(offset.data(), offset.size(), &w, &h, &back, &error));
}

}  // namespace
}  // namespace kvz
