/*
 * Builds the short texts for a session's track, lengths and wind. Both track code builders end in
 * FormatTrackCode, one starting from g_trackChoice, the other from a raw selection record. The
 * formatters write with snprintf, so a text too long for the caller's buffer is cut and still
 * terminated.
 */
#include "net/session_texts.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/track_sites.h"
#include "core/uitext.h"
#include "race/race_state.h"
#include "world/world.h"

namespace kvz {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

void FormatTrackCode(char* dst, size_t size, const char* shortName, int configuration, int reversed) {
  std::snprintf(dst, size, "%s%d%s", shortName, configuration, reversed ? "R" : "");
}

void MakeSelectionTrackCode(char* dst, size_t size) {
  char code[4];
  MakeTrackCode(g_trackChoice.name, code);
  FormatTrackCode(dst, size, code, g_trackChoice.configuration, g_trackChoice.reversed);
}

void TrackCodeOfSelection(char* dst, size_t size, const uint8_t* record) {
  const char* name = reinterpret_cast<const char*>(record + 4);
  // The name may fill its 32 bytes without a terminator, so the length is bounded. A one-letter
  // name gives "XX", not that letter and an X.
  const size_t length = strnlen(name, 32);
  const char code[3] = {length >= 2 ? Upper(name[0]) : 'X', length >= 2 ? Upper(name[1]) : 'X', 0};
  FormatTrackCode(dst, size, code, record[1], record[2]);
}

void FormatQualifyLength(char* dst, size_t size, int minutes) {
  if (minutes == 0)
    std::snprintf(dst, size, "%s", Tx("3a_no_quali"));
  else if (minutes == 1)
    std::snprintf(dst, size, "%s", Tx("3a_qual1min"));
  else
    std::snprintf(dst, size, Tx("3a_qualxmin"), minutes);
}

void FormatRaceLength(char* dst, size_t size, int code) {
  // Codes above 190 stand for hours and the rest for laps; a lap count of 0 reads as practice.
  if (code > 190) {
    const int hours = HoursFromLengthCode(code);
    if (hours == 1)
      std::snprintf(dst, size, "%s", Tx("3a_race1hou"));
    else
      std::snprintf(dst, size, Tx("3a_racexhou"), hours);
    return;
  }
  const int laps = LapsFromLengthCode(code);
  if (laps == 0)
    std::snprintf(dst, size, "%s", Tx("3a_practice"));
  else if (laps == 1)
    std::snprintf(dst, size, "%s", Tx("3a_race1lap"));
  else
    std::snprintf(dst, size, Tx("3a_racexlap"), laps);
}

void FormatWind(char* dst, size_t size, int wind) {
  std::snprintf(dst, size, "%s", Tx(wind == 0 ? "3a_zerowind" : (wind == 1 ? "3a_low_wind" : "3a_highwind")));
}

bool IsOtherTrackLoaded() {
  // The comparison ignores case and stops after 32 characters.
  return !g_trackWorld || strncasecmp(g_trackWorld->siteName, g_trackChoice.name, 32) != 0;
}

}  // namespace kvz
