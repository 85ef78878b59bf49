// The options screen's tab frame as a player uses it: it opens on the tab left last time (kept in
// "cfg.txt"), a change made on a tab is saved when another tab is chosen, the arrows step through the tabs,
// and during replay playback the Driver and Controls tabs are not offered.
#include <gtest/gtest.h>

#include "screens/controls_tab.h"
#include "screens/driver_tab.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

class OptionsScreenTest : public test::OptionsFixture {
 protected:
  static bool TitleShown(const char* key) {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 7 && std::strcmp(g_buttons[i].text.Text(), Tx(key)) == 0) return true;
    return false;
  }
  void Arrow(int direction) {
    ASSERT_TRUE(ClickText(direction == 1 ? "\xBA" : "\xB9"));
    Frames(2);
  }
  const Button* TabButton(int tab) const { return FindText(Tx(kTabKeys[tab])); }
};

TEST_F(OptionsScreenTest, OpensOnTheTabLeftLastTimeAndSavesATabBeforeTheNextIsShown) {
  g_options = kOptionsDriver;
  OpenOptions(0);
  EXPECT_TRUE(TitleShown("3a_tit_plyr"));
  EXPECT_EQ(g_openOptionsTab, kOptionsDriver);
  ASSERT_NE(TabButton(kOptionsDriver), nullptr);
  EXPECT_EQ(TabButton(kOptionsDriver)->colour, &g_uiColours.textSelected);
  EXPECT_EQ(TabButton(kOptionsAudio)->colour, &g_uiColours.bigText);

  // km/h chosen on the Driver tab is in the profile as soon as the Controls tab shows.
  ClickButton(Find("Speed display", 14) + 1);
  EXPECT_EQ(g_speedDisplay, 1);
  ClickTab(kOptionsControls);
  EXPECT_TRUE(TitleShown("3a_tit_cont"));
  EXPECT_EQ(g_driverTab, nullptr);
  g_speedDisplay = 0;
  ASSERT_EQ(LoadPlayerProfile(false), 1);
  EXPECT_EQ(g_speedDisplay, 1);

  // The shown tab's own button changes nothing.
  const ControlsTab* open = g_controlsTab;
  ClickTab(kOptionsControls);
  EXPECT_EQ(g_controlsTab, open);

  Arrow(1);
  EXPECT_EQ(g_openOptionsTab, kOptionsGame);
  EXPECT_TRUE(TitleShown("3a_sel_game"));
  EXPECT_TRUE(Shows((std::string(Tx("3a_sel_game")) + " : not available yet").c_str()));
  Arrow(0);
  EXPECT_EQ(g_openOptionsTab, kOptionsControls);

  CloseOptions();
  EXPECT_EQ(page_.child, nullptr);
  EXPECT_EQ(g_openOptionsTab, 0);
  EXPECT_EQ(g_focusScreen, &page_);
  g_options = 1;
  ReadConfig();
  EXPECT_EQ(g_options, kOptionsControls);
}

TEST_F(OptionsScreenTest, TheArrowsGoRoundAndEscClosesTabAndScreen) {
  g_options = kOptionsMisc;
  OpenOptions(0);
  Arrow(1);
  EXPECT_EQ(g_openOptionsTab, kOptionsAudio);
  Arrow(0);
  EXPECT_EQ(g_openOptionsTab, kOptionsMisc);
  Esc();
  Frames(2);
  EXPECT_EQ(g_optionsScreen, nullptr);
  EXPECT_EQ(page_.child, nullptr);
}

TEST_F(OptionsScreenTest, ReplayPlaybackLeavesOutTheDriverAndControlsTabs) {
  g_netSession.mprPlayback = 1;
  g_options = kOptionsControls;
  OpenOptions(0);
  EXPECT_EQ(g_openOptionsTab, kOptionsAudio);
  EXPECT_EQ(TabButton(kOptionsDriver), nullptr);
  EXPECT_EQ(TabButton(kOptionsControls), nullptr);
  // Game and Misc move up into their place.
  ASSERT_NE(TabButton(kOptionsGame), nullptr);
  EXPECT_FLOAT_EQ(TabButton(kOptionsGame)->y0, -0.125f);
  ClickTab(kOptionsDisplay);
  Arrow(1);
  EXPECT_EQ(g_openOptionsTab, kOptionsGame);
  Arrow(0);
  EXPECT_EQ(g_openOptionsTab, kOptionsDisplay);
}

// A remembered tab from an edited file opens nothing, and the screen goes on its next frame.
TEST_F(OptionsScreenTest, ATabOutsideTheNineClosesTheScreen) {
  g_options = 12;
  OpenOptionsScreen(&page_, 0);
  Frames(3);
  EXPECT_EQ(g_optionsScreen, nullptr);
  EXPECT_EQ(page_.child, nullptr);
  EXPECT_EQ(g_openOptionsTab, 0);
}

TEST_F(OptionsScreenTest, APopupOfTheTabHidesTheTabColumn) {
  OpenOptions(kOptionsDriver);
  ASSERT_TRUE(ClickText(Tx("3g_adnewply")));
  Frame();
  EXPECT_TRUE(Shows(Tx("3g_enterply")));
  EXPECT_EQ(TabButton(kOptionsAudio), nullptr);
  Esc();
  Frames(2);
  EXPECT_NE(TabButton(kOptionsAudio), nullptr);
  EXPECT_NE(g_driverTab, nullptr);
}

}  // namespace
}  // namespace kvz
