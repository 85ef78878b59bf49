#pragma once
// The seven track sites: each one track environment with its configurations (route variants, some of
// which can be driven reversed) and light schemes (time of day and weather). Every part of the program
// that names a track looks the site up here, so a name that arrives from a file or another computer
// reaches a path only as the table spells it.
#include <cstdint>

namespace kvz {

inline constexpr int kTrackSiteCount = 7;
inline constexpr int kMaxSiteConfigurations = 12;
inline constexpr int kMaxSiteLightSchemes = 4;
inline constexpr int kAutocrossSite = 3;

struct TrackSite {
  const char* name;  // compared without regard to case
  const char* code;  // two capital letters; also the start of file names
  uint8_t configurationCount;
  uint8_t lightSchemeCount;
  uint8_t timesReported;  // laps and splits go to the master server
  const char* configurationNames[kMaxSiteConfigurations];  // UI text keys
  uint8_t hasOutline[kMaxSiteConfigurations];
  uint8_t reversible[kMaxSiteConfigurations];
  uint8_t lightTimes[kMaxSiteLightSchemes];     // index into kTimeOfDayKeys
  uint8_t lightWeathers[kMaxSiteLightSchemes];  // index into kWeatherKeys
};

extern const TrackSite g_trackSites[kTrackSiteCount];

// UI text keys of the light schemes' words, and of the reversed marker.
inline constexpr const char* kTimeOfDayKeys[8] = {"3g_dt_dawn_", "3g_dt_sunri", "3g_dt_morni", "3g_dt_day__",
                                                  "3g_dt_after", "3g_dt_sunse", "3g_dt_dusk_", "3g_dt_night"};
inline constexpr const char* kWeatherKeys[3] = {"3g_wth_clea", "3g_wth_clou", "3g_wth_over"};
inline constexpr char kReversedKey[] = "3g_cfg_reve";

// The index 0..6 of the site of that name (case ignored), its times-reported flag through the pointer
// when given; -1 and 0 when no site has the name.
int FindTrackSite(const char* name, int* timesReported = nullptr);
int GetTrackSiteIndex(const char* name);
// The site whose code the text starts with ("DO1", "va4r"), case ignored; -1 when none.
int FindTrackSiteByCode(const char* text);
// The settings' track becomes the first site, configuration 1, forwards, the first light scheme.
void SetDefaultTrack();
// The shown name of a configuration (1-based); "" outside the site's range.
const char* ConfigurationName(int site, int configuration);
// A configuration (1-based) that exists and, when reversed is asked, can be driven reversed.
bool IsSiteConfiguration(int site, int configuration, int reversed);

// The chosen track: site name, configuration (1-based), reversed flag and light scheme (0-based). The
// 36 bytes also travel as the body of the track-change command.
inline constexpr int kTrackChoiceType = 10;
inline constexpr int kTrackChoiceBytes = 36;
struct TrackChoice {
  uint8_t type = kTrackChoiceType;
  uint8_t configuration = 1;
  uint8_t reversed = 0;
  uint8_t lightScheme = 0;
  char name[32] = {};
};
static_assert(sizeof(TrackChoice) == kTrackChoiceBytes);

void WriteTrackChoice(const TrackChoice& choice, uint8_t out[kTrackChoiceBytes]);
// Takes a choice from outside: exactly 36 bytes of type 10, a terminated name of a site (the table's
// spelling is kept), a configuration of that site, reversed only where it can be, a light scheme of
// the site. False, with out untouched, for anything else.
bool ReadTrackChoice(const uint8_t* bytes, int length, TrackChoice* out);

}  // namespace kvz
