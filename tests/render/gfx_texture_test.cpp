// Textures loaded from files and drawn: JPEG, DXT1 DDS, ".jbw", ".raw" with the DDS cache, and
// files that are damaged.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "gfx_test_util.h"
#include "platform/gl_dxt.h"
#include "platform/jpeg.h"
#include "render/batch.h"
#include "render/dds.h"
#include "render/material.h"
#include "render/texture.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;

// The message sink is a free function with no object to store into, so the texts gather here at
// namespace scope. SetUp empties the list, which lets a test count messages from zero.
std::vector<std::string> g_textureMessages;
void CollectMessage(const char* text, int) { g_textureMessages.push_back(text); }

// Paths are relative to the test's own folder, which SetUp makes the current directory. The stream
// creates no folders, so the parent must exist already, and a file of the same name is replaced.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Four flat quadrants: top-left, top-right, bottom-left, bottom-right.
std::vector<uint8_t> TextureQuadrants(int size, const uint32_t colours[4]) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The row half adds 2 and the column half adds 1. With size 64, the pixel x=40, y=10 gives 0
      // + 1, the top-right colour, and x=10, y=40 gives 2 + 0, the bottom-left one.
      const uint32_t c = colours[(y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0)];
      uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      // Colours are written as 0xRRGGBB, while the bytes go out as red, green, blue, alpha, so the
      // highest colour byte comes first.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  }
  return px;
}

// Four different colours, in the order TextureQuadrants fills and ExpectQuadrants samples. A
// picture that is mirrored, turned upside down or has red and blue swapped puts a wrong colour in
// at least one quadrant.
constexpr uint32_t kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// The loader works with relative paths and keeps its settings in the global g_textureLoader, so
// each test gets a fresh folder tree as its current directory and a reset loader. TearDown puts
// both back.
class TextureTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked again here. dir_ and old_ then stay empty, and TearDown uses that to tell that there
    // is nothing to undo.
    if (IsSkipped() || HasFatalFailure()) return;
    // The process id keeps test programs that run at the same time out of each other's files. Ids
    // are reused, so whatever an earlier run left under this name is removed first.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("kvz_tex_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    for (const char* sub : {"data/pic", "data/dds", "data/skins_x"}) std::filesystem::create_directories(dir_ / sub);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    g_textureLoader = TextureLoader{};
    g_halfTexRes = 0;
    g_textureMessages.clear();
    SetMessageSink(CollectMessage);
  }
  // GoogleTest runs this even when SetUp skipped or failed, hence the checks for empty paths. The
  // old directory is restored before the test's folder is deleted, so the process is not left in a
  // directory that no longer exists. The device goes down last, in the reverse order of SetUp.
  void TearDown() override {
    SetMessageSink(nullptr);
    if (!old_.empty()) std::filesystem::current_path(old_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    g_textureLoader = TextureLoader{};
    g_halfTexRes = 0;
    test::GfxTest::TearDown();
  }

  // Draws the texture over the whole target and checks the four quadrants.
  void ExpectQuadrants(Texture* t, int tolerance) {
    StartFrame();
    Begin2DBatch(CreateMaterial(t, 0, 0, 1, 0, nullptr));
    // With pixel centres at whole coordinates, the span from -0.5 to 319.5 covers the columns 0 to
    // 319 exactly, and likewise the rows 0 to 239. White vertices leave the texture's colours as
    // they are.
    const int a = Add2DVertexPixels(-0.5f, -0.5f, 0, 0, 0xFFFFFFFFu);
    const int b = Add2DVertexPixels(319.5f, -0.5f, 1, 0, 0xFFFFFFFFu);
    const int c = Add2DVertexPixels(319.5f, 239.5f, 1, 1, 0xFFFFFFFFu);
    const int d = Add2DVertexPixels(-0.5f, 239.5f, 0, 1, 0xFFFFFFFFu);
    Add2DQuad(a, b, c, d);
    EndFrame();
    // The quadrants meet at x=160 and y=120. The samples lie far from those edges, so filtering
    // between neighbouring colours does not reach them.
    EXPECT_TRUE(Near(Pixel(40, 30), kColours[0], tolerance));
    EXPECT_TRUE(Near(Pixel(280, 30), kColours[1], tolerance));
    EXPECT_TRUE(Near(Pixel(40, 210), kColours[2], tolerance));
    EXPECT_TRUE(Near(Pixel(280, 210), kColours[3], tolerance));
  }

  std::filesystem::path dir_, old_;
};

