#pragma once
// Screen layout: which part of the window each 3D render covers (a main screen with side screens
// joined at their edges), the yaw and projection of each, the part the interface maps onto, and the
// field of view kept within what the number of renders allows.
#include <cstdint>

namespace kvz {

// One view-layout record of the views file (the menu screens read and write it).
struct ScreenLayout {
  uint8_t equalWidths = 1;  // every screen counts as 1024 units wide
  uint8_t fullWidth = 0;    // the main render always spans the whole window
  int32_t leftCount = 0, rightCount = 0;
  float fieldOfView = 90.0f;  // degrees, of the main render
  float bezel = 0.0f;         // percent
  int32_t mainWidth = 1024, sideWidth = 1024;
  float screenAngle = 30.0f;  // degrees between neighbouring screens
  float viewOffset = 0.0f;    // -1..1, horizontal offset of the main render's centre
};
enum : int { kLayoutSeveralScreens = 0, kLayoutSingleScreen = 1 };
extern ScreenLayout g_screenLayouts[2];
void SetDefaultScreenLayouts();

constexpr int kMaxSideScreens = 8;
constexpr int kMaxRenderViews = 2 * kMaxSideScreens + 1;

struct RenderView {
  int left = 0, right = 0;  // pixels
  float yaw = 0.0f;         // radians, positive to the left
  float scale = 2.0f;       // 2 tan(half angle), for SetCameraViewport
  float centre = 0.0f;      // -1..1
  float leftEdge = 0.0f, rightEdge = 0.0f;  // radians against the main view's forward direction
};

// Which branch of the layout applied.
enum : int { kLayoutPlain = 0, kLayoutSeveral = 1, kLayoutNarrow = 2, kLayoutWide = 4, kLayoutFailed = 8 };

struct ScreenLayoutState {
  ScreenLayout* active = &g_screenLayouts[kLayoutSingleScreen];
  int severalScreens = 0;
  int renderCount = 1;  // renders numbered from the leftmost; the main one is active->leftCount
  int mainIndex = 0;
  RenderView views[kMaxRenderViews];
  int mainLeft = 0, mainRight = 0;  // pixels of the part of the window holding the main render
  float heightFraction = 1.0f, widthFraction = 1.0f, centreY = 0.0f, centreX = 0.0f;
  float totalAngle = 0.0f;  // radians across all renders; 0 when the layout failed
  int kind = kLayoutPlain;
  int windowWidth = 0, windowHeight = 0;
};
extern ScreenLayoutState g_layout;

// The field of view in use (degrees), clamped in place, with the bounds the renders allow.
float ClampFieldOfView(float* minimum, float* maximum);
// Recomputes the layout for the window's size (the interface's width and height).
void UpdateScreenLayout();
// The same for a given window size.
void UpdateScreenLayoutFor(int width, int height);

}  // namespace kvz
