#pragma once
// The autocross layout editor: a free camera over a running session in which the player places,
// moves and deletes layout objects (every change sent as a layout message, executed on every computer
// of the session) and loads, saves and clears layout files. The screen, its panels and keys live in
// layout_editor.cpp, placing in layout_editor_objects.cpp, the camera in layout_editor_camera.cpp.
#include <cstdint>

#include "core/fixed.h"
#include "core/smooth.h"
#include "ui/screen.h"
#include "world/layout.h"

namespace kvz {

class Car;
struct PathFollower;

enum EditorPaletteTab : int { kTabChalk = 0, kTabCones, kTabPaletteTyres, kTabObjects, kTabMarshall };
enum EditorLatch : int { kLatchMove = 0, kLatchAdd, kLatchDelete, kLatchStart, kLatchFinish, kLatch1, kLatch2, kLatch3 };
// Interface flags of "Screen Flags " the editor reads.
inline constexpr int kEditorHidden = 0x08, kEditorInvertLook = 0x10, kEditorPlace = 0x20, kEditorHideKeys = 0x40,
                     kEditorFollow = 0x400;

struct LayoutEditor : Screen {
  PathFollower* cameraFollower = nullptr;
  PathFollower* visibilityFollower = nullptr;
  int placingAllowed = 0;
  int selectedType = -1;    // tabs 0-3: a model-table index; tab 4: 0 restricted area, 1 route checker
  int selectedObject = -1;  // tabs 0-3: a layout object (0 the first); tab 4: a circle
  int marshalKind = 0;      // 0 invisible, 1 marshal, 2 pointing left, 3 pointing right
  float heading = 0.0f;     // radians
  float width = 6.0f;       // metres: line width, circle diameter
  char objectsText[32] = {};
  char followLabel[96] = {};
  FixedVec3 leadPoint;
  int32_t raceStepAtOpening = 0;
  int paletteTab = kTabCones;
  int savedHudMode = 0;
  float roll = 0.0f;
  float modeHeight[2] = {2.6f, 30.0f};  // low, high
  int16_t modePitch[2] = {2185, 15474};
  uint8_t latches[8] = {};
  uint8_t followerReset = 0;
  char lapsText[16] = {};
  int cameraMovedNow = 0, cameraMoved = 0;
  SmoothValue fovSmoother, heightSmoother;
  uint32_t lastNoticeTime = 0;
  uint32_t requestEnd = 0;  // ms of the frame clock
  int measuring = 0;        // 0 off, 1 start point, 2 start and end point
  FixedVec3 measureStart, measureEnd;
  int clickButtons = 0;
  Car* followedCar = nullptr;
  int visibilityBucket = 0;
};

extern LayoutEditor* g_layoutEditor;
// The eye height above the ground (m) and the move speeds (m/s): free and following, low and high.
extern float g_editorHeight;
extern float g_editorSpeed[2][2];

// Opens the editor as the child of the session's owner screen with the camera at the place (16.16) and
// heading (65536 a turn), and gives it the focus. The session's Shift+U opens it through
// OpenLayoutEditorScreen (race/race_services.h).
LayoutEditor* OpenLayoutEditor(Screen* parent, const FixedVec3& position, int heading);
void ExitLayoutEditor();
// Objects can be placed: allowed here, "Place objects" on and the interface shown.
bool Placing(const LayoutEditor& e);

// Placing (layout_editor_objects.cpp).
// kind 0 a plain object, 1 start position, 2 finish line, 3-5 checkpoints, 6 circle; false without a
// point under the cursor.
bool MakeCursorLayoutObject(LayoutEditor& e, LayoutObject& out, int kind);
void ApplyLayoutEditKeys(LayoutEditor& e);
void PlaceRouteObject(LayoutEditor& e, int role);
void AddPalette(LayoutEditor& e);
void AddLayoutObjectButtons(LayoutEditor& e);
void DrawLayoutEditorMarkers(LayoutEditor& e);
void ToggleDistanceMeasure(LayoutEditor& e);
void StepLaps(Screen* owner, int direction, intptr_t);
// Model-table entries go to the tabs by name: chalk, cone, tyre, other.
int GetPaletteKind(const char* modelName);

// The camera (layout_editor_camera.cpp).
struct EditorCameraRequest {
  FixedVec3 position;
  int16_t heading = 0, pitch = 0, roll = 0;
  float fieldOfView = 60.0f;
  int32_t timeMs = 0;
  uint32_t flags = 0;  // 0x10 high mode, 0x20 follow the viewed car (position relative to it)
};
// An outside program places the camera; handled on the editor's next frame.
void RequestEditorCamera(const EditorCameraRequest& request);
void StartEditorCamera(LayoutEditor& e);
// Both path followers at the camera; away from the track the camera moves to the path's first node.
void LocateEditorFollowers(LayoutEditor& e);
Car* NearestCarToCamera();
void StepEditorCamera(LayoutEditor& e);
void EditorHeightAndRollKeys(LayoutEditor& e);
void EditorFieldOfViewKeys(LayoutEditor& e);
void SetEditorCameraMode(LayoutEditor& e, int mode);
void ToggleFollowCar(Screen* owner, int, intptr_t);
int HandleLayoutEditorMouse(Screen* self, const MouseRecord& mouse);
// The ground under the camera: the camera stands the eye height above it.
void PlaceCameraOnGround(LayoutEditor& e);

}  // namespace kvz