TEST_F(TextureTest, JpegPictureIsDrawnUpright) {
  std::vector<uint8_t> jpg;
  const auto px = TextureQuadrants(64, kColours);
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 64, 64, 95, &jpg));
  WriteFile("data/pic/quads.jpg", jpg);
  for (bool compression : {true, false}) {
    // One pass for each storage format: DXT1 with compression on, 16-bit 5-6-5 with it off.
    g_textureLoader.compression = compression;
    Texture* t = nullptr;
    ASSERT_EQ(0, LoadNamedTexture("quads.jpg", &t, 0));
    EXPECT_EQ(compression ? static_cast<uint32_t>(gl::kFmtDXT1) : static_cast<uint32_t>(gl::kFmtR5G6B5), t->format);
    EXPECT_EQ(64, t->width);
    // 64, 32, 16, 8, 4, 2 and 1 make seven levels.
    EXPECT_EQ(7, t->levels) << "a full mip chain";
    EXPECT_STREQ("data/pic/quads.jpg", t->path);
    // The wide tolerance allows for the JPEG loss and for the coarser colours of both formats.
    ExpectQuadrants(t, 24);
    DeleteTexture(t);
  }
}

TEST_F(TextureTest, Dxt1DdsFileKeepsItsBlocks) {
  DdsImage img;
  img.width = img.height = 32;
  img.format = gl::kFmtDXT1;
  const auto px = TextureQuadrants(32, kColours);
  // The file gets a single level on purpose, so the level count below shows whether the loader
  // adds levels of its own.
  img.levels.push_back(gl::EncodeDxt(false, px.data(), 32, 32));
  WriteFile("data/pic/quads.dds", WriteDds(img));
  Texture* t = nullptr;
  ASSERT_EQ(0, LoadNamedTexture("quads.dds", &t, 2));
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), t->format);
  EXPECT_EQ(1, t->levels) << "levels as the file has them";
  EXPECT_EQ(2, t->mipClass);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(gl::ReadTextureLevel(t->image, 0, &stored));
  // Comparing the bytes, not the look, proves that the blocks reach the texture without being
  // decoded and encoded again.
  EXPECT_EQ(img.levels[0], stored);
  ExpectQuadrants(t, 4);
  EXPECT_EQ(t, FindOrLoadTexture("QUADS.DDS", 3)) << "the set ignores case";
  EXPECT_EQ(3, t->mipClass) << "a later request raises the class";
  // The class is the highest one asked for so far: 2 from the first load, 3 after the second
  // request, and still 3 after this request for 1.
  FindOrLoadTexture("quads.dds", 1);
  EXPECT_EQ(3, t->mipClass) << "and never lowers it";
}

TEST_F(TextureTest, JbwPictureIsLuminance) {
  std::vector<uint8_t> jpg;
  const uint32_t grey[4] = {0x808080, 0x808080, 0x808080, 0x808080};
  const auto px = TextureQuadrants(16, grey);
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 16, 16, 95, &jpg));
  WriteFile("data/pic/mask.jpg", jpg);
  Texture* t = nullptr;
  // Only mask.jpg exists on disk. The ".jbw" ending makes the loader read the JPEG of the same
  // base name and keep it as 8-bit luminance. With no none.jpg beside it, the second request ends
  // in -2, the code for a missing file.
  ASSERT_EQ(0, LoadTextureFile("mask", "data/pic/mask.jbw", &t, 0, 0));
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtL8), t->format);
  EXPECT_EQ(-2, LoadTextureFile("other", "data/pic/none.jbw", &t, 0, 0));
}

