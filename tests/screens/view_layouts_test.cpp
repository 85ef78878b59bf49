// The screen layout records: "data/misc/views.bin" written and read back, values out of range clamped,
// old and damaged files; and the rows that edit the record of the window's shape, drawn on a page as the
// View tab draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/datafile.h"
#include "screens/view_layouts.h"
#include "tests/screens/options_fixture.h"
#include "ui/furniture.h"

namespace kvz {
namespace {

int g_drivingViews = 1;

// A page that shows the layout rows as a tab would.
Screen* UpdateLayoutPage(Screen* s) {
  if (!s->active) return nullptr;
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle("layout", 6, 0);
  float y = kTabFirstRow;
  DrawScreenLayoutPage(s, &y, g_drivingViews);
  return s;
}

bool Same(const ScreenLayout& a, const ScreenLayout& b) {
  return a.equalWidths == b.equalWidths && a.leftCount == b.leftCount && a.rightCount == b.rightCount &&
         a.fieldOfView == b.fieldOfView && a.bezel == b.bezel && a.mainWidth == b.mainWidth &&
         a.sideWidth == b.sideWidth && a.screenAngle == b.screenAngle && a.viewOffset == b.viewOffset;
}

class ViewLayoutsTest : public test::OptionsFixture {
 protected:
  void OpenPage(int driving) {
    g_drivingViews = driving;
    InitScreen(&layoutPage_, &page_, UpdateLayoutPage, HandleScreenKey, HandleScreenMouse, nullptr, 0);
    OpenChildScreen(&page_, &layoutPage_);
    SetFocusScreen(&layoutPage_);
    Frame();
  }
  // The slider of a row: its label, then down, up and the slider itself.
  const Button* Slider(const char* label) {
    const int i = Find(label, 20);
    return i >= 0 && g_buttons[i + 3].kind == 28 ? &g_buttons[i + 3] : nullptr;
  }
  // A click on a button of a window of any width (the driver's clicks assume its own window).
  void ClickWide(int index) {
    ASSERT_GE(index, 0);
    const Button& b = g_buttons[index];
    const int x = int(((b.x0 + b.x1) / 2 + 1.0f) * 0.5f * float(g_display.interfaceWidth));
    const int y = int(((b.y0 + b.y1) / 2 + 1.0f) * 0.5f * float(g_display.interfaceHeight));
    for (auto e : {platform::MouseEvent::Move, platform::MouseEvent::LeftDown, platform::MouseEvent::Move,
                   platform::MouseEvent::LeftUp}) {
      const bool down = e != platform::MouseEvent::LeftUp;
      platform::MouseMessage m{e, x, y, down, false, 0};
      HandleMouse(m);
    }
    Frame();
  }
  void TypeInto(const char* text) {
    Type(text);
    Type("\r");
    Frames(2);
  }
  Screen layoutPage_;
};

TEST_F(ViewLayoutsTest, RecordsComeBackFromTheFileWithoutTheFullWidthFlag) {
  ScreenLayout& one = g_screenLayouts[kLayoutSingleScreen];
  ScreenLayout& several = g_screenLayouts[kLayoutSeveralScreens];
  one = ScreenLayout{0, 1, 2, 3, 75.5f, 4.5f, 2048, 1600, 22.0f, -0.25f};
  several = ScreenLayout{1, 0, 5, 0, 55.0f, 12.0f, 4096, 1024, 40.0f, 0.75f};
  const ScreenLayout wrote[2] = {one, several};
  ASSERT_TRUE(WriteViewsFile());
  SetDefaultScreenLayouts();
  ReadViewsFile();
  ScreenLayout expect = wrote[0];
  expect.fullWidth = 0;
  EXPECT_TRUE(Same(one, expect));
  EXPECT_EQ(one.fullWidth, 0);
  EXPECT_TRUE(Same(several, wrote[1]));

  // No file, a foreign one, a newer one, one cut short: the defaults, without a message.
  for (const char* damage : {"none", "foreign", "newer", "short"}) {
    SCOPED_TRACE(damage);
    ASSERT_TRUE(WriteViewsFile());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(kViewsFile, bytes));
    const std::string d = damage;
    if (d == "foreign") bytes[0] = 'X';
    if (d == "newer") bytes[7] = 2;
    if (d == "short") bytes.resize(bytes.size() - 20);
    if (d == "none") {
      std::remove(kViewsFile);
    } else {
      ASSERT_TRUE(WriteFileAtomic(kViewsFile, bytes.data(), bytes.size()));
    }
    Lines().clear();
    ReadViewsFile();
    EXPECT_TRUE(Same(one, ScreenLayout{}));
    EXPECT_EQ(several.leftCount, 1);
    EXPECT_EQ(several.fieldOfView, 60.0f);
    EXPECT_TRUE(Lines().empty());
    one = wrote[0], several = wrote[1];
  }
}

TEST_F(ViewLayoutsTest, ValuesOutOfRangeAreClampedAndOldRecordsAreShorter) {
  ScreenLayout& one = g_screenLayouts[kLayoutSingleScreen];
  one.leftCount = 9;
  one.rightCount = -2;
  one.mainWidth = 800;
  one.sideWidth = 9000;
  one.bezel = -3.0f;
  one.viewOffset = 2.0f;
  one.fieldOfView = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(WriteViewsFile());
  ReadViewsFile();
  EXPECT_EQ(one.leftCount, 5);
  EXPECT_EQ(one.rightCount, 0);
  EXPECT_EQ(one.mainWidth, 1024);
  EXPECT_EQ(one.sideWidth, 4096);
  EXPECT_EQ(one.bezel, 0.0f);
  EXPECT_EQ(one.viewOffset, 0.75f);
  EXPECT_EQ(one.fieldOfView, 90.0f);  // not a number: the default

  // Version 0: 32-byte records without the screen angle and the view offset, which keep their values.
  DataFile f;
  ASSERT_TRUE(f.Create(nullptr, kViewsFile, kViewsMagic, 0));
  f.WriteInt(0);
  for (int record = 0; record < 2; ++record) {
    f.WriteByte(0);
    f.WriteByte(0), f.WriteByte(0), f.WriteByte(0);
    f.WriteInt(record + 1);
    f.WriteInt(2);
    f.WriteInt(0);
    f.WriteFloat(70.0f + float(record));
    f.WriteFloat(5.0f);
    f.WriteInt(1280);
    f.WriteInt(1152);
  }
  ASSERT_TRUE(f.Close());
  one.screenAngle = 33.0f;
  one.viewOffset = 0.5f;
  ReadViewsFile();
  EXPECT_EQ(one.leftCount, 1);
  EXPECT_EQ(one.fieldOfView, 70.0f);
  EXPECT_EQ(one.sideWidth, 1152);
  EXPECT_EQ(one.screenAngle, 33.0f);
  EXPECT_EQ(one.viewOffset, 0.5f);
  EXPECT_EQ(g_screenLayouts[kLayoutSeveralScreens].leftCount, 2);
  EXPECT_EQ(g_screenLayouts[kLayoutSeveralScreens].fieldOfView, 71.0f);
}

// The field of view reaches 160 degrees with one render; three renders share at most 90 degrees each and
// at least 10.
TEST_F(ViewLayoutsTest, TheFieldOfViewRowFollowsTheNumberOfRenders) {
  OpenPage(1);
  const Button* fov = Slider("Field of view");
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->text.f, 30.0f);
  EXPECT_EQ(fov->param1.f, 160.0f);
  EXPECT_LT(Find("Main screen FOV"), 0);
  EXPECT_GE(Find(Tx("3h_drivuse1"), 16), 0);

