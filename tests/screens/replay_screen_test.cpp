// The replay selection screen opened from the main menu over real recordings: the header of the chosen
// replay, renames that never overwrite and stay plain names, deletes that ask first, playing through the
// menu's own start, and the list's kinds, order and scrolling.
#include <cstring>
#include <fstream>

#include "core/config.h"
#include "core/fileutil.h"
#include "race/race_services.h"
#include "race/replay_services.h"
#include "screens/replay_screen.h"
#include "tests/screens/menu_fixture.h"

namespace kvz {
namespace {

using test::g_lines;

class ReplayScreenTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_allSprMpr = 0;
    g_replaySort = kSortNewest;
  }

  // A practice driven a moment and saved under the name.
  void Record(const char* name) {
    ASSERT_TRUE(FramesUntil([&] { return TrackLoaded() && MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_spselect")));
    JoinFromGarage();
    for (int i = 0; i < 80; ++i) Frame();
    EndSession();
    ASSERT_TRUE(SaveSprReplay(name, false));
    Frame();
  }
  void OpenReplays() {
    ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }, 10));
    ASSERT_TRUE(ClickText(Tx("3g_repl_sel")));
    Frame();
    ASSERT_NE(g_replayScreen, nullptr);
  }
  // Types into the open text entry in place of what it offered, then Enter.
  void Answer(const char* text) {
    Type(std::string(70, '\b').c_str());
    Type(text);
    Type("\r");
    Frame();
  }
  static bool Spr(const char* name) { return FileExists(std::string("data/spr/") + name + ".spr"); }
};

// Choosing a replay shows its header; a rename onto another replay's name (in any case) or to a name
// that is not plain changes nothing; a free name renames it and keeps it selected; delete asks, "no"
// keeps the file, "yes" removes it.
TEST_F(ReplayScreenTest, ChosenReplayIsRenamedOnlyToAFreeNameAndDeletedAfterAsking) {
  Record("lap_one");
  Record("lap_two");
  OpenReplays();
  ASSERT_TRUE(ClickText("lap_one"));
  Frame();
  for (const char* line : {"^7lap_one", "Dozezedov", Tx("3g_cfg_grci")}) EXPECT_TRUE(Shows(line)) << line;
  EXPECT_TRUE(Shows(Tx("3g_play_btn")));
  EXPECT_EQ(g_replayScreen->list.count, 2);

  struct Refused {
    const char* name;
    const char* says;
  } refused[] = {{"LAP_TWO", GetMessageText(34)}, {"../lap_x", "Invalid characters"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(ClickText(Tx("3g_rename_b")));
    Frame();
    Answer(r.name);
    EXPECT_TRUE(Shows(r.says));
    ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
    Frame();
    EXPECT_TRUE(Spr("lap_one"));
    EXPECT_TRUE(Spr("lap_two"));
  }
  ASSERT_TRUE(ClickText(Tx("3g_rename_b")));
  Frame();
  Answer("best lap");
  EXPECT_FALSE(Spr("lap_one"));
  EXPECT_TRUE(Spr("best lap"));
  EXPECT_TRUE(Shows("^7best lap"));  // still chosen, under its new name

  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  EXPECT_TRUE(Shows(Tx("3g_deletrep")));
  ASSERT_TRUE(ClickText(Tx("3a_small_no")));
  Frame();
  EXPECT_TRUE(Spr("best lap"));
  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_smallyes")));
  Frame();
  EXPECT_FALSE(Spr("best lap"));
  EXPECT_EQ(g_replayScreen->list.count, 1);
  EXPECT_FALSE(Shows(Tx("3g_play_btn")));  // nothing chosen now
}

// Play hands the name to the menu, which starts it; the replay list closes; the played replay is the one
// chosen when the list opens again.
TEST_F(ReplayScreenTest, PlayStartsTheReplayFromTheMenuAndItStaysChosen) {
  Record("lap_one");
  Record("lap_two");
  OpenReplays();
  ASSERT_TRUE(ClickText("lap_one"));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3g_play_btn")));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  EXPECT_EQ(g_replayScreen, nullptr);
  EXPECT_STREQ(PlayingSprName(), "lap_one");
  EndSession();
  OpenReplays();
  EXPECT_TRUE(Shows("^7lap_one"));
  // A second click on the chosen row plays it too.
  ASSERT_TRUE(ClickText("lap_two"));
  Frame();
  ASSERT_TRUE(ClickText("lap_two"));
  ASSERT_TRUE(FramesUntil([] { return g_gameSession != nullptr; }, 20));
  EXPECT_STREQ(PlayingSprName(), "lap_two");
}

// Single-player and multiplayer replays in one list with their tags, or one kind alone; 36 replays get
// the scroll bar; the remembered replay at index 35 is the last visible row.
TEST_F(ReplayScreenTest, KindsOrderAndScrolling) {
  Record("a00");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("data/spr/a00.spr", bytes));
  for (int i = 1; i < 36; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data/spr/a%02d.spr", i);
    ASSERT_TRUE(WriteFileAtomic(name, bytes.data(), bytes.size()));
  }
  ASSERT_TRUE(MakeFolder("data/mpr"));
  std::ofstream("data/mpr/online.mpr", std::ios::binary) << std::string("KVZMPR\x00\x05", 8);
  g_replaySort = kSortByName;
  RememberReplay(0, "A35");
  OpenReplays();
  ReplayScreen* r = g_replayScreen;
  ASSERT_EQ(r->list.count, 37);
  EXPECT_EQ(r->firstRow, 1);  // "a35" is the 36th name: the last of the 35 rows shown
  EXPECT_TRUE(Shows("^7a35"));
  EXPECT_TRUE(Shows("MPR"));
  // The kind buttons above the list: single-player replays alone, then multiplayer ones alone.
  Click(0.575f, 0.925f);
  Frame();
  EXPECT_EQ(r->list.count, 36);
  EXPECT_FALSE(Shows("online"));
  EXPECT_EQ(r->firstRow, 1);
  Click(0.825f, 0.925f);
  Frame();
  ASSERT_EQ(r->list.count, 1);
  ASSERT_TRUE(ClickText("online"));
  Frame();
  // A header and nothing more: the multiplayer reader cannot open it.
  EXPECT_TRUE(Shows("Could not open file : online"));
  EXPECT_FLOAT_EQ(GetListScale(38), 1.0f);
  EXPECT_FLOAT_EQ(GetListScale(76), 0.5f);
}

}  // namespace
}  // namespace kvz
