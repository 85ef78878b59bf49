// The host's administration as the player who hosts uses it: this process is the host's program (its
// menus driven through the input handlers, drawn offscreen), registered with the test master server;
// guests are separate processes of the real program that join it by name. The host opens its host
// screen from the race setup's connections list, then races and, from the connections panel over the
// race, sends a guest its setup, kicks one guest and bans the other; the host screen opened from the
// panel then counts the ban.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/textutil.h"
#include "net/bans.h"
#include "net/master_link.h"
#include "net/players.h"
#include "screens/online_screens.h"
#include "tests/app/online_instance.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

using test::FreePort;
using test::Instance;
using test::NowMs;
using test::Process;

class HostAdminTest : public test::MenuTest {
 protected:
  static std::string Lines() {
    std::string all;
    for (const std::string& l : test::g_lines) all += l + "\n";
    return all;
  }
  // "N" until the race shows the names and the connections panel.
  void ShowNames() {
    for (int i = 0; i < 6 && g_showNames != 1; ++i) {
      Key('N');
      RealFramesUntil([] { return g_showNames == 1; }, 1000);
    }
  }
  // The connections panel over the race with that many rows.
  bool OpenPanel(int players) {
    ShowNames();
    char title[48];
    std::snprintf(title, sizeof title, "%s (%d)", Tx("3a_connects"), players);
    if (RealFramesUntil([&] { return Shows(title); }, 5000)) return true;
    std::printf("no panel: names %d level %d session %d child %d players %d\n", g_showNames, g_interfaceLevel,
                g_gameSession != nullptr, g_gameSession && g_gameSession->owner && g_gameSession->owner->child,
                PlayerCount());
    return false;
  }
  // After a drawn frame, a click on the panel's button of that text: the row's connection, -1 without one.
  int ClickPanel(const char* text) {
    // A frame that catches the session up draws nothing: the next drawn one shows the panel.
    ShowNames();
    Frame();
    RealFramesUntil([&] { return ButtonAt(text, 0.0f) != nullptr; }, 3000);
    const Button* b = ButtonAt(text, 0.0f);
    if (!b) {
      std::printf("no %s: names %d level %d session %d child %d players %d\n", text, g_showNames, g_interfaceLevel,
                  g_gameSession != nullptr, g_gameSession && g_gameSession->owner && g_gameSession->owner->child,
                  PlayerCount());
      return -1;
    }
    const int row = b->value.i;
    Click((b->x0 + b->x1) / 2, (b->y0 + b->y1) / 2);
    return row;
  }
  bool Connected(const char* driver) const {
    for (int n = 0; n < PlayerCount(); ++n)
      if (std::strncmp(PlayerAt(n).driverName, driver, 24) == 0) return true;
    return false;
  }
  // The button with that text whose left edge lies at or right of x0 (the panel over the race starts
  // right of the setup screen's list).
  const Button* ButtonAt(const char* text, float x0) const {
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      if (t && HoldsText(g_buttons[i].kind) && std::strcmp(t, text) == 0 && g_buttons[i].x0 >= x0) return &g_buttons[i];
    }
    return nullptr;
  }
};

