// The race setup screen as a new player meets it: from the menu's single-player row, the track chosen
// on the track screen, AI drivers added, the settings stepped, GO; the race runs with them on that
// track, and the lobby comes back with the same grid after the race and on the next visit.
#include <cstring>
#include <set>

#include "core/textutil.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "remote/zizuv.h"
#include "screens/setup_screen.h"
#include "screens/track_screen.h"
#include "tests/remote/zizuv_client.h"
#include "tests/remote/zizuv_local.h"
#include "tests/screens/menu_fixture.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::g_lines;

class SetupScreenTest : public test::MenuTest {
 protected:
  void OpenSinglePlayer() {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    ASSERT_TRUE(FramesUntil([] { return g_setupScreen && g_raceState && g_raceState->entrantCount == 1; }, 20));
    Frame();
  }
  // The n-th button (0 first, in list order) showing the text.
  bool ClickNth(const char* text, int n) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if (!t || !HoldsText(g_buttons[i].kind) || std::strcmp(t, text) != 0 || n-- > 0) continue;
      Click((g_buttons[i].x0 + g_buttons[i].x1) / 2, (g_buttons[i].y0 + g_buttons[i].y1) / 2);
      return true;
    }
    return false;
  }
  int AiEntrants() const {
    int n = 0;
    for (int i = 0; g_raceState && i < g_raceState->entrantCount; ++i)
      n += g_raceState->entrants[i].driver.playerType == kLocalAi;
    return n;
  }
};

