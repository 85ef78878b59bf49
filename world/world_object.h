#pragma once
// Placed objects of a track world: the base class with its fixed table of operations, the level-of-detail
// base of the objects drawn from meshes (with their baked lighting per light scheme), and the factory that
// creates an object from its record in the world file by type code.
#include <cstdint>
#include <memory>

#include "core/fixed.h"

namespace kvz {

class DataFile;
struct ColourBytes;
class LodLevel;
struct WorldContact;
struct BumpState;

// Type codes of the object records.
enum WorldObjectType : int {
  kObjModelInstance = 4,
  kObjAnimatedInstance = 5,
  kObjFigure = 6,
  kObjZone = 7,
  kObjProfile = 8,
  kObjCurve = 9,
  kObjLamp = 10,
  kObjTree = 11,
  kObjCrowd = 13,
  kObjCloth = 14,
  kObjStartRow = 15,
};

// Record header flags.
constexpr uint8_t kObjHeaderFlagByte = 0x04;
constexpr uint8_t kObjHeaderHasMask = 0x80;  // version 251: a configuration mask follows
constexpr uint32_t kAllConfigurations = 0xFFFFFFFFu;
constexpr uint32_t kConfigMaskBase = 0x00010001u;  // bits 0 and 16, always set

class WorldObject {
 public:
  WorldObject() = default;
  virtual ~WorldObject() = default;
  WorldObject(const WorldObject&) = delete;
  WorldObject& operator=(const WorldObject&) = delete;

  virtual void Free() {}
  virtual void Draw() {}
  virtual bool IsNear(const FixedVec3& point, int32_t distance) const { return false; }
  // point is where a moving point ends up after movement; fills the contact when the point crossed the
  // object's surface on the way (further back than the contact already held). With a bump state the
  // surface stands as high as its bumps, and the state takes the bumps where the contact lies.
  virtual bool FindContact(const FixedVec3& point, const FixedVec3& movement, WorldContact& contact,
                           BumpState* bump = nullptr) const {
    return false;
  }
  // Reads the type's own fields; false when the stream failed or a value is refused.
  virtual bool Load(DataFile& f, int version) = 0;
  // Writes the type's own fields in the layout of the newest version.
  virtual void Save(DataFile& f) const = 0;
  // heading: the 32 bits of the type's heading word (its float's bit pattern where it has one).
  virtual void GetPosition(FixedVec3& position, uint32_t& heading) const = 0;
  virtual void SetPosition(const FixedVec3& position, uint32_t heading) = 0;
  virtual int GetType() const = 0;
  virtual bool IsSolid() const { return false; }
  virtual void Init() = 0;
  virtual bool HasBounds() const { return false; }

  bool InConfiguration(uint32_t bit) const { return configMask & bit; }

  int32_t x = 0, y = 0;                      // 16.16
  FixedVec3 centre;                          // of the bounding sphere, set by Init
  int32_t boundingRadius = 0;                // 16.16
  uint8_t flagByte = 0;                      // 4 or 0
  uint8_t contactRadius = 0;                 // 0.01 m
  uint8_t spare[2] = {};
  uint32_t configMask = kAllConfigurations;  // bit c: configuration c; bit c + 16: reversed
  int32_t boxMinX = 0, boxMaxX = 0, boxMinY = 0, boxMaxY = 0;  // 16.16

 protected:
  void SetBoxToPosition() { boxMinX = boxMaxX = x, boxMinY = boxMaxY = y; }
};

// Baked lighting of one level for one light scheme: three lists of words, opaque to the world.
struct LevelLighting {
  int32_t count1 = 0;
  std::unique_ptr<uint32_t[]> words1;
  int32_t count2 = 0;
  std::unique_ptr<uint32_t[]> words2;
  int32_t count3 = 0;
  uint32_t extra3 = 0;
  std::unique_ptr<uint32_t[]> words3;
};

// The second list as the batcher's per-vertex colours (red, green, blue, flags), the third as its edge
// list (triangle, edge code pairs).
const ColourBytes* BakedColours(const LevelLighting& l);
const int32_t* BakedEdges(const LevelLighting& l);

struct SchemeLighting {
  float value = 0.0f;
  int32_t flags = 0;  // bit 0: the file gave lists; bit 1: a level kept a first or second list
  std::unique_ptr<LevelLighting[]> levels;  // 4, or none

  // One record; false when a count is refused or the stream failed.
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
  void Free();
};

struct LodLevelDef {
  int32_t mesh = -1;
  int32_t element = 0;
  int32_t maxDistance = 0;  // 16.16
  int16_t along = 0;
  int16_t across = 0;
};

constexpr int kMaxLodLevels = 4;
// A baked list longer than this is refused (a level holds at most a few thousand vertices).
constexpr int32_t kMaxLightingWords = 1 << 20;

// The objects drawn from level-of-detail meshes (types 4 and 9); they carry per-scheme lighting.
class LodMeshObject : public WorldObject {
 public:
  LodMeshObject();
  ~LodMeshObject() override;
  bool IsSolid() const override { return true; }
  // Picks the level for the camera's distance and draws it, or hands a transparent object to the
  // depth sort.
  void Draw() override;
  // Builds currentLevel for level (mode 0); other modes are the type's own. False when nothing was built.
  virtual bool BuildLod(int level, int mode) { return false; }
  // distance: 16.16 metres from the camera to the bounding sphere.
  void DrawLevel(int32_t distance, bool sorted);
  void FreeCurrentLevel();
  // Near and far reach of a level just built: 0.95 of the previous level's reach, 1.05 of its own.
  void SetLevelReach(int level);
  // One zeroed record per light scheme.
  void AllocateLighting(int schemeCount);
  void FreeLighting();
  const LevelLighting* GetLevelLighting(int level, int scheme) const;

  uint8_t gridFlags[2] = {};
  uint8_t transparency = 0;
  int32_t schemeCount = 0;
  std::unique_ptr<SchemeLighting[]> schemeLighting;
  uint8_t levelCount = 0;
  uint8_t usesDistance = 0;
  LodLevelDef levels[kMaxLodLevels];
  uint32_t shadowMask = 0;
  std::unique_ptr<LodLevel> currentLevel;
};

// Set while the loader creates the objects of a world file: the objects then leave their lighting to
// the loader's lighting stage.
extern bool g_creatingWorldObjects;

// Reads one object record (header and the type's own fields). Null for an unknown type code, a
// refused value or a failed stream; *typeOut gets the type code read.
std::unique_ptr<WorldObject> CreateWorldObject(DataFile& f, int version, int* typeOut = nullptr);
// Writes an object record in the version-251 layout (the mask only when it is not all configurations).
void SaveWorldObject(const WorldObject& o, DataFile& f);
// A new object of the type code, empty, or null for a code without a class.
std::unique_ptr<WorldObject> MakeWorldObject(int type, const FixedVec3& position);

}  // namespace kvz
