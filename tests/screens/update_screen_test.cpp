// The update screen over the menu, as the host list opens it once the master server has announced an
// update: it lists the update's files and its mirror, fetches the files from an update server of the
// test on loopback when the mirror is chosen, starts the restart program and ends the program, which
// the restart program starts again on the new files. Without an update key it only says that an
// update is available.
#include <filesystem>

#include "core/program.h"
#include "core/textutil.h"
#include "net/master_link.h"
#include "screens/meeting_room.h"
#include "net/update.h"
#include "screens/update_screen.h"
#include "tests/net/update_fixture.h"
#include "tests/screens/menu_fixture.h"
#include "ui/message.h"

namespace kvz {
namespace {

class UpdateScreenTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    test::MakeProgramFolder();
    std::snprintf(g_updateKey, sizeof g_updateKey, "%s", keys_.PublicHex().c_str());
  }
  void TearDown() override {
    CancelUpdate();
    ResetUpdateInfo();
    g_updateKey[0] = g_updateServer[0] = 0;
    g_quitState = 0;
    MenuTest::TearDown();
  }
  // Call through ASSERT_NO_FATAL_FAILURE.
  void Open() {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    const std::string manifest = MakeManifest(9, src_.files, keys_.sec);
    src_.Serve(manifest);
    src_.Announce(manifest);
    OpenChildScreen(&g_entryScreen->screen, OpenUpdateScreen(&g_entryScreen->screen));
    Frame();
    // The one mirror (the update server setting) to start with.
    ASSERT_TRUE(Shows(TranslateMessageText("start download")));
  }

  test::SigningKeys keys_;
  test::UpdateSource src_;
};

TEST_F(UpdateScreenTest, ChosenMirrorFetchesTheUpdateAndTheProgramRestartsOnIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The files with their sizes.
  EXPECT_TRUE(Shows("data/readme.txt  0 KB"));
  const std::string mirror = std::string(g_updateServer) + "  Local";
  ASSERT_TRUE(ClickText(mirror.c_str()));
  ASSERT_TRUE(FramesUntil([] { return QuitRequested(); }, 3000)) << UpdateError();
  EXPECT_EQ(UpdateError(), "");
  // The program has ended; the restart program puts the files in place and starts it again.
  EXPECT_EQ(test::WaitForProgramRun(), "new\n");
  EXPECT_EQ(test::ReadText("data/readme.txt"), "new readme");
  EXPECT_NE(test::ReadText(kUpdateConfigFile).find("Update 9\n"), std::string::npos);
}

TEST_F(UpdateScreenTest, WithoutAnUpdateKeyItOnlySaysAnUpdateIsAvailable) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_updateKey[0] = 0;
  Key(13);
  Frame();
  EXPECT_TRUE(Shows("An update is available; with no update key set nothing is installed"));
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_TRUE(src_.requests().empty());
  EXPECT_FALSE(QuitRequested());
  EXPECT_EQ(test::ReadText("kvz"), test::ProgramScript("old"));
  // Esc leaves the screen for the menu.
  Key(27);
  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 10));
}

// The list of hosts asks the master server with the installed update number; a master that knows a
// newer update answers with its records instead of the list, and the update screen opens over the list
// with the update's files and fetches them from the update server.
TEST_F(UpdateScreenTest, TheListOfHostsOpensTheUpdateTheMasterAnnounces) {
  ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
  const std::string manifest = MakeManifest(9, src_.files, keys_.sec);
  src_.Serve(manifest);
  std::vector<uint8_t> framed;
  for (const std::vector<uint8_t>& r : src_.Records(manifest)) {
    framed.push_back(uint8_t(r.size()));
    framed.insert(framed.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(WriteFileAtomic("update.bin", framed.data(), framed.size()));
  test::Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster",
                       {"--deadline-ms", "120000", "--update", "9:" + std::filesystem::absolute("update.bin").string()});
  const std::string port = master.WaitFor("port ", test::NowMs() + 10000);
  ASSERT_FALSE(port.empty()) << master.text;
  CopyText(g_masterHost, "127.0.0.1", sizeof g_masterHost);
  g_masterPort = std::atoi(port.c_str());
  CopyText(g_userName, "Player", sizeof g_userName);
  g_updateNumber = 1;

  ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_dispgame")));
  ASSERT_TRUE(RealFramesUntil([&] { return Shows(TranslateMessageText("start download")); }, 30000)) << master.text;
  EXPECT_TRUE(master.WaitForText("update 1 for Player", test::NowMs() + 1000)) << master.text;
  EXPECT_TRUE(Shows("data/readme.txt  0 KB"));
  ASSERT_NE(g_meetingRoom, nullptr);
  KeepShot("update_over_list");
  const std::string mirror = std::string(g_updateServer) + "  Local";
  ASSERT_TRUE(ClickText(mirror.c_str()));
  ASSERT_TRUE(FramesUntil([] { return QuitRequested(); }, 3000)) << UpdateError();
  EXPECT_EQ(test::WaitForProgramRun(), "new\n");
  EXPECT_EQ(test::ReadText("data/readme.txt"), "new readme");
}

}  // namespace
}  // namespace kvz
