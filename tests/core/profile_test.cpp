/*
 * Saves and loads player profiles in a temporary folder, covering the full round trip, older
 * layouts, refused files and unusable names. Profile calls work on kvz globals and on paths
 * relative to the current folder, so tests that touch files create a ProfileDir first; it moves
 * the process there and sets a name and default values. WriteOldProfile builds files field by
 * field, which lets loading be checked without the saving code. The remaining tests cover control
 * flags, locale defaults and lists read from data files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/containers.h"
#include "core/datafile.h"
#include "core/profile.h"

namespace {

// Declared first in a test or block, it is destroyed last, after any data file opened there. The
// working folder belongs to the whole process, so such tests cannot run side by side in threads.
struct ProfileDir {
  std::string path, old;
  ProfileDir() {
    char t[] = "/tmp/kvzplyXXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable array and not a string
    // literal.
    path = mkdtemp(t);
    old = std::filesystem::current_path();
    std::filesystem::current_path(path);
    std::filesystem::create_directories("data/misc");
    std::snprintf(kvz::g_plyName, sizeof kvz::g_plyName, "Driver One");
    kvz::SetProfileDefaults();
  }
  ~ProfileDir() {
    // Step out before removing the folder, or the process would be left in a folder that no longer
    // exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(path);
  }
};

// A profile body as an older writer laid it out: version, entry count, and whether entries hold colours.
void WriteOldProfile(int version, int entries, int content) {
  kvz::DataFile f;
  ASSERT_TRUE(f.Create(nullptr, "data/misc/Driver One.ply", "KVZPLY", version));
  f.WriteInt(5);
  f.WriteInt(33);
  for (int i = 0; i < 7; ++i) f.WriteByte(i == 2 ? 2 : 0);  // gear shift mode "shifter", no clutch aids
  f.WriteZeros(4);
  f.WriteByte(0);
  for (int i = 0; i < 4; ++i) f.WriteByte(1);
  for (int i = 0; i < 256; ++i) f.WriteByte(0xAB);
  // This field exists from version 6 on; an older file runs straight from the 256-byte block into
  // the skin name.
  if (version >= 6) f.WriteInt(content);
  f.WriteString("SKIN", 16);
  f.WriteBytes("PLATE123", 8);
  f.WriteByte(entries);
  // Three filler bytes bring the one-byte entry count up to four.
  f.WriteByte(0), f.WriteByte(0), f.WriteByte(0);
  for (int e = 0; e < entries; ++e) {
    f.WriteInt(e);
    f.WriteString("COL", 16);
    if (version >= 6)
      for (int i = 0; i < 32; ++i) f.WriteByte(e + 1);
  }
  ASSERT_TRUE(f.Close());
}

TEST(Profile, SavedAndLoadedBackWhole) {
  ProfileDir d;
  kvz::g_driverBodyModel = 17;
  kvz::g_hornType = 3;
  kvz::g_gearShiftMode = 2;
  kvz::g_autoClutchHShifter = 1;
  kvz::g_pressureDisplay = 1;
  for (int i = 0; i < 256; ++i) kvz::g_lessonBlock[i] = static_cast<uint8_t>(i);
  // The plate has zero bytes inside, so it is copied and compared as 8 raw bytes; a string compare
  // would stop after AB.
  std::memcpy(kvz::g_numberPlate, "AB\0CD\0EF", 8);
  for (int c = 0; c < 20; ++c) {
    // Choices run from -1 to 18, so a negative value has to survive the file as well.
    kvz::g_carColourChoices[c].choice = c - 1;
    std::snprintf(kvz::g_carColourChoices[c].colours.name, 16, "col%d", c);
    for (int k = 0; k < 8; ++k) kvz::g_carColourChoices[c].colours.colours[k] = {uint8_t(c), 0, uint8_t(k), 0};
  }
  ASSERT_EQ(kvz::SavePlayerProfile(), 1);
  // Twenty entries of 52 bytes, 4 for the choice, 16 for the name and 32 for eight colours, make
  // 1040; the header and the fixed fields take the other 320.
  EXPECT_EQ(std::filesystem::file_size("data/misc/Driver One.ply"), 1360u);

  kvz::CarColourChoice saved[20];
  // The entries are copied and then cleared, so a match after loading can only come from the file.
  for (int c = 0; c < 20; ++c) saved[c] = kvz::g_carColourChoices[c], kvz::g_carColourChoices[c] = {};
  std::memset(kvz::g_lessonBlock, 0, sizeof kvz::g_lessonBlock);
  kvz::g_driverBodyModel = 0, kvz::g_hornType = 0, kvz::g_autoClutchHShifter = 0;
  ASSERT_EQ(kvz::LoadPlayerProfile(true), 1);
  EXPECT_EQ(kvz::g_driverBodyModel, 17);
  EXPECT_EQ(kvz::g_hornType, 3);
  EXPECT_EQ(kvz::g_autoClutchHShifter, 1);
  EXPECT_EQ(kvz::g_pressureDisplay, 1);
  EXPECT_EQ(kvz::g_lessonBlock[200], 200);
  EXPECT_EQ(std::memcmp(kvz::g_numberPlate, "AB\0CD\0EF", 8), 0);
  for (int c = 0; c < 20; ++c) {
    EXPECT_EQ(kvz::g_carColourChoices[c].choice, saved[c].choice);
    EXPECT_STREQ(kvz::g_carColourChoices[c].colours.name, saved[c].colours.name);
    for (int k = 0; k < 8; ++k) {
      const kvz::ColourBytes& a = kvz::g_carColourChoices[c].colours.colours[k];
      const kvz::ColourBytes& b = saved[c].colours.colours[k];
      EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << c << " " << k;
    }
  }
}

TEST(Profile, OlderVersionsAndExtraEntries) {
  {
    ProfileDir d;
    WriteOldProfile(5, 20, 0);
    // Version 5 entries carry no colours. Starting from a colour that is not zero shows that
    // loading clears the old one instead of leaving it.
    kvz::g_carColourChoices[3].colours.colours[0] = {9, 9, 9, 0};
    ASSERT_EQ(kvz::LoadPlayerProfile(false), 1);
    // The file was written with no clutch aids, so the ones found here are not read from it.
    EXPECT_EQ(kvz::g_autoClutchSequential, 1);
    EXPECT_EQ(kvz::g_autoClutchHSequential, 1);
    EXPECT_EQ(kvz::g_autoClutchHShifter, 0);
    EXPECT_EQ(kvz::g_lessonBlock[0], 0);  // no valid lessons before version 6
    EXPECT_EQ(kvz::g_carColourChoices[3].colours.colours[0].r, 0);
    EXPECT_STREQ(kvz::g_carColourChoices[3].colours.name, "COL");
    EXPECT_STREQ(kvz::g_driverSkin, "SKIN");
  }
  {
    ProfileDir d;
    // 25 entries against 20 slots: the last one kept is entry 19, whose colour bytes were written
    // as 19 + 1 = 20, and the other five must not run past the array.
    WriteOldProfile(6, 25, 3);
    ASSERT_EQ(kvz::LoadPlayerProfile(false), 1);
    EXPECT_EQ(kvz::g_lessonBlock[10], 0xAB);
    EXPECT_EQ(kvz::g_carColourChoices[19].choice, 19);
    EXPECT_EQ(kvz::g_carColourChoices[19].colours.colours[7].b, 20);
  }
}

TEST(Profile, UnreadableProfilesAreNotTaken) {
  ProfileDir d;
  kvz::g_driverBodyModel = 5;
  WriteOldProfile(4, 20, 0);
  EXPECT_EQ(kvz::LoadPlayerProfile(false), 0);
  EXPECT_EQ(kvz::g_driverBodyModel, 5);  // the current values stay
  // The argument decides what a refused file leaves behind: false keeps the current values, true
  // puts back the defaults, where the body model is 32.
  EXPECT_EQ(kvz::LoadPlayerProfile(true), 0);
  EXPECT_EQ(kvz::g_driverBodyModel, 32);

  kvz::g_driverBodyModel = 5;
  // Versions 5 and 6 load in the test above; 4 is too old and 8 is too new.
  WriteOldProfile(8, 20, 3);
  EXPECT_EQ(kvz::LoadPlayerProfile(false), 0);
  // Cut short: nothing of it is taken.
  WriteOldProfile(7, 20, 3);
  // The cut falls among the colour entries, after the fixed fields, so the loader has to know that
  // the file is complete before it changes any global.
  std::filesystem::resize_file("data/misc/Driver One.ply", 700);
  EXPECT_EQ(kvz::LoadPlayerProfile(false), 0);
  EXPECT_EQ(kvz::g_driverBodyModel, 5);

  // No name, a name that cannot be a file, a folder that cannot be written: nothing saved.
  kvz::g_plyName[0] = 0;
  EXPECT_EQ(kvz::SavePlayerProfile(), 0);
  std::snprintf(kvz::g_plyName, sizeof kvz::g_plyName, "../../x");
  // A name with slashes gives an empty path, which makes saving fail, while a colon is merely
  // dropped from the name.
  EXPECT_EQ(kvz::ProfilePath(kvz::g_plyName), "");
  EXPECT_EQ(kvz::SavePlayerProfile(), 0);
  std::snprintf(kvz::g_plyName, sizeof kvz::g_plyName, "Na:me");
  EXPECT_EQ(kvz::ProfilePath(kvz::g_plyName), "data/misc/Name.ply");
  std::filesystem::remove_all("data/misc");
  EXPECT_EQ(kvz::SavePlayerProfile(), 0);
}

TEST(Profile, ControlFlags) {
  struct Case {
    int control, shiftMode, autoShift, hShifterClutch, hSeqClutch, seqClutch, brakeWheel, brakeMouse;
    bool axis;
    int gearbox, flags;
  } cases[] = {
      {1, 2, 0, 0, 0, 0, 0, 0, true, 1, 0x0090},
      {1, 2, 0, 0, 0, 0, 1, 0, true, 1, 0x00D0},
      {1, 0, 0, 0, 0, 0, 0, 0, true, 1, 0x0208},
      {1, 2, 0, 1, 0, 0, 0, 0, true, 1, 0x0210},
      {1, 1, 0, 0, 1, 0, 0, 0, true, 1, 0x0200},
      {1, 1, 0, 0, 0, 0, 0, 0, false, 3, 0x0000},
      {1, 1, 0, 0, 0, 1, 0, 0, true, 4, 0x0200},
      {0, 2, 0, 0, 0, 0, 0, 0, true, 5, 0x0200},
      {0, 2, 0, 0, 0, 0, 0, 1, true, 2, 0x0040},
      {0, 2, 1, 0, 0, 0, 0, 0, true, 0, 0x0208},
  };
  // Neighbouring rows isolate single bits. Brake help adds 0x40, read from the wheel setting for
  // control type 1 and from the mouse setting for type 0. Turning on the shifter clutch aid swaps
  // 0x80 for 0x200, which takes 0x0090 to 0x0210.
  for (const Case& c : cases) {
    kvz::g_controlType = c.control;
    kvz::g_gearShiftMode = static_cast<uint8_t>(c.shiftMode);
    kvz::g_autoGearShift = static_cast<uint8_t>(c.autoShift);
    kvz::g_autoClutchHShifter = static_cast<uint8_t>(c.hShifterClutch);
    kvz::g_autoClutchHSequential = static_cast<uint8_t>(c.hSeqClutch);
    kvz::g_autoClutchSequential = static_cast<uint8_t>(c.seqClutch);
    kvz::g_brakeHelpWheel = static_cast<uint8_t>(c.brakeWheel);
    kvz::g_brakeHelpMouse = static_cast<uint8_t>(c.brakeMouse);
    kvz::g_driverPosView = 0;
    EXPECT_EQ(kvz::GetControlFlags(c.gearbox, c.axis), c.flags) << &c - cases;
  }
  kvz::g_driverPosView = 1;
  EXPECT_EQ(kvz::GetControlFlags(5, false) & 0x2000, 0x2000);
  kvz::g_driverPosView = 0;
  kvz::g_controlType = 0;
}

TEST(Profile, LanguageOptionsFollowTheLocale) {
  setenv("LANG", "de_DE.UTF-8", 1);
  // LC_ALL and LC_MESSAGES outrank LANG in the usual locale order, so they are removed to let LANG
  // decide.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  kvz::ResetLanguageOptions();
  EXPECT_EQ(kvz::g_speedDisplay, 1);
  EXPECT_EQ(kvz::g_driverPosition, 1);
  setenv("LANG", "en_US.UTF-8", 1);
  kvz::ResetLanguageOptions();
  EXPECT_EQ(kvz::g_pressureDisplay, 0);
  setenv("LANG", "C", 1);
}

TEST(Containers, ReadFromDataFiles) {
  ProfileDir d;
  {
    kvz::DataFile f;
    ASSERT_TRUE(f.Create(nullptr, "lists.bin", "KVZTST", 1));
    // A list is a count followed by four bytes for each entry. The grid comes next, as two shorts
    // and 16 bytes of cells, and the final count has no entries behind it.
    f.WriteInt(2);
    f.WriteShort(7), f.WriteByte(1), f.WriteByte(0);
    f.WriteShort(-3), f.WriteByte(255), f.WriteByte(0);
    f.WriteShort(1), f.WriteShort(1);
    f.WriteZeros(16);
    f.WriteInt(1000000);  // a count far beyond the file
    ASSERT_TRUE(f.Close());
  }
  kvz::DataFile f;
  int version = 0;
  ASSERT_TRUE(f.Load(nullptr, "lists.bin", "KVZTST", &version, 1));
  kvz::IdList l;
  // The reads share one position in the file and must follow the order of writing; each has to use
  // up exactly its own bytes for the next to start in the right place.
  ASSERT_TRUE(l.Read(f));
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.entries[1].id, -3);
  kvz::CellGrid g;
  ASSERT_TRUE(g.Read(f));
  EXPECT_EQ(g.ByteSize(), 16u);
  kvz::IdList bad;
  EXPECT_FALSE(bad.Read(f));
  // A failed read leaves the count at 0, so a loop over the list does not touch entries that were
  // never read.
  EXPECT_EQ(bad.count, 0);
}

}  // namespace
