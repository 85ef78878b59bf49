// The Driver tab as players share a computer: drivers created, switched, renamed and deleted, one
// profile file each; a typed name stays a file of the profile folder; a rename that cannot be written
// keeps the driver and his file; the auto clutch follows the car's gearbox; the body model arrows stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/human_system.h"
#include "screens/driver_tab.h"
#include "tests/full_disk.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

class DriverTabTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    test::OptionsFixture::SetUp();
    if (HasFatalFailure()) return;
    g_controlType = 0;
    ASSERT_EQ(SavePlayerProfile(), 1);
  }
  void TearDown() override {
    g_humans.entries.clear();
    test::OptionsFixture::TearDown();
  }
  static bool Profile(const char* name) { return FileExists(std::string("data/misc/") + name + ".ply") != 0; }
  // The names on disk, exactly as spelled.
  static bool ExactFile(const char* name) {
    for (const std::string& f : ListFiles("data/misc", ".ply"))
      if (f == std::string(name) + ".ply") return true;
    return false;
  }
  // A name typed into the entry a button opens, then Enter.
  void Enter(const char* button, const char* name) {
    ASSERT_TRUE(ClickText(button)) << button;
    Frame();
    for (int i = 0; i < 30; ++i) Type("\b");
    Type(name);
    Type("\r");
    Frames(2);
  }
  void NewDriver(const char* name) { Enter(Shows(Tx("3g_adnewply")) ? Tx("3g_adnewply") : Tx("3a_new_butt"), name); }
  void Rename(const char* name) { Enter(g_plyName, name); }
};

TEST_F(DriverTabTest, DriversAreCreatedSwitchedAndRenamedOneFileEach) {
  OpenOptions(kOptionsDriver);
  g_speedDisplay = 1;  // Tester's choice, saved as the driver changes
  NewDriver("Alice");
  EXPECT_STREQ(g_plyName, "Alice");
  EXPECT_TRUE(ExactFile("Alice"));
  EXPECT_EQ(g_speedDisplay, 1);  // a new driver starts from the current options
  ASSERT_TRUE(Shows("Tester"));
  g_speedDisplay = 0;

  // A driver of that name exists already, in whatever case.
  NewDriver("tester");
  EXPECT_TRUE(Shows(Tx("3g_plyexist")));
  EXPECT_STREQ(g_plyName, "Alice");
  Esc();
  Frame();
  EXPECT_FALSE(Shows(Tx("3g_plyexist")));  // Esc closes the box alone

  ASSERT_TRUE(ClickText("Tester"));
  Frame();
  EXPECT_STREQ(g_plyName, "Tester");
  EXPECT_EQ(g_speedDisplay, 1);
  EXPECT_TRUE(Shows("Alice"));
  EXPECT_FALSE(Shows("Tester") && FindText("Tester")->kind == 0);  // not listed among the others

  // Only the case changes: the one file takes the new spelling.
  Rename("TESTER");
  EXPECT_STREQ(g_plyName, "TESTER");
  EXPECT_TRUE(ExactFile("TESTER"));
  EXPECT_FALSE(ExactFile("Tester"));
  Rename("Alice");
  EXPECT_TRUE(Shows(Tx("3g_plyexist")));
  EXPECT_STREQ(g_plyName, "TESTER");
  Esc();
  Frame();
  Rename("Bob");
  EXPECT_STREQ(g_plyName, "Bob");
  EXPECT_TRUE(ExactFile("Bob"));
  EXPECT_FALSE(Profile("TESTER"));
  g_speedDisplay = 0;
  ASSERT_EQ(LoadPlayerProfile(false), 1);
  EXPECT_EQ(g_speedDisplay, 1);
}

TEST_F(DriverTabTest, ARenameThatCannotBeWrittenKeepsTheDriverAndHisFile) {
  OpenOptions(kOptionsDriver);
  ASSERT_TRUE(ClickText(g_plyName));
  Frame();
  for (int i = 0; i < 30; ++i) Type("\b");
  Type("Renamed");
  {
    test::FullDisk full;
    Type("\r");
  }
  Frames(2);
  EXPECT_STREQ(g_plyName, "Tester");
  EXPECT_TRUE(Profile("Tester"));
  EXPECT_FALSE(Profile("Renamed"));
  g_hornType = 4;
  ASSERT_EQ(LoadPlayerProfile(false), 1);  // still whole
}

