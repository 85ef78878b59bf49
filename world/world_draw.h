#pragma once
// Drawing the loaded track world: its materials bound to render materials and mesh-builder surfaces,
// the light scheme applied to the camera's lighting and fog, the sky, and the objects drawn in order
// (opaque first, then the transparent ones back to front).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fixed.h"
#include "world/bump_map.h"
#include "render/mesh_batcher.h"

namespace kvz {

class Car;
class World;
struct Camera;
struct Material;
struct RenderMesh;

constexpr int kMaxWorldMeshes = 128;
constexpr int kMaxPreloadTextures = 384;

// Where the mesh rebuild stands: sub-stage 0 idle, 1 light, 2 free levels, 3 merge, 4 levels left out,
// 5 texture list, 6 preload.
struct WorldRebuildState {
  int subStage = 0, mode = 0;
  int level = 0;  // level of detail being merged
  int phase = 0;  // 0 model instances, 1 road sections
  int cursor = 0, passDone = 0, position = 0;
  std::vector<std::string> textures;
  bool tooMany = false;
};

// What the world keeps for drawing; rebuilt with the materials and the light scheme.
struct WorldDrawing {
  std::vector<Material*> materials;     // one per track material
  std::vector<BatchSurface> surfaces;   // the mesh builder's view of the same
  Material* skyMaterial = nullptr;
  Material* environmentMaterial = nullptr;
  uint8_t skyColour[3] = {};  // the scheme's, or its sky picture's average colour
  int32_t sun[3] = {}, sky[3] = {};  // channels times strength
  uint8_t ground[3] = {};     // light thrown back by the ground
  FixedVec3 sunDirection;     // 16.16 unit vector toward the sun
  std::vector<RenderMesh*> meshes;  // "World%d", owned
  int device = 0;  // the graphics device the materials and meshes were made on
  WorldRebuildState rebuild;
};


// Counts of the last DrawWorld, for the bench and the tests.
struct WorldDrawStats {
  int objectsDrawn = 0;  // objects that passed the view test
  int levelsBuilt = 0;   // levels built this frame (hysteresis keeps this at 0 while nothing moves)
  int sortedDrawn = 0;   // transparent objects drawn from the depth sort
  int bodiesDrawn = 0;   // knocked instances drawn where their bodies lie
  int order[3] = {};     // sequence numbers of the sky, the opaque objects and the transparent pass
};
extern WorldDrawStats g_worldDrawStats;

// Binds the track materials (textures loaded now, so that the race does not wait for them).
void BindWorldMaterials(World& w);
// The current scheme to the camera's lighting, the vertex lighting and the fog; the sky material.
void ApplyWorldLightScheme(World& w);
// The environment texture from the driven path's light grid for the current scheme, else one flat colour
// of half the sun (display only).
void LoadEnvironmentTexture(World& w);
// "<picture>_E" of the current scheme when that picture exists; otherwise "Can't open : <name>" is shown
// (for a scheme with a picture) and false.
bool FindEnvironmentPicture(const World& w, char* name, size_t size);
// Starts the mesh rebuild as load stage 16: the static objects' levels merged into world render meshes,
// then the track's textures preloaded.
void BeginWorldRebuild(World& w, int mode);
// Only the preload, when no load is running.
void RequestWorldPreload(World& w);
// One slice of the rebuild; true when it has ended ("FINISHED").
bool WorldRebuildStep(World& w, uint32_t budgetMs);
// Deletes the merged meshes; every object draws from its own levels again.
void FreeWorldMeshes(World& w);
RenderMesh* WorldRenderMesh(const World& w, int number);
// Frees every built level: the next draw builds each again under the current light.
void RelightWorld(World& w);
// Frees what the drawing holds (levels, bound materials); the device may be going away.
void FreeWorldDrawing(World& w);
// A camera at the first start place: eyeHeight metres up, back metres behind it, looking along the
// start heading and a little down; the view fills width x height pixels.
void SetWorldStartCamera(const World& w, Camera* camera, int width, int height, float eyeHeight, float back);
// The same from behind a place, looking along the horizontal part of the forward direction.
void SetWorldCameraBehind(const World& w, Camera* camera, const FixedVec3& place, float forwardX, float forwardY,
                          int width, int height, float eyeHeight, float back);
// The sky, then every object of the configuration, then the transparent ones back to front, from the
// current camera. The camera must be set up (viewport and view matrix). A view that draws its cars
// first clears to the sky once with ClearToWorldSky and asks DrawWorld not to clear again.
void DrawWorld(World& w, bool clearToSky = true);
// Whether the sphere about a world point (16.16) is in the current camera's view; relative gets the point
// less the camera, planes the frustum planes that still cut the sphere (0: wholly inside).
bool SphereInView(const FixedVec3& centre, int32_t radius, FixedVec3* relative = nullptr, int* planes = nullptr);
// A quad of the 3D batch with view-space corners (metres, in order round the quad), wound so that the
// side the camera sees is drawn.
void AddQuadSeenFromCamera(const int vertex[4], const float* const corner[4]);
// Projector records the world's lit elements take as near lights: the view's sun-shadow slots.
extern int g_worldLightLimit;
void ClearToWorldSky(World& w);
// A view that draws its cars before the world empties the depth sort first, so that the cars' see-through
// parts sort among the world's; DrawWorld then keeps what the view put in. It also forgets the pending car.
void ResetDepthSort();
// The car's see-through parts, sorted by its view distance (16.16) among the world's; false when the
// pool is full.
bool NewCarSortNode(Car& car, int32_t distance);
// A car seen from inside: its see-through parts go over everything else, after the transparent pass.
void SetPendingTransparentCar(Car* car);
// The car display's transparent pass for one car (blend: switch blending on and off around it).
void DrawCarTransparent(Car& car, int blend);

}  // namespace kvz
