#pragma once
// The sky dome and the horizon band drawn around the camera before a 3D view: two retained meshes
// built once for the track's sky, drawn without depth so that everything else covers them.
#include <cstdint>

namespace kvz {

struct Material;
struct RenderMesh;

constexpr int kSkyRings = 16;
constexpr int kSkyRingPoints = 64;

struct SkyMeshes {
  RenderMesh* sky = nullptr;
  RenderMesh* horizon = nullptr;
  int number = 0;  // the running number of the next build
};
extern SkyMeshes g_sky;

// Forgets both meshes (the device's resources went); they are built again on next use.
void ClearSkyMeshes();
// Clears the frame and builds the meshes when needed; 1 when the sky is to be drawn. heading in
// radians, radius and height in 16.16 metres, colours 0xAARRGGBB.
int SetUpSky(Material* material, float heading, int32_t radius, int32_t height, uint32_t clearColour,
             uint32_t horizonColour, bool startFrame);
// heading as a 16-bit angle.
void BuildSky(Material* material, int heading, int32_t radius, int32_t height, uint32_t horizonColour);
// Both meshes around the camera, behind everything drawn after them.
void DrawSky();

}  // namespace kvz
