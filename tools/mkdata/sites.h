#pragma once
// Track sites beyond Dozezedov that other families build on: the Autocross site's lot, written by its
// own family together with the layouts placed on it.
#include <string>

namespace kvz {
class World;
}

namespace kvz::mkdata {

inline constexpr int kAutocrossConfigurations = 4;
// The lot is 300 m east to west and 200 m south to north, centred on the origin.
inline constexpr double kAutocrossHalfX = 150.0;
inline constexpr double kAutocrossHalfY = 100.0;

// The Autocross site in memory, ready for the world writer: one asphalt lot for all four configurations,
// no driving line, a start row, the site's three light schemes.
bool BuildAutocrossWorld(World& w, std::string* error);

}  // namespace kvz::mkdata
