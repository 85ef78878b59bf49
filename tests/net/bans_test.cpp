// The ban list and its file: lengths, renewals and the 400-entry limit, expiry, damaged files that are
// reported and never written over, and two instances banning at once without losing a ban.
#include <fstream>
#include <iterator>
#include <set>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "net/bans.h"
#include "tests/net/net_fixture.h"
#include "tests/temp_folder.h"
#include "tests/two_writers.h"

namespace kvz::test {
namespace {

struct BanListTest : NetTest {
  TempFolder folder;
  void SetUp() override {
    NetTest::SetUp();
    g_banFileName = folder.path + "/misc/bans.ban";
    g_bans = BanList{};
  }
  static const BanEntry* Find(const char* name) {
    for (int i = 0; i < g_bans.count; ++i)
      if (std::strcmp(g_bans.entries[i].userName, name) == 0) return &g_bans.entries[i];
    return nullptr;
  }
  static std::vector<uint8_t> FileBytes() {
    std::vector<uint8_t> bytes;
    ReadWholeFile(g_banFileName, bytes);
    return bytes;
  }
  // A file in the ban format with the given old-section and entry counts and no more.
  static void WriteHeader(int32_t old, int32_t count) {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, g_banFileName, "KVZBAN", kBanFileVersion));
    f.WriteInt(old);
    f.WriteInt(count);
    ASSERT_TRUE(f.Close());
  }
};

TEST_F(BanListTest, LengthsRenewalsAndTheOldestMakingWay) {
  struct Case {
    const char* name;
    int days, hours;
  } cases[] = {{"twelve", 0, 12}, {"one day", 1, 24}, {"week", 7, 168}};
  for (const Case& c : cases) AddBan(c.name, c.days);
  g_bans = BanList{};
  ASSERT_TRUE(LoadBans(true));
  ASSERT_EQ(g_bans.count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_bans.entries[i].hours, cases[i].hours) << cases[i].name;

  // The same name in other letters is the same ban, renewed with its new length.
  const uint64_t first = g_bans.entries[0].time;
  AddBan("TWELVE", 2);
  EXPECT_EQ(g_bans.count, 3);
  EXPECT_EQ(g_bans.entries[0].hours, 48);
  EXPECT_GE(g_bans.entries[0].time, first);
  EXPECT_TRUE(IsBanned("Twelve"));

  // The 401st name pushes out the oldest; a long name is cut to 23 characters.
  for (int i = 3; i < kMaxBans; ++i) AddBan(("user " + std::to_string(i)).c_str(), 1);
  EXPECT_EQ(g_bans.count, kMaxBans);
  AddBan("a name that is much longer than twenty-three", 1);
  EXPECT_EQ(g_bans.count, kMaxBans);
  EXPECT_FALSE(IsBanned("twelve"));
  EXPECT_TRUE(IsBanned("one day"));
  EXPECT_STREQ(g_bans.entries[kMaxBans - 1].userName, "a name that is much lon");
  UnbanUser("ONE DAY");
  EXPECT_FALSE(IsBanned("one day"));
  EXPECT_EQ(g_bans.count, kMaxBans - 1);
}

TEST_F(BanListTest, ABanLastsUntilItsEndAndTheEditorsChangesAreKept) {
  AddBan("ending", 0);
  AddBan("shortened", 0);
  const uint64_t t = g_bans.entries[0].time;
  const uint64_t end = t + 12 * kFileTimeHour;
  ExpireBans(end);
  EXPECT_EQ(g_bans.count, 2) << "a ban that ends now still holds";
  ExpireBans(end + 1);
  EXPECT_EQ(g_bans.count, 1);

  // The editor's changes are made to the file as it is: a ten-hour ban less a day leaves no time, and
  // the next load drops it.
  ChangeBanHours("shortened", -2);
  ASSERT_TRUE(Find("shortened"));
  EXPECT_EQ(Find("shortened")->hours, 10);
  ChangeBanHours("shortened", -24);
  EXPECT_EQ(Find("shortened")->hours, 0);
  EXPECT_EQ(BanTimeLeftText(*Find("shortened"), Find("shortened")->time), "0:00");
  BanEntry week;
  week.time = 0;
  week.hours = 7 * 24 + 5;
  EXPECT_EQ(BanTimeLeftText(week, 30 * 60 * 10000000ull), "7 days 4:30");
  week.hours = 30;
  EXPECT_EQ(BanTimeLeftText(week, 0), "1 day 6:00");
  platform::SleepMs(2);
  ASSERT_TRUE(LoadBans(true));
  EXPECT_FALSE(Find("shortened"));
  EXPECT_TRUE(Find("ending"));
}

TEST_F(BanListTest, ADamagedFileIsReportedKeepsTheListAndIsNeverWrittenOver) {
  AddBan("kept", 1);
  struct Case {
    const char* name;
    int32_t old, count;
  } cases[] = {{"old section of 51", 51, 0}, {"negative count", 0, -1}, {"count beyond the file", 0, 3}};
  for (const Case& c : cases) {
    ClearMessages();
    WriteHeader(c.old, c.count);
    const std::vector<uint8_t> damaged = FileBytes();
    EXPECT_FALSE(LoadBans(true)) << c.name;
    EXPECT_TRUE(Saw("File is corrupted :")) << c.name;
    EXPECT_EQ(g_bans.count, 1) << c.name;
    AddBan("new", 1);
    EXPECT_EQ(FileBytes(), damaged) << c.name;
    EXPECT_TRUE(IsBanned("new")) << "still banned in memory: " << c.name;
    RemoveBan("new");
  }
  // A missing file leaves the list as it is; the next save makes one.
  std::remove(g_banFileName.c_str());
  ASSERT_TRUE(LoadBans(true));
  EXPECT_EQ(g_bans.count, 1);
  AddBan("again", 1);
  BanList read;
  EXPECT_EQ(ReadBanFile(g_banFileName, read), 1);
  EXPECT_EQ(read.count, 2);
}

// Two instances of the program banning at the same time: every ban of both is in the file at the end,
// and whenever a reader looks, the file reads whole.
TEST_F(BanListTest, TwoInstancesBanningAtOnceLoseNoBanAndNeverTearTheFile) {
  AddBan("first", 1);
  constexpr int kEach = 60;
  int torn = 0, reads = 0;
  const WritersDone done = RaceTwoWriters(
      [](int k) {
        for (int i = 0; i < kEach; ++i) AddBan((std::string(k ? "b" : "a") + std::to_string(i)).c_str(), 1);
        return 0;
      },
      [&] {
        BanList seen;
        ++reads;
        torn += ReadBanFile(g_banFileName, seen) != 1;
      });
  const int* status = done.status;
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  ASSERT_TRUE(LoadBans(true));
  std::set<std::string> names;
  for (int i = 0; i < g_bans.count; ++i) names.insert(g_bans.entries[i].userName);
  EXPECT_EQ(names.size(), size_t(2 * kEach + 1));
  EXPECT_TRUE(names.count("first") && names.count("a59") && names.count("b59"));
  // Nothing but the file and its lock is left in the folder.
  EXPECT_EQ(ListFiles(folder.path + "/misc"), (std::vector<std::string>{"bans.ban", "bans.ban.lock"}));
}

}  // namespace
}  // namespace kvz::test