TEST_F(HostAdminTest, TheHostOpensItsHostScreenKicksAndBansGuestsOfTheRealProgram) {
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "300000"});
  const std::string port = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(port.empty()) << master.text;
  const int masterPort = std::atoi(port.c_str());

  // This program hosts, hidden on the master server, from the multiplayer menu's start-host screen.
  CopyText(g_masterHost, "127.0.0.1", sizeof g_masterHost);
  g_masterPort = masterPort;
  CopyText(g_userName, "Hana", sizeof g_userName);
  CopyText(g_gameName, "Admin Host", sizeof g_gameName);
  g_gamePass[0] = g_gameAdmin[0] = 0;
  std::snprintf(g_gamePort, sizeof g_gamePort, "%d", FreePort());
  g_connToMaster = 2;
  ASSERT_TRUE(FramesUntil([&] { return MenuShown() && TrackLoaded(); }));
  ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_startnew")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_capitlgo")); }, 20));
  KeepShot("start_host");
  ASSERT_TRUE(ClickText(Tx("3a_capitlgo")));
  Frame();
  // The upload check may ask first.
  if (Shows(Tx("3a_smallyes"))) ClickText(Tx("3a_smallyes"));
  ASSERT_TRUE(RealFramesUntil([&] { return g_netSession.multiplayer && g_setupScreen; }, 60000))
      << master.text << Lines();
  ASSERT_TRUE(master.WaitForText("registered Admin Host", NowMs() + 30000)) << master.text;

  Instance gina("Gina", masterPort), ben("Ben", masterPort);
  gina.Start({"/join=Admin Host"});
  ben.Start({"/join=Admin Host"});
  ASSERT_TRUE(RealFramesUntil([&] { return Connected("Gina") && Connected("Ben"); }, 90000))
      << gina.Log() << ben.Log();
  // The host's frames run while the guests finish joining.
  for (Instance* guest : {&gina, &ben})
    ASSERT_TRUE(RealFramesUntil([&] { return guest->Log().find("Ready...") != std::string::npos; }, 30000))
        << guest->Log();

  // The host's row of the connections list opens the host screen: linked to the master, no bans yet.
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_hoptions")));
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_editbans")); }, 10));
  EXPECT_TRUE(Shows(Tx("3a_yesconnm")));
  EXPECT_TRUE(Shows(Tx("3a_zerobans")));
  KeepShot("host_screen");
  ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
  ASSERT_TRUE(FramesUntil([&] { return !Shows(Tx("3a_editbans")); }, 10));

  // The host races; the guests look on. "N" opens the connections panel over the race.
  const char* go = Tx("3a_capitlgo");
  ASSERT_TRUE(ClickText(Tx("3a_joinrace")));
  // GO acts once the host's car is ready to start.
  auto goActive = [&] { return FindText(go) && FindText(go)->callback; };
  ASSERT_TRUE(RealFramesUntil([&] { return g_raceState && g_raceState->HasLocalDriver() && goActive(); }, 30000))
      << Lines();
  ASSERT_TRUE(ClickText(go));
  Frame();
  KeepShot("ready");
  ASSERT_TRUE(RealFramesUntil([&] { return g_gameSession && g_racePhase != kPhaseNone; }, 60000))
      << Lines() << g_racePhase << " " << int(PlayerAt(0).entryVote) << " " << g_gameMode;
  ASSERT_TRUE(OpenPanel(3));
  KeepShot("panel");
  // The host's row comes first.
  const Button* first = ButtonAt(Tx("3a_hoptions"), 0.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_LT(first->y0, ButtonAt(Tx("3a_smlb_kik"), 0.0f)->y0);
  // The host has a car and the guests none: "T" offers it only after a pit stop; "SS" sends the setup,
  // which the guest hears of.
  ASSERT_GT(ClickPanel("T"), 0);
  EXPECT_TRUE(Said(Tx("3g_oswapend")));
  const int sentTo = ClickPanel("SS");
  ASSERT_TRUE(sentTo == 1 || sentTo == 2);
  Instance& receiver = std::strncmp(PlayerAt(sentTo).driverName, "Gina", 24) == 0 ? gina : ben;
  EXPECT_TRUE(Said(Tx("3a_sent_set")));
  EXPECT_TRUE(RealFramesUntil([&] { return receiver.Log().find(" sent ") != std::string::npos; }, 20000))
      << receiver.Log();

  // The first guest's "kick", asked and answered.
  const int firstRow = ClickPanel(Tx("3a_smlb_kik"));
  ASSERT_TRUE(firstRow == 1 || firstRow == 2);
  const bool ginaFirst = std::strncmp(PlayerAt(firstRow).driverName, "Gina", 24) == 0;
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_smallyes")); }, 10));
  EXPECT_TRUE(Shows(Tx("3a_plydisco")));
  ASSERT_TRUE(ClickText(Tx("3a_smallyes")));
  const char* kicked = ginaFirst ? "Gina" : "Ben";
  const char* banned = ginaFirst ? "Ben" : "Gina";
  ASSERT_TRUE(RealFramesUntil([&] { return !Connected(kicked); }, 30000));
  EXPECT_TRUE(Connected(banned));
  EXPECT_FALSE(IsBanned(kicked));

  // The other guest's "ban", for 2 days.
  ASSERT_TRUE(OpenPanel(2));
  ASSERT_GT(ClickPanel(Tx("3a_smlb_ban")), 0);
  Frame();
  Type("2\r");
  ASSERT_TRUE(RealFramesUntil([&] { return !Connected(banned); }, 30000));
  EXPECT_TRUE(IsBanned(banned));
  EXPECT_EQ(PlayerCount(), 1);
  ASSERT_TRUE(OpenPanel(1));

  // The host's own row opens the host screen over the race, which counts the ban.
  ASSERT_EQ(ClickPanel(Tx("3a_hoptions")), 0);
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3a_editbans")); }, 10));
  char count[32];
  std::snprintf(count, sizeof count, Tx("3a_num_bans"), 1);
  EXPECT_TRUE(Shows(count)) << count;
  KeepShot("host_screen_banned");
  ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
  Frame();
  ReturnToSinglePlayer();
  Frame();
}

}  // namespace
}  // namespace kvz
