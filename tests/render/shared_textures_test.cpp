// Shared materials, special texture names, model material lookups and the purge of car skins.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "gfx_test_util.h"
#include "platform/jpeg.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/texture.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;

// These tests check that the shared pictures load into g_shared, that model names resolve to those
// materials, that surplus skins are purged and that the background picture comes and goes. The
// fixture gives each test its own working folder, where Write puts raw pictures under the relative
// paths used for loading. Messages reach the tests in two ways: CollectLine gathers them in
// g_textureLines while it is the message sink, and Log reads back deb.log. The last two tests need
// neither the folder nor a device.
std::vector<std::string> g_textureLines;
void CollectLine(const char* text, int) { g_textureLines.push_back(text); }

// Matches whole lines, so a message with anything added before or after the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class SharedTexturesTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    // GoogleTest still runs TearDown after a skipped or failed SetUp. Returning here leaves dir_
    // and old_ empty, which is how TearDown knows there is no folder to leave or remove.
    if (IsSkipped() || HasFatalFailure()) return;
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("kvz_shared_" + std::to_string(getpid()));
    // A leftover folder with the same id could hold pictures that the tests expect to be missing.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data/pic");
    std::filesystem::create_directories(dir_ / "data/dds");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    g_textureLoader = TextureLoader{};
    g_textureLines.clear();
    SetMessageSink(CollectLine);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    ForgetCommonTextures();
    // The folder must be left before it is removed. Otherwise the process would stand in a deleted
    // directory and the next SetUp could not read its current path.
    if (!old_.empty()) std::filesystem::current_path(old_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    g_textureLoader = TextureLoader{};
    test::GfxTest::TearDown();
  }
  // Fills the file with bytes of 255 and no header, so a picture of 64 x 64 is just 4096 bytes,
  // one per pixel.
  static void Write(const char* name, size_t bytes) {
    std::ofstream f(std::string("data/pic/") + name, std::ios::binary);
    const std::vector<char> data(bytes, static_cast<char>(255));
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  // Gives an empty string when deb.log does not exist, so a search in it fails instead of the
  // read.
  static std::string Log() {
    std::ifstream f("deb.log");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_, old_;
};

TEST_F(SharedTexturesTest, CommonTexturesLoadAndReportEachPictureThatFails) {
  Write("DUSTALPHA.raw", 64 * 64);
  Write("DISCSOLIDALP24.raw", 512 * 512);  // over its 256 limit
  Write("BUTTALPHA.raw", 100);             // no square picture
  // The result is 1 although most pictures fail; the failures show only in the messages.
  EXPECT_EQ(1, LoadCommonTextures());
  EXPECT_FALSE(Has(g_textureLines, "Can't open : DUSTALPHA"));
  EXPECT_TRUE(Has(g_textureLines, "Too big : DISCSOLIDALP24"));
  EXPECT_TRUE(Has(g_textureLines, "Invalid : BUTTALPHA"));
  EXPECT_TRUE(Has(g_textureLines, "Can't open : LEAF3ATEST"));
  EXPECT_TRUE(Has(g_textureLines, "Can't open : NTolvaneALP24"));
  // 17 less the one good picture is 16, so a failed picture gives exactly one line, whether it is
  // missing, too big or invalid.
  EXPECT_EQ(16u, g_textureLines.size());  // 17 pictures, one present
  ASSERT_NE(nullptr, g_shared.dust);
  ASSERT_NE(nullptr, g_shared.dust->texture);
  EXPECT_NE(0u, g_shared.dust->texture->image);
  ASSERT_NE(nullptr, g_shared.mirror);
  gl::SurfaceDesc desc;
  // No file was written for the mirror or the clocks, yet both have images.
  ASSERT_TRUE(gl::GetLevelDesc(g_shared.mirror->texture->image, 0, &desc));
  EXPECT_EQ(512, desc.width);
  EXPECT_TRUE(desc.renderTarget);
  ASSERT_TRUE(gl::GetLevelDesc(g_shared.clocks->texture->image, 0, &desc));
  EXPECT_EQ(256, desc.width);
  EXPECT_EQ(gl::kFmtR5G6B5, desc.format);
  // The same texture object is shared by both materials, not a second black picture.
  EXPECT_EQ(g_shared.plainBlack->texture, g_shared.environmentBlack->secondTexture);
  EXPECT_EQ(1, g_shared.environmentBlack->reflectionPass);

  // The plain pictures are their grey levels.
  StartFrame();
  // Each picture fills a 40 pixel square, side by side from x = 0, so the centres read below are
  // at x = 20, 60 and 100.
  const struct {
    Material* m;
    uint32_t colour;
  } plains[] = {{g_shared.plainBlack, 0}, {g_shared.plainGrey, 0x808080}, {g_shared.plainWhite, 0xFFFFFF}};
  int x = 0;
  for (const auto& p : plains) {
    Begin2DBatch(p.m);
    const int a = Add2DVertexPixels(x, 0, 0, 0, 0xFFFFFFFFu), b = Add2DVertexPixels(x + 40, 0, 1, 0, 0xFFFFFFFFu);
    const int c = Add2DVertexPixels(x + 40, 40, 1, 1, 0xFFFFFFFFu), d = Add2DVertexPixels(x, 40, 0, 1, 0xFFFFFFFFu);
    Add2DQuad(a, b, c, d);
    // Each square has its own material, so its batch is flushed before the next one begins.
    Flush2DBatch();
    x += 40;
  }
  EndFrame();
  EXPECT_TRUE(Near(Pixel(60, 20), 0x808080));
  EXPECT_TRUE(Near(Pixel(100, 20), 0xFFFFFF));
  EXPECT_TRUE(Near(Pixel(20, 20), 0));
}

// A start-up leaves what only a race draws until its first frame is up: the menus' pictures are there at
// once, the rest (and their failures) come with the later load, and a second later load does nothing.
TEST_F(SharedTexturesTest, RaceTexturesCanFollowTheFirstFrame) {
  Write("DUSTALPHA.raw", 64 * 64);
  Write("BUTTALPHA.raw", 64 * 64);
  EXPECT_EQ(1, LoadCommonTextures(true));
  ASSERT_NE(nullptr, g_shared.button);
  EXPECT_NE(nullptr, g_shared.plainWhite);
  EXPECT_EQ(nullptr, g_shared.dust);
  EXPECT_EQ(nullptr, g_shared.mirror);
  EXPECT_FALSE(Has(g_textureLines, "Can't open : LEAF3ATEST"));
  // Counting from here separates the later load's messages from those of the first load, which
  // covers the other 17 - 13 = 4 pictures.
  const size_t before = g_textureLines.size();
  LoadPendingCommonTextures();
  ASSERT_NE(nullptr, g_shared.dust);
  EXPECT_NE(0u, g_shared.dust->texture->image);
  ASSERT_NE(nullptr, g_shared.mirror);
  EXPECT_NE(nullptr, g_shared.clocks);
  EXPECT_TRUE(Has(g_textureLines, "Can't open : LEAF3ATEST"));
  EXPECT_EQ(before + 12, g_textureLines.size());  // 13 race pictures, one present
  LoadPendingCommonTextures();
  // An unchanged count shows that pictures which failed are not tried, or reported, again.
  EXPECT_EQ(before + 12, g_textureLines.size());
}

TEST_F(SharedTexturesTest, SpecialNamesResolveToTheirSlots) {
  LoadCommonTextures();
  int envMapped = 0;
  // Without a world the sky name falls back to the default material, but the environment flag is
  // still set.
  EXPECT_EQ(GetDefaultMaterial(), GetModelMaterial("S_SKY", 0, false, 0, &envMapped));  // no world loaded
  EXPECT_EQ(1, envMapped);
  // Special names match in either case: "S_SKY" and "s_Mirr" are both recognised.
  EXPECT_EQ(g_shared.mirror, GetModelMaterial("s_Mirr", 1, false, 0, nullptr));
  EXPECT_EQ(g_shared.clocks, GetModelMaterial("s_clock_gp", 2, true, 0, nullptr));
  EXPECT_EQ(g_shared.clocks, GetSpecialTextureMaterial("S_CLOCK_JNR", false));
  // Sharing the start "s_clock" is not enough; an unknown ending gives null.
  EXPECT_EQ(nullptr, GetSpecialTextureMaterial("s_clocks", false));
  EXPECT_EQ(g_shared.plainWhite, GetModelMaterial("", 0, false, 0, nullptr));
  EXPECT_EQ(g_shared.plainWhite, GetModelMaterial("", 1, true, 0, nullptr));
  EXPECT_EQ(g_shared.whiteShape, GetModelMaterial("", 2, false, 0, nullptr));
  // Emptied first, so the count of 1 below comes from this one lookup.
  ClearReflectiveMaterials();
  EXPECT_EQ(g_shared.environmentBlack, GetModelMaterial("", 2, true, 0, nullptr));
  ASSERT_EQ(1, g_reflectiveMaterialCount);
  EXPECT_EQ(g_shared.environmentBlack, g_reflectiveMaterials[0]);
  // A car built without loading textures takes the fallback and learns what was missing.
  g_modelLookup.existingOnly = true;
  EXPECT_EQ(g_shared.whiteShape, GetModelMaterial("NOSUCH", 2, false, 0, nullptr));
  EXPECT_TRUE(g_modelLookup.missingTexture);
  // The lookup settings are global; left as they are, later tests would also refuse to load
  // textures.
  g_modelLookup = ModelMaterialLookup{};
}

TEST_F(SharedTexturesTest, PurgeFreesTheFirstListedSkinsWithTheirMaterials) {
  std::vector<SkinInUse> list(4);
  const char* names[4] = {"VEV_RED", "VEV_BLUE", "VEV_GONE", "VEV_KEEP"};
  for (int i = 0; i < 4; ++i) std::snprintf(list[i].name, sizeof list[i].name, "%s", names[i]);
  // This marker goes on VEV_BLUE, the skin the second purge reports as still in use.
  list[1].marker = 0xFFFF;
  // Index 2 is left out, so VEV_GONE is listed without having a texture.
  for (int i : {0, 1, 3}) {
    Texture* t = nullptr;
    ASSERT_EQ(0, CreateNamedTexture(names[i], 16, 16, gl::kFmtR5G6B5, &t, false, 0, 1, 0));
    CreateMaterial(t, 0, 0, 0, 0, nullptr);
    CreateMaterial(t, 0, 1, 0, 0, nullptr);
  }
  // The number to purge is the listed count less the limit plus one: 4 - 4 + 1 = 1 here, and 3 - 2
  // + 1 = 2 in the second call.
  PurgeSkins(list.data(), 4, 4);  // exactly one to purge
  EXPECT_EQ(nullptr, FindTexture("VEV_RED"));
  EXPECT_NE(nullptr, FindTexture("VEV_BLUE"));
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("Must purge 1 skin\n"));
  EXPECT_NE(std::string::npos, log.find("Deleted 2 materials for VEV_RED"));
  // Starts past VEV_RED, which is already freed. The two candidates are VEV_BLUE and VEV_GONE;
  // neither can be freed, and VEV_KEEP is not taken in their place.
  PurgeSkins(list.data() + 1, 3, 2);  // two: one in use, one not loaded
  EXPECT_TRUE(Has(g_textureLines, "Texture is still in use : VEV_BLUE"));
  EXPECT_TRUE(Has(g_textureLines, "Could not find listed texture : VEV_GONE"));
  EXPECT_NE(std::string::npos, Log().find("Must purge 2 skins"));
  EXPECT_NE(nullptr, FindTexture("VEV_KEEP"));
}

