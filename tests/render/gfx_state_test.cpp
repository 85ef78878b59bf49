// Parts of the drawing layer that need no GL context: the state cache, clear modes, materials,
// fog, adapter and mode lists, the card file, block compression and DDS files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display_modes.h"
#include "platform/gl_device.h"
#include "platform/gl_dxt.h"
#include "render/adapters.h"
#include "render/card_config.h"
#include "render/dds.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

// ---- render-state cache ----

class StateCacheTest : public ::testing::Test {
 protected:
  // The cache refuses to read the device while it is initialised, so it is ended first. The depth
  // state is set before the read so that each test starts from a known 1.
  void SetUp() override {
    EndRenderStates();
    gl::SetRenderState(gl::kRsZEnable, 1);
    ASSERT_EQ(0, ReadRenderStates());
  }
  void TearDown() override { EndRenderStates(); }
};

// Queued values are compared with the device at the flush, not when they are queued. Going to 0
// and back to 1 therefore sends nothing, while a lasting 0 sends one state.
TEST_F(StateCacheTest, ValueEqualToTheDeviceIsNotSent) {
  const uint32_t before = RenderStateSendCount();
  QueueRenderState(gl::kRsZEnable, 0);
  QueueRenderState(gl::kRsZEnable, 1);
  FlushRenderStates();
  EXPECT_EQ(before, RenderStateSendCount());
  QueueRenderState(gl::kRsZEnable, 0);
  FlushRenderStates();
  EXPECT_EQ(before + 1, RenderStateSendCount());
  EXPECT_EQ(0u, gl::GetRenderState(gl::kRsZEnable));
  EXPECT_EQ(-1, ReadRenderStates()) << "a second read while initialised is refused";
}

// The queue has sixteen slots. A seventeenth different state flushes the sixteen before it and
// then waits itself, so the count rises by 16 first and reaches 17 with the explicit flush.
TEST_F(StateCacheTest, SeventeenthStateFlushesTheFirstSixteen) {
  // Sixteen taking-part ids from 7 on, values that differ from the device.
  std::vector<int> ids;
  for (int id = 7; ids.size() < 17; ++id) {
    if (RenderStateTakesPart(id)) ids.push_back(id);
  }
  // An exclusive or with a number other than 0 always changes the value, so none of these is
  // dropped as equal to the device.
  for (int i = 0; i < 16; ++i) QueueRenderState(ids[i], gl::GetRenderState(ids[i]) ^ 0x5A5A);
  const uint32_t before = RenderStateSendCount();
  // The same state again keeps its slot: no flush yet.
  QueueRenderState(ids[3], gl::GetRenderState(ids[3]) ^ 0x1111);
  // Replacing a waiting value does not take a new slot; otherwise this would have been the
  // seventeenth.
  EXPECT_EQ(before, RenderStateSendCount());
  QueueRenderState(ids[16], gl::GetRenderState(ids[16]) ^ 0x5A5A);
  EXPECT_EQ(before + 16, RenderStateSendCount());
  EXPECT_EQ(gl::GetRenderState(ids[3]), GetQueuedRenderState(ids[3])) << "the later value is the one sent";
  FlushRenderStates();
  EXPECT_EQ(before + 17, RenderStateSendCount());
}

TEST_F(StateCacheTest, ReapplySendsWantedValuesQueuedBeforeALoss) {
  QueueRenderState(gl::kRsTextureFactor, 0x12345678u);
  QueueTextureStageState(1, gl::kTssMagFilter, gl::kFilterAnisotropic);
  // The device is written directly, past the cache, so the wanted values exist only in the queue.
  gl::SetRenderState(gl::kRsTextureFactor, 0);  // what a reset leaves on the device
  ReapplyRenderStates();
  EXPECT_EQ(0x12345678u, gl::GetRenderState(gl::kRsTextureFactor));
  EXPECT_EQ(static_cast<uint32_t>(gl::kFilterAnisotropic), gl::GetTextureStageState(1, gl::kTssMagFilter));
  // Reapplying also asks for one plain bilinear frame. The flag is global, so the test clears it.
  EXPECT_EQ(1, g_textureFilterOverride);
  g_textureFilterOverride = 0;
}

