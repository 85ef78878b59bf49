// The first start on a fresh data folder: the intro hands over to the first run's pages, which lead to
// the main menu and save the settings, or leave through the credits; the credits scroll and end the
// program.
#include <fstream>
#include <sstream>

#include "core/config.h"
#include "core/input.h"
#include "screens/credits_screen.h"
#include "screens/startup_pages.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

class StartupPagesTest : public test::MenuTest {
 protected:
  StartupPagesTest() { firstRun_ = true; }

  // The pages' controller once the intro has loaded the track and handed over.
  StartupPages* Pages() {
    if (!FramesUntil([&] { return top_ && top_->update == StepStartupPages; }, 400)) return nullptr;
    return reinterpret_cast<StartupPages*>(top_);
  }
  // Cancelled on its first page, the first run goes straight to the credits.
  void CancelToCredits() {
    ASSERT_NE(Pages(), nullptr);
    Frame();
    ASSERT_TRUE(ClickText(Tx("3a_exit_btn")));
    Frame();
    ASSERT_STREQ(top_->name, "credits");
  }
  static std::string ReadText(const char* path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
};

// Next, agree, next, next, GO: the main menu, with the settings saved so that the pages do not come
// again, and the controller and calibration files written.
TEST_F(StartupPagesTest, TheFirstRunWalksThroughThePagesToTheMenu) {
  StartupPages* pages = Pages();
  ASSERT_NE(pages, nullptr);
  EXPECT_TRUE(TrackLoaded());
  std::remove("cfg.txt");
  std::remove("data/misc/cfg.clb");
  struct Step {
    int page;
    const char* shown;  // a text of the page
    const char* back;
    const char* next;
  } steps[] = {
      {kPageDriver, "3a_plyrname", "3a_exit_btn", "3a_next_btn"},
      {kPageAgreement, nullptr, "3a_exit_btn", "3g_agre_btn"},
      {kPageGarage, nullptr, "3a_backbutt", "3a_next_btn"},
      {kPageControls, nullptr, "3a_backbutt", "3a_next_btn"},
      {kPageTips, "3h_tip_brak", "3a_backbutt", "3a_capitlgo"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.page);
    Frame();
    ASSERT_EQ(pages->page, s.page);
    if (s.shown) {
      EXPECT_TRUE(Shows(Tx(s.shown)));
    }
    EXPECT_TRUE(Shows(Tx(s.back)));
    ASSERT_TRUE(ClickText(Tx(s.next)));
  }
  // The agreement's own text came from the help file.
  Frame();
  ASSERT_NE(g_entryScreen, nullptr);
  EXPECT_EQ(top_, &g_entryScreen->screen);
  EXPECT_EQ(g_welcomeK, 0);
  EXPECT_NE(ReadText("cfg.txt").find("Welcome K 0\n"), std::string::npos);
  EXPECT_TRUE(FileExists("data/misc/cfg.clb"));
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));
}

// "back" on the garage goes back to the agreement, whose "exit" frees the loaded track and shows the
// credits; a click on them ends the program.
TEST_F(StartupPagesTest, ExitOnTheAgreementLeavesThroughTheCredits) {
  StartupPages* pages = Pages();
  ASSERT_NE(pages, nullptr);
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_next_btn")));
  Frame();
  EXPECT_TRUE(Shows("Vantor is a driving simulation. The cars, tracks and drivers in it are made up."));
  ASSERT_TRUE(ClickText(Tx("3g_agre_btn")));
  Frame();
  ASSERT_EQ(pages->page, kPageGarage);
  ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
  Frame();
  ASSERT_EQ(pages->page, kPageAgreement);
  ASSERT_TRUE(ClickText(Tx("3a_exit_btn")));
  Frame();
  ASSERT_STREQ(top_->name, "credits");
  EXPECT_EQ(g_trackWorld, nullptr);
  EXPECT_EQ(g_entryScreen, nullptr);
  Frame();
  Click(0.0f, 0.0f);
  Frame();
  EXPECT_EQ(next_, nullptr);
}

// The credits start above the table, move 1.5 rows a second (nine with Shift, none with Ctrl) and
// start again from the top after the last row.
TEST_F(StartupPagesTest, CreditsScrollAndWrap) {
  CreditsScreen c;
  c.restart = 1;
  struct Case {
    float from;
    int ms;
    bool ctrl, shift;
    float to;
  } cases[] = {
      {0.0f, 1000, false, false, 1.5f},  {0.0f, 1000, false, true, 9.0f}, {10.0f, 1000, true, true, 10.0f},
      {52.5f, 1000, false, false, 1.0f}, {-20.0f, 2000, false, false, -17.0f},
  };
  AdvanceCredits(&c, 5000, false, false);
  EXPECT_EQ(c.scroll, -20.0f);
  EXPECT_EQ(c.restart, 0);
  for (const Case& k : cases) {
    c.scroll = k.from;
    AdvanceCredits(&c, k.ms, k.ctrl, k.shift);
    EXPECT_NEAR(c.scroll, k.to, 1e-4f) << k.from << " " << k.ms;
  }
  // Enter, Esc, Space, Q and X each end the program from the credits.
  CancelToCredits();
  bool first = true;
  for (int key : {13, 27, 32, int('Q'), int('X')}) {
    SCOPED_TRACE(key);
    if (!first) top_ = OpenCreditsScreen(nullptr);
    first = false;
    Frame();
    ASSERT_NE(next_, nullptr);
    Key(key);
    Frame();
    EXPECT_EQ(next_, nullptr);
  }
}

// The credits as drawn: the logo at the top, the table's rows rising from below.
TEST_F(StartupPagesTest, CreditsShowTheLogoAndTheTable) {
  CancelToCredits();
  const std::vector<uint32_t> first = Screenshot();
  ASSERT_FALSE(first.empty());
  EXPECT_GT(BrightIn(first, -0.8f, -0.9f, 0.8f, -0.2f), 200);  // the title logo
  EXPECT_EQ(BrightIn(first, -1.0f, -0.15f, 1.0f, 0.8f), 0);     // the table still below its window
  for (int i = 0; i < 300; ++i) Frame();  // 15 s: 22 rows up
  const std::vector<uint32_t> later = Screenshot();
  EXPECT_GT(BrightIn(later, -1.0f, -0.15f, 1.0f, 0.85f), 200);
  Key(27);
  Frame();
  EXPECT_EQ(next_, nullptr);
}

}  // namespace
}  // namespace kvz
