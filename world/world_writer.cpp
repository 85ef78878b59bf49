// The world file writer: never called by the program itself, it serves the data generator and the tests,
// so that every world the program reads was written by the same layout as the reader's.
#include <algorithm>

#include "core/datafile.h"
#include "world/world.h"

namespace kvz {

bool SaveWorldFile(const std::string& fileName, const World& w, const std::string& lightingFileName) {
  DataFile f, lighting;
  const bool apart = !lightingFileName.empty();
  if (apart && !lighting.Create(nullptr, lightingFileName, kLightingFileMagic, kWorldFileVersion)) return false;
  if (!f.Create(nullptr, fileName, kWorldFileMagic, kWorldFileVersion)) return false;
  // The paths and the lighting records go to the lighting file when there is one.
  DataFile& kept = apart ? lighting : f;
  f.WriteZeros(48);
  f.WriteByte(w.configurationCount);
  f.WriteByte(1);  // configuration names of 32 bytes
  f.WriteByte(apart ? 1 : 0);
  f.WriteByte(0);
  for (int i = 0; i < w.configurationCount; ++i) {
    const WorldConfiguration& c = w.configurations[i];
    f.WriteString(c.name, 32);
    c.path.Write(kept);
    f.WriteShort(c.gridBlockWidth);
    f.WriteShort(c.gridBlockHeight);
  }
  f.WriteInt(static_cast<int32_t>(w.worldFlags | kWorldFlagsColourBands));
  w.materials.Write(f);
  f.WriteFloat(w.oldSchemeValues[0]);
  f.WriteFloat(w.oldSchemeValues[1]);
  f.WriteInt(w.modelCount);
  for (int i = 0; i < w.modelCount; ++i) w.models[i].Write(f);
  f.WriteInt(0);
  f.WriteInt(w.lightSchemeCount);
  for (int i = 0; i < w.lightSchemeCount; ++i) w.lightSchemes[i].Write(f);
  f.WriteInt(w.objectCount);
  for (int i = 0; i < w.objectCount; ++i) SaveWorldObject(*w.objects[i], f);
  f.WriteInt(w.lampPointCount);
  for (int i = 0; i < w.lampPointCount; ++i) f.WriteInt(w.lampPoints[i][0]), f.WriteInt(w.lampPoints[i][1]);
  f.WriteInt(w.lampTriangleCount);
  for (int i = 0; i < w.lampTriangleCount; ++i) {
    const LampRegionTriangle& t = w.lampTriangles[i];
    for (int32_t p : t.point) f.WriteInt(p);
    f.WriteInt(t.lamp);
    f.WriteFloat(t.floorHeight);
  }
  for (uint32_t c : w.startLightRecords) f.WriteInt(static_cast<int32_t>(c));
  f.WriteInt(0);
  f.WriteInt(0);
  f.WriteFloat(w.shapeParameter);
  SchemeLighting none;
  for (int s = 0; s < w.lightSchemeCount; ++s)
    for (int i = 0; i < w.objectCount; ++i) {
      const WorldObject& o = *w.objects[i];
      if (!o.IsSolid()) continue;
      const LodMeshObject& m = static_cast<const LodMeshObject&>(o);
      (m.schemeLighting && s < m.schemeCount ? m.schemeLighting[s] : none).Write(kept);
    }
  const bool lightingWritten = !apart || lighting.Close();
  return f.Close() && lightingWritten;
}

}  // namespace kvz
