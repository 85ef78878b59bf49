#pragma once
// 3D object models: fixed-point points, flagged triangles, a grid of coloured named parts, textures,
// materials, texture mappings, levels of detail and placed child objects.
#include <cstdint>
#include <vector>

namespace kvz {

class DataFile;
struct Screen;

struct ModelPart {
  uint8_t red, green, blue;
  uint8_t flags;     // bit 0 fixed colour, bit 2 normal straight up
  char name[10];     // always terminated in memory
  uint16_t mapping;  // index of the texture mapping
};
static_assert(sizeof(ModelPart) == 16);

struct ModelPoint {
  uint8_t flags;  // bit 0 mirror twin at (-x, y, z), bit 1 twin shares vertices, bits 6-7 light shift
  uint8_t bone;
  uint16_t mark;
  uint16_t chain[2];
  int32_t x, y, z;  // 16.16
  void* geometry;
};

struct ModelTriangle {
  uint8_t flags;  // bit 0 mirror twin, bit 4 changes sides on a side swap
  uint8_t group;
  uint8_t part;
  uint8_t weight;
  int8_t lod;
  uint8_t smooth;
  uint16_t corners[3];  // bits 0-13 point, bit 14 axis point, bit 15 mirror twin
};
static_assert(sizeof(ModelTriangle) == 12);

struct ModelTexture {
  uint8_t flags;  // bit 0 named per car
  uint8_t reserved[3];
  char name[24];  // per-car names are "XXX_" + 16 stored characters
};

struct ModelMaterial {
  char name[17];
  uint8_t flags;  // bit 0 matt
  uint8_t orientation;
  uint8_t texture;
  uint8_t envMapped;
  uint8_t scaleU, scaleV, offsetU, offsetV;
  void* resolved;
};

struct TextureMapping {
  char name[17];
  uint8_t type;
  uint8_t reserved;
  uint8_t flip;
  int8_t rotation;
  int32_t sLow, sHigh, tLow, tHigh;
  int32_t material;
  int32_t mirrorMaterial;
};

constexpr int kObjectFileVersion = 251;
constexpr const char* kObjectFileMagic = "QJEOBJ";
constexpr int kMaxModelLods = 4;
constexpr int kMaxModelPoints = 16384;  // 14-bit corner index
constexpr int kMaxModelDepth = 16;

struct ObjectModel {
  char name[17];
  uint8_t type;
  uint8_t sideSwap;
  uint16_t lodCount;
  uint16_t flags;  // bit 0 mirrored pair, bit 6 no group list, bit 7 renames done
  uint16_t groupCount;
  int32_t lodDistance[kMaxModelLods];
  int16_t pitch, roll, heading, reservedAngle;
  int32_t position[3];
  uint16_t partWidth, partHeight;
  std::vector<ModelPart> parts;  // column-major: column c holds partHeight parts
  std::vector<ModelPoint> points;
  std::vector<ModelTriangle> triangles;
  std::vector<ModelTexture> textures;
  std::vector<ModelMaterial> materials;
  std::vector<TextureMapping> mappings;
  std::vector<ObjectModel> children;
  void* builtNode;
  char groupNames[32][9];  // root only

  uint16_t PointCount() const { return uint16_t(points.size()); }
  uint16_t TriangleCount() const { return uint16_t(triangles.size()); }
  uint16_t ChildCount() const { return uint16_t(children.size()); }
};

void InitObjectModel(ObjectModel& m);
void FreeObjectModel(ObjectModel& m);
// Reads one object and its children. Returns false for a short stream, a count out of range or an
// index that names nothing; the model is then left freed.
bool ReadObjectModel(ObjectModel& m, DataFile& f, int version, bool zeroRotation, int kind, bool isRoot,
                     const char* carCode);
int LoadObjectFile(ObjectModel& m, Screen* screen, const char* fileName, bool zeroRootRotation,
                   const char* carCode);
void NormaliseObjectModel(ObjectModel& m);
inline bool IsMirroredPoint(const ModelPoint& p) { return p.flags & 1; }
inline bool IsSharedTwinPoint(const ModelPoint& p) { return (p.flags & 2) != 0; }
int GetTextureClass(const ModelTexture& t);

// The three-letter code of the car being read: per-car texture names start with it.
void SetLastCarCode(const char* code);
const char* LastCarCode();

// Writer of the same layout, used by the data generator and tests.
void WriteObjectModel(const ObjectModel& m, DataFile& f, bool isRoot);
bool SaveObjectFile(const ObjectModel& m, const char* fileName);

}  // namespace kvz