TEST_F(StateCacheTest, InvalidatedStageStateIsSentEvenWhenUnchanged) {
  QueueTextureStageState(0, gl::kTssMinFilter, gl::kFilterLinear);
  FlushRenderStates();
  gl::SetTextureStageState(0, gl::kTssMinFilter, gl::kFilterPoint);  // changed behind the cache
  // The cache still believes the device is at linear. Without this call the linear queued next
  // would count as unchanged, and the device would stay at point.
  InvalidateStageState(0, gl::kTssMinFilter);
  QueueTextureStageState(0, gl::kTssMinFilter, gl::kFilterLinear);
  FlushRenderStates();
  EXPECT_EQ(static_cast<uint32_t>(gl::kFilterLinear), gl::GetTextureStageState(0, gl::kTssMinFilter));
}

// Many of the ids are neighbours on the two sides of an edge, such as 6 and 7, 13 and 14, 127 and
// 128 or 168 and 169, so a range that is off by one shows up here.
TEST(RenderStateIds, TakingPartFollowsTheExclusionList) {
  for (int id : {0, 6, 11, 13, 17, 21, 31, 39, 41, 50, 61, 127, 138, 144, 149, 150, 169, 172}) {
    EXPECT_FALSE(RenderStateTakesPart(id)) << id;
  }
  for (int id : {7, 14, 27, 34, 60, 128, 137, 168, 171}) EXPECT_TRUE(RenderStateTakesPart(id)) << id;
  for (int t : {0, 7, 10, 12}) EXPECT_FALSE(StageStateTakesPart(t)) << t;
  for (int t : {1, 6, 11, 13, 28}) EXPECT_TRUE(StageStateTakesPart(t)) << t;
}

// ---- clear modes ----

std::vector<int> Stack() {
  // The depth is the index of the top entry, not a count, so the loop includes it and an empty
  // stack still gives its base entry.
  std::vector<int> s;
  for (int i = 0; i <= GetClearModeDepth(); ++i) s.push_back(GetClearMode(i));
  return s;
}

// The stack holds a base entry and fifteen pushes. A push beyond that is dropped and leaves the
// top alone, so 116 is lost and 115 stays.
TEST(ClearModes, StackLimitsAndInsertBelowModeOne) {
  ResetClearModes();
  for (int i = 1; i <= 16; ++i) PushClearMode(100 + i);
  EXPECT_EQ(15, GetClearModeDepth());
  EXPECT_EQ(115, GetClearMode(15)) << "the sixteenth push is lost";
  ResetClearModes();
  // Popping at depth 0 does nothing; the base entry remains.
  PopClearMode();
  EXPECT_EQ(std::vector<int>{0}, Stack());
  PushClearMode(2);
  PushClearMode(1);
  // With mode 1 on top, the new mode goes in below it, so mode 1 stays current. Removing likewise
  // takes the entry below mode 1, first the 3 and then the 2.
  InsertClearMode(3);
  EXPECT_EQ((std::vector<int>{0, 2, 3, 1}), Stack());
  RemoveClearMode();
  EXPECT_EQ((std::vector<int>{0, 2, 1}), Stack());
  RemoveClearMode();
  EXPECT_EQ((std::vector<int>{0, 1}), Stack());
  ResetClearModes();
}

