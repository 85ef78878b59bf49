/*
 * Holds the table of track sites and answers questions about it: finding a site by name or code,
 * and checking a configuration. A site is known by its row number, a configuration by a number
 * starting at 1. WriteTrackChoice packs a chosen track into bytes, and ReadTrackChoice accepts
 * such bytes only when name, configuration, direction and light scheme all fit the table.
 */
#include "core/track_sites.h"

#include <strings.h>

#include <cstring>

#include "core/config.h"
#include "core/textutil.h"
#include "core/uitext.h"

namespace kvz {

namespace {
// Light scheme words by index.
enum Time : uint8_t { kDawn, kSunrise, kMorning, kDay, kAfternoon, kSunset, kDusk, kNight };
// Paired with the times by position: scheme 1 of the first site is an afternoon with cloudy sky.
enum Weather : uint8_t { kClear, kCloudy, kOvercast };
}  // namespace

// Row order matters: lookups return the row number and SetDefaultTrack takes row 0. Lists by
// configuration are indexed with configuration - 1, and entries left out are zero, so Autocross
// has neither reversed routes nor outlines.
const TrackSite g_trackSites[kTrackSiteCount] = {
    {"Dozezedov", "DO", 3, 3, 1,
     {"3g_cfg_grci", "3g_cfg_ralx", "3g_cfg_padl"},
     {1, 1, 0},
     {1, 1, 0},
     {kDay, kAfternoon, kSunset},
     {kClear, kCloudy, kCloudy}},
    {"Valmora City", "VA", 6, 3, 1,
     {"3g_cfg_oldt", "3g_cfg_dsh1", "3g_cfg_dsh2", "3g_cfg_fcty", "3g_cfg_harb", "3g_cfg_brdg"},
     {1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1},
     {kAfternoon, kDay, kSunset},
     {kClear, kOvercast, kCloudy}},
    {"Kelvadi Bay", "KE", 6, 3, 1,
     {"3g_cfg_shrt", "3g_cfg_mead", "3g_cfg_sand", "3g_cfg_clif", "3g_cfg_ralx", "3g_cfg_rlxm"},
     {1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1},
     {kDay, kSunset, kDusk},
     {kClear, kCloudy, kOvercast}},
    {"Autocross", "AU", 4, 3, 0,
     {"3g_cfg_auto", "3g_cfg_skid", "3g_cfg_drgs", "3g_cfg_drg8"},
     {},
     {},
     {kAfternoon, kMorning, kSunset},
     {kOvercast, kClear, kCloudy}},
    {"Zamor Ring", "ZA", 3, 3, 1,
     {"3g_cfg_oval", "3g_cfg_infd", "3g_cfg_frng"},
     {1, 1, 1},
     {1, 1, 1},
     {kDay, kAfternoon, kMorning},
     {kClear, kCloudy, kCloudy}},
    {"Hovrin", "HO", 1, 3, 1, {"3g_cfg_hill"}, {1}, {1}, {kDay, kAfternoon, kSunset}, {kClear, kCloudy, kCloudy}},
    {"Devar", "DE", 7, 2, 1,
     {"3g_cfg_junr", "3g_cfg_shrt", "3g_cfg_infd", "3g_cfg_clsl", "3g_cfg_fcrs", "3g_cfg_tour", "3g_cfg_nrtl"},
     {1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 1, 1},
     {kDay, kAfternoon},
     {kClear, kCloudy}},
};

// Ignores case. A null or unknown name returns -1 and sets timesReported to 0, so the caller's
// variable is written either way.
int FindTrackSite(const char* name, int* timesReported) {
  for (int i = 0; name && i < kTrackSiteCount; ++i) {
    if (strcasecmp(g_trackSites[i].name, name) != 0) continue;
    if (timesReported) *timesReported = g_trackSites[i].timesReported;
    return i;
  }
  if (timesReported) *timesReported = 0;
  return -1;
}

int GetTrackSiteIndex(const char* name) { return FindTrackSite(name); }

// Only the first two characters count, in either case, so "do1" finds site 0. Shorter text gives
// -1.
int FindTrackSiteByCode(const char* text) {
  if (!text || !text[0] || !text[1]) return -1;
  for (int i = 0; i < kTrackSiteCount; ++i) {
    if (strncasecmp(g_trackSites[i].code, text, 2) == 0) return i;
  }
  return -1;
}

// The range checks come first because the configuration indexes the reversible list. A reversed
// value other than 0 or 1 is refused.
bool IsSiteConfiguration(int site, int configuration, int reversed) {
  if (site < 0 || site >= kTrackSiteCount) return false;
  const TrackSite& s = g_trackSites[site];
  if (configuration < 1 || configuration > s.configurationCount) return false;
  return reversed == 0 || (reversed == 1 && s.reversible[configuration - 1]);
}

void SetDefaultTrack() {
  CopyText(g_mapName, g_trackSites[0].name, sizeof g_mapName);
  g_config = 1;
  g_flip = 0;
  g_lightingSetting = 0;
}

const char* ConfigurationName(int site, int configuration) {
  // Also keeps the index below within the list, for an unknown site too.
  if (!IsSiteConfiguration(site, configuration, 0)) return "";
  return Tx(g_trackSites[site].configurationNames[configuration - 1]);
}

// Four single bytes, then the name field at offset 4; ReadTrackChoice relies on this layout.
void WriteTrackChoice(const TrackChoice& choice, uint8_t out[kTrackChoiceBytes]) {
  out[0] = choice.type;
  out[1] = choice.configuration;
  out[2] = choice.reversed;
  out[3] = choice.lightScheme;
  std::memcpy(out + 4, choice.name, sizeof choice.name);
}

bool ReadTrackChoice(const uint8_t* bytes, int length, TrackChoice* out) {
  if (!bytes || length != kTrackChoiceBytes || bytes[0] != kTrackChoiceType) return false;
  char name[32];
  std::memcpy(name, bytes + 4, sizeof name);
  // The name must end inside its 32 bytes, because the search below reads up to the terminator.
  if (!std::memchr(name, 0, sizeof name)) return false;
  const int site = FindTrackSite(name);
  const int configuration = bytes[1], reversed = bytes[2], lightScheme = bytes[3];
  // Refuses site -1 as well, so the table access on the next line has a valid row.
  if (!IsSiteConfiguration(site, configuration, reversed)) return false;
  // Schemes count from 0: Devar has two, so 0 and 1 pass and 2 is refused.
  if (lightScheme >= g_trackSites[site].lightSchemeCount) return false;
  TrackChoice c;
  c.configuration = uint8_t(configuration);
  c.reversed = uint8_t(reversed);
  c.lightScheme = uint8_t(lightScheme);
  // Stores the table's spelling instead of the received one, with zeros behind it. The caller's
  // choice is replaced only after every check has passed.
  CopyText(c.name, g_trackSites[site].name, sizeof c.name);
  *out = c;
  return true;
}

}  // namespace kvz
