/*
 * Turns the object records of a world file into live objects and back, and keeps the baked
 * lighting that mesh-drawn objects carry for each light scheme. CreateWorldObject decodes the
 * header, has MakeWorldObject choose the class by type code, then lets the object's own Load take
 * the remaining fields; SaveWorldObject writes in the same order. Lighting is filled separately:
 * AllocateLighting must provide the scheme records before SchemeLighting::Read can fill them, and
 * GetLevelLighting then looks up one level of one scheme.
 */
#include "world/world_object.h"

#include "core/datafile.h"
#include "render/lod.h"
#include "world/model_instance.h"
#include "world/road_section.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

namespace {

// n words of a baked list (n already checked against the bytes left), or nothing when n is 0.
std::unique_ptr<uint32_t[]> ReadWords(DataFile& f, int32_t n) {
  if (n == 0) return nullptr;
  std::unique_ptr<uint32_t[]> w(new uint32_t[n]);
  for (int32_t i = 0; i < n; ++i) w[i] = static_cast<uint32_t>(f.ReadInt());
  return w;
}

// The sign and size tests run first, so a negative or oversized count never reaches HasRoom, nor
// an allocation in ReadWords.
bool CountFits(DataFile& f, int32_t n) { return n >= 0 && n <= kMaxLightingWords && f.HasRoom(n, 4); }

}  // namespace

// Fills the record in place, level by level. After a false return it may hold only the first
// levels, so treat it as unusable until the next Read, which starts by freeing it.
bool SchemeLighting::Read(DataFile& f, int) {
  Free();
  flags = f.ReadInt();
  if (flags & 1) {
    levels.reset(new LevelLighting[kMaxLodLevels]);
    bool kept = false;
    for (int l = 0; l < kMaxLodLevels; ++l) {
      LevelLighting& lv = levels[l];
      int32_t n1 = f.ReadInt();
      if (!CountFits(f, n1)) return false;
      lv.count1 = n1;
      lv.words1 = ReadWords(f, n1);
      int32_t n2 = f.ReadInt();
      if (!CountFits(f, n2)) return false;
      std::unique_ptr<uint32_t[]> w2 = ReadWords(f, n2);
      int32_t n3 = f.ReadInt();
      if (!CountFits(f, n3)) return false;
      // The extra word is in the stream only when the third list has entries, and it comes before
      // them.
      uint32_t extra = n3 ? static_cast<uint32_t>(f.ReadInt()) : 0;
      // Read even for the levels that drop it, so that the stream stands at the next level's first
      // count.
      std::unique_ptr<uint32_t[]> w3 = ReadWords(f, n3);
      // Only level 0 keeps its second and third lists.
      if (l == 0) {
        lv.count2 = n2, lv.words2 = std::move(w2);
        lv.count3 = n3, lv.extra3 = extra, lv.words3 = std::move(w3);
      }
      // A third list alone does not count: with counts 0, 0, 5 in all four levels, everything is
      // released below and flags becomes 0.
      if (n1 || n2) kept = true;
    }
    if (kept) {
      // Together with bit 0 this makes 3, the pair GetLevelLighting asks for.
      flags |= 2;
    } else {
      levels.reset();
      flags = 0;
    }
  }
  value = f.ReadFloat();
  return !f.Failed();
}

// Keeps the order Read expects. Lists that Read dropped have count 0 here, and a record without
// levels shrinks to a zero word and its value.
void SchemeLighting::Write(DataFile& f) const {
  bool lists = (flags & 1) && levels;
  f.WriteInt(lists ? (flags & 1) : 0);
  if (lists) {
    for (int l = 0; l < kMaxLodLevels; ++l) {
      const LevelLighting& lv = levels[l];
      f.WriteInt(lv.count1);
      for (int32_t i = 0; i < lv.count1; ++i) f.WriteInt(static_cast<int32_t>(lv.words1[i]));
      f.WriteInt(lv.count2);
      for (int32_t i = 0; i < lv.count2; ++i) f.WriteInt(static_cast<int32_t>(lv.words2[i]));
      f.WriteInt(lv.count3);
      if (lv.count3) f.WriteInt(static_cast<int32_t>(lv.extra3));
      for (int32_t i = 0; i < lv.count3; ++i) f.WriteInt(static_cast<int32_t>(lv.words3[i]));
    }
  }
  f.WriteFloat(value);
}

void SchemeLighting::Free() {
  levels.reset();
  flags = 0;
}

LodMeshObject::LodMeshObject() {
  // Objects made outside the loader (layout objects) get their lighting records at once.
  if (!g_creatingWorldObjects && g_trackWorld) AllocateLighting(g_trackWorld->lightSchemeCount);
}

