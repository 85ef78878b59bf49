// The list of hosts and the meeting room as a player uses them: this process is the player's program
// (its menus driven through the input handlers, drawn offscreen), the test master server and three
// hosts of the real program run as separate processes on loopback. The player opens the multiplayer
// menu, sees the hosts with their pings and settings, filters and sorts them, chats in the meeting
// room and joins a host from the list; a host that stops answering drops out of the list.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/cmdline.h"
#include "core/profile.h"
#include "display/human_system.h"
#include "core/textutil.h"
#include "net/host_list.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "render/bmp.h"
#include "ui/line_edit.h"
#include "screens/meeting_room.h"
#include "tests/headless_settings.h"
#include "tests/net/peer_process.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

using test::NowMs;
using test::Process;
using test::FreePort;

// One host of the real program in its own copy of the generated data.
struct Host {
  std::string home;
  std::unique_ptr<Process> program;
  Host(const std::string& name, int masterPort, std::vector<std::string> args) {
    char tmpl[] = "/tmp/kvz-lobby-XXXXXX";
    home = mkdtemp(tmpl);
    EXPECT_TRUE(test::CopyGeneratedData("--small", home));
    std::ofstream(home + "/cfg.txt") << "Master Host 127.0.0.1\nMaster Port " << masterPort << "\nPly Name " << name
                                     << "\nUser Name " << name << "\nWelcome K 0\n"
                                     << test::kUnwatchedFrames;
    setenv("KVZ_HOME", home.c_str(), 1);
    setenv("KVZ_NO_MSGBOX", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    args.insert(args.begin(), {"/host=" + name, "/usemaster=yes", "/port=" + std::to_string(FreePort())});
    args.insert(args.end(), {"/log=run.log", "/ndebug=yes"});
    program = std::make_unique<Process>(std::string(KVZ_BUILD_DIR) + "/kvz", args);
    unsetenv("KVZ_HOME");
  }
  ~Host() {
    if (program && program->pid > 0) kill(program->pid, SIGCONT);
    program.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

class LobbyTest : public test::MenuTest {
 protected:
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (const HostEntry& e : g_hostLists.shown)
      if (e.status == kHostComplete) names.push_back(StripColourCodes(e.name));
    return names;
  }
  const HostEntry* Shown(const std::string& name) const {
    for (const HostEntry& e : g_hostLists.shown)
      if (StripColourCodes(e.name) == name) return &e;
    return nullptr;
  }
};

TEST_F(LobbyTest, APlayerListsFiltersSortsChatsAndJoinsAHostOfTheList) {
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--user", "Player:secret", "--deadline-ms", "300000"});
  const std::string port = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(port.empty()) << master.text;
  const int masterPort = std::atoi(port.c_str());
  Host alpha("Alpha", masterPort, {"/track=DO2"}), bravo("Bravo", masterPort, {"/track=HO1", "/cruise=yes"}),
      charlie("Charlie", masterPort, {"/track=DE1", "/resetallowed=yes"});
  for (const char* name : {"Alpha", "Bravo", "Charlie"})
    ASSERT_TRUE(master.WaitForText(std::string("registered ") + name, NowMs() + 90000)) << master.text;

  CopyText(g_masterHost, "127.0.0.1", sizeof g_masterHost);
  g_masterPort = masterPort;
  CopyText(g_userName, "Player", sizeof g_userName);
  g_onlinePassword = "secret";
  g_mpFilter = 0;
  g_carsY = g_carsN = 0;
  g_hostSortKey = 2;

  ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
  ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
  Frame();
  KeepShot("menu");
  ASSERT_TRUE(ClickText(Tx("3a_dispgame")));
  ASSERT_TRUE(RealFramesUntil([&] { return g_meetingRoom && g_meetingRoom->state == kMeetList; }, 30000))
      << master.text;
  // Every host answered the check with its name, ping and settings.
  EXPECT_EQ(g_hostLists.canJoin, 3);
  EXPECT_EQ(g_hostLists.noReply, 0);
  ASSERT_TRUE(Shown("Alpha") && Shown("Bravo") && Shown("Charlie"));
  EXPECT_NE(std::string(Shown("Alpha")->track).find("Dozezedov"), std::string::npos) << Shown("Alpha")->track;
  EXPECT_NE(std::string(Shown("Bravo")->track).find("Hovrin"), std::string::npos) << Shown("Bravo")->track;
  EXPECT_TRUE(Shown("Bravo")->flags & kHostCruise);
  EXPECT_TRUE(Shown("Charlie")->flags & kHostCanReset);
  EXPECT_EQ(Shown("Alpha")->connections, 1);
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) EXPECT_TRUE(Shows(name)) << name;
  char ping[32];
  std::snprintf(ping, sizeof ping, Tx("3g_txt_x_ms"), int(Shown("Alpha")->ping));
  EXPECT_TRUE(Shows(ping)) << ping;
  char letters[9];
  FlagLetters(Shown("Bravo")->flags, letters);
  EXPECT_NE(std::string(letters).find('C'), std::string::npos) << letters;
  EXPECT_TRUE(Shows(letters)) << letters;
  KeepShot("list");

  // Filters: the cruise host and then the can-reset host are hidden, and come back.
  ASSERT_TRUE(ClickText(Tx("3h_sr_cruis")));
  Frame();
  EXPECT_EQ(ShownNames().size(), 2u);
  EXPECT_FALSE(Shows("Bravo"));
  ASSERT_TRUE(ClickText(Tx("3h_sr_arcad")));
  Frame();
  EXPECT_EQ(ShownNames(), std::vector<std::string>{"Alpha"});
  KeepShot("filtered");
  ASSERT_TRUE(ClickText(Tx("3h_sr_cruis")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3h_sr_arcad")));
  Frame();
  EXPECT_EQ(ShownNames().size(), 3u);
  // Sorting: by name ascending, by track name ascending.
  ASSERT_TRUE(ClickText(Tx("3a_glc_name")));
  Frame();
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  ASSERT_TRUE(ClickText(Tx("3a_glc_trak")));
  Frame();
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));  // Devar, Dozezedov, Hovrin
  KeepShot("sorted");

  // A host that stops answering drops out of the list on the next check.
  kill(charlie.program->pid, SIGSTOP);
  ASSERT_TRUE(ClickText(Tx("3a_rfrshlst")));
  ASSERT_TRUE(RealFramesUntil([&] { return g_meetingRoom && g_meetingRoom->state == kMeetList; }, 30000));
  EXPECT_EQ(g_hostLists.canJoin, 2);
  EXPECT_EQ(g_hostLists.noReply, 1);
  EXPECT_FALSE(Shown("Charlie"));
  kill(charlie.program->pid, SIGCONT);

  // The meeting room: the player enters, is welcomed, and chats.
  // The button counts the racers in the room as the master last reported them.
  const std::string room = std::string(Tx("3b_meetroom")) + " (" + std::to_string(g_meetingRoom->racers) + ")";
  ASSERT_TRUE(ClickText(room.c_str())) << room;
  ASSERT_TRUE(RealFramesUntil([&] { return g_lobbyState == 1 && CanChat(g_meetingRoom); }, 20000))
      << (master.Load(), master.text) << " state " << (g_meetingRoom ? g_meetingRoom->state : -1);
  EXPECT_TRUE(master.WaitForText("room Player", NowMs() + 5000));
  Type("hello lobby\r");
  ASSERT_TRUE(master.WaitForText("chat Player: hello lobby", NowMs() + 10000)) << master.text << "line [" << g_lineEdit.text << "]";
  ASSERT_TRUE(RealFramesUntil(
      [&] { return std::string(g_room.lines[kRoomLines - 1].text) == "hello lobby"; }, 10000));
  EXPECT_EQ(g_room.lines[kRoomLines - 1].type, kRoomChat);
  EXPECT_STREQ(g_room.lines[kRoomLines - 1].name, "Player");
  EXPECT_TRUE(g_room.lines[kRoomLines - 1].own);
  EXPECT_EQ(g_room.userCount, 1);
  EXPECT_STREQ(g_room.users[0].name, "Player");
  KeepShot("room");

  // The "?" of the first host asks the master who is on it; the user's name is asked for in turn.
  const Button* question = nullptr;
  for (int i = 0; i < g_buttonCount && !question; ++i)
    if (g_buttons[i].owner && g_buttons[i].text.Text() && std::strcmp(g_buttons[i].text.Text(), "?") == 0)
      question = &g_buttons[i];
  ASSERT_NE(question, nullptr);
  const std::string firstHost = StripColourCodes(g_hostLists.shown[0].name);
  Click((question->x0 + question->x1) / 2, (question->y0 + question->y1) / 2);
  ASSERT_TRUE(RealFramesUntil([] { return g_room.detailsShown && g_room.detailCount == 1 && g_room.details[0].name[0]; },
                              10000));
  EXPECT_EQ(std::string(g_room.details[0].name), firstHost);
  EXPECT_EQ(std::string(g_room.hostName), firstHost);
  KeepShot("details");

  // Joining Alpha from the list in the room: the master hears where the player goes, and the player
  // ends up in Alpha's session.
  // The room hears it as "her" way: the driver's body model is a female one (the start-up's human
  // system names the models).
  struct Humans {
    bool loadedHere = g_humans.EntryCount() == 0;
    ~Humans() {
      if (loadedHere) FreeHumanSystem();
    }
  } humans;
  ASSERT_TRUE(!humans.loadedHere || LoadHumanSystem());
  for (int e = 0; e < g_humans.EntryCount(); ++e)
    if ((g_humans.entries[size_t(e)].flags & 1) && BodyModelGender(e) == 1) g_driverBodyModel = e;
  ASSERT_EQ(BodyModelGender(g_driverBodyModel), 1);
  ASSERT_TRUE(ClickText("Alpha"));
  ASSERT_TRUE(master.WaitForText("goes to Alpha (her)", NowMs() + 10000)) << master.text;
  ASSERT_TRUE(RealFramesUntil([&] { return g_netSession.multiplayer != 0; }, 60000)) << master.text;
  EXPECT_EQ(g_meetingRoom, nullptr);
  EXPECT_TRUE(master.WaitForText("authorise Player 0", NowMs() + 5000)) << master.text;
  RealFramesUntil([] { return false; }, 1000);
  KeepShot("joined");
}

}  // namespace
}  // namespace kvz
