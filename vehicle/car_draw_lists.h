#pragma once
// What a car display draws of a car: its skin texture names, the plate rows of its model, the render
// meshes that batch its model parts by material (solid, alpha-blended, shadow shape) and one mesh per
// lamp, coloured in the lamp's colour.
#include <cstdint>

#include "render/transform.h"

namespace kvz {

class Car;
struct CarLightSlot;
struct Material;
struct ObjectModel;
struct RenderMesh;

enum CarLight : int {
  kLightBrake = 0,
  kLightHead = 1,
  kLightTail = 2,
  kLightLeftIndicator = 3,
  kLightRightIndicator = 4,
  kLightRearFog = 5,
  kLightFrontFog = 6,
  kLightReverse = 7,
};
enum CarDrawList : int { kListSolid = 0, kListAlpha = 1, kListShadow = 2 };

// Every per-car texture of the model is named "<short name>_<skin>": the default skin (the first
// colour record) or the active colour's; then the colour rules run.
void SetSkinTextureNames(Car& car, bool defaultSkin);
// The plate materials of the model read the car's row of its plate page.
void SetPlateUVs(Car& car);

// Names and kinds of the eight lamps; with a part, each lamp that matched gets its own mesh.
void SetupLightMeshes(Car& car, int part);
// Keys are compared without regard to case; returns the number of keys found.
int SetupLightSlot(CarLightSlot& slot, ObjectModel& model, int part, const char* const* names, int nameCount,
                   int kind);
// Adds one element to the list: the part's vertices of the slot's keys on the slot's side, in colour.
void ColourLightMesh(Car& car, RenderMesh* list, int part, const CarLightSlot& slot, uint32_t colour);

// Only with graphics, and only while the car has no solid list.
void BuildDrawLists(Car& car);
void FreeDrawLists(Car& car);
// Forgets the lists without freeing them (their meshes went with the device), and the meshes of the
// body's child parts with them.
void ClearDrawLists(Car& car);
// The body's child parts forget their meshes without freeing them.
void RefreshModelNodes(Car& car);
// As RefreshModelNodes when the device that made the lists has gone since.
void ForgetStaleNodeMeshes(Car& car);

// A new plate slot for the car's plate text (none without graphics), then the model built again.
void RebuildCarModel(Car& car);
// The draw lists when the car has none (after a device reset or a new model).
void RefreshCarGraphics(Car& car);

// The body's reflective materials take the environment picture (the world's, else the plain one)
// as their second texture.
void SetEnvironmentTexture(Car& car);

// The lamps lit by the car's controls: brake pedal, headlights, indicators.
uint32_t LitLampMask(const Car& car);
// Draws the body lists and the lit lamps at the world matrix; the caller has set up the view.
void DrawCarModel(Car& car, const Matrix& world, uint32_t lamps);

}  // namespace kvz