TEST(ClearModes, BackgroundCropsToTheScreenAspect) {
  float v0, v1;
  // The screen's height is 0.8 of its width, so 0.8 of the picture's rows are shown and (1 - 0.8)
  // / 2 = 0.1 is cut at the top and at the bottom.
  BackgroundRows(1024.0f / 1280.0f, &v0, &v1);
  EXPECT_NEAR(0.1f, v0, 1e-6f);
  EXPECT_NEAR(0.9f, v1, 1e-6f);
  BackgroundRows(1.5f, &v0, &v1);  // taller than wide: the whole picture
  // The whole picture still keeps 1 / 2048 away from both edges. Both limits are exact binary
  // fractions, so they can be compared without a tolerance.
  EXPECT_EQ(1.0f / 2048.0f, v0);
  EXPECT_EQ(0.99951171875f, v1);
}

// ---- materials and fog ----

class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Materials go before textures because they point at them.
    FreeAllMaterials(true);
    FreeAllTextures(true);
  }
  void TearDown() override {
    FreeAllMaterials(false);
    FreeAllTextures(false);
  }
};

// Materials are looked up by their whole combination of values, so equal requests share one record
// and pointers can be compared. The five requests here make only two records.
TEST_F(MaterialTest, SameCombinationIsTheSameRecord) {
  Material* a = GetMaterialByName("", 0, 0, 1, 0, 0, nullptr);
  EXPECT_EQ(nullptr, a->texture);
  EXPECT_EQ(a, GetMaterialByName("", 0, 0, 1, 0, 0, nullptr));
  EXPECT_EQ(a, GetDefaultMaterial()) << "the default material is the pre-lit untextured one";
  Material* env = CreateMaterial(nullptr, 0, 0, 1, 1, nullptr);
  EXPECT_NE(a, env) << "the environment-mapped byte makes another material";
  EXPECT_EQ(env, CreateMaterial(nullptr, 0, 0, 1, 1, nullptr));
  EXPECT_EQ(2, CountMaterials());
}