TEST_F(SharedTexturesTest, BackgroundPictureLoadsWhenPresentAndQuietlyStaysAwayWhenNot) {
  LoadCommonTextures();
  // Drops the messages of the common load, so the empty list below speaks for the background call
  // alone.
  g_textureLines.clear();
  SetBackgroundPicture("garage");
  EXPECT_EQ(nullptr, g_display.background);
  EXPECT_TRUE(g_textureLines.empty());
  // An orange picture behind the menus.
  std::vector<uint8_t> px(64 * 64 * 4);
  // The bytes are in the order red, green, blue, alpha, so this is the 0xFF8000 read back below.
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 255;
    px[i + 1] = 128;
    px[i + 2] = 0;
    px[i + 3] = 255;
  }
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 64, 64, 95, &jpeg));
  // The name "entry" becomes data/pic/bkg_entry.jpg.
  std::ofstream("data/pic/bkg_entry.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                   static_cast<std::streamsize>(jpeg.size()));
  SetBackgroundPicture("entry");
  ASSERT_NE(nullptr, g_display.background);
  g_display.frameBegun = 0;
  g_display.noDraw = 0;
  ResetClearModes();
  Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
  BeginFrameWithBackground();
  EndFrame();
  // JPEG is lossy, hence the tolerance of 8.
  EXPECT_TRUE(Near(Pixel(160, 120), 0xFF8000, 8));
  SetBackgroundPicture(nullptr);
  EXPECT_EQ(nullptr, g_display.background);
  // Clearing the background also removes its texture from the named ones, not just the pointer.
  EXPECT_EQ(nullptr, FindTexture("bkg_entry.jpg"));
}

