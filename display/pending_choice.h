#pragma once
// The player's last chosen setup and colours, kept in the settings as an index and a name: index -1
// names a file of the chosen car, any other index a built-in choice.
#include <string>

#include "render/colour.h"
#include "vehicle/setup.h"

namespace kvz {

// Fills the record from the pending setup file of the car; 1 when that file failed to load (the choice
// then falls back to index 0 with the record and name cleared), else 0.
int LoadPendingSetup(CarSetup* setup, const char* carShortName);
int LoadPendingColours(ColourConfig* colours, const char* carShortName);
// "data/<folder>/<car>_<name>.<ext>" of a personal setup ("setups", "set") or colour scheme ("colours",
// "col"), or empty when the name could reach outside the folder.
std::string ChoicePath(const char* folder, const char* car, const char* name, const char* ext);

}  // namespace kvz
