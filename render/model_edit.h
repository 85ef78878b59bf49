#pragma once
// Edits of an object model in place before it is built: mirroring in x, the side swap of a car model,
// the dashboard clock style and the replication of a wheel segment around its axis; and the bare
// geometry (geometry nodes, bounds) that collision and physics shapes are made from.
#include <cstdint>
#include <vector>

#include "render/model_build.h"
#include "render/object_file.h"
#include "render/scene_node.h"

namespace kvz {

// Reflects the model and its children in x; twice gives the model back.
void MirrorModel(ObjectModel& model);
void FlipMapping(TextureMapping& mapping, const ObjectModel& model);
void SwapModelSide(ObjectModel& model);
// Style 1..6 picks the clock texture of the whole tree; other styles change nothing.
void SetClockStyle(ObjectModel& model, int style);
void ReplaceClockTextures(ObjectModel& model, const char* name);
// Replaces the points and triangles by count copies turned about the x axis (one model at a time);
// false with a log line when the copies would not fit the corner indices or a twin corner has no copy
// to name.
bool ReplicateAroundAxis(ObjectModel& model, int count);
void RestoreReplicatedModel(ObjectModel& model, int count);
void BuildGeometryNode(ObjectModel& model, GeometryNode& node, std::vector<NodePlacement>* placementsOut, int lod,
                       int column, const PoseSet* poseSet, uint32_t partMask);
// The same geometry without touching the model (no built-node link).
void FillGeometryNode(const ObjectModel& model, GeometryNode& node, int lod, int column, const PoseSet* poseSet,
                      uint32_t partMask);
void GetModelBounds(const ObjectModel& model, FixedVec3& centre, int32_t& halfDiagonal);

}  // namespace kvz
