/*
 * Checks the file helpers against a real POSIX file system: comparing, copying, timing and listing
 * files, finding paths without regard to case, judging plain names, and replacing files
 * atomically. Apart from the name checks, each test works in a fresh temporary folder, usually
 * filled through the same atomic writer that later tests examine. Expected values are mostly
 * return codes, so 0, 1 and 2 carry distinct meanings here.
 */
#include "core/fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>

#include "tests/two_writers.h"

using namespace kvz;
using kvz::test::RaceTwoWriters;
using kvz::test::WritersDone;

namespace {

// Gives each test its own folder, so exact folder listings hold and tests cannot see each other's
// files.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kvz_fileutil_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A failed assertion here leaves only this helper; the calling test is marked failed but runs
  // on.
  void Put(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(WriteFileAtomic(Path(name), text.data(), text.size()));
  }
  std::string dir_;
};

}  // namespace

TEST_F(FileUtilTest, CompareCopyLengthExists) {
  Put("empty1", "");
  Put("empty2", "");
  Put("abc", "abc");
  Put("abcd", "abcd");
  Put("abd", "abd");
  struct Case {
    const char *a, *b;
    // 1 means equal, 2 means different, and 0 means one side could not be read. "abc" against
    // "abcd" covers a shared prefix with unequal lengths, "abc" against "abd" equal lengths with
    // unequal bytes.
    int result;
  } cases[] = {{"empty1", "empty2", 1}, {"abc", "abc", 1},   {"abc", "abcd", 2},
               {"abc", "abd", 2},       {"abc", "missing", 0}, {"missing", "abc", 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareFiles(Path(c.a), Path(c.b)), c.result) << c.a << " " << c.b;

  EXPECT_EQ(CopyWholeFile(Path("abcd"), Path("copy")), 1);
  EXPECT_EQ(CompareFiles(Path("abcd"), Path("copy")), 1);
  EXPECT_EQ(CopyWholeFile(Path("missing"), Path("copy2")), 0);
  EXPECT_EQ(FileExists(Path("copy2")), 0);  // nothing written when the source fails
  EXPECT_EQ(CopyWholeFile(Path("abcd"), Path("no/folder/x")), 0);

  EXPECT_EQ(GetFileLength(Path("abcd")), 4u);
  // A missing file and an empty one both give length 0; only FileExists tells them apart.
  EXPECT_EQ(GetFileLength(Path("missing")), 0u);
  EXPECT_EQ(FileExists(Path("abc")), 1);
  EXPECT_EQ(FileExists(Path("ABC")), 1);  // names match without regard to case

  // Asking creates the file when it is missing, and leaves it empty.
  EXPECT_EQ(CanAppendToFile(Path("new.txt")), 1);
  EXPECT_EQ(FileExists(Path("new.txt")), 1);
  EXPECT_EQ(GetFileLength(Path("new.txt")), 0u);
  EXPECT_EQ(CanAppendToFile(Path("no/folder/new.txt")), 0);
}

TEST_F(FileUtilTest, FileTimeInMinutesSince1601) {
  Put("f", "x");
  struct utimbuf t{1577836800, 1577836800};  // 2020-01-01 00:00:00 UTC
  ASSERT_EQ(utime(Path("f").c_str(), &t), 0);
  // 1601 to 1970 is 11644473600 seconds; adding 1577836800 gives 13222310400, and dividing by 60
  // gives 220371840.
  EXPECT_EQ(GetFileTimeMinutes(Path("f")), 220371840u);
  // Seconds are cut off, not rounded: 59 more still fall in the same minute.
  t.modtime += 59;
  ASSERT_EQ(utime(Path("f").c_str(), &t), 0);
  EXPECT_EQ(GetFileTimeMinutes(Path("f")), 220371840u);
  EXPECT_EQ(GetFileTimeMinutes(Path("missing")), 0u);
  // Touched, the file is the newest, its bytes unchanged; a missing file is not made.
  ASSERT_TRUE(TouchFile(Path("F")));
  // A million minutes is nearly two years, so the clock must read late 2021 or later for this to
  // pass.
  EXPECT_GT(GetFileTimeMinutes(Path("f")), 220371840u + 1000000u);
  EXPECT_EQ(GetFileLength(Path("f")), 1u);
  EXPECT_FALSE(TouchFile(Path("missing")));
  EXPECT_EQ(FileExists(Path("missing")), 0);
}

TEST_F(FileUtilTest, ResolvePathIgnoresCase) {
  // Makes both levels in one call, as the test folder starts empty.
  ASSERT_TRUE(MakeFolder(Path("Data/Skins")));
  Put("Data/Skins/Car_A.JPG", "1");
  EXPECT_EQ(ResolvePath(Path("data/skins/car_a.jpg")), Path("Data/Skins/Car_A.JPG"));
  EXPECT_EQ(ResolvePath(dir_ + "\\DATA\\SKINS\\car_a.jpg"), Path("Data/Skins/Car_A.JPG"));
  // Missing parts are kept as given, so the result names a new file in the right folder.
  EXPECT_EQ(ResolvePath(Path("data/skins/New.jpg")), Path("Data/Skins/New.jpg"));
  // Data still gets its stored case, though nothing matches from "none" onwards.
  EXPECT_EQ(ResolvePath(Path("data/none/x/y")), Path("Data/none/x/y"));
  // An exact match wins over a case-insensitive one.
  // (Our writers would replace Car_A.JPG; a second name differing in case comes from elsewhere.)
  std::FILE* f = std::fopen(Path("Data/Skins/car_a.jpg").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(ResolvePath(Path("Data/Skins/car_a.jpg")), Path("Data/Skins/car_a.jpg"));
  // Neither stored name matches exactly, so 'C' (0x43) wins over 'c' (0x63).
  EXPECT_EQ(ResolvePath(Path("Data/Skins/CAR_A.jpg")), Path("Data/Skins/Car_A.JPG"));  // first in byte order

  EXPECT_EQ(ListFiles(Path("data/skins"), ".jpg"), (std::vector<std::string>{"Car_A.JPG", "car_a.jpg"}));
  EXPECT_TRUE(ListFiles(Path("missing")).empty());
  EXPECT_TRUE(FolderExists(Path("data/SKINS")));
  EXPECT_FALSE(FolderExists(Path("Data/Skins/car_a.jpg")));
}

TEST(FileNames, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"lap 1.spr", true},   {"My_Car-2 (b).jpg", true}, {"", false},       {".hidden", false},
               {"../secret", false},  {"a/b", false},             {"a\\b", false},   {"C:x", false},
               {"%s%n.txt", false},   {" lead", false},           {"caf\xE9", false}};
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.ok) << c.name;
  // The longest name accepted is 64 characters.
  EXPECT_FALSE(IsPlainFileName(std::string(65, 'a')));
  EXPECT_TRUE(IsPlainFileName(std::string(64, 'a')));
}