// Replaces any earlier records together with their lists. A count of 0 leaves no array, and
// GetLevelLighting then returns null.
void LodMeshObject::AllocateLighting(int count) {
  schemeCount = count;
  schemeLighting.reset(count > 0 ? new SchemeLighting[count] : nullptr);
}

void LodMeshObject::FreeLighting() {
  schemeLighting.reset();
  schemeCount = 0;
}

// The pointer stays owned by the scheme record, so it dangles once that record is freed, read
// again or reallocated.
const LevelLighting* LodMeshObject::GetLevelLighting(int level, int scheme) const {
  if (!schemeLighting || scheme < 0 || scheme >= schemeCount || level < 0 || level >= kMaxLodLevels) return nullptr;
  const SchemeLighting& s = schemeLighting[scheme];
  if ((s.flags & 3) != 3 || !s.levels) return nullptr;
  return &s.levels[level];
}

std::unique_ptr<WorldObject> MakeWorldObject(int type, const FixedVec3& position) {
  std::unique_ptr<WorldObject> o;
  switch (type) {
    case kObjModelInstance: o = std::make_unique<ModelInstance>(); break;
    case kObjAnimatedInstance: o = std::make_unique<AnimatedInstance>(); break;
    case kObjFigure: o = std::make_unique<FigureObject>(); break;
    case kObjZone: o = std::make_unique<ZoneObject>(); break;
    case kObjProfile: o = std::make_unique<ProfileObject>(); break;
    case kObjCurve: o = std::make_unique<CurveObject>(); break;
    case kObjLamp: o = std::make_unique<LampObject>(); break;
    case kObjTree: o = std::make_unique<TreeObject>(); break;
    case kObjCrowd: o = std::make_unique<CrowdObject>(); break;
    case kObjCloth: o = std::make_unique<ClothObject>(); break;
    case kObjStartRow: o = std::make_unique<StartRowObject>(); break;
    default: return nullptr;
  }
  o->x = position.x;
  o->y = position.y;
  return o;
}

std::unique_ptr<WorldObject> CreateWorldObject(DataFile& f, int version, int* typeOut) {
  int type = f.ReadByte();
  if (typeOut) *typeOut = type;
  int flags = f.ReadByte();
  uint8_t contact = 0;
  uint32_t mask = kAllConfigurations;
  if (version >= 251) {
    contact = static_cast<uint8_t>(f.ReadByte());
    f.ReadByte();
    if (flags & kObjHeaderHasMask) mask = static_cast<uint32_t>(f.ReadInt()) | kConfigMaskBase;
  } else {
    // Going through 16 unsigned bits stops a word such as 0x8000 from spreading its sign into the
    // reversed half. Flags 3 with word 0x0006 give 0x00010001 | 0x0006 | 0x00060000 = 0x00070007.
    uint32_t word = static_cast<uint16_t>(f.ReadShort());
    mask = kConfigMaskBase;
    if (flags & 1) mask |= word;
    if (flags & 2) mask |= word << 16;
    if (flags & kObjHeaderHasMask) {
      contact = static_cast<uint8_t>(f.ReadByte());
      f.ReadByte();
      f.ReadByte();
      f.ReadByte();
    }
  }
  FixedVec3 position;
  // Curve records carry no position in the header; SaveWorldObject skips it for the same type.
  if (type != kObjCurve) {
    position.x = f.ReadInt();
    position.y = f.ReadInt();
  }
  if (f.Failed()) return nullptr;
  std::unique_ptr<WorldObject> o = MakeWorldObject(type, position);
  if (!o) return nullptr;
  o->contactRadius = contact;
  o->configMask = mask;
  o->flagByte = static_cast<uint8_t>(flags & kObjHeaderFlagByte);
  o->spare[0] = o->spare[1] = 0;
  // Load runs last because the header fields precede the type's own in the stream. On failure the
  // half-read object is destroyed here.
  if (!o->Load(f, version) || f.Failed()) return nullptr;
  return o;
}

// A full mask is left out, since the reader assumes it when the mask flag is clear. With flagByte
// 4 and a narrower mask the flags byte is 0x84.
void SaveWorldObject(const WorldObject& o, DataFile& f) {
  int type = o.GetType();
  bool masked = o.configMask != kAllConfigurations;
  f.WriteByte(type);
  f.WriteByte((o.flagByte & kObjHeaderFlagByte) | (masked ? kObjHeaderHasMask : 0));
  f.WriteByte(o.contactRadius);
  f.WriteByte(0);
  if (masked) f.WriteInt(static_cast<int32_t>(o.configMask));
  if (type != kObjCurve) {
    f.WriteInt(o.x);
    f.WriteInt(o.y);
  }
  o.Save(f);
}

}  // namespace kvz
