// The replay skins download screen over a real recording: a replay whose car shows a skin this
// computer lacks asks before it plays; "yes" fetches the skin from a skin server of the test on
// loopback, and the replay's car is drawn with it. "never" and "always" change the setting, and a
// server that cannot be reached closes the screen after the first attempt.
#include <cstring>

#include "core/config.h"
#include "core/fileutil.h"
#include "net/downloads.h"
#include "platform/jpeg.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "screens/garage_screen.h"
#include "screens/replay_screen.h"
#include "screens/replay_skins_screen.h"
#include "tests/net/http_fixture.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

using test::g_lines;
using test::HttpAnswer;
using test::HttpServer;

// A skin of one vivid colour: nothing else on the track is this magenta.
std::string MagentaSkin() {
  const int size = 64;
  std::vector<uint8_t> px(size_t(size) * size * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 1] = 0, px[i + 2] = 255, px[i + 3] = 255;
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(platform::EncodeJpeg(px.data(), size, size, 95, &jpeg));
  return std::string(jpeg.begin(), jpeg.end());
}

int MagentaPixels(const std::vector<uint32_t>& shot) {
  int n = 0;
  for (uint32_t p : shot) {
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    n += r > 2 * g + 40 && b > 2 * g + 40;
  }
  return n;
}

class ReplaySkinsTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_allSprMpr = 0;
    g_replaySort = kSortNewest;
    g_autoGetSkins = g_helmetSkins = 1;
  }
  void TearDown() override {
    g_skinServer[0] = 0;
    ClearSkinDownloads();
    MenuTest::TearDown();
  }
  // A practice with the car's second colour scheme ("BLUE"), whose skin the small data set does not
  // have: the car shows its default skin and the replay lists the skin it wanted.
  void Record(const char* name) {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    Frame();
    JoinFromGarage([] { ChooseGarageColours(g_garage, 1); });  // as a click on the second swatch
    for (int i = 0; i < 80; ++i) Frame();
    EndSession();
    ASSERT_TRUE(SaveSprReplay(name, false));
    Frame();
  }
  void Play(const char* name) {
    ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 10));
    ASSERT_TRUE(ClickText(Tx("3g_repl_sel")));
    Frame();
    // The screen keeps the last replay chosen; a click on it again would let it go.
    if (!Shows(Tx("3g_play_btn"))) {
      ASSERT_TRUE(ClickText(name));
      Frame();
    }
    ASSERT_TRUE(ClickText(Tx("3g_play_btn")));
    Frame();
  }
  // The replay's first moments as the player sees them.
  std::vector<uint32_t> Watch() {
    // From behind the car, where its body shows.
    for (int i = 0; i < 5 && g_viewMode != 1; ++i) {
      Key('V');
      Frame();
    }
    EXPECT_EQ(g_viewMode, 1);
    for (int i = 0; i < 40; ++i) Frame();
    return Screenshot();
  }
  std::string SkinOfReplay(const char* name) {
    char list[48][20];
    const int n = ReadSprSkinList(name, list, 48);
    for (int i = 0; i < n; ++i)
      if (std::strstr(list[i], "_BLUE") && std::strncmp(list[i], "HEL_", 4) != 0) return list[i];
    return "";
  }
};

TEST_F(ReplaySkinsTest, MissingSkinIsFetchedOnYesAndTheReplayShowsIt) {
  Record("blue");
  const std::string skin = SkinOfReplay("blue");
  ASSERT_FALSE(skin.empty()) << "the replay lists the car's skin";
  const std::string code = skin.substr(0, skin.find('_'));
  const std::string jpeg = MagentaSkin();
  HttpServer server([&](int, const std::string& request) {
    if (request.rfind("GET /" + code + "/512/" + code + "_BLUE.JPG ", 0) == 0) return HttpAnswer{HttpServer::Ok(jpeg)};
    return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
  });
  ASSERT_GT(server.port(), 0);
  // No skin server set: nothing to fetch from, and the replay plays at once.
  g_replaySkins = 1;
  Play("blue");
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  EndSession();
  std::snprintf(g_skinServer, sizeof g_skinServer, "%s", server.host().c_str());

  // Never asked: the replay plays at once with the default skin.
  g_replaySkins = 0;
  Play("blue");
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  const int before = MagentaPixels(Watch());
  EndSession();
  EXPECT_TRUE(server.requests().empty());

  g_replaySkins = 1;
  Play("blue");
  ASSERT_TRUE(FramesUntil([&] { return Shows(TranslateMessageText("Would you like to download the missing skin?")); }, 20));
  EXPECT_EQ(g_gameSession, nullptr);
  Key('Y');
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 600));
  EXPECT_TRUE(FileExists("data/skins_x/" + skin + ".dds"));
  const int after = MagentaPixels(Watch());
  EXPECT_LT(before, 50);
  EXPECT_GT(after, before + 400) << "the car is drawn with the downloaded skin";
  EXPECT_EQ(g_replaySkins, 1);
}

// "always" keeps the answer and fetches; the next replay with a missing skin does not ask. A skin
// server that cannot be reached ends the screen after the first attempt and the replay plays.
TEST_F(ReplaySkinsTest, AlwaysAndNeverAndAnUnreachableServer) {
  Record("blue");
  // A port nobody listens on: the first attempt fails to connect.
  int closedPort = 0;
  {
    HttpServer gone([](int, const std::string&) { return HttpAnswer{}; });
    closedPort = gone.port();
  }
  std::snprintf(g_skinServer, sizeof g_skinServer, "127.0.0.1:%d", closedPort);
  g_replaySkins = 1;
  Play("blue");
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3h_smallalw")); }, 20));
  ASSERT_TRUE(ClickText(Tx("3h_smallalw")));
  EXPECT_EQ(g_replaySkins, 2);
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 600));
  EXPECT_EQ(SkinQueueCount(), 0) << "the list ends with the server that cannot be reached";
  EndSession();
  // Asked no more: the downloads start (and end) before the replay.
  Play("blue");
  EXPECT_FALSE(Shows(Tx("3h_smallalw")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 600));
  EndSession();
  g_replaySkins = 1;
  Play("blue");
  ASSERT_TRUE(FramesUntil([&] { return Shows(Tx("3h_smallnev")); }, 20));
  ASSERT_TRUE(ClickText(Tx("3h_smallnev")));
  EXPECT_EQ(g_replaySkins, 0);
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
}

}  // namespace
}  // namespace kvz