TEST_F(TextureTest, DamagedFilesAreRefusedAndDrawingGoesOn) {
  std::vector<uint8_t> jpg;
  const auto px = TextureQuadrants(64, kColours);
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 64, 64, 90, &jpg));
  DdsImage img;
  img.width = img.height = 32;
  img.format = gl::kFmtDXT1;
  // A 32 x 32 DXT1 level has 8 x 8 blocks of 8 bytes, which is 512 bytes. The size must be right
  // so that cutting the file is its only damage.
  img.levels.push_back(std::vector<uint8_t>(512, 0x55));
  const auto dds = WriteDds(img);
  // The cases fail at different depths: a JPEG that breaks off midway, bytes that are no JPEG, no
  // bytes at all, a DDS short of its last 10 data bytes, and one that ends inside its 128-byte
  // header.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"cut.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2))},
      {"junk.jpg", std::vector<uint8_t>(300, 0xAB)},
      {"empty.jpg", {}},
      {"cut.dds", std::vector<uint8_t>(dds.begin(), dds.end() - 10)},
      {"header.dds", std::vector<uint8_t>(dds.begin(), dds.begin() + 60)},
  };
  for (const Case& c : cases) {
    WriteFile(std::string("data/pic/") + c.name, c.data);
    // Emptied for each file, so the count below means exactly one message per damaged file.
    g_textureMessages.clear();
    Texture* t = nullptr;
    EXPECT_EQ(-3, LoadNamedTexture(c.name, &t, 0)) << c.name;
    EXPECT_EQ(GetPlaceholderTexture(), t) << c.name;
    // The caller receives the shared placeholder, but the set also holds a record under the file's
    // own name, with image 0. The two are different objects.
    Texture* record = FindTexture(c.name);
    ASSERT_NE(nullptr, record) << c.name;
    EXPECT_EQ(0u, record->image) << c.name << " is marked missing";
    EXPECT_EQ(1, g_textureLoader.state) << c.name;
    ASSERT_EQ(1u, g_textureMessages.size()) << c.name;
    EXPECT_NE(std::string::npos, g_textureMessages[0].find(c.name)) << g_textureMessages[0];
  }
  Texture* t = nullptr;
  // A missing file gives -2 where a damaged one gives -3; the caller gets the placeholder either
  // way.
  EXPECT_EQ(-2, LoadNamedTexture("missing.jpg", &t, 0));
  EXPECT_EQ(GetPlaceholderTexture(), t);
  // The placeholder draws as an untextured material.
  StartFrame();
  Begin2DBatch(GetMaterialByName("cut.jpg", 0, 0, 1, 0, 0, nullptr));
  const int a = Add2DVertexPixels(0, 0, 0, 0, 0xFF20C040u);
  const int b = Add2DVertexPixels(320, 0, 1, 0, 0xFF20C040u);
  const int c = Add2DVertexPixels(320, 240, 1, 1, 0xFF20C040u);
  const int d = Add2DVertexPixels(0, 240, 0, 1, 0xFF20C040u);
  Add2DQuad(a, b, c, d);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(100, 100), 0x20C040, 2));
}

// The ".raw" layout used here has no header: three bytes per pixel, red first, so the side can
// only be worked out from the file's length.
std::vector<uint8_t> RawColour(int d, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> v(static_cast<size_t>(d) * d * 3);
  for (size_t i = 0; i < v.size(); i += 3) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
  }
  return v;
}

TEST_F(TextureTest, RawPicturesBySize) {
  g_textureLoader.compression = false;
  WriteFile("data/pic/big.raw", RawColour(256, 200, 100, 50));
  Texture* t = nullptr;
  ASSERT_EQ(0, LoadNamedTexture("big", &t, 0));
  EXPECT_EQ(256, t->width);
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtR5G6B5), t->format);
  // The average comes from the 8-bit source and not from the stored texels: the nearest 5-bit
  // steps to 200 expand to about 197 and 206.
  EXPECT_EQ(200, t->average[0]);
  EXPECT_EQ(100, t->average[1]);
  EXPECT_EQ(50, t->average[2]);
  auto odd = RawColour(256, 1, 2, 3);
  // One byte more than 256 * 256 * 3, so the length no longer fits a square picture.
  odd.push_back(0);
  WriteFile("data/pic/odd.raw", odd);
  EXPECT_EQ(-1, LoadNamedTexture("odd", &t, 0));
  EXPECT_EQ(1, g_textureLoader.state);
  // The return value is -1 for an odd length, a missing file and a picture over the limit alike.
  // Only the loader's state separates them: 1 for the odd length, 2 for the 256-pixel picture
  // against a limit of 128.
  g_textureLoader.rawSizeLimit = 128;
  EXPECT_EQ(-1, LoadNamedTexture("big2", &t, 0)) << "no file";
  WriteFile("data/pic/big2.raw", RawColour(256, 1, 2, 3));
  EXPECT_EQ(-1, LoadNamedTexture("big2", &t, 0));
  EXPECT_EQ(2, g_textureLoader.state);
}