// Two instances saving the same file as they shut down: whatever moment another reader looks, the
// file is one writer's whole version, and no temporary is left behind.
TEST_F(FileUtilTest, TwoWritersAtOnceNeverTearTheFile) {
  const std::string target = Path("cfg.txt");
  // Different letters and lengths make a mixture, a cut-off file or a leftover tail equal to
  // neither version.
  const std::string versions[2] = {std::string(60000, 'a'), std::string(30000, 'b')};
  ASSERT_TRUE(WriteFileAtomic(target, versions[0].data(), versions[0].size()));
  int torn = 0, reads = 0;
  const WritersDone done = RaceTwoWriters(
      [&](int k) {
        int failed = 0;
        for (int i = 0; i < 150; ++i) failed += !WriteFileAtomic(target, versions[k].data(), versions[k].size());
        return failed ? 1 : 0;
      },
      [&] {
        std::vector<uint8_t> seen;
        // A failed read is skipped, counting neither as a read nor as torn.
        if (!ReadWholeFile(target, seen)) return;
        ++reads;
        const std::string text(seen.begin(), seen.end());
        if (text != versions[0] && text != versions[1]) ++torn;
      });
  const int* status = done.status;
  EXPECT_EQ(status[0], 0) << "a save failed";
  EXPECT_EQ(status[1], 0) << "a save failed";
  // Without one successful read, the torn count of 0 would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(ListFiles(dir_), std::vector<std::string>{"cfg.txt"});
}

TEST_F(FileUtilTest, AtomicWriteModesAndRefusals) {
  Put("shared.txt", "old");
  Put("private.txt", "secret");
  // The fourth argument asks for owner-only access. The file already exists with the default mode,
  // so this also shows that replacing it does not keep the old permissions.
  ASSERT_TRUE(WriteFileAtomic(Path("private.txt"), "new secret", 10, true));
  struct stat st;
  ASSERT_EQ(stat(Path("private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(Path("shared.txt").c_str(), &st), 0);
  // umask can only be read by setting it, so the second call puts the old value back. With a mask
  // of 022 the expected mode is 0644.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  // A target that is a folder cannot be replaced; a missing folder takes no file.
  ASSERT_TRUE(MakeFolder(Path("folder")));
  EXPECT_FALSE(WriteFileAtomic(Path("folder"), "x", 1));
  EXPECT_FALSE(WriteFileAtomic(Path("none/x.txt"), "x", 1));
  // Folders are not listed, and the refused writes left no files behind.
  EXPECT_EQ(ListFiles(dir_), (std::vector<std::string>{"private.txt", "shared.txt"}));
}