// From the menus alone: the configuration driven the other way under another light scheme, two AI
// drivers beside the player, GO; the race runs with the three cars on that configuration.
TEST_F(SetupScreenTest, ARaceWithAiDriversIsPreparedAndStartedFromTheMenus) {
  OpenSinglePlayer();
  EXPECT_EQ(g_netSession.raceLengthCode, 3);
  const std::vector<uint32_t> lobby = Screenshot();
  ASSERT_FALSE(lobby.empty());
  // The start grid's row of the player and the green GO corner are drawn.
  EXPECT_GT(BrightIn(lobby, -0.95f, -0.4f, -0.45f, -0.3f), 20);
  const uint32_t go = At(lobby, 0.97f, 0.97f);
  EXPECT_GT(int(go >> 8 & 0xFF), int(go >> 16 & 0xFF)) << std::hex << go;

  ASSERT_TRUE(ClickText(Tx("3a_trackbtn")));
  Frame();
  ASSERT_NE(g_trackScreen, nullptr);
  EXPECT_STREQ(g_trackScreen->choice.name, "Dozezedov");
  // Another site shows its own configurations; back on the first, its circuit reversed, at dusk.
  ASSERT_TRUE(ClickText("Autocross"));
  Frame();
  EXPECT_TRUE(Shows(Tx("3g_cfg_skid")));
  ASSERT_TRUE(ClickText("Dozezedov"));
  Frame();
  ASSERT_TRUE(ClickNth(Tx(kReversedKey), 0));
  Frame();
  const TrackSite& site = g_trackSites[FindTrackSite("Dozezedov")];
  char scheme[64];
  std::snprintf(scheme, sizeof scheme, "%s %s", Tx(kWeatherKeys[site.lightWeathers[2]]),
                Tx(kTimeOfDayKeys[site.lightTimes[2]]));
  ASSERT_TRUE(ClickText(scheme));
  Frame();
  EXPECT_EQ(g_trackScreen->choice.configuration, 1);
  EXPECT_EQ(g_trackScreen->choice.reversed, 1);
  EXPECT_EQ(g_trackScreen->choice.lightScheme, 2);
  const std::vector<uint32_t> tracks = Screenshot();
  ASSERT_FALSE(tracks.empty());
  // The site column on the right: the chosen site's row (the first) lit, a green OK to commit.
  EXPECT_GT(BrightIn(tracks, 0.4f, -1.0f, 1.0f, -1.0f + 2.0f / 7), 50);
  const uint32_t ok = At(tracks, -0.97f, 0.8f);
  EXPECT_GT(int(ok >> 8 & 0xFF), int(ok >> 16 & 0xFF)) << std::hex << ok;
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  ASSERT_TRUE(FramesUntil([] { return g_trackScreen == nullptr; }, 60));
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && Shows(Tx("3a_capitlgo")); }, 400));
  EXPECT_EQ(g_trackWorld->configuration, 1);
  EXPECT_EQ(g_trackWorld->reversed, 1);
  EXPECT_EQ(g_trackWorld->lightScheme, 2);
  EXPECT_TRUE(Shows(scheme));
  EXPECT_TRUE(Shows(("[" + std::string(Tx("3a_reversed")) + "]").c_str()));

  // Two AI drivers, once every computer (this one) has the track.
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_addaidrv")); }, 5));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
    Frame();
  }
  ASSERT_EQ(g_raceState->entrantCount, 3);
  EXPECT_EQ(AiEntrants(), 2);
  EXPECT_TRUE(Shows(Tx("3a_ptp_lcai")));
  EXPECT_STRNE(g_raceState->entrants[1].driver.name, g_raceState->entrants[2].driver.name);

  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  EXPECT_EQ(g_gameSession->owner, &g_setupScreen->screen);
  ASSERT_EQ(g_raceState->entrantCount, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(g_raceState->entrants[i].car, nullptr) << i;
    EXPECT_EQ(g_raceState->entrants[i].aiDriver != nullptr, i > 0) << i;
  }
  EXPECT_EQ(g_raceState->configuration, 1);
  EXPECT_EQ(g_raceState->reversed, 1);
  EXPECT_EQ(g_racePhase, kPhaseRace);
  // Past the start lights the AI drivers race off.
  auto aiSpeed = [] {
    float fastest = 0;
    for (int i = 1; i < 3; ++i) fastest = std::max(fastest, g_raceState->entrants[i].car->speed);
    return fastest;
  };
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_LT(aiSpeed(), 1.0f) << "held on the grid";
  EXPECT_TRUE(FramesUntil([&] { return aiSpeed() > 3.0f; }, 400)) << "the AI drivers race";
  EXPECT_GT(g_raceState->raceClock, int(g_raceState->startDelay) * 100);
  const std::vector<uint32_t> race = Screenshot();
  ASSERT_FALSE(race.empty());
  EXPECT_NE(At(race, -0.5f, -0.5f), 0u);

  // After the race the lobby holds the same grid; leaving saves it for the next visit.
  EndRace();
  ASSERT_TRUE(FramesUntil([] { return IsSetupScreenIdle(); }, 5));
  EXPECT_EQ(g_raceState->entrantCount, 3);
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_capitlgo")); }, 5));
  Key(27);
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen == nullptr; }, 5));
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen && g_raceState && g_raceState->entrantCount == 3; }, 20));
  EXPECT_EQ(AiEntrants(), 2);
}

// The grid kept from the last visit comes back with its drivers, and an outside program hears of each.
TEST_F(SetupScreenTest, TheKeptGridsDriversAreAnnouncedToAnOutsideProgram) {
  OpenSinglePlayer();
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_addaidrv")); }, 400));
  ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
  ASSERT_TRUE(FramesUntil([] { return g_raceState->entrantCount == 2; }, 20));
  Key(27);
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen == nullptr; }, 5));
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));

  const auto lines = g_messageForward;
  test::ZiZuvClient c;
  ASSERT_TRUE(test::ConnectLocalZiZuv(c, "grid watcher"));
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen && g_raceState && g_raceState->entrantCount == 2; }, 20));
  std::set<int> announced;
  for (const test::Packet& p : c.Collect(ZZ_NPL, 0, 200)) announced.insert(p[3]);
  test::CloseLocalZiZuv();
  g_messageForward = lines;
  EXPECT_EQ(announced, (std::set<int>{g_raceState->entrants[0].driver.entrantId, g_raceState->entrants[1].driver.entrantId}));
}

