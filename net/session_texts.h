#pragma once
// Short session texts shared by screens, status lines and packets: the track code ("BL2R"), the
// qualifying and race lengths, the wind, and whether the selected track is the one loaded.
#include <cstddef>
#include <cstdint>

namespace kvz {

// "%s%d" and "R" when reversed: the short name, then the configuration.
void FormatTrackCode(char* dst, size_t size, const char* shortName, int configuration, int reversed);
// The code of the current track selection.
void MakeSelectionTrackCode(char* dst, size_t size);
// The code of a 36-byte track selection record: the first two letters of its name made upper case
// ("XX" when shorter), its configuration, "R" when reversed.
void TrackCodeOfSelection(char* dst, size_t size, const uint8_t* record);
void FormatQualifyLength(char* dst, size_t size, int minutes);
void FormatRaceLength(char* dst, size_t size, int code);
void FormatWind(char* dst, size_t size, int wind);
// No world is loaded, or it is another track than the one selected.
bool IsOtherTrackLoaded();

}  // namespace kvz