  ClickButton(Find("\x8B 0", 4));
  TypeInto("1");
  ClickButton(Find("0 \x9B", 4));
  TypeInto("1");
  EXPECT_EQ(g_layout.renderCount, 3);
  const Button* main = Slider("Main screen FOV");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->text.f, 10.0f);
  EXPECT_EQ(main->param1.f, 90.0f);
  EXPECT_GE(Find("Screen angle"), 0);
  EXPECT_GE(Find("Driving views will use 3 renders", 16), 0);
  EXPECT_GE(Find("Not wide enough for true 3-screen setup", 16), 0);
}

TEST_F(ViewLayoutsTest, ScreenCountsAndWidthsAreTypedWithinTheirRanges) {
  g_display.interfaceWidth = 2400;  // a desktop three screens wide: the several-screens record
  UpdateScreenLayout();
  OpenPage(0);
  ScreenLayout& l = g_screenLayouts[kLayoutSeveralScreens];
  ClickWide(Find("1 \x9B", 4));
  TypeInto("7");
  EXPECT_EQ(l.rightCount, 5);
  ClickWide(Find("5 \x9B", 4));
  TypeInto("lots");
  EXPECT_EQ(l.rightCount, 0);
  ClickWide(Find("1", 4));
  EXPECT_TRUE(Shows(Tx("3h_onecentr")));
  Esc();
  Frame();

  ClickWide(Find(Tx("3h_optunequ"), 4));
  EXPECT_EQ(l.equalWidths, 0);
  ClickWide(Find("1024", 4));
  TypeInto("800");
  EXPECT_EQ(l.mainWidth, 1024);
  ClickWide(Find("1024", 4));
  TypeInto("5000");
  EXPECT_EQ(l.mainWidth, 4096);
  ClickWide(Find(Tx("3a_smallyes"), 4));
  EXPECT_EQ(l.fullWidth, 1);
  EXPECT_GE(Find(Tx("3h_extvfull"), 16), 0);
}

}  // namespace
}  // namespace kvz
