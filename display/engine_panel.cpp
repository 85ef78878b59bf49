// The engine-sound tuning panel.
#include "display/engine_panel.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/textutil.h"
#include "devices/car_sound.h"
#include "race/session.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

namespace kvz {

// Parameter n of the settings is float n + 8 of the sound record (after the 32-byte name).
const EngineSoundSlider kEngineSoundSliders[] = {
    {4, "Exhaust pulse tone %.2f", 1, 3, 0, false},
    {5, "Off power tone %.2f", 0.1f, 1, -1, false},
    {6, "Off power volume %.2f", 0.1f, 1, -1, false},
    {7, "Idle volume boost %.2f", 0, 1, -1, false},
    {3, "Unevenness %.2f", 0, 0.05f, -1, false},
    {0, "Exhaust pipe tone %.0f", 20, 50, -1, false},
    {1, "Tone variation %.2f", 0, 1, -1, false},
    {26, "Header MIX %.2f", 0, 1, -1, false},
    {27, "Collector MIX %.2f", 0, 1, -1, false},
    {28, "Tail MIX %.2f", 0, 1, -1, false},
    {2, "Silencers %.2f", 0.2f, 0.5f, -1, false},
    {22, "Exhaust volume %.1f", 0.5f, 6, -1, false},
    {23, "Cockpit muffling %.2f", 0.8f, 0.95f, -1, false},
    {8, "Turbo recorded @ %.0f rpm", 50000, 200000, 1, true},
    {10, "Turbo muffler %.2f", 0.5f, 0.9f, -1, true},
    {9, "Turbo volume %.1f", 0.1f, 2, -1, true},
    {12, "Dump valve muffler %.2f", 0.5f, 0.9f, 5, true},
    {11, "Dump valve volume %.1f", 0.1f, 2, -1, true},
    {13, "Gear whine recorded @ %.0f rpm", 500, 10000, 3, false},
    {15, "Gear whine muffler %.2f", 0.5f, 0.9f, -1, false},
    {14, "Gear whine volume %.1f", 0.1f, 2, -1, false},
    {17, "Air intake muffler %.2f", 0.5f, 0.9f, 4, false},
    {16, "Air intake volume %.1f", 0.1f, 2, -1, false},
    {19, "Gear shift muffler %.2f", 0.5f, 0.9f, 6, false},
    {18, "Gear shift volume %.1f", 0.1f, 2, -1, false},
    {21, "Starter muffler %.2f", 0.5f, 0.9f, 7, false},
    {20, "Starter volume %.1f", 0.1f, 2, -1, false},
    {24, "Wind volume %.1f", 0.5f, 1, 8, false},
    {25, "Skid volume %.1f", 0.5f, 1, 9, false},
};
const int kEngineSoundSliderCount = int(sizeof kEngineSoundSliders / sizeof kEngineSoundSliders[0]);

namespace {

constexpr float kH = 0.05f;
// Indexed by a row's layerBit, so the order must follow the bits of Engine::soundFlags. Place 2 is
// empty because no slider row carries layer bit 2.
const char* const kLayerNames[10] = {"exhaust", "turbo", "", "gear whine", "air intake", "dump valve",
                                     "gear shift", "starter", "wind", "skid"};

// There is one record for the whole panel, tied to a single car. When DrawEngineSoundPanel meets a
// different car it overwrites kept, so the former car's sound can no longer be brought back from
// here.
struct PanelState {
  const Car* car = nullptr;  // the car the copy and the kept record belong to
  Engine kept;               // the sound as the car came, for "undo"
  bool changed = false;
  char nameText[36] = {};
} g_panel;

// The button callbacks look the car up again at the moment of the click instead of holding a
// pointer from the last drawing. The result is null without a session, so callers must test it or
// pass it to a function that does.
Car* PanelCar() { return g_gameSession ? GetViewedCar() : nullptr; }

// Run after the whole sound has been replaced, by a load or an undo. It acts on the sound
// listener's car and does nothing when that car has no sound state.
void ResetCarSoundState() {
  if (CarSoundState* s = GetCarSoundState(g_soundListener.viewCar)) s->Init();
}

// Copies the sound part of the engine and leaves the rest of the record, such as flags and waves,
// as it was in the target. LoadNamed therefore copies the waves in a step of its own.
void CopySound(Engine& to, const Engine& from) {
  std::memcpy(to.name, from.name, sizeof to.name);
  std::memcpy(to.soundParameters, from.soundParameters, sizeof to.soundParameters);
  std::memcpy(to.soundBytes, from.soundBytes, sizeof to.soundBytes);
  to.soundFlags = from.soundFlags;
}

void SliderMoved(Screen*, int, intptr_t) { ApplyEngineSoundChange(PanelCar()); }

// The bit is turned over by exclusive or, leaving the other layers alone: with the mask at -1 (all
// on), bit 3 gives -9, where only the bit of value 8 is clear.
void FlipLayer(Screen*, int, intptr_t bit) {
  if (Car* car = PanelCar()) {
    car->engine.soundFlags ^= 1 << bit;
    g_panel.changed = true;
  }
}

void SoloLayer(Screen*, int, intptr_t bit) { SoloEngineSoundLayer(PanelCar(), int(bit)); }

// The car takes the new name and loses its changed mark only once the file is written; after a
// failure both stay, so save and undo remain on offer. The kept sound is not renewed, so a later
// undo still goes back past the save.
void SaveNamed(Screen* s, const char* text, int) {
  Car* car = PanelCar();
  const std::string path = EngineFilePath(text ? text : "");
  if (!car || path.empty()) return;
  if (!SaveEngine(car->engine, path)) {
    ShowMessageFormat(s, "Could not save %s", text);
    return;
  }
  CopyText(car->engine.name, text, sizeof car->engine.name);
  g_panel.changed = false;
}

void LoadNamed(Screen* s, const char* text, int) {
  Car* car = PanelCar();
  const std::string path = EngineFilePath(text ? text : "");
  if (!car || path.empty()) return;
  // The file is read into two scratch copies, so a failed load leaves the car's engine untouched.
  // After success just the sound, the waves and the typed name go over to the car; what was read
  // into header is dropped.
  Engine header = car->engine;
  Engine sound = car->engine;
  if (!LoadEngine(&header, path, 1, &sound)) {
    ShowMessageFormat(s, "Could not load %s", text);
    return;
  }
  CopySound(car->engine, sound);
  for (int i = 0; i < kEngineWaves; ++i) car->engine.waves[i] = sound.waves[i];
  CopyText(car->engine.name, text, sizeof car->engine.name);
  g_panel.changed = false;
  ResetCarSoundState();
}

void AskSave(Screen* s, int, intptr_t) {
  OpenTextEntry(s, SaveNamed, "Enter name of engine to SAVE", 32, 0, "", 0, kEntryText, nullptr);
}

void AskLoad(Screen* s, int, intptr_t) {
  OpenTextEntry(s, LoadNamed, "Enter name of engine to LOAD", 32, 0, "", 0, kEntryText, nullptr);
}

void Undo(Screen*, int, intptr_t) {
  Car* car = PanelCar();
  // The viewed car can change between the drawing and the click, and the kept sound must not be
  // put into another car.
  if (!car || car != g_panel.car) return;
  CopySound(car->engine, g_panel.kept);
  g_panel.changed = false;
  ResetCarSoundState();
}

}  // namespace

bool EngineSoundChanged() { return g_panel.changed; }

// Both speeds are rounded on each call, whichever slider moved. The ends of their slider ranges
// are multiples of the steps, so rounding can't push a value out of its range.
void ApplyEngineSoundChange(Car* car) {
  if (!car) return;
  float* p = car->engine.soundParameters;
  // Recorded speeds on their steps: the turbo's 5,000 rpm, the gear whine's 500.
  p[8] = std::round(p[8] / 5000.0f) * 5000.0f;
  // For example 1,740 / 500 = 3.48 rounds to 3 and gives 1,500, while 1,760 gives 3.52, then 4 and
  // 2,000.
  p[13] = std::round(p[13] / 500.0f) * 500.0f;
  g_panel.changed = true;
}

void SoloEngineSoundLayer(Car* car, int bit) {
  if (!car || bit < 0 || bit > 9) return;
  int32_t& mask = car->engine.soundFlags;
  // The whole mask is compared, not just the one bit. For bit 3, a mask of 9 (bits 0 and 3)
  // becomes 8, and a second click turns 8 into -1, all layers on; the earlier mixture of switches
  // is not remembered.
  mask = mask == (1 << bit) ? -1 : 1 << bit;
  g_panel.changed = true;
}

void DrawEngineSoundPanel(Screen* owner, Car* car) {
  if (!car) return;
  // The copy for undo has to be taken before the rows below hand out pointers into the car's own
  // parameters, which the sliders change in place.
  if (g_panel.car != car) {
    g_panel.car = car;
    g_panel.kept = car->engine;
    g_panel.changed = false;
  }
  Engine& e = car->engine;
  const ColourBytes* plain = &g_uiColours.textUnselected;
  const ColourBytes* off = &g_uiColours.textUnavailable;
  float y = -0.9f;
  // The word DEFAULT is only for show; an engine without a name keeps its empty name.
  CopyText(g_panel.nameText, e.name[0] ? e.name : "DEFAULT", sizeof g_panel.nameText);
  AddButton(owner, -0.95f, y, -0.6f, y + kH, 0, g_panel.nameText, 0, 0, 0, &g_uiColours.textString, AskLoad);
  AddButton(owner, -0.6f, y, -0.5f, y + kH, 0, "load", 0, 0, 0, plain, AskLoad);
  // With nothing changed, save and undo get neither owner nor callback and take the unavailable
  // colour, so they stay visible but do nothing.
  AddButton(g_panel.changed ? owner : nullptr, -0.5f, y, -0.4f, y + kH, 0, "save", 0, 0, 0,
            g_panel.changed ? plain : off, g_panel.changed ? AskSave : nullptr);
  AddButton(g_panel.changed ? owner : nullptr, -0.4f, y, -0.3f, y + kH, 0, "undo", 0, 0, 0,
            g_panel.changed ? plain : off, g_panel.changed ? Undo : nullptr);
  if (g_mixClipped)
    AddButton(nullptr, -0.2f, y, 0.0f, y + kH, 0, "CLIPPING", 0, 0, 16, &g_uiColours.buttonRed, nullptr);
  y += 1.5f * kH;
  // Geometry 12: labels from -0.95, sliders to -0.25, the layer switches after them.
  g_rowGeometry = &g_rowGeometries[12];
  const bool turbo = (e.flags & kEngineTurbo) != 0;
  for (int i = 0; i < kEngineSoundSliderCount; ++i) {
    const EngineSoundSlider& r = kEngineSoundSliders[i];
    // Skipped before y advances, so hidden rows leave no gap: an engine without a turbo shows 24
    // of the 29 rows, closed up.
    if (r.turbo && !turbo) continue;
    AddFloatSliderRow(owner, r.format, y, &e.soundParameters[r.parameter], r.minimum, r.maximum, SliderMoved);
    if (r.layerBit >= 0) {
      const bool on = (e.soundFlags >> r.layerBit) & 1;
      AddButton(owner, -0.2f, y, 0.0f, y + kH, r.layerBit, kLayerNames[r.layerBit], 0, 0, 0, plain, SoloLayer);
      AddButton(owner, 0.0f, y, 0.08f, y + kH, r.layerBit, on ? "on" : "off", 0, 0, 0,
                on ? &g_uiColours.textSelected : off, FlipLayer);
    }
    y += kH;
  }
}

}  // namespace kvz