// Another site from the setup screen: the world is loaded again, the race row comes back once every
// computer (this one) has the track, and the race starts there.
TEST_F(SetupScreenTest, AnotherSiteIsLoadedAndRacedOn) {
  OpenSinglePlayer();
  ASSERT_TRUE(ClickText(Tx("3a_trackbtn")));
  Frame();
  ASSERT_TRUE(ClickText("Autocross"));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  ASSERT_TRUE(FramesUntil([&] { return g_trackScreen == nullptr && TrackLoaded() && Shows(Tx("3g_spec_btn")); }, 600));
  EXPECT_STREQ(g_trackWorld->siteName, "Autocross");
  EXPECT_EQ(g_trackWorld->configuration, 1);
  EXPECT_STREQ(g_trackChoice.name, "Autocross");
  ASSERT_EQ(g_raceState->entrantCount, 1);
  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  ASSERT_NE(g_raceState->entrants[0].car, nullptr);
  EXPECT_STREQ(g_raceState->trackName, "Autocross");
  for (int i = 0; i < 40; ++i) Frame();
  EXPECT_GT(g_raceState->raceClock, 150);
}

// A track change clears the car choices of the AI drivers, who choose their setups and colours again
// for the new configuration; the race then runs with the new choices, not with blank ones.
TEST_F(SetupScreenTest, AiDriversChooseTheirCarsAgainAfterATrackChange) {
  OpenSinglePlayer();
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_addaidrv")); }, 400));
  ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
  ASSERT_TRUE(FramesUntil([] { return g_raceState->entrantCount == 2; }, 20));
  auto ai = [] {
    for (int i = 0; i < g_raceState->entrantCount; ++i)
      if (g_raceState->entrants[i].driver.playerType == kLocalAi) return &g_raceState->entrants[i];
    return static_cast<RaceEntry*>(nullptr);
  };
  ASSERT_NE(ai(), nullptr);
  ASSERT_NE(ai()->choice.setup.flags, 0);
  const std::string colours = ai()->choice.colours.name;
  ASSERT_FALSE(colours.empty());

  ASSERT_TRUE(ClickText(Tx("3a_trackbtn")));
  Frame();
  ASSERT_TRUE(ClickNth(Tx(kReversedKey), 0));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  ASSERT_TRUE(FramesUntil([&] { return g_trackScreen == nullptr && TrackLoaded() && Shows(Tx("3a_capitlgo")); }, 600));
  ASSERT_EQ(g_trackWorld->reversed, 1);
  for (int i = 0; i < 10; ++i) Frame();
  ASSERT_NE(ai(), nullptr);
  EXPECT_NE(ai()->choice.setup.flags, 0);
  EXPECT_EQ(ai()->choice.colours.name, colours);

  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  ASSERT_NE(ai()->car, nullptr);
  EXPECT_NE(ai()->car->activeSetup->flags, 0);
}

// The settings step within their ranges through the game messages; the right button steps by ten.
TEST_F(SetupScreenTest, SettingsStepWithinTheirRanges) {
  OpenSinglePlayer();
  SetupScreen* s = g_setupScreen;
  auto arrows = [&](const char* text, bool right, bool rightButton) {
    ASSERT_TRUE(StepArrow(text, right, rightButton)) << text;
    Frame();
  };
  for (int i = 0; i < 25; ++i) arrows(s->raceLengthText, true, true);
  EXPECT_EQ(g_netSession.raceLengthCode, 238);
  EXPECT_EQ(g_raceState->raceLengthCode, 238);
  EXPECT_TRUE(Shows("race 48 hours"));
  arrows(s->raceLengthText, false, false);
  EXPECT_EQ(g_netSession.raceLengthCode, 237);
  for (int i = 0; i < 4; ++i) arrows(s->windText, true, false);
  EXPECT_EQ(g_netSession.wind, 2);
  EXPECT_TRUE(Shows(Tx("3a_highwind")));
  for (int i = 0; i < 8; ++i) arrows(s->qualifyText, true, true);
  EXPECT_EQ(g_netSession.qualifyingMinutes, 60);
  arrows(s->qualifyText, false, false);
  EXPECT_EQ(g_netSession.qualifyingMinutes, 59);
  // With wind the AI cannot race yet: GO with an AI driver says why and starts nothing.
  ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
  Frame();
  g_lines.clear();
  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(g_gameSession, nullptr);
  EXPECT_TRUE(Said("AI drivers can't yet drive in windy conditions"));
}

