#pragma once
// The camera: the one current view with its position, direction and lights, read by every drawer.
// Each frame the view is set up from it (viewport, projection, frustum planes, view matrix); world
// points project to the screen; the layout editor drives a smoothed free camera with keys and mouse.
#include <cstdint>

#include "core/fixed.h"
#include "core/smooth.h"
#include "core/vecmath.h"
#include "render/transform.h"

namespace kvz {

struct Camera {
  FixedVec3 position;          // 16.16 metres
  FixedVec3 backAxis;          // length 0x10000; the view looks along its negative
  FixedVec3 lightDirection;    // unit vector toward the sun, world space
  FixedVec3 lightPosition;     // of the lamp lighting the view, when one does
  FixedVec3 lightInCamera;     // set by SetCameraViewport
  FixedVec3 skyInCamera;       // world up in camera space, set by SetCameraViewport
  FixedVec3 highlight1, highlight2;
  int32_t horizontalScale = 0;  // 16.16: 2 tan(horizontal field of view / 2)
  int32_t verticalScale = 0;
  int32_t centreX = 0, centreY = 0;  // pixels
  int32_t focalWidth = 0;            // viewport width in pixels / scale
  float halfScale = 0.0f;
  // Environment mapping of the loaded track's lighting: heading sine and cosine, z scale.
  float envHeadingSine = 1.0f, envHeadingCosine = 1.0f, envZScale = 1.0f;
  int16_t heading = 0, pitch = 0, roll = 0;  // 65536 = one turn
  uint8_t ambientBase[3] = {};  // 0..200 scale; also the fog colour
  uint8_t ambientTop[3] = {};   // 0..200 scale
  uint8_t sunColour[4] = {};
  int32_t sunInts[3] = {};
  int32_t ambientTopInts[3] = {};  // also the colour of the second highlight
};

extern Camera* CurrentCamera;
// 0: perspective; otherwise the orthographic half-width in 16.16 metres.
extern int32_t OrthoScale;
extern FixedTransform ViewMatrixFixed;  // rows right, up, forward; translation
extern Matrix ViewMatrixFloat;
// Left, right, top and bottom side planes through the eye (unit inward normals, camera space).
extern FixedVec3 FrustumPlanes[4];
constexpr int32_t kFrustumNear = 0x4000;     // 0.25 m
constexpr int32_t kFrustumFar = 0x20000000;  // 8192 m
extern int g_viewTop, g_viewBottom;          // rows of the last viewport
// Back axis x, y, z, position x, y, z (metres), roll (radians).
extern SmoothValue CameraSmoothing[7];
// The layout editor's camera: 0 low, 1 high, 2 no editor (the camera's own place, the plane z = 0).
extern int g_editorCameraMode;

// The camera of start-up: at (10, 10, 3) looking back along (10, 10, 5), sky and ground colours
// from the settings.
void InitStartupCamera();
void InitCamera(Camera* camera, const FixedVec3& position, const FixedVec3& backAxis, float horizontalScale,
                const FixedVec3& lightDirection);
// Sun colour from the settings, ambient ints, and the vertex lighting's base and range.
void ApplyCameraLighting();
// The vertex lighting's ambient base and range (0..200 scale to 0..255) and directions from a camera.
void SetVertexLightingFromCamera(const Camera& camera);
void BuildViewMatrix();
void SetCameraViewport(int left, int top, int right, int bottom, float centreX, float centreY, float scale,
                       float zoom);
void SetViewportFromLayout(float scale);
void SetOrthoProjection(float halfWidth);
// 1 with window coordinates (-1..1) when the point is in view, else 0.
int ProjectToScreen(const FixedVec3& point, float* x, float* y);
void SetCameraForwardFromAngles();
void GetCameraBasis(Vec3* right, Vec3* forward, Vec3* up);
// Columns right, up, forward.
void GetCameraBasisMatrix(Mat3* out);
// The fog and clear colour of the current camera as 0xRRGGBB.
uint32_t CameraFogColour();
// Car lamps aim the two highlights; the vertex lighting follows.
void SetCameraHighlights(const FixedVec3& first, const FixedVec3& second);

// The smoothed editor camera.
void ResetCameraSmoothing();
void UpdateCameraSmoothing(float dt);
void StepCameraSmoothing();
void ApplyCameraSmoothing();
void GetSmoothedCameraPosition(FixedVec3* position, FixedVec3* backAxis);
void GetSmoothedCameraVelocity(Vec3* velocity);
// speed in 16.16 metres per second.
void PanCameraByKeys(int32_t speed);
void HandleCameraMouse(int dx, int dy, int leftButton, int rightButton, int wheel);
int PickGroundPoint(FixedVec3* point, int32_t height);
int ScreenToGround(FixedVec3* point);

}  // namespace kvz
