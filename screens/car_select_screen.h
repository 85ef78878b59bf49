#pragma once
// The car selection screen, opened over the garage: the 20 cars as a grid of pictures in display order,
// the current car highlighted, the cars the current game does not allow in grey; the chosen car goes back
// to the garage.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

struct Material;

struct CarSelectScreen {
  Screen screen;
  Material* colourPictures[20] = {};  // "x_<code>.jpg" by car index
  Material* greyPictures[20] = {};    // "x_<code>.jbw"
};

// The open screen, or null.
extern CarSelectScreen* g_carSelectScreen;
// The cars the current game allows, bit n for car n (all of them outside an online game).
extern uint32_t g_gameCars;

Screen* OpenCarSelectScreen(Screen* parent);
Screen* BuildCarList(Screen* screen);
// The pictures loaded again while the screen is open (after a device change).
void ReloadCarPictures();
// Grid placement of the car at display position n (0..19): the picture's centre x and top y.
void CarGridPlace(int n, float* centreX, float* top);

}  // namespace kvz