TEST_F(MaterialTest, NameThatFailsToLoadUsesThePlaceholder) {
  Material* m = GetMaterialByName("no_such_picture", 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(nullptr, m);
  // A picture that cannot be loaded still gives a usable material, so callers need not handle null
  // from this function.
  EXPECT_EQ(GetPlaceholderTexture(), m->texture);
  EXPECT_NE(GetMaterialByName("", 0, 0, 0, 0, 0, nullptr), m);
  // Finding by name only searches what exists: it loads nothing and answers null, unlike the call
  // above.
  EXPECT_EQ(nullptr, FindMaterialByName("never_loaded", 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(DeleteMaterialOfTexture(GetPlaceholderTexture()));
  // The first call removed the material, so the second finds none and says so.
  EXPECT_FALSE(DeleteMaterialOfTexture(GetPlaceholderTexture()));
}

// The fields are set one after another on the same record, so each check also shows which one
// wins: environment mapping beats pre-lit, and the reflection pass beats both.
TEST_F(MaterialTest, VertexKindOfMaterials) {
  Material m;
  EXPECT_EQ(4, MaterialVertexKind(&m));
  m.preLit = 1;
  EXPECT_EQ(10, MaterialVertexKind(&m));
  m.environmentMapped = 1;
  EXPECT_EQ(1, MaterialVertexKind(&m));
  m.reflectionPass = 1;
  EXPECT_EQ(10, MaterialVertexKind(&m));
}

// Mode 1 uses the range's colour as it is, mode 2 halves each channel (0x80 to 0x40), mode 3 uses
// black and mode 4 white. Fog is on only when it is allowed and the mode is not 0.
TEST(Fog, ModesPickTheFogColour) {
  struct Case {
    int allowed, mode;
    uint32_t enable, colour;
  } cases[] = {{1, 1, 1, 0x808080}, {1, 2, 1, 0x404040}, {1, 3, 1, 0x000000}, {1, 4, 1, 0xFFFFFF},
               {1, 0, 0, 0}, {0, 2, 0, 0}};
  for (const Case& c : cases) {
    SetFogAllowed(0);
    SetFogRange(0x808080, 10.0f, 50.0f);
    // A value that no mode uses, so the colour check passes only if the calls below really queue a
    // colour.
    QueueRenderState(gl::kRsFogColor, 0xDEAD);
    SetFogAllowed(c.allowed);
    SetFogMode(c.mode);
    EXPECT_EQ(c.enable, GetQueuedRenderState(gl::kRsFogEnable)) << c.mode;
    if (c.enable) {
      EXPECT_EQ(c.colour, GetQueuedRenderState(gl::kRsFogColor)) << c.mode;
    }
  }
  // The two constants give the fog value as distance * c90[0] + c90[1], that is (50 - distance) /
  // 40: at 10 it is -0.25 + 1.25 = 1, and at 50 it is 0.
  const float* c90 = gl::GetVertexShaderConstant(90);
  EXPECT_FLOAT_EQ(-1.0f / 40.0f, c90[0]);
  EXPECT_FLOAT_EQ(50.0f / 40.0f, c90[1]);
  EXPECT_FLOAT_EQ(1.0f, 10.0f * c90[0] + c90[1]) << "fog value 1 at the start";
}

TEST(Fog, EmptyRangeMeansNoFogWithoutDividing) {
  SetFogRange(0x808080, 30.0f, 30.0f);
  const float* c90 = gl::GetVertexShaderConstant(90);
  EXPECT_TRUE(std::isfinite(c90[0]) && std::isfinite(c90[1]));
  // Distance 100 is far beyond the range of 30 to 30, yet the value is 1, so the factor for the
  // distance has to be 0.
  EXPECT_FLOAT_EQ(1.0f, 100.0f * c90[0] + c90[1]) << "everything fully visible";
  SetFogAllowed(0);
}

// ---- adapters and display modes ----

platform::RawAdapter Adapter(std::vector<platform::RawDisplayMode> modes, uint32_t desktopFormat = 22) {
  platform::RawAdapter a;
  a.description = "Test adapter";
  a.desktop = {1024, 768, 60, desktopFormat};
  a.modes = std::move(modes);
  return a;
}

// The adapter lists are built by hand, so no display is needed. The choice, the depth check and
// the list are globals, and are cleared around each test.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_depthChoice = -1;
    g_hwVertexProcessing = 0;
    SetDepthFormatCheck(nullptr);
  }
  void TearDown() override {
    SetDepthFormatCheck(nullptr);
    FreeAdapterModes();
    g_adapterCount = 0;
    g_currentAdapter = 0;
  }
};

// Modes are sorted by size, then 16-bit before 32-bit, then refresh rate. Each pair of size and
// format also gets an entry with refresh 0, which sorts before the real rates.
TEST_F(AdapterTest, RefreshRatesGetADefaultTwinAndModesSort) {
  const std::vector<platform::RawAdapter> list = {
      Adapter({{1024, 768, 85, 22}, {640, 480, 60, 23}, {1024, 768, 60, 22}, {1024, 768, 75, 22},
               {1024, 768, 60, 22}, {512, 384, 60, 22}, {800, 600, 60, 22}, {640, 480, 60, 22}})};
  ASSERT_EQ(1, EnumerateAdaptersFrom(list, 0));
  const AdapterInfo* a = GetCurrentAdapter();
  struct Want {
    int w, h;
    uint32_t format;
    int refresh;
  } want[] = {{640, 480, 23, 0},  {640, 480, 23, 60}, {640, 480, 22, 0},  {640, 480, 22, 60},
              {800, 600, 22, 0},  {800, 600, 22, 60}, {1024, 768, 22, 0}, {1024, 768, 22, 60},
              {1024, 768, 22, 75}, {1024, 768, 22, 85}};
  // Of the eight modes given, 512 x 384 is dropped and the repeated 1024 x 768 at 60 is merged,
  // which leaves six; four pairs of size and format add a default entry each, making ten.
  ASSERT_EQ(10, a->modeCount);
  for (int i = 0; i < 10; ++i) {
    const DisplayMode& m = a->modes[static_cast<size_t>(i)];
    EXPECT_EQ(want[i].w, m.width) << i;
    EXPECT_EQ(want[i].h, m.height) << i;
    EXPECT_EQ(want[i].format, m.format) << i;
    EXPECT_EQ(want[i].refresh, m.refresh) << i;
    EXPECT_EQ(m.format == 23 ? 1 : 0, m.is16Bit) << i;
    if (i > 0) {
      // No mode may compare as less than the one before it, which ties the comparison function to
      // the order of the list.
      EXPECT_FALSE(CompareDisplayModes(m, a->modes[static_cast<size_t>(i - 1)])) << i;
    }
  }
  EXPECT_EQ(0, a->chosenMode);
}

// Class 1 holds the very wide sizes (ratios 4 and 3.75), class 2 the 16:9 one, and class 0 the
// ratios of 1.25 and 1.33.
TEST_F(AdapterTest, AspectClasses) {
  struct Case {
    int w, h, cls;
  } cases[] = {{3072, 768, 1}, {3840, 1024, 1}, {1280, 1024, 0}, {1600, 1200, 0}, {1280, 720, 2}, {640, 480, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.cls, AspectClass(c.w, c.h)) << c.w << "x" << c.h;
}

TEST_F(AdapterTest, RequestedAdapterBeyondTheListUsesTheFirst) {
  const std::vector<platform::RawAdapter> three = {Adapter({{800, 600, 0, 22}}), Adapter({{320, 200, 0, 22}}),
                                                   Adapter({{1024, 768, 0, 22}})};
  // The request for 5 is out of range, so the first adapter is used instead of failing.
  ASSERT_EQ(1, EnumerateAdaptersFrom(three, 5));
  EXPECT_EQ(2, g_adapterCount) << "the adapter without a usable mode is dropped";
  EXPECT_EQ(0, g_currentAdapter);
  // The ordinal is the adapter's place in the list that was passed in, which differs from its
  // index here because the 320 x 200 one before it was dropped.
  EXPECT_EQ(2, g_adapters[1].ordinal);
  const std::vector<platform::RawAdapter> two = {Adapter({{800, 600, 0, 22}}), Adapter({{1024, 768, 0, 22}})};
  ASSERT_EQ(1, EnumerateAdaptersFrom(two, 1));
  EXPECT_EQ(1, g_currentAdapter);
  // With no usable mode on any adapter the function returns 0.
  EXPECT_EQ(0, EnumerateAdaptersFrom({Adapter({{320, 200, 0, 22}})}, 0));
}

TEST_F(AdapterTest, AtMostEightAdaptersAreKept) {
  std::vector<platform::RawAdapter> list(10, Adapter({{800, 600, 0, 22}}));
  ASSERT_EQ(1, EnumerateAdaptersFrom(list, 0));
  EXPECT_EQ(8, g_adapterCount);
  // The first eight are kept in their order, so the last one has ordinal 7.
  EXPECT_EQ(7, g_adapters[7].ordinal);
}

// The wanted depth kind is 2, but the card offers only D16, so the global choice is changed to 1
// and all modes carry D16.
TEST_F(AdapterTest, DepthChoiceFallsToWhatTheCardOffers) {
  SetDepthFormatCheck([](uint32_t, uint32_t depth) { return depth == gl::kFmtD16; });
  g_depthChoice = 2;
  ASSERT_EQ(1, EnumerateAdaptersFrom({Adapter({{800, 600, 0, 22}, {1024, 768, 0, 22}})}, 0));
  EXPECT_EQ(1, g_depthChoice);
  for (const DisplayMode& m : GetCurrentAdapter()->modes) EXPECT_EQ(static_cast<uint32_t>(gl::kFmtD16), m.depthFormat);
  EXPECT_EQ(1, g_depthKindAvailable[1]);
  // Every candidate is tried: with D16 and D32 available and choice 3, D32 wins and both are seen.
  SetDepthFormatCheck([](uint32_t, uint32_t d) { return d == gl::kFmtD16 || d == gl::kFmtD32; });
  g_depthChoice = 3;
  // The flags are cleared because the enumeration above has already set one of them.
  for (int& f : g_depthKindAvailable) f = 0;
  uint32_t depth = 0;
  ASSERT_TRUE(ChooseDepthFormat(0, 22, &depth));
  EXPECT_EQ(static_cast<uint32_t>(gl::kFmtD32), depth);
  EXPECT_EQ(1, g_depthKindAvailable[1]);
  // The search goes on after it has found a format, so that the flags show everything the card
  // offers.
  EXPECT_EQ(1, g_depthKindAvailable[3]);
}

// ---- card file ----

TEST(CardConfig, DefaultsClampingAndTheIgnoredName) {
  const std::string path = ::testing::TempDir() + "card_cfg_test.txt";
  // The first read must find no file, as that is how the defaults are checked.
  std::remove(path.c_str());
  // None of these is a default, so the read has to replace all three.
  g_cardConfig = {3, 2, 1};
  ReadCardConfig(path);
  EXPECT_EQ(0, g_cardConfig.adapterSelect);
  EXPECT_EQ(-1, g_cardConfig.zbdSelect);
  EXPECT_EQ(0, g_cardConfig.simpleTrack);
  {
    std::ofstream f(path, std::ios::binary);
    // 9 is cut to 7, the last of eight adapters, and -4 is raised to 0. The name ends in a number
    // to show that its line is not read as a value, and the lines end in CR LF.
    f << "Adapter Select 9\r\nAdapter Name My Edited Name 5\r\nZBD Select 2\r\nSimple Track -4\r\n";
  }
  ReadCardConfig(path);
  EXPECT_EQ(7, g_cardConfig.adapterSelect);
  EXPECT_EQ(2, g_cardConfig.zbdSelect);
  EXPECT_EQ(0, g_cardConfig.simpleTrack);
  // A line break inside the name would split its line in the file, so it is removed on writing and
  // the name becomes ScreenOne.
  g_adapters[0].identifier.description = "Screen\nOne";
  g_currentAdapter = 0;
  ASSERT_TRUE(WriteCardConfig(path));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("Adapter Select 7\nAdapter Name ScreenOne\nZBD Select 2\nSimple Track 0\n", text);
  std::remove(path.c_str());
}

// ---- block compression and DDS files ----

std::vector<uint8_t> Quadrants(int size, const uint8_t colours[4][4]) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The quarter's number is 2 for the lower half plus 1 for the right half: at size 8, x = 5
      // and y = 2 give 1.
      const int q = (y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0);
      std::memcpy(&px[(static_cast<size_t>(y) * size + x) * 4], colours[q], 4);
    }
  }
  return px;
}

