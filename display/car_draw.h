#pragma once
// One car drawn into the current view: its body at the level of detail its distance calls for, then
// its parts and wheels through two short draw lists, and later in the frame its see-through parts, a
// queued label and its brake discs. A preview draws a car alone for the garage and info screens.
#include <cstdint>

#include "core/fixed.h"
#include "platform/gl_device.h"

namespace kvz {

class Car;
class SceneNode;
struct RenderMesh;
struct Screen;

using gl::Matrix;

// Draw types: 0 a view that shows no car, 1 no body (the driving view hides it), 2 cockpit, 3 from
// outside, 4 custom view.
enum CarDrawType : int { kDrawNone = 0, kDrawNoBody = 1, kDrawCockpit = 2, kDrawOutside = 3, kDrawCustom = 4 };

struct DrawListEntry {
  uint8_t element = 0;
  uint8_t mirrored = 0;  // wheel list: drawn with the cull direction flipped
  uint8_t alpha = 0;     // part list: drawn blended
  RenderMesh* mesh = nullptr;
  Matrix matrix{};
};
constexpr int kCarPartListSize = 64;
constexpr int kCarWheelListSize = 16;

extern int g_drawListMode;     // 1 draws through the lists; the garage clears it for one special draw
extern int g_suspensionView;   // 1 shows wheels, driver and suspension without the body
extern float g_lodFactor;      // distance multiplier of the level choice; 0: 1 / "Main LOD "
extern float g_zoomFactor;     // the view's zoom below 1.0 while zoomed, else 1.0
extern float g_viewedCarVelocity;
extern int g_dashOverlay;

// What the last DrawCar of a car did, for the views and the tests.
struct CarDrawResult {
  int drawn = 0;        // the body or wheels reached the device
  int wheels = 0;       // wheels drawn
  int level = -1;       // detail level used
  int32_t distance = 0;  // 16.16, for types 0, 1 and 3
  int driver = 0;       // the driver's body was drawn
  int parts = 0;        // animated parts drawn or listed
  int links = 0;        // suspension link bars drawn
};
extern CarDrawResult g_lastCarDraw;

// The device's world matrix of the car: its float orientation's columns as rows, position in metres.
void CarWorldMatrix(const Car& car, Matrix* out);
// World placement (orientation x 65536, rounded; position) and view placement of the car.
void SetLightingForCar(Car& car, FixedTransform* viewPlacement);
void FixedTransformToMatrix(Matrix* out, const FixedTransform& placement);
// Number of ascending thresholds strictly below the distance (a threshold equal to it does not count).
int CountThresholdsBelow(const int32_t* thresholds, int count, int32_t distance);
// Skin detail asked for by the number of body thresholds below the zoomed distance: 0 gives 4 (full),
// 1 at least 2, more at least 1.
uint8_t RaiseSkinDetail(uint8_t current, int thresholdsBelow);

int DrawCar(Car& car, int type, int32_t* distanceOut, const uint8_t* maskTable, int maskBit);
void DrawCarTransparent(Car& car, int blend);
// Angles in 16-bit units, position in 16.16, distance in 16.16.
void DrawCarPreview(Car& car, int32_t heading, int32_t lightHeading, int32_t x, int32_t y, int32_t z,
                    int32_t distance, float layoutScale);

bool AddNodeToPartList(Car& car, SceneNode* node);
bool AddMeshToPartList(SceneNode* node, const Matrix& matrix);
// The helmet mesh's level at a placement in the car (16.16), composed with the car's world placement.
bool AddHelmetToPartList(Car& car, const FixedTransform& helmet, int element);
bool AddToWheelList(const Matrix& matrix, RenderMesh* mesh, int element, int mirrored);
int PartListCount();
int WheelListCount();
void DrawPartList(Car& car);
void DrawWheelList(Car& car);

// The car's view placement of its last DrawCar.
const FixedTransform& CarViewPlacement(Car& car);

// The body node of a detail level, built when first asked for; null without a model or graphics.
SceneNode* CarBodyLevel(Car& car, int level);

struct CarLighting;
// The lighting the car's last DrawCar used.
const CarLighting& LastCarLighting(Car& car);

}  // namespace kvz