// A quit with a reason (leaving for the entry screen) drops the picture of the screen being left, but
// keeps the entry screen's own.
TEST_F(SharedTexturesTest, AQuitWithAReasonClearsTheBackgroundUnlessItIsTheEntryPicture) {
  LoadCommonTextures();
  std::vector<uint8_t> px(32 * 32 * 4, 200), jpeg;
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 32, 32, 90, &jpeg));
  for (const char* name : {"garage", "entry"})
    std::ofstream(std::string("data/pic/bkg_") + name + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  const struct {
    const char* picture;
    bool kept;
  } cases[] = {{"garage", false}, {"entry", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    SetBackgroundPicture(c.picture);
    ASSERT_NE(nullptr, g_display.background);
    RequestQuit(1);
    EXPECT_EQ(g_quitReason, 1);
    EXPECT_EQ(c.kept, g_display.background != nullptr);
    // The quit state is global and must be reset, or the second case would start with a quit
    // already requested.
    g_quitState = 0;
    g_quitReason = 0;
    SetBackgroundPicture(nullptr);
  }
}

// The limit is 8 plus 2 for each entrant: 10 gives 28 and 30 gives 68, while 40 would give 88 and
// is held at 68.
TEST(SkinLimit, GrowsWithTheEntrantsUpToSixtyEight) {
  EXPECT_EQ(8, SkinLimit(0));
  EXPECT_EQ(28, SkinLimit(10));
  EXPECT_EQ(68, SkinLimit(30));
  EXPECT_EQ(68, SkinLimit(40));
}

// The same marker comes back for a named and an empty texture, so callers can tell that a material
// is present but cannot tell which one.
TEST(ModelMaterial, WithoutGraphicsOnlyMarksTheMaterialPresent) {
  if (g_engine.state == 2) GTEST_SKIP() << "a device is open";
  EXPECT_EQ(PresentMaterialMarker(), GetModelMaterial("ANYTHING", 1, true, 0, nullptr));
  EXPECT_EQ(PresentMaterialMarker(), GetModelMaterial("", 0, false, 0, nullptr));
}

}  // namespace
}  // namespace kvz