TEST(Dxt, FlatBlocksSurviveARoundTrip) {
  const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  // At size 8 each quarter is exactly one 4 x 4 block, so every block has a single colour.
  const auto px = Quadrants(8, colours);
  for (bool dxt3 : {false, true}) {
    const auto packed = gl::EncodeDxt(dxt3, px.data(), 8, 8);
    ASSERT_EQ(gl::DxtLevelSize(dxt3, 8, 8), packed.size());
    std::vector<uint8_t> back;
    ASSERT_TRUE(gl::DecodeDxt(dxt3, packed.data(), packed.size(), 8, 8, &back));
    for (size_t i = 0; i < px.size(); ++i) {
      // Alpha is compared for DXT3 only.
      if (!dxt3 && i % 4 == 3) continue;
      if (px[i - i % 4 + 3] == 0 && !dxt3) continue;  // transparent texels decode black
      // Block colours are stored with 5 or 6 bits a channel, so a decoded value can be a few steps
      // off.
      EXPECT_NEAR(px[i], back[i], 8) << (dxt3 ? "DXT3 " : "DXT1 ") << i;
    }
    // Data that is one byte short is refused rather than partly decoded.
    EXPECT_FALSE(gl::DecodeDxt(dxt3, packed.data(), packed.size() - 1, 8, 8, &back));
  }
  // A partial edge block (odd sizes) still takes one whole block.
  EXPECT_EQ(8u, gl::DxtLevelSize(false, 1, 1));
  // 5 x 3 texels need 2 x 1 blocks, at 16 bytes each for DXT3.
  EXPECT_EQ(32u, gl::DxtLevelSize(true, 5, 3));
}

