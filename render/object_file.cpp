/*
 * Reads an object model and its tree of children from a data file into memory, and brings the data
 * of older file versions into the current form. ReadObject does the work for one model: it reads
 * the tables in file order, applies the fixes, checks the indices, sorts textures and materials,
 * then calls itself for the children. Table sizes are checked against the bytes left before memory
 * is taken for them. The car code set by SetLastCarCode is shared state that goes into some
 * texture names, so it must be set before the read. LoadObjectFile reads into a temporary model
 * and hands it over only on success.
 */
#include "render/object_file.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/datafile.h"
#include "core/log.h"

namespace kvz {

namespace {

// Three characters and a terminator; put in front of the names of textures whose flag bit 0 is
// set.
char g_lastCarCode[4] = "";

// Folds A to Z only, whatever the locale. The unsigned cast keeps bytes above 127 from becoming
// negative.
int LowerObj(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerObj(*a) != LowerObj(*b)) return false;
  // At least one string has ended here, so equality means both have: "top" does not match "topx".
  return *a == *b;
}

void ReadName(DataFile& f, char* out, size_t n) {  // n file bytes into an n + 1 buffer
  f.ReadBytes(out, n);
  out[n] = 0;
}

// Clears the whole field first, so that no bytes of a longer old name remain, and cuts src to size
// - 1 characters to keep the terminator.
void SetName(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  std::strncpy(dst, src, size - 1);
}

struct Rename {
  const char* code;
  const char* from;
  const char* to;
};
const Rename kRenames[] = {
    {"NU", "l_rtail", "l_tail"}, {"TA", "l_rtail", "l_tail"}, {"SA", "r_rtail", "l_tail"},
    {"DW", "l_tail", "l_rfog"},  {"ZO", "l_rtail", "l_tail"}, {"ZO", "light", "l_rfog"},
    {"PL", "l_rtail", "l_rfog"},
};

// Looks at the first partHeight entries, the range a triangle's part number must lie in. The car
// code must match in case, the part name need not. The break stops after one rename, so a new name
// is not renamed again by a later row.
void RenameParts(ObjectModel& m, const char* carCode) {
  for (size_t i = 0; i < m.partHeight && i < m.parts.size(); ++i) {
    ModelPart& p = m.parts[i];
    for (const Rename& r : kRenames) {
      if (std::strcmp(carCode, r.code) != 0 || !SameNoCase(p.name, r.from)) continue;
      SetName(p.name, sizeof p.name, r.to);
      break;
    }
  }
}

// Fills each gap with the last triangle, which avoids shifting the rest but changes the triangle
// order.
void RemoveTrianglesOfPart(ObjectModel& m, int part) {
  for (size_t i = 0; i < m.triangles.size();) {
    if (m.triangles[i].part == part) {
      m.triangles[i] = m.triangles.back();  // the moved triangle is examined next
      m.triangles.pop_back();
    } else {
      ++i;
    }
  }
}

// Runs before IndicesValid, so the indices followed here are tested on the spot. It must also run
// before NormaliseObjectModel, because it sets material flag bit 0, which is part of the sort key
// there.
void FixByType(ObjectModel& m, int version) {
  if (m.type == 1) {
    int disc = -1;
    for (size_t i = 0; i < m.materials.size(); ++i) {
      ModelMaterial& mat = m.materials[i];
      mat.flags |= 1;
      if (SameNoCase(mat.name, "Disc")) {
        mat.scaleU = mat.scaleV = 64;
        mat.offsetU = mat.offsetV = 0;
        disc = int(i);
      }
    }
    // Follows the "Disc" material to a mapping and on to a part, taking the last match at each
    // step. Only the triangles of that part go; the part itself stays, so the other part numbers
    // remain valid.
    if (disc < 0) return;
    int mapping = -1;
    for (size_t i = 0; i < m.mappings.size(); ++i)
      if (m.mappings[i].material == disc || m.mappings[i].mirrorMaterial == disc) mapping = int(i);
    if (mapping < 0) return;
    int part = -1;
    for (size_t i = 0; i < m.partHeight && i < m.parts.size(); ++i)
      if (m.parts[i].mapping == mapping) part = int(i);
    if (part >= 0) RemoveTrianglesOfPart(m, part);
  } else if (m.type == 2 && version <= 250) {
    for (ModelMaterial& mat : m.materials)
      if ((SameNoCase(mat.name, "cromo") || SameNoCase(mat.name, "top")) &&
          mat.texture < m.textures.size() && SameNoCase(m.textures[mat.texture].name, "Cromowheel2"))
        mat.flags |= 1;
    if (!m.parts.empty() && SameNoCase(m.parts[0].name, "clock") && m.parts[0].mapping < m.mappings.size()) {
      const TextureMapping& map = m.mappings[m.parts[0].mapping];
      if (SameNoCase(map.name, "center") && map.material >= 0 && size_t(map.material) < m.materials.size()) {
        const ModelMaterial& mat = m.materials[size_t(map.material)];
        if (SameNoCase(mat.name, "clock") && mat.texture < m.textures.size() &&
            SameNoCase(m.textures[mat.texture].name, "s_clock_gp"))
          m.parts[0].red = m.parts[0].green = m.parts[0].blue = 180;
      }
    }
  } else if (m.type == 10) {
    for (ModelMaterial& mat : m.materials) mat.flags |= 1;
  }
}

// Every index the model's users follow must name something that exists.
bool IndicesValid(const ObjectModel& m) {
  const size_t np = m.points.size();
  for (const ModelTriangle& t : m.triangles) {
    // The low 14 bits of a corner are the point index and the top two are left out of the test:
    // 0x4005 refers to point 5.
    for (uint16_t c : t.corners)
      if ((c & 0x3FFFu) >= np) return false;
    if (t.part >= m.partHeight) return false;
  }
  for (const ModelPart& p : m.parts)
    if (p.mapping >= m.mappings.size()) return false;
  for (const TextureMapping& map : m.mappings)
    if (map.material < 0 || size_t(map.material) >= m.materials.size() || map.mirrorMaterial < 0 ||
        size_t(map.mirrorMaterial) >= m.materials.size())
      return false;
  for (const ModelMaterial& mat : m.materials)
    if (mat.texture >= m.textures.size()) return false;
  return true;
}

// Returns false on the first bad count, index or read and leaves the model half filled;
// ReadObjectModel clears it. The order of the reads is the file layout, so a field that is not
// wanted must still be read.
bool ReadObject(ObjectModel& m, DataFile& f, int version, bool zeroRotation, int kind, bool isRoot,
                const char* carCode, int depth) {
  // Bounds the recursion, so a deeply nested file cannot exhaust the stack.
  if (depth > kMaxModelDepth) return false;
  ReadName(f, m.name, 16);
  m.flags = uint16_t(f.ReadShort());
  m.type = uint8_t(f.ReadByte());
  m.sideSwap = uint8_t(f.ReadByte());
  // A stored side swap of 0 means none was given, and the type decides. Type 4 turns into type 3
  // only in this case; with a stored value it stays 4.
  if (m.sideSwap == 0) {
    if (m.type == 2) {
      m.sideSwap = 3;
    } else if (m.type == 4) {
      m.type = 3;
      m.sideSwap = 2;
    } else {
      m.sideSwap = m.type == 10 ? 2 : 1;
    }
  }
  m.lodCount = uint16_t(f.ReadShort());
  m.groupCount = uint16_t(f.ReadShort());
  // Must come before the loop, which writes into an array of fixed size.
  if (m.lodCount > kMaxModelLods) return false;
  // Drops the low 16 bits: 0x0001C000 becomes 0x00010000.
  for (int i = 0; i < m.lodCount; ++i) m.lodDistance[i] = int32_t(uint32_t(f.ReadInt()) & 0xFFFF0000u);
  const uint16_t pointCount = uint16_t(f.ReadShort());
  const uint16_t triangleCount = uint16_t(f.ReadShort());
  const uint16_t childCount = uint16_t(f.ReadShort());
  f.ReadShort();
  // A point takes 16 bytes in the file, a triangle 12 and a child at least 40. A count the rest of
  // the file cannot hold is refused before the tables are resized, and the 64-bit sums cannot
  // overflow.
  if (f.Failed() || pointCount > kMaxModelPoints ||
      uint64_t(pointCount) * 16 + uint64_t(triangleCount) * 12 + uint64_t(childCount) * 40 > f.BytesLeft())
    return false;
  m.pitch = int16_t(f.ReadShort());
  m.roll = int16_t(f.ReadShort());
  m.heading = int16_t(f.ReadShort());
  m.reservedAngle = int16_t(f.ReadShort());
  // Applies to the model the caller asked for; children are read with false and keep their angles.
  if (zeroRotation) m.pitch = m.roll = m.heading = 0;
  for (int32_t& c : m.position) c = f.ReadInt();
  m.partWidth = uint16_t(f.ReadShort());
  m.partHeight = uint16_t(f.ReadShort());
  const uint64_t cells = uint64_t(m.partWidth) * m.partHeight;
  if (f.Failed() || cells * 16 > f.BytesLeft()) return false;
  m.parts.resize(size_t(cells));
  for (ModelPart& p : m.parts) {
    p.red = uint8_t(f.ReadByte());
    p.green = uint8_t(f.ReadByte());
    p.blue = uint8_t(f.ReadByte());
    p.flags = uint8_t(f.ReadByte());
    f.ReadBytes(p.name, 10);
    // The file gives 10 bytes, but the last is overwritten by the terminator, so a part name has
    // at most 9 characters.
    p.name[9] = 0;
    p.mapping = uint16_t(f.ReadShort());
  }
  // Flag 0x80 is set even when there is no car code to rename by. Children get a null code, so the
  // renaming reaches the top model only.
  if (version < 252 && !(m.flags & 0x80)) {
    m.flags |= 0x80;
    if (carCode && *carCode) RenameParts(m, carCode);
  }
  m.points.resize(pointCount);
  for (ModelPoint& p : m.points) {
    p = ModelPoint{};
    p.flags = uint8_t(f.ReadByte());
    p.bone = uint8_t(f.ReadByte());
    f.ReadShort();
    p.x = f.ReadInt();
    p.y = f.ReadInt();
    p.z = f.ReadInt();
  }
  m.triangles.resize(triangleCount);
  for (ModelTriangle& t : m.triangles) {
    t.flags = uint8_t(f.ReadByte());
    t.group = uint8_t(f.ReadByte());
    t.part = uint8_t(f.ReadByte());
    t.weight = uint8_t(f.ReadByte());
    t.lod = int8_t(f.ReadByte());
    t.smooth = uint8_t(f.ReadByte());
    for (uint16_t& c : t.corners) c = uint16_t(f.ReadShort());
  }
  // The group values are not kept, but they must be read past or the texture count below would
  // come from the wrong place. Three groups take 12 bytes.
  if (!(m.flags & 0x40)) {
    if (uint64_t(m.groupCount) * 4 > f.BytesLeft()) return false;
    for (int i = 0; i < m.groupCount; ++i) f.ReadInt();
  }
  const int32_t nt = f.ReadInt();
  // The sign is tested before the cast to an unsigned size, where -1 would become a huge count.
  if (f.Failed() || nt < 0 || uint64_t(nt) * 20 > f.BytesLeft()) return false;
  m.textures.resize(size_t(nt));
  for (ModelTexture& t : m.textures) {
    t.flags = uint8_t(f.ReadByte());
    f.ReadBytes(t.reserved, 3);
    char stored[17];
    ReadName(f, stored, 16);
    std::memset(t.name, 0, sizeof t.name);
    // With the car code "ABC" a stored name "DOOR" becomes "ABC_DOOR"; a result too long for the
    // field is cut.
    if (t.flags & 1)
      std::snprintf(t.name, sizeof t.name, "%.3s_%s", g_lastCarCode, stored);
    else
      std::memcpy(t.name, stored, 17);
  }
  const int32_t nm = f.ReadInt();
  if (f.Failed() || nm < 0 || uint64_t(nm) * 24 > f.BytesLeft()) return false;
  m.materials.resize(size_t(nm));
  for (ModelMaterial& mat : m.materials) {
    mat = ModelMaterial{};
    ReadName(f, mat.name, 16);
    mat.flags = uint8_t(f.ReadByte());
    mat.orientation = uint8_t(f.ReadByte());
    mat.texture = uint8_t(f.ReadByte());
    mat.envMapped = uint8_t(f.ReadByte());
    mat.scaleU = uint8_t(f.ReadByte());
    mat.scaleV = uint8_t(f.ReadByte());
    mat.offsetU = uint8_t(f.ReadByte());
    mat.offsetV = uint8_t(f.ReadByte());
  }
  const int32_t nmap = f.ReadInt();
  if (f.Failed() || nmap < 0 || uint64_t(nmap) * 44 > f.BytesLeft()) return false;
  m.mappings.resize(size_t(nmap));
  for (TextureMapping& map : m.mappings) {
    ReadName(f, map.name, 16);
    map.type = uint8_t(f.ReadByte());
    map.reserved = uint8_t(f.ReadByte());
    map.flip = uint8_t(f.ReadByte());
    map.rotation = int8_t(f.ReadByte());
    map.sLow = f.ReadInt();
    map.sHigh = f.ReadInt();
    map.tLow = f.ReadInt();
    map.tHigh = f.ReadInt();
    map.material = f.ReadInt();
    map.mirrorMaterial = f.ReadInt();
  }
  // Fills in a wheel whose first texture has no name. It relies on entry 0 of each table, so it
  // must come before NormaliseObjectModel, which can move textures and materials.
  if (kind == 2 && version < 252 && !m.textures.empty() && m.textures[0].name[0] == 0 &&
      !m.materials.empty() && !m.mappings.empty() && !m.parts.empty()) {
    SetName(m.textures[0].name, sizeof m.textures[0].name, "WHEEL");
    ModelMaterial& mat = m.materials[0];
    SetName(mat.name, sizeof mat.name, "PLAIN SHINY");
    mat.scaleU = mat.scaleV = 2;
    mat.offsetU = 0;
    mat.offsetV = 62;
    TextureMapping& map = m.mappings[0];
    SetName(map.name, sizeof map.name, "RIM");
    map.type = 3;
    map.sLow = map.tLow = -0x8000;
    map.sHigh = map.tHigh = 0x8000;
    SetName(m.parts[0].name, sizeof m.parts[0].name, "M2spoke");
  }
  FixByType(m, version);
  // Group names belong to the whole tree and are stored once, after the root's own tables and
  // before its children. Versions below 249 have none, so the first group is called "main".
  if (isRoot) {
    std::memset(m.groupNames, 0, sizeof m.groupNames);
    if (version >= 249) {
      for (auto& g : m.groupNames) ReadName(f, g, 8);
    } else {
      std::strcpy(m.groupNames[0], "main");
    }
  }
  // Catches a read that failed since the last check, and bad indices, before the sort and the
  // children.
  if (f.Failed() || !IndicesValid(m)) return false;
  NormaliseObjectModel(m);
  m.children.resize(childCount);
  for (ObjectModel& c : m.children) {
    InitObjectModel(c);
    // One bad child fails the whole tree.
    if (!ReadObject(c, f, version, false, 0, false, nullptr, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// Null is taken as an empty code, and longer codes are cut to three characters.
void SetLastCarCode(const char* code) { SetName(g_lastCarCode, sizeof g_lastCarCode, code ? code : ""); }
const char* LastCarCode() { return g_lastCarCode; }

void InitObjectModel(ObjectModel& m) {
  m = ObjectModel{};
  std::memset(m.name, 0, sizeof m.name);
  m.type = 0;
  m.sideSwap = 1;
  m.lodCount = 1;
  m.flags = 0x22;
  m.groupCount = 0;
  std::memset(m.lodDistance, 0, sizeof m.lodDistance);
  m.pitch = m.roll = m.heading = m.reservedAngle = 0;
  m.position[0] = m.position[1] = m.position[2] = 0;
  m.partWidth = m.partHeight = 0;
  m.builtNode = nullptr;
  std::memset(m.groupNames, 0, sizeof m.groupNames);
}

// Empties the tables and children but leaves name, type, flags and position as they were. The part
// grid is set to 0 x 0 to agree with the empty part list.
void FreeObjectModel(ObjectModel& m) {
  m.parts.clear();
  m.points.clear();
  m.triangles.clear();
  m.textures.clear();
  m.materials.clear();
  m.mappings.clear();
  m.children.clear();
  m.partWidth = m.partHeight = 0;
}

// On failure the tables are emptied, but header fields already read stay changed. A caller that
// must keep its old model should read into another one, as LoadObjectFile does.
bool ReadObjectModel(ObjectModel& m, DataFile& f, int version, bool zeroRotation, int kind, bool isRoot,
                     const char* carCode) {
  if (ReadObject(m, f, version, zeroRotation, kind, isRoot, carCode, 0)) return true;
  FreeObjectModel(m);
  return false;
}

int LoadObjectFile(ObjectModel& m, Screen* screen, const char* fileName, bool zeroRootRotation,
                   const char* carCode) {
  DataFile f;
  int version = 0;
  if (!f.Load(screen, fileName, kObjectFileMagic, &version, kObjectFileVersion)) return 0;
  ObjectModel tmp;
  InitObjectModel(tmp);
  const bool ok = ReadObjectModel(tmp, f, version, zeroRootRotation, 0, true, carCode);
  f.Close();
  if (!ok) {
    AddMessage((std::string("Bad object file : ") + fileName).c_str());
    return 0;
  }
  // The root's angles were zeroed during the read, and its flag bit 0 is cleared along with them.
  if (zeroRootRotation) tmp.flags &= uint16_t(~1u);
  m = std::move(tmp);
  return 1;
}

// The class is the sort rank of a texture: 0 for plain names, 1 for "ATEST", 2 for the alpha
// endings and 3 for those that also begin with "s_". The name must be longer than the ending, so
// "ATEST" alone is class 0, while "s_plate_atest" is class 1.
int GetTextureClass(const ModelTexture& t) {
  const size_t len = strnlen(t.name, sizeof t.name);
  if (len <= 5) return 0;
  const char* suffix = t.name + len - 5;
  if (SameNoCase(suffix, "ATEST")) return 1;
  if (SameNoCase(suffix, "ALPHA") || SameNoCase(suffix, "ALP15") || SameNoCase(suffix, "ALP24"))
    return (LowerObj(t.name[0]) == 's' && t.name[1] == '_') ? 3 : 2;
  return 0;
}

// Merges equal textures, then orders textures by class and materials by texture. Whoever refers to
// a moved entry is renumbered in the same step, so the model looks up the same data as before.
void NormaliseObjectModel(ObjectModel& m) {
  auto& tex = m.textures;
  for (size_t i = 0; i < tex.size(); ++i) {
    for (size_t j = i + 1; j < tex.size();) {
      // Textures merge when their flags agree and their names differ at most in case. If entry 2
      // equals entry 0, materials using 2 now use 0 and those using 3 use 2. j stays put after the
      // erase because the next texture has moved into its place.
      if (tex[j].flags == tex[i].flags && SameNoCase(tex[j].name, tex[i].name)) {
        tex.erase(tex.begin() + long(j));
        for (ModelMaterial& mat : m.materials) {
          if (mat.texture == j)
            mat.texture = uint8_t(i);
          else if (mat.texture > j)
            --mat.texture;
        }
      } else {
        ++j;
      }
    }
  }
  const auto swapTextures = [&](size_t a, size_t b) {
    std::swap(tex[a], tex[b]);
    for (ModelMaterial& mat : m.materials) {
      if (mat.texture == a)
        mat.texture = uint8_t(b);
      else if (mat.texture == b)
        mat.texture = uint8_t(a);
    }
  };
  // An insertion sort by neighbour swaps, so each swap can fix the materials at once. The strict
  // comparison keeps textures of equal class in their order.
  for (size_t i = 1; i < tex.size(); ++i)
    for (size_t j = i; j > 0 && GetTextureClass(tex[j - 1]) > GetTextureClass(tex[j]); --j)
      swapTextures(j - 1, j);
  auto& mats = m.materials;
  // Groups materials by texture, with flag bit 0 first within a group: for texture 2 the key is 4
  // with the flag and 5 without.
  const auto key = [](const ModelMaterial& mat) { return mat.texture * 2 + ((mat.flags & 1) ? 0 : 1); };
  const auto swapMaterials = [&](int32_t a, int32_t b) {
    std::swap(mats[size_t(a)], mats[size_t(b)]);
    for (TextureMapping& map : m.mappings) {
      // Both material indices of a mapping are adjusted. The else matters: without it an index
      // changed from a to b would be changed straight back.
      for (int32_t* idx : {&map.material, &map.mirrorMaterial}) {
        if (*idx == a)
          *idx = b;
        else if (*idx == b)
          *idx = a;
      }
    }
  };
  for (size_t i = 1; i < mats.size(); ++i)
    for (size_t j = i; j > 0 && key(mats[j - 1]) > key(mats[j]); --j) swapMaterials(int32_t(j - 1), int32_t(j));
}

}  // namespace kvz
