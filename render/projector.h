#pragma once
// The projector records: up to 32 textures projected onto meshes each frame (car shadows and fixed
// lights). Bit n of a mesh element's light mask says that record n falls on it.
#include <cstdint>

#include "render/transform.h"

namespace kvz {

struct RenderMesh;
struct Texture;

constexpr int kProjectorCount = 32;
constexpr int kProjectorItems = 8;

struct ProjectorRecord {
  uint8_t kind = 0;  // 0 shadow caster, else a fixed-texture projector
  uint8_t small = 0;
  uint8_t itemCount = 0;
  uint8_t exactBounds = 0;
  float lightX = 0.0f, lightY = 0.0f, lightZ = 0.0f;
  float groundHeight = 0.0f;
  uint8_t shadowColour[3] = {};
  float lightDirX = 0.0f, lightDirY = 0.0f;
  RenderMesh* itemMeshes[kProjectorItems] = {};
  int32_t itemElements[kProjectorItems] = {};
  Matrix placement = gl::IdentityMatrix();
  Texture* texture = nullptr;
  float angle = 0.0f;
  Matrix projection = gl::IdentityMatrix();
  Matrix textureMatrix = gl::IdentityMatrix();
  Texture* textureInUse = nullptr;  // this frame's texture; none when the record is idle
};

extern ProjectorRecord g_projectors[kProjectorCount];
// Records in use this frame (0 when shadows are off or failed).
extern int g_activeProjectorCount;

}  // namespace kvz
