// The site table that every track name is checked against, and the track choice taken from outside.
#include "core/track_sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/uitext.h"

using namespace kvz;

namespace {

// The match ignores case but needs the whole name: "Kelvadi" and a trailing space both fail.
// Autocross is found as site 3 with reported at 0, so only the returned index tells whether a site
// was found.
TEST(TrackSites, FoundByNameOrCodeWithoutCase) {
  struct Case {
    const char* name;
    int site, reported;
  };
  const Case cases[] = {{"devar", 6, 1},     {"DOZEZEDOV", 0, 1}, {"Autocross", 3, 0}, {"kelvadi bay", 2, 1},
                        {"Kelvadi", -1, 0},  {"Devar ", -1, 0},   {"", -1, 0},         {nullptr, -1, 0}};
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a lookup that fails without writing 0 is caught.
    int reported = 7;
    EXPECT_EQ(FindTrackSite(c.name, &reported), c.site) << (c.name ? c.name : "null");
    EXPECT_EQ(reported, c.reported) << (c.name ? c.name : "null");
    EXPECT_EQ(GetTrackSiteIndex(c.name), c.site);
  }
  // Only the first two letters count, in either case, so what follows them may be anything; a
  // single letter is too short.
  EXPECT_EQ(FindTrackSiteByCode("va4r"), 1);
  EXPECT_EQ(FindTrackSiteByCode("HO1"), 5);
  EXPECT_EQ(FindTrackSiteByCode("XX1"), -1);
  EXPECT_EQ(FindTrackSiteByCode("D"), -1);
}

// File names are built from the code and the world loader makes the code from the name's first two
// letters: they must agree. Every configuration names a text, nothing is set past the count.
TEST(TrackSites, TableAgreesWithTextsAndFileNames) {
  for (int i = 0; i < kTrackSiteCount; ++i) {
    const TrackSite& s = g_trackSites[i];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(std::strlen(s.code), 2u);
    // The cast matters: toupper is undefined for a negative char.
    EXPECT_EQ(s.code[0], std::toupper(static_cast<unsigned char>(s.name[0])));
    EXPECT_EQ(s.code[1], std::toupper(static_cast<unsigned char>(s.name[1])));
    ASSERT_GE(s.configurationCount, 1);
    ASSERT_LE(s.configurationCount, kMaxSiteConfigurations);
    ASSERT_GE(s.lightSchemeCount, 1);
    ASSERT_LE(s.lightSchemeCount, kMaxSiteLightSchemes);
    // Runs over every slot, not just the used ones, so that a name or flag left behind the count
    // is caught.
    for (int c = 0; c < kMaxSiteConfigurations; ++c) {
      if (c < s.configurationCount) {
        ASSERT_NE(s.configurationNames[c], nullptr);
        EXPECT_GE(FindUiText(s.configurationNames[c]), 0) << s.configurationNames[c];
      } else {
        EXPECT_EQ(s.configurationNames[c], nullptr);
        EXPECT_FALSE(s.hasOutline[c] || s.reversible[c]) << c;
      }
    }
    for (int l = 0; l < s.lightSchemeCount; ++l) {
      EXPECT_LT(s.lightTimes[l], 8);
      EXPECT_LT(s.lightWeathers[l], 3);
    }
  }
  for (const char* key : kTimeOfDayKeys) EXPECT_GE(FindUiText(key), 0) << key;
  for (const char* key : kWeatherKeys) EXPECT_GE(FindUiText(key), 0) << key;
  // Configuration numbers start at 1, and one the site does not have gives an empty text instead
  // of null.
  EXPECT_STREQ(ConfigurationName(0, 1), "Grand Circuit");
  EXPECT_STREQ(ConfigurationName(6, 7), "North Loop");
  EXPECT_STREQ(ConfigurationName(5, 2), "");
}

// Builds a record without checking its values, so that the refused cases can be made the same way
// as the good one. The name is cut to leave its last byte free for the terminator.
std::vector<uint8_t> ChoiceBytes(const char* name, int configuration, int reversed, int light) {
  TrackChoice c;
  std::memcpy(c.name, name, std::min(std::strlen(name), sizeof c.name - 1));
  c.configuration = uint8_t(configuration);
  c.reversed = uint8_t(reversed);
  c.lightScheme = uint8_t(light);
  std::vector<uint8_t> b(kTrackChoiceBytes);
  WriteTrackChoice(c, b.data());
  return b;
}

// A choice that another computer sends indexes the site's tables and names the world file: only one
// the table allows is taken, in the table's spelling.
TEST(TrackChoiceRecord, OnlyAChoiceOfTheTableIsTaken) {
  TrackChoice taken;
  // The lower-case name must come back as "Devar", since the world file's name is made from it.
  const std::vector<uint8_t> good = ChoiceBytes("devar", 7, 1, 1);
  ASSERT_TRUE(ReadTrackChoice(good.data(), int(good.size()), &taken));
  EXPECT_STREQ(taken.name, "Devar");
  EXPECT_EQ(taken.type, kTrackChoiceType);
  EXPECT_EQ(taken.configuration, 7);
  EXPECT_EQ(taken.reversed, 1);
  EXPECT_EQ(taken.lightScheme, 1);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> wrongType = good, unterminated = good, shortRecord = good, longRecord = good;
  wrongType[0] = 11;
  // The name field covers bytes 4 to 35, the end of the 36-byte record, so filling it leaves no
  // terminator and a plain string read would run past the record.
  std::memset(unterminated.data() + 4, 'D', 32);
  // The length must be exactly 36: one byte fewer or one more is refused, even though the rest of
  // the record is good.
  shortRecord.pop_back();
  longRecord.push_back(0);
  // Each row spoils one thing, so a failure points to a single rule. Dozezedov has three
  // configurations, which makes 4 the first number past its count, and its third cannot be
  // reversed.
  const Case refused[] = {
      {"type", wrongType},
      {"name without its end", unterminated},
      {"35 bytes", shortRecord},
      {"37 bytes", longRecord},
      {"unknown site", ChoiceBytes("Nowhere", 1, 0, 0)},
      {"path in the name", ChoiceBytes("../Devar", 1, 0, 0)},
      {"configuration 0", ChoiceBytes("Devar", 0, 0, 0)},
      {"configuration past the count", ChoiceBytes("Dozezedov", 4, 0, 0)},
      {"reversed where it cannot be", ChoiceBytes("Dozezedov", 3, 1, 0)},
      {"reversed flag 2", ChoiceBytes("Devar", 1, 2, 0)},
      {"light scheme past the count", ChoiceBytes("Devar", 1, 0, 2)},
  };
  for (const Case& c : refused) {
    TrackChoice out;
    // A refused record must leave the caller's earlier choice as it was, so the name is set first
    // and compared afterwards.
    std::strcpy(out.name, "kept");
    EXPECT_FALSE(ReadTrackChoice(c.bytes.data(), int(c.bytes.size()), &out)) << c.what;
    EXPECT_STREQ(out.name, "kept") << c.what;
  }
}

}  // namespace
