#pragma once
// The engine-sound tuning panel (SHIFT+A while driving): sliders over the viewed car's engine-sound
// settings and a switch for each sound layer, heard at once; the engine's sound is loaded from and saved
// to engine files.
#include "ui/screen.h"

namespace kvz {

class Car;

// The settings' slider rows: the index into Engine::soundParameters, its label format and range.
struct EngineSoundSlider {
  int parameter;
  const char* format;
  float minimum, maximum;
  int layerBit;  // the layer switched on the same row, -1 none
  bool turbo;    // shown only for an engine with a turbo
};
extern const EngineSoundSlider kEngineSoundSliders[];
extern const int kEngineSoundSliderCount;

// Drawn by the race display each frame while the panel is up; owner takes the clicks.
void DrawEngineSoundPanel(Screen* owner, Car* car);
// A slider moved: the recorded speeds kept on their steps, the car's engine told it changed.
void ApplyEngineSoundChange(Car* car);
// The layer label: that layer alone, or every layer when it already was alone.
void SoloEngineSoundLayer(Car* car, int bit);
// The car's engine-sound changes not yet saved.
bool EngineSoundChanged();

}  // namespace kvz
