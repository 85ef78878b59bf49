// Feeds arbitrary bytes to the 3D object file reader (".vob": points, triangles, parts, textures,
// materials, mappings, levels of detail, child objects) and normalises what it accepts. An accepted
// model names only points, parts and textures it has; a refused one leaves the model as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "render/object_file.h"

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.vob";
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
  } else if (std::strcmp(m.name, "before") != 0) {
    __builtin_trap();
  }
  FreeObjectModel(m);
  return 0;
}
