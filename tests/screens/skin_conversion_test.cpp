// Compressed skins: the intro converts the pictures without a current copy one a frame with its status
// line, and the garage's skin list converts new ones before it lists the copies. Each copy is read back
// as the texture loader reads it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "display/skins.h"
#include "platform/gl_device.h"
#include "platform/gl_dxt.h"
#include "platform/jpeg.h"
#include "render/dds.h"
#include "screens/intro_screen.h"
#include "ui/message.h"
#include "tests/full_disk.h"
#include "tests/screens/garage_fixture.h"
#include "tests/screens/menu_fixture.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

// A picture of four flat quarters, as the program writes jpg skins, with its last-write time.
std::vector<uint8_t> Quarters(int w, int h) {
  static const uint8_t kColours[4][3] = {{230, 40, 30}, {20, 200, 60}, {30, 50, 220}, {240, 240, 240}};
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = kColours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return px;
}
void WriteJpg(const std::string& path, int w, int h) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(platform::EncodeJpeg(Quarters(w, h).data(), w, h, 90, &out));
  ASSERT_TRUE(WriteFileAtomic(path, out.data(), out.size()));
}
void SetTime(const std::string& path, time_t when) {
  const timespec t[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}
int64_t TimeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
std::string Bytes(const std::string& path) {
  std::vector<uint8_t> b;
  return ReadWholeFile(path, b) ? std::string(b.begin(), b.end()) : std::string();
}

// The copy of a picture: DXT1 with every level down to 1x1, its texels those of the picture within the
// compression's error, the smallest level the picture's mean.
void ExpectCopyOf(const std::string& jpg, const std::string& dds) {
  std::vector<uint8_t> bytes, picture, texels;
  int w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(jpg, bytes));
  ASSERT_TRUE(platform::DecodeJpeg(bytes.data(), bytes.size(), &w, &h, &picture, &error)) << error;
  ASSERT_TRUE(ReadWholeFile(dds, bytes)) << dds;
  DdsImage image;
  ASSERT_TRUE(ReadDds(bytes.data(), bytes.size(), &image, &error)) << error;
  EXPECT_EQ(image.format, gl::kFmtDXT1);
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  int levels = 1;
  for (int s = std::max(w, h); s > 1; s /= 2) ++levels;
  ASSERT_EQ(int(image.levels.size()), levels);
  ASSERT_TRUE(gl::DecodeDxt(false, image.levels[0].data(), image.levels[0].size(), w, h, &texels));
  long off = 0;
  for (size_t i = 0; i < picture.size(); ++i)
    if (i % 4 != 3) off += std::abs(int(picture[i]) - int(texels[i]));
  EXPECT_LE(double(off) / double(size_t(w) * size_t(h) * 3), 12.0) << dds;
  ASSERT_TRUE(gl::DecodeDxt(false, image.levels.back().data(), image.levels.back().size(), 1, 1, &texels));
  for (int c = 0; c < 3; ++c) {
    long sum = 0;
    for (size_t i = size_t(c); i < picture.size(); i += 4) sum += picture[i];
    EXPECT_NEAR(texels[size_t(c)], double(sum) / double(size_t(w) * size_t(h)), 12.0) << "channel " << c;
  }
}

// The set's own skins as an earlier start left them, an hour ago: converted. The pictures a test adds
// are removed again, since the tests of one process share the set.
const time_t kHourAgo = time(nullptr) - 3600;
const char* const kAdded[] = {"VEC_MINE", "VEC_BAD", "VEC_ZED", "VEC_OWN", "HEL_MINE"};
void RemoveAdded() {
  for (const char* name : kAdded) {
    std::remove((std::string("data/skins/") + name + ".jpg").c_str());
    std::remove((std::string("data/skins_dds/") + name + ".dds").c_str());
  }
}
void ConvertedAnHourAgo() {
  RemoveAdded();
  if (ScanSkinsToConvert(false) > 0)
    while (ConvertNextSkins(false)) {
    }
  for (const char* folder : {"data/skins", "data/skins_dds"})
    for (const auto& e : std::filesystem::directory_iterator(folder)) SetTime(e.path().string(), kHourAgo);
}

