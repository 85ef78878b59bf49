#pragma once
// Car shadows: each caster's silhouette drawn from its light into a cell of one large render texture,
// shrunk twice (softening the edge) and copied into a small texture of its own, which the projector
// record then projects onto the meshes under it. Fixed-texture projectors get their matrices here.
#include <cstdint>

namespace kvz {

struct ProjectorRecord;
struct RenderMesh;
struct Texture;

// Failure steps of the shadow pass; while one is set no shadows are drawn.
enum ShadowFailure : int {
  kShadowFine = 0,
  kShadowNoAtlas = 1,
  kShadowAtlasTarget = 2,
  kShadowNoShrink = 3,
  kShadowShrinkTarget = 4,
  kShadowNoCasterTexture = 5,
};
extern int g_shadowFailure;
// Set to fit every mesh position instead of the 8 box corners, for every record.
extern int g_exactShadowBounds;

struct ShadowCellCounters {
  int small = 0, medium = 0, large = 0;
};
struct ShadowCell {
  int number = 0, size = 0, perRow = 0;
  int x = 0, y = 0;  // pixels in the texture
};

void AddShadowItem(ProjectorRecord& record, RenderMesh* mesh, int element);
// The next cell for a caster: s is the large cell size, big the high shadow mode.
ShadowCell AllocateShadowCell(ShadowCellCounters& counters, bool small, int s, bool big);
// The caster's projection onto its ground from its light, fitted to its meshes with a one-texel
// margin in a texture of finalSize.
void FitShadowProjection(ProjectorRecord& record, int finalSize);
void ComputeLightProjection(ProjectorRecord& record);
// Renders the casters among the first count records (resolution 32, or 64 in the high mode).
void RenderShadowTextures(int count, int resolution);
// Deletes every shadow texture and clears the failure state.
void FreeShadowTextures();

}  // namespace kvz