TEST_F(TextureTest, AlphaFileWithoutColourIsWhite) {
  g_textureLoader.compression = false;
  std::vector<uint8_t> alpha(16 * 16);
  // One byte per texel: the first 128 are the upper eight rows, the rest the lower eight.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i < 128 ? 0x30 : 0xF0);
  WriteFile("data/pic/XALPHA.raw", alpha);
  Texture* t = nullptr;
  ASSERT_EQ(0, LoadNamedTexture("XALPHA", &t, 0));
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtA4R4G4B4), t->format);
  int pitch = 0;
  auto* texels = static_cast<const uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, gl::kLockReadOnly));
  ASSERT_NE(nullptr, texels);
  // Alpha sits in the top four bits. 0x30 keeps its high digit 3 and the absent colour becomes
  // white, giving 0x3FFF; 0xF0 in the last texel gives 0xFFFF.
  EXPECT_EQ(0x3FFF, texels[0] | (texels[1] << 8));
  EXPECT_EQ(0xFFFF, texels[255 * 2] | (texels[255 * 2 + 1] << 8));
  gl::UnlockTextureLevel(t->image, 0);
  // The name without its "ALP24" suffix leads to the colour file, so cALP24.raw supplies the alpha
  // and c.raw the red, green and blue.
  WriteFile("data/pic/cALP24.raw", std::vector<uint8_t>(64 * 64, 0x80));
  WriteFile("data/pic/c.raw", RawColour(64, 200, 100, 50));
  ASSERT_EQ(0, LoadNamedTexture("cALP24", &t, 0));
  EXPECT_EQ(1, t->levels) << "24-bit alpha pictures get one level";
  // Colour and alpha files meet in one texel: blue, green, red, alpha in memory.
  ASSERT_EQ(static_cast<uint32_t>(gl::kFmtA8R8G8B8), t->format);
  texels = static_cast<const uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, gl::kLockReadOnly));
  ASSERT_NE(nullptr, texels);
  // Byte offset of the last of the 4096 texels. Checking the first and the last shows that both
  // files were walked to the end in step.
  const size_t last = (64 * 64 - 1) * 4;
  EXPECT_EQ((std::vector<uint8_t>{50, 100, 200, 0x80, 50, 100, 200, 0x80}),
            (std::vector<uint8_t>{texels[0], texels[1], texels[2], texels[3], texels[last], texels[last + 1],
                                  texels[last + 2], texels[last + 3]}));
  gl::UnlockTextureLevel(t->image, 0);
  EXPECT_EQ(200, t->average[0]);
  EXPECT_EQ(50, t->average[2]);
  // The suffix in the name is what turns the alpha test on, with 128 as its reference.
  WriteFile("data/pic/leafATEST.raw", std::vector<uint8_t>(8 * 8, 0xFF));
  ASSERT_EQ(0, LoadNamedTexture("leafATEST", &t, 0));
  EXPECT_EQ(128, t->alphaRef);
}

TEST_F(TextureTest, CompressedRawPicturesGoThroughTheCache) {
  WriteFile("data/pic/road.raw", RawColour(64, 90, 90, 90));
  Texture* t = nullptr;
  ASSERT_EQ(0, LoadNamedTexture("road", &t, 0));
  EXPECT_EQ(1, g_textureLoader.cacheWrites);
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), t->format);
  ASSERT_TRUE(std::filesystem::exists("data/dds/road.dds"));
  DeleteTexture(t);
  std::filesystem::remove("data/pic/road.raw");  // the cache alone must do now
  ASSERT_EQ(0, LoadNamedTexture("road", &t, 0));
  // The count still stands at 1, so the second load read the cache file and did not write it
  // again.
  EXPECT_EQ(1, g_textureLoader.cacheWrites);
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), t->format);
  EXPECT_EQ(64, t->width);
  // The sky light takes a picture's average colour, from the cache as from the picture.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(t->average[c], 90, 4) << c;
  // Half resolution reads the cache at half size; small or non-square caches are treated apart.
  DeleteTexture(t);
  // The cached picture is 64 wide, so half resolution must yield 32.
  g_halfTexRes = 1;
  ASSERT_EQ(0, LoadNamedTexture("road", &t, 0));
  EXPECT_EQ(32, t->width);
}

