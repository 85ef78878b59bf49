// Feeds arbitrary bytes to the 3D object file reader (".vob": points, triangles, parts, textures,
// materials, mappings, levels of detail, child objects) and normalises what it accepts. An accepted
// model names only points, parts and textures it has; a refused one leaves the model as it was.
// Every builder then runs on the accepted model: node trees at each level, lit levels with merged
// children, geometry nodes and physics shapes, mirroring, the side swap and wheel replication; they
// must keep to their pools and tables whatever the model holds.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fixed.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/object_file.h"
#include "render/physics_shape.h"

using namespace kvz;

namespace {
void CheckModel(const ObjectModel& m) {
  for (const ModelTriangle& t : m.triangles) {
    for (uint16_t c : t.corners)
      if ((c & 0x3FFF) >= m.PointCount()) __builtin_trap();
  }
  for (const ModelMaterial& mat : m.materials)
    if (mat.texture >= m.textures.size()) __builtin_trap();
  for (const ObjectModel& child : m.children) CheckModel(child);
}

void RunBuilders(ObjectModel& m) {
  LoadModelMaterials(m, false, true, 0, kAllPartGroups);
  for (int lod = 0; lod <= m.lodCount; ++lod) {
    MeshNode node;
    node.Init();
    BuildSceneNodes(m, node, nullptr, lod, 2, 1, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
    node.PruneChildren();
    LitMeshLevel level;
    BuildLitLevel(m, level, IdentityTransform, IdentityTransform.rotation, lod, 0);
    GeometryNode geometry;
    BuildGeometryNode(m, geometry, nullptr, lod, 0, nullptr, kAllPartGroups);
  }
  PhysicsShapeData shape;
  BuildPhysicsShapeData(m, 1.0f, kAllPartGroups, shape);
  FixedVec3 centre;
  int32_t half = 0;
  GetModelBounds(m, centre, half);
  MirrorModel(m);
  SwapModelSide(m);
  SetClockStyle(m, 3);
  if (ReplicateAroundAxis(m, 8)) RestoreReplicatedModel(m, 8);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.vob";
  static const bool ready = (BuildTrigTables(), InitIdentityTransform(), true);
  (void)ready;
  SetMessageSink([](const char*, int) {});
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  ObjectModel m;
  InitObjectModel(m);
  std::strcpy(m.name, "before");
  const bool zeroRotation = size > 8 && (data[8] & 1);
  if (LoadObjectFile(m, nullptr, name.c_str(), zeroRotation, "FZ1")) {
    CheckModel(m);
    NormaliseObjectModel(m);
    CheckModel(m);
    RunBuilders(m);
  } else if (std::strcmp(m.name, "before") != 0) {
    __builtin_trap();
  }
  FreeObjectModel(m);
  return 0;
}
