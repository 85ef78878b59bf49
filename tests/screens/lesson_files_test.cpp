// Lesson files as the program writes and reads them: the list with its titles, the lesson records, and
// the files it refuses whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "screens/lesson_files.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

// Writes lesson lists and lesson records into the training folder, then reads them back through
// the program's own readers. Good files come from the program's save functions; bad ones are built
// field by field with DataFile, so that a version, count or name can be wrong while the rest stays
// well formed. The readers consult the global language when choosing titles, so the fixture clears
// it before and after each test. The last test needs no files and works on the block of stored
// results directly.
class LessonFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFolder(kTrainingFolder));
    g_language[0] = 0;
  }
  void TearDown() override { g_language[0] = 0; }

  static LessonListEntry Entry(const char* name, uint8_t difficulty) {
    LessonListEntry e;
    // Copies at most one byte less than the field holds, so a long name cannot overwrite the
    // field's last byte; shorter names are padded with zeros.
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.difficulty = difficulty;
    return e;
  }
  static void Text(const std::string& file, const std::string& body) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a reader looks for it. Binary mode keeps the line ends as given.
    std::ofstream(std::string(kTrainingFolder) + "/" + file, std::ios::binary) << body;
  }
  // A list file written field by field with any version, count and names.
  static void RawList(int version, int32_t count, const std::vector<std::string>& names) {
    DataFile f;
    // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
    // runs on.
    ASSERT_TRUE(f.Create(nullptr, kLessonListFile, kLessonListMagic, version));
    // The count is written as given, not taken from names, which lets a list claim three lessons
    // and hold two.
    f.WriteInt(count);
    for (const std::string& n : names) {
      // A name fills exactly 32 bytes: "one" is 3 letters and 29 zeros, while 40 letters are cut
      // to 32 with no terminating zero.
      f.WriteBytes(n.data(), std::min<size_t>(n.size(), 32));
      for (size_t i = n.size(); i < 32; ++i) f.WriteByte(0);
      f.WriteInt(0);
    }
    ASSERT_TRUE(f.Close());
  }

  test::TempFolder folder_;
};

// Titles come from the text in the player's language, then the plain text; a text without "@" leaves
// the name; difficulties above "Hard" read as "Hard".
TEST_F(LessonFilesTest, ListReadsBackWithTitlesFromTheTexts) {
  const LessonListEntry written[3] = {Entry("one", kLessonEasy), Entry("two", kLessonMedium), Entry("three", 9)};
  ASSERT_TRUE(SaveLessonList(kLessonListFile, written, 3));
  Text("one.txt", "@First of all\nobjective\n");
  Text("one_Deutsch.txt", "@Die erste\nZiel\n");
  Text("two.txt", "no title here\n");
  std::strcpy(g_language, "Deutsch");
  LessonList list;
  ReadLessonList(&list);
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.entries[0].title, "Die erste");
  EXPECT_STREQ(list.entries[1].title, "two");
  EXPECT_STREQ(list.entries[2].title, "three");
  EXPECT_EQ(list.entries[1].difficulty, kLessonMedium);
  EXPECT_EQ(list.entries[2].difficulty, kLessonHard);
  // With no language set, the same list file now gives the title from one.txt instead of
  // one_Deutsch.txt.
  g_language[0] = 0;
  ReadLessonList(&list);
  EXPECT_STREQ(list.entries[0].title, "First of all");
}