// A picture from the compressed cache is mip-mapped like any other: a fine checkerboard drawn eight
// times smaller turns grey, on the load that writes the cache and on the loads that read it. An
// alpha-tested name keeps its test whatever the case of its suffix.
TEST_F(TextureTest, CachedPicturesAreMipMappedAndKeepTheirAlphaTest) {
  // Texels whose x + y is even are white, the others black, so any evenly averaged area comes out
  // mid-grey.
  std::vector<uint8_t> checker(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) checker[static_cast<size_t>(y * 64 + x) * 3 + c] = ((x + y) & 1) ? 0 : 255;
  WriteFile("data/pic/grid.raw", checker);
  // The 8 x 8 pixels sample white texels of the top level; a mip level of the size drawn is grey.
  auto drawSmall = [&](Texture* t) {
    StartFrame();
    Begin2DBatch(CreateMaterial(t, 0, 0, 1, 0, nullptr));
    // Half a texel. Each pixel spans 8 texels, so pixel 103 samples at 3.5 / 8 + 0.5 / 64 = 28.5 /
    // 64, the middle of texel 28 in both directions. 28 + 28 is even, so without mip levels the
    // result would be plain white and not grey.
    const float o = 0.5f / 64.0f;
    const int a = Add2DVertexPixels(99.5f, 99.5f, o, o, 0xFFFFFFFFu);
    const int b = Add2DVertexPixels(107.5f, 99.5f, 1 + o, o, 0xFFFFFFFFu);
    const int c = Add2DVertexPixels(107.5f, 107.5f, 1 + o, 1 + o, 0xFFFFFFFFu);
    const int d = Add2DVertexPixels(99.5f, 107.5f, o, 1 + o, 0xFFFFFFFFu);
    Add2DQuad(a, b, c, d);
    EndFrame();
    return Pixel(103, 103);
  };
  Texture* t = nullptr;
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(0, LoadNamedTexture("grid", &t, 0));
    // The first load writes the cache and the second reads it, so the count is 1 after either.
    EXPECT_EQ(1, g_textureLoader.cacheWrites) << "load " << load;
    EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), t->format);
    EXPECT_EQ(7, t->levels) << "load " << load;
    EXPECT_TRUE(Near(drawSmall(t), 0x808080, 24)) << "load " << load;
    DeleteTexture(t);
  }
  // The loader's own level count still holds for cached pictures.
  g_textureLoader.levels = 1;
  ASSERT_EQ(0, LoadNamedTexture("grid", &t, 0));
  EXPECT_EQ(1, t->levels);
  DeleteTexture(t);
  g_textureLoader.levels = 0;

  WriteFile("data/pic/fenceAtest.raw", std::vector<uint8_t>(16 * 16, 0xFF));
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(0, LoadNamedTexture("fenceAtest", &t, 0));
    // One write for the grid and one for the fence. The second load comes from the cache, yet must
    // still end up with the alpha reference.
    EXPECT_EQ(2, g_textureLoader.cacheWrites);
    EXPECT_EQ(128, t->alphaRef) << "load " << load;
    DeleteTexture(t);
  }
}

