#pragma once
// A car's own model parts built from its shared model object: the variant of its configuration, the
// colour rules of its colour scheme, the marker nodes, and the undamaged copies its dents start from.
#include <cstdint>

namespace kvz {

class Car;
struct ColourBytes;
struct ModelPart;
struct ObjectModel;

constexpr int kCarModelParts = 4;

// Colour entries whose name starts with a rule letter and a slot digit 1..4 take that colour: 'C' and
// 'M' as it is, 'D' three fifths, 'E' two fifths.
void ApplyColourRules(ModelPart* entries, int count, const ColourBytes colours[4]);
// The body entries with the first four colours of the active scheme.
void ApplyPartColours(Car& car);
// Parts freed and built again for the active configuration; undamaged copies kept; damage re-applied.
void BuildModelParts(Car& car);
// With defaultSkin the per-car textures take the first colour record's name (a skin that could not
// be had).
void RebuildModel(Car& car, bool defaultSkin = false);
void FindMarkerNodes(Car& car);
void ClearMarkerNodes(Car& car);
void FreeCarModel(Car& car);

// The whole build of a car's model from its shared model object: skin names (the default skin when
// the car's own cannot be had, with a message), parts, damage, contact shape and lamp names.
void LoadCarModel(Car& car, ObjectModel* model);
// 1 when the car's skin is neither the default one nor on disk (as a picture or a converted cache).
int SkinNeedsRequest(const Car& car);
// The helmet skin: a plain name of at most 15 characters, else none.
void SetSkinName(Car& car, const char* name, int value);

}  // namespace kvz