// Pictures the player added since, newest first: a new one, a damaged one and a third, new or repainted.
void AddPictures(const char* third) {
  const time_t later = kHourAgo + 60;
  WriteJpg("data/skins/VEC_MINE.jpg", 64, 32);
  SetTime("data/skins/VEC_MINE.jpg", later + 3);
  const std::string damaged = "\xFF\xD8\xFF\xE0 not a picture";  // a JPEG's start, then nothing of one
  ASSERT_TRUE(WriteFileAtomic("data/skins/VEC_BAD.jpg", damaged.data(), damaged.size()));
  SetTime("data/skins/VEC_BAD.jpg", later + 2);
  const std::string path = std::string("data/skins/") + third + ".jpg";
  WriteJpg(path, 32, 32);
  SetTime(path, later + 1);
}

// A start after the player added and changed skins: a new one, a damaged one and one repainted since
// its copy, newest first in that order; the others' copies are current.
class IntroSkinsTest : public test::MenuTest {
 protected:
  IntroSkinsTest() { firstRun_ = true; }  // the test steps the intro itself
  void BeforeIntro() override {
    g_localSkinsDds = 1;
    ConvertedAnHourAgo();
    current_ = TimeOf("data/skins_dds/VEC_DEFAULT.dds");
    ASSERT_GT(current_, 0);
    AddPictures("VEC_BLUE");
  }
  void TearDown() override {
    RemoveAdded();
    MenuTest::TearDown();
  }
  IntroScreen* Intro() { return reinterpret_cast<IntroScreen*>(top_); }
  int64_t current_ = 0;
};

TEST_F(IntroSkinsTest, TheIntroConvertsOneSkinAFrameUnderItsStatusLine) {
  ASSERT_EQ(Intro()->skinsToConvert, 3);
  ASSERT_TRUE(FramesUntil([&] { return Intro()->state != 2; }, 400));
  // Each frame of the conversion names the skin it converts next, newest first.
  const char* const order[] = {"VEC_MINE", "VEC_BAD", "VEC_BLUE"};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Intro()->state, 3);
    int number = 0;
    const char* name = nullptr;
    ConvertingSkin(&number, &name);
    EXPECT_EQ(number, n);
    EXPECT_STREQ(name, order[n - 1]);
    if (n == 1) {
      // "Converting skin 1 of 3 : VEC_MINE" at the foot of the screen (the screenshot's frame converts it).
      EXPECT_GT(BrightIn(Screenshot(), -1.0f, 0.93f, -0.4f, 1.0f), 20);
    } else {
      Frame();
    }
  }
  EXPECT_EQ(Intro()->state, 4) << "the sound starts once the last skin is done";
  EXPECT_EQ(BrightIn(Screenshot(), -1.0f, 0.93f, -0.4f, 1.0f), 0) << "no status line after the conversion";

  ExpectCopyOf("data/skins/VEC_MINE.jpg", "data/skins_dds/VEC_MINE.dds");
  ExpectCopyOf("data/skins/VEC_BLUE.jpg", "data/skins_dds/VEC_BLUE.dds");
  EXPECT_TRUE(std::count(test::g_lines.begin(), test::g_lines.end(),
                         std::string(GetMessageText(53)) + " : ^Ldata/skins/VEC_BAD.jpg"));
  EXPECT_FALSE(FileExists("data/skins_dds/VEC_BAD.dds"));
  EXPECT_EQ(TimeOf("data/skins_dds/VEC_DEFAULT.dds"), current_) << "a current copy is not made again";
  for (const auto& e : std::filesystem::directory_iterator("data/skins_dds"))
    EXPECT_EQ(e.path().extension(), ".dds") << "left behind: " << e.path();
  // The next start finds only the damaged picture without a copy.
  EXPECT_EQ(ScanSkinsToConvert(false), 1);
  EndSkinConversion();
}

// A menu fixture over the set converted an hour ago; the pictures a test adds go again after it.
template <typename Base>
class ConvertedSet : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (Base::HasFatalFailure()) return;
    g_localSkinsDds = 1;
    ConvertedAnHourAgo();
  }
  void TearDown() override {
    EndSkinConversion();
    RemoveAdded();
    Base::TearDown();
  }
};

// The garage's skin list after the player added pictures while the program ran.
class GarageSkinListTest : public ConvertedSet<test::GarageFixture> {
 protected:
  bool Listed(const char* name) const { return Shows(name); }
};

