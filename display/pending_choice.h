#pragma once
// The player's last chosen setup and colours, kept in the settings as an index and a name: index -1
// names a file of the chosen car, any other index a built-in choice.
#include "render/colour.h"
#include "vehicle/setup.h"

namespace kvz {

// Fills the record from the pending setup file of the car; 1 when that file failed to load (the choice
// then falls back to index 0 with the record and name cleared), else 0.
int LoadPendingSetup(CarSetup* setup, const char* carShortName);
int LoadPendingColours(ColourConfig* colours, const char* carShortName);

}  // namespace kvz