TEST(Dds, WriteThenReadKeepsLevelsAndRefusesDamage) {
  DdsImage img;
  img.width = 16;
  img.height = 8;
  img.format = gl::kFmtDXT1;
  // A 16 x 8 picture has five levels: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The sides are held at
  // 1 because 8 >> 4 would be 0, and each level is filled with its own number so that a mix-up
  // shows.
  for (int l = 0; l < 5; ++l) {
    img.levels.emplace_back(DdsLevelBytes(gl::kFmtDXT1, std::max(1, 16 >> l), std::max(1, 8 >> l)), static_cast<uint8_t>(l));
  }
  const auto file = WriteDds(img);
  uint32_t word1, word3, word4;
  // The fields are copied out of the bytes rather than read through a cast pointer, which would
  // depend on alignment.
  std::memcpy(&word1, &file[4], 4);
  std::memcpy(&word3, &file[12], 4);
  std::memcpy(&word4, &file[16], 4);
  EXPECT_EQ(124u, word1);
  EXPECT_EQ(8u, word3) << "height is the fourth word";
  EXPECT_EQ(16u, word4) << "width is the fifth word";
  DdsImage back;
  std::string error;
  ASSERT_TRUE(ReadDds(file.data(), file.size(), &back, &error)) << error;
  EXPECT_EQ(img.levels, back.levels);
  EXPECT_EQ(img.format, back.format);
  EXPECT_FALSE(ReadDds(file.data(), file.size() - 1, &back, &error));
  // The magic word and the 124-byte header take 128 bytes, so 100 cannot even hold the header.
  EXPECT_FALSE(ReadDds(file.data(), 100, &back, &error));
  auto bad = file;
  bad[4] = 100;  // header size
  EXPECT_FALSE(ReadDds(bad.data(), bad.size(), &back, &error));
  bad = file;
  // Byte 28 is the low byte of the level count; a 16 x 8 picture can have no more than five.
  bad[28] = 200;  // more levels than the size allows
  EXPECT_FALSE(ReadDds(bad.data(), bad.size(), &back, &error));
  // Uncompressed 32-bit files read back to the same texels.
  DdsImage argb;
  argb.width = argb.height = 2;
  argb.format = gl::kFmtA8R8G8B8;
  argb.levels.push_back({0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const auto f2 = WriteDds(argb);
  ASSERT_TRUE(ReadDds(f2.data(), f2.size(), &back, &error)) << error;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(DdsLevelToRgba(back, 0, &rgba));
  // The file holds blue, green, red, alpha, so the conversion swaps the first and third byte and
  // keeps the alpha.
  EXPECT_EQ((std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40}), std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4));
}