TEST_F(GarageSkinListTest, NewPicturesAreConvertedOneAFrameBeforeTheListShowsTheirCopies) {
  OpenGarage("DE VEV");
  AddPictures("VEC_ZED");
  // The click counts the pictures without a current copy, converts the newest and names the next.
  ASSERT_TRUE(ClickText(Tx("3a_new_colb")));
  EXPECT_TRUE(Said("VEC_MINE"));
  EXPECT_TRUE(Said("VEC_BAD"));
  // The other two one a frame; the garage draws nothing meanwhile.
  int frames = 0;
  while (frames < 10 && g_garage->pendingSkins > 0) {
    Frame();
    ++frames;
    if (g_garage->pendingSkins > 0) {
      EXPECT_FALSE(Shows(Tx("3a_new_colb"))) << frames;
    }
  }
  EXPECT_EQ(frames, 2);
  Frame();  // the list opened with the last one
  EXPECT_TRUE(Said("VEC_ZED"));
  EXPECT_TRUE(Said("data/skins/VEC_BAD.jpg")) << "the damaged picture is reported";
  ExpectCopyOf("data/skins/VEC_MINE.jpg", "data/skins_dds/VEC_MINE.dds");
  ExpectCopyOf("data/skins/VEC_ZED.jpg", "data/skins_dds/VEC_ZED.dds");
  // The list holds the copies alone: the damaged picture has none and is not offered.
  EXPECT_TRUE(Listed("VEC_DEFAULT"));
  EXPECT_TRUE(Listed("VEC_ZED"));
  EXPECT_FALSE(Listed("VEC_BAD"));
  ASSERT_TRUE(ClickText("VEC_MINE"));
  Frame();
  EXPECT_STREQ(g_coloursName, "MINE");
}

// A copy that cannot be written leaves the old copy whole and no temporary behind.
TEST_F(GarageSkinListTest, ACopyThatCannotBeWrittenKeepsTheOldOne) {
  WriteJpg("data/skins/VEC_OWN.jpg", 16, 16);
  SetTime("data/skins/VEC_OWN.jpg", kHourAgo);
  ASSERT_TRUE(ConvertSkinToDds("VEC_OWN"));
  SetTime("data/skins_dds/VEC_OWN.dds", kHourAgo);
  const std::string old = Bytes("data/skins_dds/VEC_OWN.dds");
  ASSERT_GT(old.size(), 16u);
  OpenGarage("DE VEV");
  WriteJpg("data/skins/VEC_OWN.jpg", 64, 64);  // repainted since
  SetTime("data/skins/VEC_OWN.jpg", kHourAgo + 60);
  {
    test::FullDisk full;
    ASSERT_TRUE(ClickText(Tx("3a_new_colb")));  // the list's callback runs at the click
  }
  EXPECT_TRUE(Said("data/skins_dds/VEC_OWN.dds"));
  EXPECT_TRUE(Bytes("data/skins_dds/VEC_OWN.dds") == old);
  for (const auto& e : std::filesystem::directory_iterator("data/skins_dds"))
    EXPECT_EQ(e.path().extension(), ".dds") << "left behind: " << e.path();
  for (int i = 0; i < 3 && !Listed("VEC_OWN"); ++i) Frame();
  EXPECT_TRUE(Listed("VEC_OWN")) << "the old copy is still offered";
}

// The driver tab's helmet list converts a helmet picture added since the start, then lists its copy.
using HelmetSkinListTest = ConvertedSet<test::OptionsFixture>;

TEST_F(HelmetSkinListTest, ANewHelmetPictureIsConvertedAndListed) {
  OpenOptions(kOptionsDriver);
  WriteJpg("data/skins/HEL_MINE.jpg", 32, 32);
  SetTime("data/skins/HEL_MINE.jpg", kHourAgo + 60);
  ASSERT_TRUE(ClickText(g_driverSkin));
  for (int i = 0; i < 5 && !Shows("HEL_MINE"); ++i) Frame();
  EXPECT_TRUE(Said("HEL_MINE"));
  ExpectCopyOf("data/skins/HEL_MINE.jpg", "data/skins_dds/HEL_MINE.dds");
  EXPECT_TRUE(Shows("HEL_DEFAULT"));
  ASSERT_TRUE(ClickText("HEL_MINE"));
  Frame();
  EXPECT_STREQ(g_driverSkin, "MINE");
}

}  // namespace
}  // namespace kvz
