// Writes object models in the layout the reader takes; only the data generator and tests call it.
#include <cstring>

#include "core/datafile.h"
#include "render/object_file.h"

namespace kvz {

namespace {

// Writes a fixed-width name field: strnlen stops the copy at the terminator or after n characters,
// and the zeroed buffer pads the rest. n must not exceed 32, the size of buf.
void WriteName(DataFile& f, const char* name, size_t n) {
  char buf[32] = {};
  std::memcpy(buf, name, strnlen(name, n));
  f.WriteBytes(buf, n);
}

}  // namespace

// The order of the calls is the format: counts come before the arrays they size, and children
// follow their parent's complete record.
void WriteObjectModel(const ObjectModel& m, DataFile& f, bool isRoot) {
  WriteName(f, m.name, 16);
  f.WriteShort(m.flags);
  f.WriteByte(m.type);
  f.WriteByte(m.sideSwap);
  f.WriteShort(m.lodCount);
  f.WriteShort(m.groupCount);
  for (int i = 0; i < m.lodCount && i < kMaxModelLods; ++i) f.WriteInt(m.lodDistance[i]);
  f.WriteShort(m.PointCount());
  f.WriteShort(m.TriangleCount());
  f.WriteShort(m.ChildCount());
  f.WriteShort(0);
  f.WriteShort(m.pitch);
  f.WriteShort(m.roll);
  f.WriteShort(m.heading);
  f.WriteShort(m.reservedAngle);
  for (int32_t c : m.position) f.WriteInt(c);
  f.WriteShort(m.partWidth);
  f.WriteShort(m.partHeight);
  // No separate part count is written, so parts has to hold partWidth * partHeight entries; 3
  // columns of 2 make 6.
  for (const ModelPart& p : m.parts) {
    f.WriteByte(p.red);
    f.WriteByte(p.green);
    f.WriteByte(p.blue);
    f.WriteByte(p.flags);
    WriteName(f, p.name, 10);
    f.WriteShort(p.mapping);
  }
  for (const ModelPoint& p : m.points) {
    f.WriteByte(p.flags);
    f.WriteByte(p.bone);
    // The mark goes out as zero, and chain and geometry are not written, so only flags, bone and
    // position survive a save.
    f.WriteShort(0);
    f.WriteInt(p.x);
    f.WriteInt(p.y);
    f.WriteInt(p.z);
  }
  for (const ModelTriangle& t : m.triangles) {
    f.WriteByte(t.flags);
    f.WriteByte(t.group);
    f.WriteByte(t.part);
    f.WriteByte(t.weight);
    // The cast keeps the bit pattern: a lod of -1 goes out as 255.
    f.WriteByte(uint8_t(t.lod));
    f.WriteByte(t.smooth);
    for (uint16_t c : t.corners) f.WriteShort(c);
  }
  // Bit 6 says there is no group list; otherwise each group takes one zero entry, to keep the
  // length that groupCount announces.
  if (!(m.flags & 0x40))
    for (int i = 0; i < m.groupCount; ++i) f.WriteInt(0);
  f.WriteInt(int32_t(m.textures.size()));
  for (const ModelTexture& t : m.textures) {
    f.WriteByte(t.flags);
    f.WriteBytes(t.reserved, 3);
    WriteName(f, t.name, 16);
  }
  f.WriteInt(int32_t(m.materials.size()));
  for (const ModelMaterial& mat : m.materials) {
    WriteName(f, mat.name, 16);
    const uint8_t b[8] = {mat.flags,  mat.orientation, mat.texture, mat.envMapped,
                          mat.scaleU, mat.scaleV,      mat.offsetU, mat.offsetV};
    f.WriteBytes(b, 8);
  }
  f.WriteInt(int32_t(m.mappings.size()));
  for (const TextureMapping& map : m.mappings) {
    WriteName(f, map.name, 16);
    f.WriteByte(map.type);
    f.WriteByte(map.reserved);
    f.WriteByte(map.flip);
    f.WriteByte(uint8_t(map.rotation));
    f.WriteInt(map.sLow);
    f.WriteInt(map.sHigh);
    f.WriteInt(map.tLow);
    f.WriteInt(map.tHigh);
    f.WriteInt(map.material);
    f.WriteInt(map.mirrorMaterial);
  }
  // The group names are stored once per file: the recursive calls below pass false, so child
  // records go without them.
  if (isRoot)
    for (const auto& g : m.groupNames) WriteName(f, g, 8);
  for (const ObjectModel& c : m.children) WriteObjectModel(c, f, false);
}

// Saves the model as a root. Returns false when the file cannot be created, otherwise whatever
// Close reports.
bool SaveObjectFile(const ObjectModel& m, const char* fileName) {
  DataFile f;
  if (!f.Create(nullptr, fileName, kObjectFileMagic, kObjectFileVersion)) return false;
  WriteObjectModel(m, f, true);
  return f.Close();
}

}  // namespace kvz
