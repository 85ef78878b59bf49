// The custom view settings of a car type: saved when another car is selected, read back whole, older
// versions and out-of-range values read as the defaults or clamped, a damaged file refused whole and
// left as it was, a failed save keeping the changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "race/custom_view.h"
#include "race/race_services.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

class CustomViewTest : public ::testing::Test {
 protected:
  void SetUp() override { g_customView = CustomView{}; }
  void TearDown() override { g_customView = CustomView{}; }

  // A file of an older or a hostile form, written field by field as the table lays it out.
  struct Fields {
    int version = 6;
    int type = 1, clocks = 2, driver = 0, mirror = 2, shift = 1, look = 0;
    float fov = 90.0f, wide = 120.0f;
    float custom[5] = {};     // x, y, z, pitch, rotation
    float rest[9] = {};       // version 6: mirror 2, cockpit offset 3, pitch, rotation, mirror 2
  };
  static void WriteFile(const char* code, const Fields& v, size_t cut = 0) {
    ASSERT_TRUE(MakeFolder("data/views"));
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, CustomViewPath(code), "KVZCVW", v.version));
    f.WriteByte(v.type);
    f.WriteByte(0), f.WriteByte(1), f.WriteByte(0);
    f.WriteByte(v.clocks), f.WriteByte(v.driver), f.WriteByte(v.mirror), f.WriteByte(v.shift);
    if (v.version >= 5) {
      f.WriteByte(v.look);
      f.WriteByte(0), f.WriteByte(0), f.WriteByte(0);
      f.WriteFloat(v.fov), f.WriteFloat(v.wide);
    }
    for (float x : v.custom) f.WriteFloat(x);
    const int rest = v.version == 6 ? 9 : (v.version >= 4 ? 6 : 4);
    for (int i = 0; i < rest; ++i) f.WriteFloat(v.rest[i]);
    ASSERT_TRUE(f.Close());
    if (cut) {
      std::vector<uint8_t> b;
      ASSERT_TRUE(ReadWholeFile(CustomViewPath(code), b));
      ASSERT_TRUE(WriteFileAtomic(CustomViewPath(code), b.data(), cut));
    }
  }
  static std::vector<uint8_t> Bytes(const char* code) {
    std::vector<uint8_t> b;
    ReadWholeFile(CustomViewPath(code), b);
    return b;
  }
  // Selects the car afresh, whatever was selected before.
  static void Select(const char* code) {
    LoadCustomView("---");
    std::memset(g_customView.carCode, 0, sizeof g_customView.carCode);
    LoadCustomView(code);
  }

  test::TempFolder temp_;
};

TEST_F(CustomViewTest, ChangesAreSavedWhenAnotherCarIsSelectedAndComeBackWithTheCar) {
  LoadCustomView("VEC");
  EXPECT_TRUE(HasCustomViewCar());
  EXPECT_EQ(g_customView.fieldOfView, 90.0f) << "no file: the defaults";
  CustomView& v = g_customView;
  v.type = 2, v.clocksMode = 3, v.driverAndWheel = 1, v.accelerationShift = 0, v.lookFunction = 3;
  v.fieldOfView = 75.5f, v.wideFieldOfView = 140.0f;
  v.customOffset[0] = -0.35f, v.customOffset[1] = 1.25f, v.customOffset[2] = 0.4f;
  v.customPitch = -0.1f, v.customRotation = 0.2f;
  v.customMirrorOffset[0] = 0.3f, v.customMirrorOffset[1] = -0.01f;
  v.cockpitOffset[0] = 0.04f, v.cockpitOffset[1] = 0.15f, v.cockpitOffset[2] = -0.02f;
  v.cockpitPitch = 0.05f, v.cockpitRotation = -0.3f;
  v.cockpitMirrorOffset[0] = 0.1f, v.cockpitMirrorOffset[1] = 0.05f;
  EXPECT_EQ(StepCustomViewMirror(), 3);  // the mirror key marks the set changed
  const CustomView written = v;

  LoadCustomView("FZ5");
  const std::vector<uint8_t> b = Bytes("VEC");
  ASSERT_EQ(b.size(), 84u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "KVZCVW");
  EXPECT_EQ(b[6] * 256 + b[7], 6);
  EXPECT_EQ(b[8], 2);
  EXPECT_EQ(b[10], 1) << "the constant bytes";
  EXPECT_EQ(b[14], 3);
  EXPECT_EQ(g_customView.type, 1) << "the next car starts from the defaults";
  EXPECT_EQ(g_customView.mirrorMode, 2);

  LoadCustomView("VEC");
  EXPECT_EQ(0, std::memcmp(&g_customView, &written, offsetof(CustomView, changed)));
  EXPECT_EQ(g_customView.changed, 0);
  for (size_t at = offsetof(CustomView, type); at < sizeof(CustomView); at += 4)
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char*>(&g_customView) + at,
                             reinterpret_cast<const char*>(&written) + at, 4))
        << "field at byte " << at;

  // The same car again neither saves nor reloads; a name of fewer than three letters keeps the car.
  g_customView.fieldOfView = 60.0f;
  LoadCustomView("VEC");
  EXPECT_EQ(g_customView.fieldOfView, 60.0f);
  LoadCustomView("FZ");
  EXPECT_STREQ(g_customView.carCode, "VEC");
  EXPECT_EQ(g_customView.fieldOfView, 60.0f);
  EXPECT_EQ(Bytes("VEC"), b) << "unchanged values are not written";
}