// Each of these lists is refused whole: the training menu is empty.
TEST_F(LessonFilesTest, RefusedListsGiveAnEmptyMenu) {
  struct Case {
    const char* why;
    int version;
    int32_t count;
    std::vector<std::string> names;
  } cases[] = {
      {"a later version", 4, 1, {"one"}},
      {"more than 256 lessons", 3, 257, std::vector<std::string>(257, "one")},
      {"a count beyond the file", 3, 3, {"one", "two"}},
      {"a negative count", 3, -1, {"one"}},
      {"a name that leaves the folder", 3, 2, {"one", "../cfg"}},
      {"an empty name", 3, 1, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RawList(c.version, c.count, c.names);
    LessonList list;
    ReadLessonList(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(list.entries.empty());
  }
  // An unterminated name stays within its field.
  RawList(3, 1, {std::string(40, 'n')});
  LessonList list;
  ReadLessonList(&list);
  ASSERT_EQ(list.count, 1);
  // The field held 32 letters and no zero; 31 are kept, leaving room for the terminator.
  EXPECT_EQ(std::strlen(list.entries[0].name), 31u);
}

TEST_F(LessonFilesTest, LessonRecordsReadBackAndOldOrBadOnesAreRefused) {
  Lesson l;
  l.kind = kLessonTimed;
  l.configuration = 2;
  l.pitTenths = 50;
  l.proTime = 40000;
  l.quickTime = 45000;
  l.okTime = 60000;
  l.stopSpeed = 12.5f;
  std::strcpy(l.car, "ZO");
  std::strcpy(l.track, "Dozezedov");
  std::strcpy(l.picture, "pic");
  ASSERT_TRUE(SaveLessonFile(std::string(kTrainingFolder) + "/a.lsn", l));
  Lesson r;
  ASSERT_TRUE(ReadLessonFile(&r, "A", nullptr));  // found without regard to case
  EXPECT_EQ(r.configuration, 2);
  EXPECT_EQ(r.pitTenths, 50);
  EXPECT_EQ(r.okTime, 60000);
  EXPECT_EQ(r.stopSpeed, 12.5f);
  // Saved as "ZO", the car comes back under its longer name.
  EXPECT_STREQ(r.car, "ZODOVAZUV");
  EXPECT_STREQ(r.picture, "pic");

  // No time target: six minutes and no standards' times.
  l.kind = kLessonFree;
  // The record still carries the times 40000, 45000 and 60000 set above, so the values read back
  // below show that they are not kept for this kind.
  ASSERT_TRUE(SaveLessonFile(std::string(kTrainingFolder) + "/free.lsn", l));
  ASSERT_TRUE(ReadLessonFile(&r, "free", nullptr));
  EXPECT_EQ(r.proTime, 0);
  EXPECT_EQ(r.quickTime, 0);
  EXPECT_EQ(r.okTime, 360000);

  // Refused, and the record is left as it was.
  struct Refusal {
    const char* why;
    const char* name;
    int version;
    const char* layout;
    uint8_t kind;
  } refusals[] = {
      {"version 2", "old", 2, "", kLessonTimed},
      {"a layout name that leaves the folder", "bad", 3, "../x", kLessonTimed},
      {"an unknown kind", "kind", 3, "", 7},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.why);
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, std::string(kTrainingFolder) + "/" + c.name + ".lsn", kLessonMagic, c.version));
    f.WriteByte(c.kind);
    f.WriteByte(1);
    f.WriteByte(0);
    f.WriteByte(0);
    for (int i = 0; i < 5; ++i) f.WriteInt(1000);
    f.WriteString("DE VEV", 32);
    f.WriteString("Dozezedov", 32);
    f.WriteString(c.layout, 32);
    f.WriteString("", 16);
    ASSERT_TRUE(f.Close());
    Lesson kept;
    // The file holds 1000 in each of its integers, so 1234 survives only if a refused file leaves
    // this time untouched.
    kept.okTime = 1234;
    EXPECT_FALSE(ReadLessonFile(&kept, c.name, nullptr));
    EXPECT_EQ(kept.okTime, 1234);
  }
  EXPECT_FALSE(ReadLessonFile(&r, "missing", nullptr));
  EXPECT_FALSE(ReadLessonFile(&r, "../training/a", nullptr));
}

TEST_F(LessonFilesTest, StoredResultsAboveProReadAsPro) {
  g_lessonBlock[0] = 0;
  g_lessonBlock[1] = kResultQuick;
  g_lessonBlock[2] = 200;
  EXPECT_EQ(LessonResultOf(0), kResultNotPassed);
  EXPECT_EQ(LessonResultOf(1), kResultQuick);
  EXPECT_EQ(LessonResultOf(2), kResultPro);
  // The indexes just outside either end, -1 and kMaxLessons, give "not passed" as well.
  EXPECT_EQ(LessonResultOf(-1), kResultNotPassed);
  EXPECT_EQ(LessonResultOf(kMaxLessons), kResultNotPassed);
}

}  // namespace
}  // namespace kvz
