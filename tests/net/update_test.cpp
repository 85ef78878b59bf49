// The program update end to end in a program folder of the test: the update's records as the master
// link hands them over, its files from an update server of the test on loopback, the check against the
// signed list, and the restart program (the real one) that puts the set in place once the program has
// ended and starts the program again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/bytes.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/services.h"
#include "net/connections.h"
#include "net/downloads.h"
#include "net/update.h"
#include "platform/clock.h"
#include "platform/signature.h"
#include "platform/spawn.h"
#include "tests/net/update_fixture.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

using test::ProgramScript;
using test::ReadText;
using test::Text;

// Public: the cases' lambdas change the update the test serves.
class UpdateTest : public ::testing::Test {
 public:
  void SetUp() override {
    BuildCrcTable();
    test::MakeProgramFolder();
    std::snprintf(g_updateKey, sizeof g_updateKey, "%s", keys_.PublicHex().c_str());
    // As the program starts: the update number read, the instance lock held.
    ReadUpdateConfig();
    ASSERT_TRUE(AcquireWinsock(4));
  }
  void TearDown() override {
    CancelUpdate();
    ResetUpdateInfo();
    ReleaseWinsock(4);
    platform::ReleaseInstanceLock();
    g_updateKey[0] = g_updateServer[0] = g_updateSite[0] = 0;
  }
  void Offer(const std::string& manifest) {
    src_.Serve(manifest);
    src_.Announce(manifest);
    EXPECT_FALSE(EndUpdateInfo()) << "every file from the default server: no mirror list is asked for";
  }
  std::string Signed(const test::SigningKeys& keys) { return MakeManifest(7, src_.files, keys.sec); }
  // Downloads every file as the update screen does, each frame; the stage it ended in.
  int Run() {
    if (const char* why = StartUpdate(0)) {
      error_ = why;
      return kUpdateFailed;
    }
    for (int i = 0; i < 20000 && StepUpdate() == kUpdateDownloading; ++i) {
      SkinDownloadFinished();
      platform::SleepMs(1);
    }
    error_ = UpdateError();
    return StepUpdate();
  }
  // The program ends (its instance lock goes); the restart program then does its work and starts
  // the program again, which leaves its word.
  std::string EndProgramAndWatchRestart() {
    platform::ReleaseInstanceLock();
    return test::WaitForProgramRun();
  }
  void ExpectOldProgram() {
    EXPECT_EQ(ReadText("kvz"), ProgramScript("old"));
    EXPECT_EQ(ReadText("data/readme.txt"), "old readme");
    EXPECT_FALSE(FileExists("kvz.kvznew"));
    EXPECT_FALSE(FileExists("data/readme.txt.kvznew"));
  }

  test::TempFolder folder_;
  test::SigningKeys keys_, otherKeys_;
  test::UpdateSource src_;
  std::string error_;
};

TEST_F(UpdateTest, SignedUpdateInstallsEveryFileAndTheProgramStartsOnTheNewOnes) {
  Offer(Signed(keys_));
  ASSERT_EQ(Run(), kUpdateReady) << error_;
  std::string why;
  ASSERT_TRUE(RestartForUpdate(&why)) << why;
  EXPECT_TRUE(FileExists(kRestartListFile));
  // The restart program waits while the program still runs: nothing changed yet.
  platform::SleepMs(200);
  ExpectOldProgram();
  EXPECT_EQ(EndProgramAndWatchRestart(), "new\n");
  EXPECT_EQ(ReadText("kvz"), ProgramScript("new"));
  EXPECT_EQ(ReadText("data/readme.txt"), "new readme");
  EXPECT_EQ(ReadText("data/update_result.txt"), "installed\n");
  EXPECT_NE(ReadText(kUpdateConfigFile).find("Update 7\n"), std::string::npos);
  EXPECT_FALSE(FolderExists(kUpdateStaging));
  EXPECT_FALSE(FileExists(kRestartListFile));
  // Started again, the program knows its new update number.
  ReadUpdateConfig();
  EXPECT_EQ(g_updateNumber, 7);
}

// What the program itself refuses: nothing is staged for install, the restart program is never
// started, and the reason is the update's error.
TEST_F(UpdateTest, AnUpdateThatDoesNotVerifyInstallsNothingAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<std::string(UpdateTest&)> prepare;  // gives the signed list the server sends
    const char* why;
  };
  const Case cases[] = {
      {"one byte changed (the record's CRC follows it)",
       [](UpdateTest& t) {
         const std::string m = t.Signed(t.keys_);
         t.src_.served[1].second[2] ^= 0x20;
         return m;
       },
       "Not as signed : data/readme.txt"},
      {"signed with another key", [](UpdateTest& t) { return t.Signed(t.otherKeys_); },
       "The update is not signed with the update key"},
      {"a file the signed list does not name",
       [](UpdateTest& t) {
         const std::string m = t.Signed(t.keys_);
         t.src_.served.push_back({"data/extra.txt", Text("extra")});
         return m;
       },
       "Not in the signed list : data/extra.txt"},
      {"a damaged signed list",
       [](UpdateTest& t) {
         std::string m = t.Signed(t.keys_);
         m[200] ^= 1;
         return m;
       },
       "The update is not signed with the update key"},
      {"no update key set",
       [](UpdateTest& t) {
         std::memset(g_updateKey, 0, sizeof g_updateKey);
         return t.Signed(t.keys_);
       },
       "An update is available; with no update key set nothing is installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    src_.served = src_.files;
    std::snprintf(g_updateKey, sizeof g_updateKey, "%s", keys_.PublicHex().c_str());
    Offer(c.prepare(*this));
    EXPECT_EQ(Run(), kUpdateFailed);
    EXPECT_EQ(error_, c.why);
    std::string why;
    EXPECT_FALSE(RestartForUpdate(&why));
    EXPECT_FALSE(FileExists(kRestartListFile));
    EXPECT_FALSE(FolderExists(kUpdateStaging));
    ExpectOldProgram();
    ResetUpdateInfo();
  }
  // Without a key (the last case) nothing was even fetched.
  EXPECT_TRUE(src_.requests().empty());
}