TEST_F(CustomViewTest, OlderVersionsAndValuesOutOfRangeReadAsTheDefaultsOrTheirBounds) {
  struct Case {
    const char* what;
    Fields file;
    int type, look;
    float fov, customX, customPitch, cockpitMirrorLateral, cockpitY;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Fields v3;
  v3.version = 3, v3.look = 3, v3.rest[0] = 0.1f, v3.rest[2] = 0.25f;
  Fields v4 = v3;
  v4.version = 4, v4.rest[4] = 0.3f;
  Fields v5 = v4;
  v5.version = 5, v5.look = 2, v5.fov = 70.0f;
  Fields bad;
  bad.type = 7, bad.custom[0] = 5.0f, bad.fov = nan, bad.custom[3] = 100.0f, bad.rest[3] = 9.0f;
  bad.rest[7] = -1.0f;
  Fields good;
  good.custom[0] = -1.5f, good.rest[3] = 0.1f, good.rest[7] = 0.35f, good.custom[3] = 0.2f;
  const Case cases[] = {
      {"version 3: no look function, fields of view or cockpit mirror", v3, 1, 0, 90.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {"version 4: the cockpit mirror offsets", v4, 1, 0, 90.0f, 0.0f, 0.0f, 0.3f, 0.0f},
      {"version 5: look function and field of view", v5, 1, 2, 70.0f, 0.0f, 0.0f, 0.3f, 0.0f},
      {"version 6 in range", good, 1, 0, 90.0f, -1.5f, 0.2f, 0.35f, 0.1f},
      {"version 6 out of range", bad, 2, 0, 90.0f, 2.0f, 0.0f, 0.0f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("OLD", c.file);
    Select("OLD");
    const CustomView& r = g_customView;
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.lookFunction, c.look);
    EXPECT_EQ(r.fieldOfView, c.fov);
    EXPECT_EQ(r.wideFieldOfView, 120.0f);
    EXPECT_EQ(r.customOffset[0], c.customX);
    EXPECT_EQ(r.customPitch, c.customPitch);
    EXPECT_EQ(r.cockpitMirrorOffset[0], c.cockpitMirrorLateral);
    EXPECT_EQ(r.cockpitOffset[1], c.cockpitY) << "only version 6 sets cockpit offsets";
  }
  // Versions 3 to 5 keep their pitch and rotation of the cockpit view before the mirror offsets.
  WriteFile("OLD", v3);
  Select("OLD");
  EXPECT_FLOAT_EQ(g_customView.cockpitPitch, 0.1f);
  EXPECT_FLOAT_EQ(g_customView.customMirrorOffset[0], 0.25f);
}

TEST_F(CustomViewTest, ADamagedOrForeignFileIsRefusedWholeAndLeftOnDisk) {
  Fields f;
  f.type = 0, f.fov = 60.0f, f.custom[0] = 1.0f;
  for (size_t cut : {size_t(8), size_t(21), size_t(40), size_t(83)}) {
    SCOPED_TRACE(cut);
    WriteFile("CUT", f, cut);
    const std::vector<uint8_t> before = Bytes("CUT");
    Select("CUT");
    EXPECT_EQ(g_customView.type, 1) << "nothing of the damaged file is taken";
    EXPECT_EQ(g_customView.fieldOfView, 90.0f);
    EXPECT_EQ(g_customView.customOffset[0], 0.0f);
    Select("ZZZ");
    EXPECT_EQ(Bytes("CUT"), before) << "the damaged file is not overwritten";
  }
  // Another format's file, a newer version and a name that is not a car code leave the defaults.
  ASSERT_TRUE(MakeFolder("data/views"));
  {
    DataFile other;
    ASSERT_TRUE(other.Create(nullptr, CustomViewPath("FOR"), "KVZSET", 6));
    for (int i = 0; i < 30; ++i) other.WriteInt(7);
    ASSERT_TRUE(other.Close());
  }
  Fields newer;
  newer.version = 7, newer.type = 0;
  WriteFile("NEW", newer);
  for (const char* code : {"FOR", "NEW"}) {
    Select(code);
    EXPECT_EQ(g_customView.type, 1) << code;
  }
  Select("../x");
  EXPECT_FALSE(HasCustomViewCar()) << "a short name never reaches another folder";
}

TEST_F(CustomViewTest, AFailedSaveKeepsTheChangesForTheNextSave) {
  LoadCustomView("KEP");
  g_customView.fieldOfView = 100.0f;
  g_customView.changed = 1;
  // A file where the folder should be: the file cannot be created.
  const char junk = 'x';
  ASSERT_TRUE(MakeFolder("data"));
  ASSERT_TRUE(WriteFileAtomic("data/views", &junk, 1));
  SaveCustomView();
  EXPECT_EQ(g_customView.changed, 1);
  ASSERT_EQ(std::remove("data/views"), 0);
  SaveCustomView();
  EXPECT_EQ(g_customView.changed, 0);
  Select("KEP");
  EXPECT_EQ(g_customView.fieldOfView, 100.0f);
}

}  // namespace
}  // namespace kvz
