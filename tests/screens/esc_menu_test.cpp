// The in-race Esc menu over a practice started from the main menu and over the replays it makes: its rows
// for a driver, a spectator and a replay, its keys, and the actions a session alone carries out.
#include "race/race_state.h"
#include "race/replay_services.h"
#include "screens/esc_menu.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

using test::g_lines;

class EscMenuTest : public test::MenuTest {
 protected:
  // A practice with AI drivers, who race on when the player leaves the track.
  void StartPractice() {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    PrepareRace(3, true);
    JoinFromGarage();
    for (int i = 0; i < 120; ++i) Frame();  // past the 500 steps a replay needs
    ASSERT_NE(g_gameSession, nullptr);
  }
  void OpenMenu() {
    Key(27);
    Frame();
    ASSERT_NE(g_escMenu, nullptr);
  }
  void ShiftKey(int vk) {
    HandleKeyDown(0x10);
    Key(vk);
    HandleKeyUp(0x10);
    Frame();
  }
  bool OwnEntrant() const { return g_raceState && g_raceState->HasLocalDriver(); }
};

// A driver's menu: resume, the letters act only with Shift, spectate takes the car out; the spectator's
// menu offers the garage and joining instead.
TEST_F(EscMenuTest, DriverAndSpectatorMenus) {
  StartPractice();
  OpenMenu();
  for (const char* key : {"3a_opselect", "3a_sel_pits", "3a_sel_spec", "3a_sel_repl", "3a_startrac", "3a_resumegm",
                          "3g_endr_btn"})
    EXPECT_TRUE(Shows(Tx(key))) << key;
  EXPECT_FALSE(Shows(Tx("3a_sel_join")));
  EXPECT_TRUE(Shows("SHIFT + S"));
  Key('S');  // without Shift: nothing
  Frame();
  ASSERT_NE(g_escMenu, nullptr);
  ASSERT_TRUE(ClickText(Tx("3a_resumegm")));
  Frame();
  EXPECT_EQ(g_escMenu, nullptr);
  ASSERT_NE(g_gameSession, nullptr);
  ASSERT_TRUE(OwnEntrant());

  OpenMenu();
  ShiftKey('S');
  EXPECT_EQ(g_escMenu, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return !OwnEntrant(); }, 10));
  EXPECT_NE(g_gameSession, nullptr);  // the AI drivers race on
  OpenMenu();
  EXPECT_TRUE(Shows(Tx("3a_garagbtn")));
  EXPECT_TRUE(Shows(Tx("3a_sel_join")));
  EXPECT_FALSE(Shows(Tx("3a_sel_spec")));
  ASSERT_TRUE(ClickText(Tx("3g_endr_btn")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr; }, 20));
  Frame();
  EXPECT_TRUE(IsSetupScreenIdle());  // back in the race's lobby
}

// "1" saves the race so far and plays it; that replay's menu offers the lap data output and ends the
// replay with "end race". A replay played from the list has its own menu, where only "Test drive" starts
// a race and Shift+R does nothing.
TEST_F(EscMenuTest, ReplayMenus) {
  StartPractice();
  OpenMenu();
  Key('1');
  Frame();
  EXPECT_EQ(g_escMenu, nullptr);
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_TRUE(g_gameSession->replay);
  const std::string saved = PlayingSprName();
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(FileExists("data/spr/" + saved + ".spr"));
  OpenMenu();
  EXPECT_EQ(g_escMenu->kind, kEscGameReplay);
  EXPECT_TRUE(Shows(Tx("3a_sel_outp")));
  EXPECT_FALSE(Shows(Tx("3a_sel_spec")));
  ASSERT_TRUE(ClickText(Tx("3g_endr_btn")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession == nullptr; }, 20));
  // Out of the race's lobby to the menu.
  ASSERT_TRUE(FramesUntil([] { return IsSetupScreenIdle(); }, 5));
  Key(27);
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));
  ASSERT_TRUE(ClickText(Tx("3g_repl_sel")));
  Frame();
  // The replay just watched is the chosen one: a click on it plays it.
  EXPECT_TRUE(Shows(("^7" + saved).c_str()));
  ASSERT_TRUE(ClickText(saved.c_str()));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  OpenMenu();
  EXPECT_EQ(g_escMenu->kind, kEscLoadedReplay);
  EXPECT_TRUE(Shows(Tx("3a_test_drv")));
  EXPECT_FALSE(Shows(Tx("3a_startrac")));
  ShiftKey('R');
  EXPECT_NE(g_escMenu, nullptr);
  Key(27);
  Frame();
  EXPECT_EQ(g_escMenu, nullptr);
  EXPECT_TRUE(g_gameSession && g_gameSession->replay);
}

}  // namespace
}  // namespace kvz
