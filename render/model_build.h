#pragma once
// Drawable geometry from object models: a tree of mesh nodes (cars, wheels, helmets, driver bodies,
// placed models) or one flattened vertex-lit level per level of detail (track objects). One level
// of detail, one colour column and a set of part groups are chosen; vertices are shared by the
// triangles of one part and smoothing group, with angle-weighted normals; texture coordinates come
// from the texture mappings; the result has one material range per material.
#include <cstdint>
#include <vector>

#include "core/fixed.h"
#include "render/lod.h"
#include "render/object_file.h"
#include "render/scene_node.h"

namespace kvz {

// Pool limits of one build; triangles beyond them are left out.
constexpr int kBuildPoolVertices = 16384;
constexpr int kBuildPoolTriangles = 16384;
// Scene nodes one tree build makes at most.
constexpr int kMaxTreeNodes = 4096;

// One bone of a pose set: flags bit 0 marks a bone whose mirror twin follows the next pose.
struct PoseBone {
  int32_t flags = 0;
  int32_t pose = 0;
};

// Bones and bind poses of a posed mesh; every index is checked against the counts.
struct PoseSet {
  const PoseBone* bones = nullptr;
  int boneCount = 0;
  const FixedTransform* poses = nullptr;
  int poseCount = 0;
};

// The pose a point side follows (the bone's pose, the next one for a twin of a mirrored bone), or -1
// when the bone or that pose is not in the set.
int PoseIndexOf(const PoseSet& set, const ModelPoint& point, int side);

// Placement of one built node: position, then pitch, roll and heading.
struct NodePlacement {
  int32_t x = 0, y = 0, z = 0;
  int32_t pitch = 0, roll = 0, heading = 0;
};

// The skin folder kind (1..3) car textures named per car load from; the car display sets it.
extern int g_carSkinFolderKind;

constexpr uint32_t kAllPartGroups = 0xFFFFFFFFu;
inline bool GroupSelected(uint32_t partMask, uint8_t group) { return group < 32 && ((partMask >> group) & 1u); }

void LoadModelMaterials(ObjectModel& model, bool plainOnly, bool reflective, int platePage, uint32_t partMask);
// recurse: 0 this node only, 1 children too with skin-aware materials, 2 with reflective ones.
// Returns the node's bounding radius.
int32_t BuildSceneNodes(ObjectModel& model, MeshNode& node, std::vector<NodePlacement>* placementsOut, int lod,
                        int recurse, int column, const PoseSet* poseSet, int32_t xScale, int32_t yzScale,
                        uint32_t partMask);
void BuildLitLevel(ObjectModel& model, LitMeshLevel& level, const FixedTransform& transform,
                   const FixedMat3& rotation, int lod, int column);
void MergeChildLevel(ObjectModel& child, LitMeshLevel& level, const FixedTransform& transform,
                     const FixedMat3& rotation, int lod, int column);
// Exactly one of node and level is given.
void BuildModelMesh(ObjectModel& model, MeshNode* node, LitMeshLevel* level, const FixedTransform* transform,
                    const FixedMat3* rotation, const PoseSet* poseSet, int32_t xScale, int32_t yzScale, int lod,
                    uint32_t partMask);

// Texture coordinates of a vertex through a mapping, with the material's scale, offset and
// orientation (the texture parameters of the material being built).
void ComputeMappedUV(MeshPoint& vertex, const FixedVec3& raw, const TextureMapping& mapping,
                     const ModelMaterial& material);
// (u, v) through one of the eight orientations of a material.
void OrientUV(int orientation, float& u, float& v);
void MakeLitVertex(const FixedTransform& transform, const FixedMat3& rotation, const MeshPoint& vertex,
                   LitVertex& out);

// The colour bytes of a part (its first four bytes), the key of vertex sharing.
inline ColourRef PartColour(const ModelPart& part) { return reinterpret_cast<const uint8_t*>(&part); }

}  // namespace kvz