// Removing a driver and hot lapping: the "-" takes an entrant out of the grid; in hot-lap mode only the
// player drives, with no race settings to change and the autocross site greyed on the track screen.
TEST_F(SetupScreenTest, RemovingDriversAndHotLapping) {
  OpenSinglePlayer();
  ASSERT_TRUE(ClickText(Tx("3a_addaidrv")));
  Frame();
  ASSERT_EQ(g_raceState->entrantCount, 2);
  ASSERT_TRUE(ClickNth("-", 1));
  Frame();
  EXPECT_EQ(g_raceState->entrantCount, 1);
  EXPECT_EQ(AiEntrants(), 0);
  Key(27);
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 5));

  ASSERT_TRUE(ClickText(Tx("3a_hlselect")));
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen && g_raceState && g_raceState->entrantCount == 1; }, 20));
  Frame();
  EXPECT_FALSE(Shows(Tx("3a_addaidrv")));
  EXPECT_FALSE(Shows(Tx("3a_capitlgo")));
  EXPECT_TRUE(Shows(Tx("3a_readybtn")));
  EXPECT_EQ(g_netSession.raceLengthCode, 0);
  ASSERT_TRUE(ClickText(Tx("3a_trackbtn")));
  Frame();
  ASSERT_TRUE(ClickText("Autocross"));
  Frame();
  EXPECT_STREQ(g_trackScreen->choice.name, "Dozezedov");
  ASSERT_TRUE(ClickText(Tx("3a_cancelbt")));
  ASSERT_TRUE(FramesUntil([] { return g_trackScreen == nullptr; }, 5));
}

// The host's lobby with a guest in the player table (as the join leaves it): the connections list names
// both computers, the guest's row offers kick and ban, whose questions name the guest's driver and
// user; Ctrl+Shift shows user names; a ready guest is marked so.
TEST_F(SetupScreenTest, TheHostsConnectionsListOffersKickAndBan) {
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  g_netSession.multiplayer = 1;
  ResetSessionAsHost();
  SetPlayerCount(2);
  g_netSession.connectionCount = 2;
  Player& guest = PlayerAt(1);
  std::memcpy(guest.driverName, "Guesty", 7);
  std::memcpy(guest.userName, "guest_user", 11);
  guest.connId = 7;
  g_net.playerOrder[0] = 0;
  g_net.playerOrder[1] = 1;
  ASSERT_TRUE(ClickText(Tx("3a_spselect")));
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen != nullptr; }, 5));
  Frame();
  char header[64];
  std::snprintf(header, sizeof header, "%s (%d)", Tx("3a_connects"), 2);
  EXPECT_TRUE(Shows(header));
  EXPECT_TRUE(Shows("Guesty"));
  EXPECT_TRUE(Shows(Tx("3a_endgmbtn")));
  EXPECT_TRUE(Shows(Tx("3a_hoptions")));
  ASSERT_TRUE(ClickText(Tx("3a_smlb_kik")));
  Frame();
  char question[128];
  std::snprintf(question, sizeof question, Tx("3h_kickplyr"), "Guesty", "guest_user");
  EXPECT_TRUE(Shows(question));
  EXPECT_TRUE(Shows(Tx("3a_plydisco")));
  Key(27);
  Frame();
  ASSERT_TRUE(FramesUntil([] { return g_setupScreen && !g_setupScreen->screen.child; }, 5));
  HandleKeyDown(0x11);
  HandleKeyDown(0x10);
  Frame();
  EXPECT_TRUE(Shows("guest_user"));
  HandleKeyUp(0x10);
  HandleKeyUp(0x11);
  guest.entryVote = 1;
  Frame();
  EXPECT_FALSE(Shows("guest_user"));
  EXPECT_TRUE(Shows(Tx("3a_readybtn")));
  g_netSession.multiplayer = 0;
  g_netSession.connectionCount = 1;
  SetPlayerCount(1);
}

}  // namespace
}  // namespace kvz