TEST_F(TextureTest, DownloadedSkinIsKeptAsDdsAndPicturesComeFromMemory) {
  std::vector<uint8_t> jpg;
  const auto px = TextureQuadrants(32, kColours);
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), 32, 32, 95, &jpg));
  // SetUp does not make this folder, and the loader is to save the skin in it.
  std::filesystem::create_directories("data/skins_dds");
  g_textureLoader.folderMode = 1;
  // The loader is handed a bare pointer, so jpg must stay alive and unchanged until the load
  // returns.
  g_textureLoader.memFile = jpg.data();
  g_textureLoader.memFileSize = jpg.size();
  Texture* t = nullptr;
  ASSERT_EQ(0, LoadNamedTexture("RED_CAR", &t, 0));
  // Cleared so that the later load of this skin cannot take the bytes from memory again and has to
  // use the file.
  g_textureLoader.memFile = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), t->format);
  EXPECT_NE(0, t->id) << "skins get a running id";
  std::ifstream f("data/skins_dds/RED_CAR.dds", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  DdsImage img;
  std::string error;
  ASSERT_TRUE(ReadDds(file.data(), file.size(), &img, &error)) << error;
  EXPECT_EQ(32, img.width);
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtDXT1), img.format);
  ExpectQuadrants(t, 24);
  // The next load of that skin reads the file written.
  DeleteTexture(t);
  ASSERT_EQ(0, LoadNamedTexture("RED_CAR", &t, 0));
  ExpectQuadrants(t, 24);
  g_textureLoader.folderMode = 0;

  // Pictures handed over in memory (number plates, glyph pages) skip files and the cache.
  g_textureLoader.memPictureGiven = true;
  g_textureLoader.memPicture = px.data();
  g_textureLoader.memPictureSize = 32;
  ASSERT_EQ(0, LoadTextureFile("plate", "plate.raw", &t, 0, 0));
  EXPECT_EQ(32, t->width);
  // Still zero after the skin as well: saving a skin does not count as a cache write.
  EXPECT_EQ(0, g_textureLoader.cacheWrites);
  g_textureLoader.memPicture = nullptr;  // no pixels: white texels without alpha
  ASSERT_EQ(0, LoadTextureFile("blankALPHA", "blankALPHA.raw", &t, 0, 0));
  int pitch = 0;
  auto* texels = static_cast<const uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, 0));
  // Alpha 0 in the top four bits and full white below.
  EXPECT_EQ(0x0FFF, texels[0] | (texels[1] << 8));
  gl::UnlockTextureLevel(t->image, 0);
  g_textureLoader.memPictureSize = 24;  // not a power of two
  EXPECT_EQ(-1, LoadTextureFile("odd", "odd.raw", &t, 0, 0));
  g_textureLoader.memPictureGiven = false;
}

TEST_F(TextureTest, AlphaCellsOfAGlyphPage) {
  Texture* page = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("glyphs", 64, 64, gl::kFmtA4R4G4B4, &page, false, 0, 2, 0));
  std::vector<uint8_t> cell(16 * 16 * 4, 0);
  // Only the alpha bytes are set and the colour stays black, so the 0xFFFF read back below shows
  // that the update takes alpha from the cell and makes the colour white itself.
  for (size_t i = 3; i < cell.size(); i += 4) cell[i] = 0xFF;
  // Column 1, row 2 of 16-pixel cells covers x 16 to 31 and y 32 to 47, the corners checked below.
  ASSERT_EQ(0, UpdateAlphaTexture(page, cell.data(), 16, 1, 2, 2));
  int pitch = 0;
  auto* texels = static_cast<const uint8_t*>(gl::LockTextureLevel(page->image, 0, &pitch, 0));
  auto at = [&](int x, int y) { return texels[y * pitch + x * 2] | (texels[y * pitch + x * 2 + 1] << 8); };
  EXPECT_EQ(0xFFFF, at(16, 32));
  EXPECT_EQ(0xFFFF, at(31, 47));
  EXPECT_EQ(0, at(15, 32)) << "outside the cell nothing changes";
  gl::UnlockTextureLevel(page->image, 0);
  // A page 64 wide holds four such cells across, columns 0 to 3, so column 4 is the first one
  // outside.
  EXPECT_EQ(-1, UpdateAlphaTexture(page, cell.data(), 16, 4, 0, 1)) << "a cell beyond the page is refused";
}

// A record asked for a size the device cannot make stays in the set without an image: it never
// keeps an image that no longer matches its size and format.
TEST_F(TextureTest, FailedRecreationLeavesTheRecordWithoutAnImage) {
  Texture* t = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("panel", 16, 16, gl::kFmtA8R8G8B8, &t, false, 0, 1, 0));
  ASSERT_NE(0u, t->image);
  Texture* again = nullptr;
  // The same name with a width of 1048576, which the device cannot make. The old record is handed
  // back and stays in the set, but its 16 x 16 image is gone.
  EXPECT_EQ(-1, CreateNamedTexture("panel", 1 << 20, 16, gl::kFmtR5G6B5, &again, false, 0, 1, 0));
  EXPECT_EQ(t, again);
  EXPECT_EQ(t, FindTexture("PANEL"));
  EXPECT_EQ(0u, t->image);
  EXPECT_EQ(-1, CreateNamedTexture("fresh", 1 << 20, 16, gl::kFmtR5G6B5, &again, false, 0, 1, 0));
  // A name without an earlier record leaves nothing behind when its first creation fails.
  EXPECT_EQ(nullptr, FindTexture("fresh"));
  DeleteTexture(t);
}

}  // namespace
}  // namespace kvz