// The entry writes a separator as its escape, so "A/B" is one name; a name with ".." in it is refused
// with a message.
TEST_F(DriverTabTest, TypedNamesStayFilesOfTheProfileFolder) {
  OpenOptions(kOptionsDriver);
  NewDriver("A/B");
  EXPECT_STREQ(g_plyName, "A^sB");
  EXPECT_TRUE(ExactFile("A^sB"));
  Rename("../../Mallory");
  EXPECT_STREQ(g_plyName, "A^sB");
  EXPECT_GE(Find("^s..^sMallory", 12), 0);  // "... illegal"
  Esc();
  Frame();
  NewDriver("../Eve");  // the leading dots cannot be typed
  EXPECT_STREQ(g_plyName, "^sEve");
  EXPECT_TRUE(ExactFile("^sEve"));
  for (const std::string& f : ListFiles(".", ".ply")) ADD_FAILURE() << f;
  for (const std::string& f : ListFiles("data", ".ply")) ADD_FAILURE() << f;
  EXPECT_EQ(ListFiles("data/misc", ".ply").size(), 3u);
}

TEST_F(DriverTabTest, DeletingLoadsTheNewestOtherDriver) {
  OpenOptions(kOptionsDriver);
  EXPECT_FALSE(Shows(Tx("3a_del_butt")));  // nobody else: only "add new driver"
  NewDriver("Alice");
  g_hornType = 2;
  NewDriver("Carol");
  ASSERT_TRUE(ClickText(Tx("3a_del_butt")));
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_smallyes")));
  Frames(2);
  EXPECT_FALSE(Profile("Carol"));
  EXPECT_STREQ(g_plyName, "Alice");
  EXPECT_EQ(g_hornType, 2);
  EXPECT_TRUE(Profile("Tester"));
}

TEST_F(DriverTabTest, AProfileThatCannotBeLoadedKeepsNameAndPlate) {
  ASSERT_TRUE(WriteFileAtomic("data/misc/Broken.ply", "KVZPLY", 6));
  std::memcpy(g_numberPlate, "KVZ 55\0", 8);
  OpenOptions(kOptionsDriver);
  ASSERT_TRUE(ClickText("Broken"));
  Frame();
  EXPECT_STREQ(g_plyName, "Tester");
  EXPECT_EQ(std::memcmp(g_numberPlate, "KVZ 55", 6), 0);
  EXPECT_TRUE(Said("Broken"));
}

// The clutch row belongs to the gearbox of the car in question: a paddle-shift car's is always
// automatic; an H-pattern box driven sequentially has its own setting.
TEST_F(DriverTabTest, TheAutoClutchRowFollowsTheGearbox) {
  g_autoGearShift = 0;
  CopyText(g_selectedCar, "GRANDE PRIX", sizeof g_selectedCar);
  OpenOptions(kOptionsDriver);
  int row = Find(Tx("3a_autoclch"), 14);
  ASSERT_GE(row, 0);
  EXPECT_STREQ(g_buttons[row + 1].text.Text(), Tx("3a_smlysbrk"));
  EXPECT_EQ(g_buttons[row + 1].owner, nullptr);
  CloseOptions();

  CopyText(g_selectedCar, "DE VEV", sizeof g_selectedCar);
  g_autoClutchHSequential = 1;
  OpenOptions(kOptionsDriver);
  EXPECT_TRUE(Shows(Tx("3h_seq_hpat")) || Find("Settings for", 16) >= 0);
  row = Find(Tx("3a_autoclch"), 14);
  ASSERT_GE(row, 0);
  ClickButton(row + 1);
  EXPECT_EQ(g_autoClutchHSequential, 0);
  // Automatic shifting leaves the clutch alone: no row.
  ClickButton(Find(Tx("3a_autogear"), 14) + 1);
  EXPECT_EQ(g_autoGearShift, 1);
  EXPECT_LT(Find(Tx("3a_autoclch"), 14), 0);
}

TEST_F(DriverTabTest, BodyModelArrowsSkipHiddenModelsAndStopAfterOneTurn) {
  g_humans.entries.resize(4);
  for (ModelEntry& e : g_humans.entries) e.flags = 0;
  g_humans.entries[2].flags = 1;
  g_driverBodyModel = 0;
  OpenOptions(kOptionsDriver);
  ASSERT_TRUE(ClickText("\x9B"));
  Frame();
  EXPECT_EQ(g_driverBodyModel, 2);
  ASSERT_TRUE(ClickText("\x9B"));
  Frame();
  EXPECT_EQ(g_driverBodyModel, 2);  // round again to the only one shown
  g_humans.entries[2].flags = 0;
  ASSERT_TRUE(ClickText("\x8B"));
  Frame();
  EXPECT_EQ(g_driverBodyModel, 2);  // none can be shown: the arrows stop
}

TEST_F(DriverTabTest, LeavingWhileAGuestConnectsKeepsTheTab) {
  OpenOptions(kOptionsDriver);
  g_netSession.guestConnecting = 1;
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frames(3);
  EXPECT_NE(g_driverTab, nullptr);
  EXPECT_TRUE(Said(Tx("3g_waitplyc")));
  g_netSession.guestConnecting = 0;
  Esc();
  Frames(3);
  EXPECT_EQ(g_driverTab, nullptr);
  EXPECT_EQ(g_optionsScreen, nullptr);
}

}  // namespace
}  // namespace kvz
