// Skin names and files: which copy of a helmet skin is shown, the times that travel with the names, and
// the conversion of the user's jpg skins into dds files, newest first, one a call.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "display/skins.h"
#include "platform/gl_device.h"
#include "platform/jpeg.h"
#include "render/dds.h"
#include "tests/display/dds_read.h"
#include "tests/temp_folder.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

// A picture of one colour written as the program writes jpg skins, its last-write time set.
void Jpg(const std::string& path, int size, time_t when) {
  std::vector<uint8_t> px(size_t(size) * size * 4, 200), out;
  ASSERT_TRUE(platform::EncodeJpeg(px.data(), size, size, 90, &out));
  ASSERT_TRUE(WriteFileAtomic(path, out.data(), out.size()));
  const timespec t[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}
void Stamp(const std::string& path, time_t when) {
  ASSERT_TRUE(WriteFileAtomic(path, "x", 1));
  const timespec t[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

class SkinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"data", "data/skins", "data/skins_dds", "data/skins_x", "data/skins_y"}) mkdir(d, 0755);
    savedDds_ = g_localSkinsDds;
    savedHelmets_ = g_helmetSkins;
  }
  void TearDown() override {
    g_localSkinsDds = savedDds_;
    g_helmetSkins = savedHelmets_;
    EndSkinConversion();
  }
  test::TempFolder dir_;
  int savedDds_ = 0, savedHelmets_ = 0;
};

TEST_F(SkinFiles, NamesFromOutsideArePlainOrTheDefault) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"RED TOP", "RED TOP"}, {"../../x", "DEFAULT"}, {".hidden", "DEFAULT"},
               {"ABCDEFGHIJKLMNOPQ", "DEFAULT"}, {"", "DEFAULT"}, {"a/b", "DEFAULT"}};
  for (const Case& c : cases) {
    char name[20];
    std::snprintf(name, sizeof name, "%s", c.in);
    CheckSkinName(name, sizeof name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
  char joined[20];
  EXPECT_TRUE(MakeSkinName(joined, sizeof joined, "HEL", "FIFTEEN_LETTERS"));
  EXPECT_STREQ(joined, "HEL_FIFTEEN_LETTERS");
  EXPECT_FALSE(MakeSkinName(joined, sizeof joined, "HEL", "SIXTEEN_LETTERSX")) << "past 19 characters";
}

// Skins the garage's preview cars and the driver options tab show are in use, as a race entrant's are;
// the default helmet always is; others are not.
TEST_F(SkinFiles, PreviewCarsAndTheOptionsHelmetKeepTheirSkinsInUse) {
  Car preview;
  std::snprintf(preview.skinTextureName, sizeof preview.skinTextureName, "%s", "VEC_BLUE");
  std::snprintf(preview.helmetSkin, sizeof preview.helmetSkin, "%s", "STRIPES");
  const struct {
    const char* name;
    int alone, withPreview;
  } cases[] = {{"VEC_BLUE", 0, 1}, {"vec_blue", 0, 1}, {"HEL_STRIPES", 0, 1}, {"HEL_default", 1, 1},
               {"VEC_RED", 0, 0}, {"HEL_OTHER", 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(IsSkinInUse(c.name), c.alone) << c.name;
  g_previewCars[1] = &preview;
  for (const auto& c : cases) EXPECT_EQ(IsSkinInUse(c.name), c.withPreview) << c.name << " previewed";
  g_previewCars[1] = nullptr;
  std::snprintf(g_optionsHelmet.name, sizeof g_optionsHelmet.name, "%s", "HEL_OTHER");
  EXPECT_EQ(IsSkinInUse("HEL_OTHER"), 1) << "the options tab's helmet";
  g_optionsHelmet = HelmetSkin{};
}

TEST_F(SkinFiles, TheHelmetCopyShownFollowsTheFoldersAndTheDefaultHasNoFile) {
  Jpg("data/skins/HEL_MINE.jpg", 8, 1000000);
  Stamp("data/skins_x/HEL_THEIRS.dds", 2000000);
  Stamp("data/skins_y/HEL_BIG.dds", 2000000);
  g_localSkinsDds = 0;
  g_helmetSkins = 1;
  struct Case {
    const char* skin;
    const char* shown;
    int source;
  } cases[] = {{"default", "DEFAULT", 1}, {"MINE", "MINE", 1}, {"THEIRS", "THEIRS", 2}, {"NOWHERE", "DEFAULT", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseHelmetSkin(c.skin, 0), c.shown) << c.skin;
    EXPECT_EQ(g_skinSource, c.source) << c.skin;
  }
  g_helmetSkins = 2;  // the large copies
  EXPECT_EQ(ChooseHelmetSkin("BIG", 0), "BIG");
  EXPECT_EQ(g_skinSource, 3);
  EXPECT_EQ(GetHelmetSkinTime("DeFaUlT"), 0u);
  EXPECT_NE(GetHelmetSkinTime("MINE"), 0u);
  // With compressed local skins the jpg is not looked at, even without a dds.
  g_localSkinsDds = 1;
  EXPECT_EQ(CarSkinFileExists("HEL", "MINE"), 0);
  EXPECT_EQ(GetHelmetSkinTime("MINE"), 0u);
}

TEST_F(SkinFiles, OnlyJpgsWithoutACurrentDdsAreConvertedOneACall) {
  Jpg("data/skins/AAA_OLD.jpg", 16, 1000000);   // its dds is newer: current
  Jpg("data/skins/AAA_NEW.jpg", 20, 3000000);   // its dds is older: converted
  Stamp("data/skins_dds/AAA_OLD.dds", 2000000);
  Stamp("data/skins_dds/ZZZ_OTHER.dds", 2500000);  // another dds between them in the list
  Stamp("data/skins_dds/AAA_NEW.dds", 500000);
  g_localSkinsDds = 1;
  ASSERT_EQ(ScanSkinsToConvert(false), 1);
  EXPECT_EQ(ConvertNextSkins(false), 0) << "nothing more to convert";
  EXPECT_EQ(SkinsConverted(), 1);
  DdsImage image;
  ASSERT_TRUE(test::ReadDxt1File("data/skins_dds/AAA_NEW.dds", &image));
  EXPECT_EQ(image.width, 20);
  EXPECT_EQ(image.levels.size(), 5u) << "20, 10, 5, 2 and 1 texels wide";
  // The converted one is current now; a broken picture is reported and the rest go on.
  EXPECT_EQ(ScanSkinsToConvert(false), 0);
  Stamp("data/skins/AAA_BAD.jpg", 4000000);
  EXPECT_EQ(ConvertSkinToDds("AAA_BAD"), 0);
  EXPECT_FALSE(FileExists("data/skins_dds/AAA_BAD.dds"));
}

}  // namespace
}  // namespace kvz