// The restart program checks the set once more: a staged file or restart list changed after the
// program's check (while it waits for the program to end) installs nothing, and the old program
// starts again.
TEST_F(UpdateTest, TheRestartProgramInstallsNothingThatChangedAfterTheCheck) {
  struct Case {
    const char* what;
    std::function<void(UpdateTest&)> tamper;
    const char* result;
  };
  const Case cases[] = {
      {"a staged file changed",
       [](UpdateTest&) {
         std::vector<uint8_t> d;
         ASSERT_TRUE(ReadWholeFile(std::string(kUpdateStaging) + "/data/readme.txt", d));
         d[0] ^= 1;
         ASSERT_TRUE(WriteFileAtomic(std::string(kUpdateStaging) + "/data/readme.txt", d.data(), d.size()));
       },
       "not installed : Not as signed : data/readme.txt\n"},
      {"the signed list replaced by one of another key",
       [](UpdateTest& t) {
         const std::string m = t.Signed(t.otherKeys_);
         ASSERT_TRUE(WriteFileAtomic(std::string(kUpdateStaging) + "/" + kManifestName, m.data(), m.size()));
       },
       "not installed : The update is not signed with the update key\n"},
      {"the restart list names a file outside the program's folder",
       [](UpdateTest&) {
         std::vector<uint8_t> list = EncodeRestartList({RestartEntry{}});
         std::memcpy(list.data() + 4, "../outside", 10);
         ASSERT_TRUE(WriteFileAtomic(kRestartListFile, list.data(), list.size()));
       },
       "not installed : The restarter data file is damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("data/ran.txt");
    ASSERT_TRUE(platform::HoldInstanceLock(kInstanceLockFile));
    Offer(Signed(keys_));
    ASSERT_EQ(Run(), kUpdateReady) << error_;
    std::string why;
    ASSERT_TRUE(RestartForUpdate(&why)) << why;
    c.tamper(*this);
    EXPECT_EQ(EndProgramAndWatchRestart(), "old\n");
    EXPECT_EQ(ReadText("data/update_result.txt"), c.result);
    ExpectOldProgram();
    EXPECT_FALSE(FolderExists(kUpdateStaging));
    EXPECT_FALSE(FileExists(kRestartListFile));
    ResetUpdateInfo();
  }
}

TEST(UpdateRecordsTest, NamesAndRecordsFromOutsideAreChecked) {
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a//b", "./a", "a/", "a b", "a\\b", "x\r\n",
                          "a234567890123456789012345678901234567890"})
    EXPECT_FALSE(IsUpdateFileName(bad)) << bad;
  for (const char* good : {"kvz", "data/readme.txt", "data/veh/VEC.vob", "a-b_c.d"}) EXPECT_TRUE(IsUpdateFileName(good));
  ResetUpdateInfo();
  uint8_t header[kUpdateHeaderBytes] = {};
  header[9] = 2;
  uint8_t file[kUpdateFileBytes] = {};
  PutTextField(file + 80, "data/../../x", 40);
  // A file record before any header, a bad name, a short record: refused.
  EXPECT_FALSE(AddUpdateFile(file, sizeof file));
  ASSERT_TRUE(HandleUpdateRecord(header, sizeof header));
  EXPECT_FALSE(HandleUpdateRecord(file, sizeof file));
  EXPECT_FALSE(HandleUpdateRecord(file, sizeof file - 1));
  PutTextField(file + 80, "kvz", 40);
  EXPECT_TRUE(HandleUpdateRecord(file, sizeof file));
  EXPECT_FALSE(HandleUpdateRecord(file, sizeof file)) << "the same name twice";
  // Mirrors: a host and a path, nothing that could break a request line; 25 at most are kept.
  uint8_t mirror[kUpdateMirrorBytes] = {};
  PutTextField(mirror + 4, "mirror.example/a b/", 80);
  EXPECT_FALSE(HandleUpdateRecord(mirror, sizeof mirror));
  PutTextField(mirror + 4, "mirror.example/kvz/", 80);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(HandleUpdateRecord(mirror, sizeof mirror));
  EXPECT_EQ(g_updateInfo.mirrors.size(), size_t(kUpdateMirrorsMax));
  ResetUpdateInfo();
}

TEST(UpdateRecordsTest, RestartListAndSizesRoundTrip) {
  std::vector<RestartEntry> entries(2);
  std::snprintf(entries[0].name, sizeof entries[0].name, "kvz");
  std::snprintf(entries[1].name, sizeof entries[1].name, "data/readme.txt");
  std::memcpy(entries[1].text, "ABCDEFGH", 8);
  const std::vector<uint8_t> bytes = EncodeRestartList(entries);
  ASSERT_EQ(bytes.size(), 4u + 2 * kRestartEntryBytes);
  std::vector<RestartEntry> back;
  ASSERT_TRUE(DecodeRestartList(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_STREQ(back[1].name, "data/readme.txt");
  EXPECT_EQ(std::string(back[1].text, 8), "ABCDEFGH");
  EXPECT_FALSE(DecodeRestartList(bytes.data(), bytes.size() - 1, &back));
  EXPECT_EQ(FormatSize(3.2f), "3.2 MB");
  EXPECT_EQ(FormatSize(0.3f), "307 KB");
  EXPECT_EQ(FormatSize(12.0f), "12 MB");
}

}  // namespace
}  // namespace kvz