// ---- picture names and sizes ----

TEST(TextureFiles, RawSizesAndAlphaKinds) {
  // The side follows from the file's length alone: 256 * 256 * 3 = 196608 for colour and 64 * 64 =
  // 4096 with one byte a texel. A length that gives no square, such as 196609, returns 0.
  EXPECT_EQ(256, RawPictureSize(196608, false));
  EXPECT_EQ(0, RawPictureSize(196609, false));
  EXPECT_EQ(64, RawPictureSize(4096, true));
  EXPECT_EQ(1, RawPictureSize(3, false));
  EXPECT_EQ(0, RawPictureSize(0, false));
  struct Case {
    const char* path;
    int kind;
  } cases[] = {{"data/pic/treeATEST.raw", 1}, {"a/bALP15.RAW", 1}, {"xALP24.raw", 8}, {"XALPHA.raw", 4},
               {"signAONLY.raw", 32}, {"road.raw", 0}, {"ALPHA.raw", 4}, {"short", 0}};
  // The marker is read from the end of the name, just before the extension; it may be the whole
  // name, and a name without one gives 0.
  for (const Case& c : cases) EXPECT_EQ(c.kind, RawAlphaKind(c.path)) << c.path;
}

TEST(TextureFiles, PathsOnlyFromPlainNamesAndSkinIdsWrap) {
  // A value other than 0, to show that a plain picture's id is really written.
  uint16_t id = 99;
  g_textureLoader.folderMode = 0;
  EXPECT_EQ("data/pic/road.raw", ResolveTexturePath("road", &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ("data/pic/sky.jpg", ResolveTexturePath("sky.jpg", &id));
  EXPECT_EQ("", ResolveTexturePath("", &id));
  // Names with a slash, a backslash, a colon or a leading dot give an empty path, so a name cannot
  // lead out of its folder.
  for (const char* bad : {"../cfg", "a/b", "a\\b", ".hidden", "c:x"}) EXPECT_EQ("", ResolveTexturePath(bad, &id)) << bad;
  g_textureLoader.folderMode = 2;
  EXPECT_EQ("data/skins_x/RED_CAR.dds", ResolveTexturePath("RED_CAR", &id));
  // This name has 33 characters, and a skin name that is too long is refused in full, not cut.
  EXPECT_EQ("", ResolveTexturePath("a_skin_name_that_is_over_31_chars", &id));
  g_textureLoader.folderMode = 3;
  uint16_t last = 0;
  // More rounds than there are ids, so the counter must wrap at least once. After 65534 it goes on
  // with 1, because 0 is the id of plain pictures.
  for (int i = 0; i < 70000; ++i) {
    ResolveTexturePath("s", &id);
    ASSERT_TRUE(id >= 1 && id <= 65534);
    if (last == 65534) {
      ASSERT_EQ(1, id);
    }
    last = id;
  }
  g_textureLoader.folderMode = 4;
  EXPECT_EQ("data/training/t1.jpg", ResolveTexturePath("t1", &id));
  g_textureLoader.folderMode = 0;
}

TEST(TextureFiles, ASkinKeptOnlyAsAPictureLoadsWhenCompressedSkinsArePreferred) {
  test::TempFolder folder;
  std::filesystem::create_directories("data/skins");
  std::filesystem::create_directories("data/skins_dds");
  // The content does not matter, as only the file's existence decides the path. The temporary
  // stream closes the file at the end of the statement.
  std::ofstream("data/skins/RED_CAR.jpg") << "x";
  uint16_t id = 0;
  const bool saved = g_textureLoader.compression;
  g_textureLoader.folderMode = 1;
  g_textureLoader.compression = true;
  // Compressed skins are preferred, but this one has no .dds file yet, so the picture is used.
  // Once the .dds file exists below, it wins.
  EXPECT_EQ("data/skins/RED_CAR.jpg", ResolveTexturePath("RED_CAR", &id));
  EXPECT_EQ("data/skins_dds/BLUE_CAR.dds", ResolveTexturePath("BLUE_CAR", &id)) << "neither: the compressed name";
  std::ofstream("data/skins_dds/RED_CAR.dds") << "x";
  EXPECT_EQ("data/skins_dds/RED_CAR.dds", ResolveTexturePath("RED_CAR", &id));
  g_textureLoader.compression = false;
  // With compression off the picture is chosen although the .dds file is there too.
  EXPECT_EQ("data/skins/RED_CAR.jpg", ResolveTexturePath("RED_CAR", &id));
  // The loader's settings are global, so both are put back for the tests that follow.
  g_textureLoader.compression = saved;
  g_textureLoader.folderMode = 0;
}

}  // namespace
}  // namespace kvz
